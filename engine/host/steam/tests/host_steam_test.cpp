// The local statistics service: callbacks only from the pump, persistence
// across restarts, failed and damaged files, reset and shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/steam/host_steam.h"

using namespace JxHost::Steam;

namespace
{

// Binary mode keeps the bytes exact for comparisons. A file that cannot be opened reads as an
// empty string.
std::string ReadStatsFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives bare names in readdir's order, which is not sorted. Names starting with a dot are skipped,
// and a folder that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    return names;
}

// Turns each event into one line of text, so a single comparison of the log checks kinds, order
// and results together.
struct Recorder : ICallbackTarget
{
    std::vector<std::string> m_Log;
    std::function<void()> m_OnStored;
    void OnStatsReceived(const StatsReceivedEvent& e) override
    {
        m_Log.push_back("received " + std::to_string(e.m_GameId) + " " + std::to_string(e.m_Result));
    }
    void OnStatsStored(const StatsStoredEvent& e) override
    {
        // Logged before the handler runs, so the entry is there even when the handler shuts the
        // service down.
        m_Log.push_back("stored " + std::to_string(e.m_Result));
        if (m_OnStored)
            m_OnStored();
    }
    void OnAchievementStored(const AchievementStoredEvent& e) override { m_Log.push_back("achievement " + e.m_Name); }
};

class SteamService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* temp = std::getenv("TMPDIR");
        // A relative or unset TMPDIR falls back to /tmp. mkdtemp overwrites the six X in place, so
        // it needs the string's own buffer.
        std::string folder = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/jx_steam_XXXXXX";
        ASSERT_NE(mkdtemp(&folder[0]), nullptr);
        m_Home = folder;
        // Only m_Home exists at this point. Tests that go straight to Start leave making these
        // three levels to the service.
        m_Folder = m_Home + "/Documents/Maker/Game";
    }
    void TearDown() override
    {
        // The service holds a plain pointer to m_Recorder and a hook that captures this fixture,
        // so it has to go before either is destroyed.
        Shutdown();
        std::string command = "rm -rf '" + m_Home + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    ServiceOptions Options()
    {
        ServiceOptions options;
        options.m_StorageFolder = m_Folder;
        options.m_AppId = 4242;
        // A hex escape runs on over every hex digit that follows. The r after \xA8 is not one, so
        // the escape ends there.
        options.m_Schema = {{"ACH_ONE", "Premi\xC3\xA8re", "First \xE2\x98\x85"}, {"ACH_TWO", "Two", "Second"}};
        options.m_WarningHook = [this](Severity, const char* text) { m_Warnings.push_back(text); };
        return options;
    }
    // Registrations belong to one service, so a restart has to come through here again.
    // m_Recorder's log and m_Warnings belong to the fixture and carry over.
    void Start()
    {
        ASSERT_TRUE(Init(Options()));
        UserStats()->RegisterCallback(eStatsReceived, &m_Recorder);
        UserStats()->RegisterCallback(eStatsStored, &m_Recorder);
        UserStats()->RegisterCallback(eAchievementStored, &m_Recorder);
    }
    std::string StatsPath() const { return m_Folder + "/" + kStatsFileName; }

    std::string m_Home, m_Folder;
    std::vector<std::string> m_Warnings;
    Recorder m_Recorder;
};

} // namespace

TEST_F(SteamService, CallbacksArriveOnlyFromThePumpInOrder)
{
    Start();
    EXPECT_TRUE(User()->IsLoggedOn());
    EXPECT_NE(User()->UserId(), 0u);
    EXPECT_EQ(Utils()->AppId(), 4242u);
    EXPECT_TRUE(UserStats()->RequestCurrentStats());
    // ACH_TWO goes first and is set twice: the log must show it once, in the order of setting and
    // not of the schema.
    EXPECT_TRUE(UserStats()->SetAchievement("ACH_TWO"));
    EXPECT_TRUE(UserStats()->SetAchievement("ACH_ONE"));
    EXPECT_TRUE(UserStats()->SetAchievement("ACH_TWO"));
    EXPECT_TRUE(UserStats()->StoreStats());
    EXPECT_TRUE(m_Recorder.m_Log.empty());
    RunCallbacks();
    // The game id is the app id 4242, and 1 is eResultOK. The achievement events come ahead of the
    // result of the store that saved them.
    EXPECT_EQ(m_Recorder.m_Log,
              (std::vector<std::string>{"received 4242 1", "achievement ACH_TWO", "achievement ACH_ONE", "stored 1"}));
    m_Recorder.m_Log.clear();
    RunCallbacks();
    EXPECT_TRUE(m_Recorder.m_Log.empty());
    EXPECT_TRUE(m_Warnings.empty());
}

TEST_F(SteamService, StateSurvivesARestart)
{
    Start();
    UserStats()->SetAchievement("ACH_ONE");
    // A name outside the schema is still accepted and must come back from the file like the
    // others.
    UserStats()->SetAchievement("SECRET_NOT_IN_SCHEMA");
    UserStats()->SetStat("jumps", s32(12));
    UserStats()->SetStat("distance", 2.5f);
    ASSERT_TRUE(UserStats()->StoreStats());
    Shutdown();
    Start();
    bool achieved = false;
    EXPECT_TRUE(UserStats()->GetAchievement("ACH_ONE", achieved));
    EXPECT_TRUE(achieved);
    // The return value says whether the name is known, the out parameter whether it is achieved.
    // ACH_TWO was never set but is in the schema, so it answers true with false; UNKNOWN is in
    // neither place.
    EXPECT_TRUE(UserStats()->GetAchievement("ACH_TWO", achieved));
    EXPECT_FALSE(achieved);
    EXPECT_TRUE(UserStats()->GetAchievement("SECRET_NOT_IN_SCHEMA", achieved));
    EXPECT_TRUE(achieved);
    EXPECT_FALSE(UserStats()->GetAchievement("UNKNOWN", achieved));
    s32 jumps = 0;
    float distance = 0, wrongType = 0;
    EXPECT_TRUE(UserStats()->GetStat("jumps", jumps));
    EXPECT_EQ(jumps, 12);
    EXPECT_TRUE(UserStats()->GetStat("distance", distance));
    EXPECT_EQ(distance, 2.5f);
    // A statistic keeps the type it was first set with: jumps was stored as an integer, so both
    // reading and setting it as a float are refused.
    EXPECT_FALSE(UserStats()->GetStat("jumps", wrongType));
    EXPECT_FALSE(UserStats()->SetStat("jumps", 1.0f));
    EXPECT_TRUE(m_Warnings.empty());
    // The exact list also shows that storing left no temporary file behind.
    EXPECT_EQ(ListFolder(m_Folder), std::vector<std::string>{kStatsFileName});
}

TEST_F(SteamService, DisplayAttributesAreUtf8FromTheSchema)
{
    Start();
    EXPECT_EQ(UserStats()->GetNumAchievements(), 2u);
    EXPECT_STREQ(UserStats()->GetAchievementDisplayAttribute("ACH_ONE", "name"), "Premi\xC3\xA8re");
    EXPECT_STREQ(UserStats()->GetAchievementDisplayAttribute("ACH_ONE", "desc"), "First \xE2\x98\x85");
    EXPECT_STREQ(UserStats()->GetAchievementDisplayAttribute("OTHER", "name"), "OTHER");
    EXPECT_STREQ(UserStats()->GetAchievementDisplayAttribute("OTHER", "desc"), "");
    // Fields in the stored lines are parted by spaces, as in "ach ACH_ONE 1 5", so a name with a
    // space or an empty one would be ambiguous there.
    EXPECT_FALSE(UserStats()->SetAchievement("has space"));
    EXPECT_FALSE(UserStats()->SetAchievement(""));
}

TEST_F(SteamService, FailedStoreKeepsTheOldFileAndReportsFailure)
{
    Start();
    UserStats()->SetAchievement("ACH_ONE");
    ASSERT_TRUE(UserStats()->StoreStats());
    const std::string before = ReadStatsFile(StatsPath());
    // Delivers and drops the first store's events, so that the log below holds only those of the
    // failed one.
    RunCallbacks();
    m_Recorder.m_Log.clear();
    // A folder of the file's name cannot be renamed over.
    std::string moved = StatsPath() + ".keep";
    ASSERT_EQ(rename(StatsPath().c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(StatsPath().c_str(), 0755), 0);
    UserStats()->SetAchievement("ACH_TWO");
    EXPECT_FALSE(UserStats()->StoreStats());
    RunCallbacks();
    // The achievement event is queued even though the write failed; only the store's own result
    // turns to 2, eResultFail.
    EXPECT_EQ(m_Recorder.m_Log, (std::vector<std::string>{"achievement ACH_TWO", "stored 2"}));
    EXPECT_EQ(ReadStatsFile(moved), before);
    for (const std::string& name : ListFolder(m_Folder))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(SteamService, UnusableFolderGivesAMemoryOnlyServiceWithAWarning)
{
    ASSERT_EQ(mkdir((m_Home + "/Documents").c_str(), 0755), 0);
    // Maker is now a plain file, so the folder Game cannot be made beneath it.
    std::ofstream(m_Home + "/Documents/Maker") << "a file where a folder should be";
    Start();
    EXPECT_TRUE(UserStats()->IsMemoryOnly());
    ASSERT_EQ(m_Warnings.size(), 1u);
    UserStats()->SetAchievement("ACH_ONE");
    bool achieved = false;
    EXPECT_TRUE(UserStats()->GetAchievement("ACH_ONE", achieved));
    EXPECT_TRUE(achieved);
    // The call answers false, yet a result event is still queued and reaches the listener as a
    // failure.
    EXPECT_FALSE(UserStats()->StoreStats());
    RunCallbacks();
    EXPECT_EQ(m_Recorder.m_Log.back(), "stored 2");
}

TEST_F(SteamService, DamagedFileIsMovedAsideAndBadLinesSkipped)
{
    ASSERT_EQ(std::system(("mkdir -p '" + m_Folder + "'").c_str()), 0);
    // The header is unknown, so the well-formed line after it must not count either: ACH_ONE stays
    // unachieved.
    std::ofstream(StatsPath()) << "garbage header\nach ACH_ONE 1 5\n";
    // A leftover temporary file with valid content. ACH_TWO staying unachieved shows that it is
    // not taken for the real one.
    std::ofstream(StatsPath() + ".tmpABCDEF") << "local-stats 1\nach ACH_TWO 1 5\n";
    Start();
    ASSERT_EQ(m_Warnings.size(), 1u);
    // Starts as true, so the false expected below can only come from the call.
    bool achieved = true;
    UserStats()->GetAchievement("ACH_ONE", achieved);
    EXPECT_FALSE(achieved);
    UserStats()->GetAchievement("ACH_TWO", achieved);
    EXPECT_FALSE(achieved);
    bool setAside = false;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& name : ListFolder(m_Folder))
        setAside |= name.rfind(std::string(kStatsFileName) + ".bad-", 0) == 0;
    EXPECT_TRUE(setAside);
    Shutdown();

    m_Warnings.clear();
    // The x where the time belongs and the malformed stat line give one warning each. The good
    // line between them must still load.
    std::ofstream(StatsPath()) << "local-stats 1\napp 4242\nach ACH_ONE 1 x\nach ACH_TWO 1 7\nstat q a 1\n";
    Start();
    EXPECT_EQ(m_Warnings.size(), 2u);
    UserStats()->GetAchievement("ACH_TWO", achieved);
    EXPECT_TRUE(achieved);
}

TEST_F(SteamService, OversizedFileIsNotReadAndIsMovedAside)
{
    ASSERT_EQ(std::system(("mkdir -p '" + m_Folder + "'").c_str()), 0);
    std::ofstream(StatsPath()) << "local-stats 1\nach ACH_ONE 1 5\n";
    // 5 << 20 is 5242880 bytes. The start of the file stays valid, so ACH_ONE would be achieved if
    // the content were read.
    ASSERT_EQ(truncate(StatsPath().c_str(), 5 << 20), 0); // sparse: takes no room
    Start();
    ASSERT_EQ(m_Warnings.size(), 1u);
    bool achieved = true;
    UserStats()->GetAchievement("ACH_ONE", achieved);
    EXPECT_FALSE(achieved);
    // The one name left is the file set aside; the store that follows can then write a fresh one.
    EXPECT_EQ(ListFolder(m_Folder).size(), 1u);
    EXPECT_TRUE(UserStats()->StoreStats());
}

TEST_F(SteamService, ResetPersistsAndClearAloneDoesNot)
{
    Start();
    UserStats()->SetAchievement("ACH_ONE");
    UserStats()->SetAchievement("ACH_TWO");
    ASSERT_TRUE(UserStats()->StoreStats());
    // Changes memory only, and Shutdown writes nothing, so the restarted service still finds
    // ACH_TWO achieved in the file.
    UserStats()->ClearAchievement("ACH_TWO");
    Shutdown();
    Start();
    bool achieved = false;
    UserStats()->GetAchievement("ACH_TWO", achieved);
    EXPECT_TRUE(achieved);
    // Unlike the clear above, the reset reaches the file without a call to StoreStats.
    EXPECT_TRUE(UserStats()->ResetAllStats(true));
    Shutdown();
    Start();
    UserStats()->GetAchievement("ACH_ONE", achieved);
    EXPECT_FALSE(achieved);
}

TEST_F(SteamService, HandlersMayUnregisterQueueAndShutDown)
{
    Start();
    Recorder second;
    UserStats()->RegisterCallback(eStatsStored, &second);
    // m_Recorder was registered first, so it runs before second and removes it while the same
    // event is being delivered. The request it queues has to wait for the next pump.
    m_Recorder.m_OnStored = [&]
    {
        UserStats()->UnregisterCallback(&second);
        UserStats()->RequestCurrentStats();
    };
    UserStats()->StoreStats();
    RunCallbacks();
    EXPECT_EQ(m_Recorder.m_Log, std::vector<std::string>{"stored 1"});
    EXPECT_TRUE(second.m_Log.empty());
    RunCallbacks();
    EXPECT_EQ(m_Recorder.m_Log.back(), "received 4242 1");

    // The handler that shuts the service down is the last target of its
    // event, and more events are queued behind it.
    UserStats()->UnregisterCallback(&m_Recorder);
    Recorder closer;
    closer.m_OnStored = [] { Shutdown(); };
    UserStats()->RegisterCallback(eStatsStored, &closer);
    // Two stores queue two events. The first one's handler destroys the service, so the second
    // must never arrive and the log keeps a single entry.
    UserStats()->StoreStats();
    UserStats()->StoreStats();
    RunCallbacks();
    EXPECT_EQ(closer.m_Log, std::vector<std::string>{"stored 1"});
    EXPECT_EQ(UserStats(), nullptr);
    EXPECT_EQ(User(), nullptr);
    RunCallbacks();
}

TEST_F(SteamService, SimulatedResultAndFailedInit)
{
    Start();
    UserStats()->SimulateNextStoreResult(eResultInvalidParam);
    UserStats()->StoreStats();
    // The simulated result is used up by the store before, so this one reports 1 again after the
    // 8.
    UserStats()->StoreStats();
    RunCallbacks();
    EXPECT_EQ(m_Recorder.m_Log, (std::vector<std::string>{"stored 8", "stored 1"}));
    Shutdown();
    ServiceOptions options = Options();
    options.m_FailInit = true;
    EXPECT_FALSE(Init(options));
    EXPECT_EQ(UserStats(), nullptr);
}

TEST(SteamStoredState, FormatAndParseRoundTrip)
{
    StoredState state;
    state.m_AppId = 7;
    state.m_Achievements["A"] = {true, 1700000000};
    state.m_Achievements["B"] = {false, 0};
    // The values fill m_IsFloat, m_Int and m_Float in that order.
    state.m_Stats["i"] = {false, -5, 0};
    state.m_Stats["f"] = {true, 0, 0.1f};
    std::string text = FormatStoredState(state);
    StoredState back;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ParseStoredState(text.data(), text.size(), back, &warnings));
    EXPECT_TRUE(warnings.empty());
    // The structs have no equality operator, so comparing the formatted texts checks all the
    // fields at once.
    EXPECT_EQ(FormatStoredState(back), text);
    // 0.1f has no exact binary value, so this holds only if the text carries enough digits to
    // restore the same float.
    EXPECT_EQ(back.m_Stats["f"].m_Float, 0.1f);
    EXPECT_FALSE(ParseStoredState("", 0, back, &warnings));
}

// Every committed seed of the reader's fuzz target is a file this service
// wrote, so each parses without a warning.
TEST(SteamStoredState, SeedsParseCleanly)
{
    const std::string corpus = std::string(JX_HOST_SOURCE_DIR) + "/steam/fuzz/local_stats_corpus";
    std::vector<std::string> seeds = ListFolder(corpus);
    // Without this a missing or empty folder would pass, as the loop would check nothing.
    ASSERT_FALSE(seeds.empty());
    for (const std::string& name : seeds)
    {
        std::string text = ReadStatsFile(corpus + "/" + name);
        StoredState state;
        std::vector<std::string> warnings;
        EXPECT_TRUE(ParseStoredState(text.data(), text.size(), state, &warnings)) << name;
        EXPECT_TRUE(warnings.empty()) << name;
        // A seed must match the formatter byte for byte, so a change of format means renewing the
        // seeds.
        EXPECT_EQ(FormatStoredState(state), text) << name;
    }
}

// Writes the fuzz target's seeds with the service itself (run with
// JX_SEED_OUT=<corpus folder> to renew them).
TEST_F(SteamService, WritesFuzzSeedsWhenAsked)
{
    const char* out = std::getenv("JX_SEED_OUT");
    if (out == nullptr)
        GTEST_SKIP() << "JX_SEED_OUT not set";
    Start();
    ASSERT_TRUE(UserStats()->StoreStats());
    // Each copy has to be taken before the next store, which replaces the same file.
    ASSERT_EQ(std::system(("cp '" + StatsPath() + "' '" + out + "/empty.txt'").c_str()), 0);
    UserStats()->SetAchievement("ACH_ONE");
    UserStats()->SetAchievement("ACH_TWO");
    UserStats()->ClearAchievement("ACH_TWO");
    UserStats()->SetStat("jumps", s32(-3));
    UserStats()->SetStat("distance", 1234.5f);
    ASSERT_TRUE(UserStats()->StoreStats());
    ASSERT_EQ(std::system(("cp '" + StatsPath() + "' '" + out + "/full.txt'").c_str()), 0);
}
