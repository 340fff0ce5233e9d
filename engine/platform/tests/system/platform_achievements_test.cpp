// Achievements over the local statistics service: unlocking before and after
// the statistics arrive, texts, the delayed store, persistence across a
// restart of the service, the re-read after a partly failed store, the
// unlock notices, and the manager without a service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/crash/debug_output.h"
#include "host/steam/host_steam.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "tests/support/platform_doubles.h"

using namespace KPlatformUtility;
namespace Steam = JxHost::Steam;
namespace fs = std::filesystem;

namespace
{

const std::string kLongName = std::string(126, 'x') + "\xC3\xA9"; // 128 bytes

class Achievements : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_Folder = fs::temp_directory_path() / ("jx_achievements_" + std::to_string(stamp));
        SetTextLookup(&m_Texts);
        JxHost::SetDebugOutputSink(&CaptureDebugOutput, this);
    }
    void TearDown() override
    {
        DestroyPlatformManagers();
        Steam::Shutdown();
        JxHost::SetDebugOutputSink(nullptr, nullptr);
        SetTextLookup(nullptr);
        std::error_code ignored;
        fs::remove_all(m_Folder, ignored);
    }
    static void CaptureDebugOutput(const char* text, void* user)
    {
        static_cast<Achievements*>(user)->m_Debug.push_back(text);
    }

    Steam::ServiceOptions Options()
    {
        Steam::ServiceOptions options;
        options.m_StorageFolder = m_Folder.string();
        options.m_AppId = 7001;
        options.m_Schema = {{"ACH_00", "Premi\xC3\xA8re", "Le premier \xE2\x98\x85"},
                            {"ACH_01", "Two", "Second"},
                            {"ACH_02", kLongName.c_str(), "Long"}};
        options.m_WarningHook = [this](Steam::Severity, const char* text) { m_Warnings.push_back(text); };
        return options;
    }
    // Starts the service, the platform system and its managers, and
    // registers the game's 25 achievements.
    void Start(const Steam::ServiceOptions& options)
    {
        Steam::Init(options);
        m_System = new KPlatformUtilityWin::CPlatformSystem();
        m_UI = new PlatformTest::RecordingUI(&m_Log);
        m_System->Init("", nullptr, nullptr, m_UI, nullptr);
        m_Manager = dynamic_cast<KPlatformUtilitySteam::CAchievementManager*>(CAchievementManager::GetInstance());
        ASSERT_NE(m_Manager, nullptr);
        for (s32 n = 0; n < 25; ++n)
        {
            char name[16];
            std::snprintf(name, sizeof(name), "ACH_%02d", n);
            EXPECT_TRUE(m_Manager->Register(name, n));
        }
        m_Manager->Init(0, 0);
    }
    void Start() { Start(Options()); }
    void Restart()
    {
        DestroyPlatformManagers();
        Steam::Shutdown();
        Start();
    }
    // One frame: the game's update (which pumps the service) and the
    // display's end of frame.
    void Frame(u32 elapsed = 16)
    {
        m_System->Update(elapsed);
        m_System->UpdateDialogs();
    }
    std::string StoredFile() const
    {
        std::ifstream in(m_Folder / Steam::kStatsFileName);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool Logged(const std::string& line) const
    {
        return std::find(m_Debug.begin(), m_Debug.end(), line) != m_Debug.end();
    }

    fs::path m_Folder;
    PlatformTest::Texts m_Texts;
    std::vector<std::string> m_Log, m_Debug, m_Warnings;
    KPlatformUtilityWin::CPlatformSystem* m_System = nullptr;
    PlatformTest::RecordingUI* m_UI = nullptr;
    KPlatformUtilitySteam::CAchievementManager* m_Manager = nullptr;
};

} // namespace

TEST_F(Achievements, UnlockBeforeAndAfterTheStatisticsArrive)
{
    Start();
    EXPECT_EQ(m_Manager->GetGameId(), 7001u);
    EXPECT_EQ(m_Manager->GetRoom(), 25u);
    EXPECT_EQ(m_Manager->GetCount(), 25u);
    EXPECT_FALSE(m_Manager->HasStatsReceived());
    for (u32 n = 0; n < 25; ++n)
        EXPECT_FALSE(m_Manager->IsUnlocked(n, 0)) << n;
    // Before the statistics arrive an unlock still sets and stores.
    m_Manager->Unlock(4, 0);
    EXPECT_TRUE(m_Manager->IsUnlocked(4, 0));
    EXPECT_NE(StoredFile().find("ach ACH_04 1 "), std::string::npos);
    EXPECT_TRUE(m_Debug.empty());

    Frame();
    EXPECT_TRUE(m_Manager->HasStatsReceived());
    EXPECT_EQ(m_Debug, (std::vector<std::string>{"Received stats and achievements from Steam\n",
                                                 "Achievement 'ACH_04' unlocked!", "StoreStats - success\n"}));
    EXPECT_TRUE(m_Manager->IsUnlocked(4, 0));
    EXPECT_FALSE(m_Manager->IsUnlocked(5, 0));
    // Numbers beyond the list and a nonzero second argument count as unlocked.
    EXPECT_TRUE(m_Manager->IsUnlocked(25, 0));
    EXPECT_TRUE(m_Manager->IsUnlocked(5, 1));
    m_Manager->Unlock(5, 1);
    m_Manager->Unlock(25, 0);
    EXPECT_FALSE(m_Manager->IsUnlocked(5, 0));
    EXPECT_FALSE(m_Manager->AreAllUnlocked(0));
    for (u32 n = 0; n < 25; ++n)
        m_Manager->Unlock(n, 0);
    EXPECT_TRUE(m_Manager->AreAllUnlocked(0));
    EXPECT_FALSE(m_Manager->AreAllUnlocked(1));
}

TEST_F(Achievements, TextsAreTheServicesUtf8CutOnACharacter)
{
    Start();
    CKStrUTF8 text;
    EXPECT_TRUE(m_Manager->GetName(0, text));
    EXPECT_STREQ(text.GetText(), ""); // nothing read before the statistics arrive
    Frame();
    EXPECT_TRUE(m_Manager->GetName(0, text));
    EXPECT_STREQ(text.GetText(), "Premi\xC3\xA8re");
    EXPECT_TRUE(m_Manager->GetDescription(0, text));
    EXPECT_STREQ(text.GetText(), "Le premier \xE2\x98\x85");
    CKStrUTF8 same;
    EXPECT_TRUE(m_Manager->GetDescriptionText(0, same));
    EXPECT_STREQ(same.GetText(), text.GetText());
    // 128 bytes do not fit the 127 of a display name: the two-byte letter at
    // the end goes whole.
    EXPECT_TRUE(m_Manager->GetName(2, text));
    EXPECT_EQ(std::string(text.GetText()), std::string(126, 'x'));
    // Without a schema entry the name is the identifier.
    EXPECT_TRUE(m_Manager->GetName(9, text));
    EXPECT_STREQ(text.GetText(), "ACH_09");
    EXPECT_FALSE(m_Manager->GetName(25, text));
    EXPECT_STREQ(text.GetText(), "");
    EXPECT_FALSE(m_Manager->GetDescription(25, text));
}

TEST_F(Achievements, UnlocksPersistAcrossARestartOfTheService)
{
    Start();
    Frame();
    m_Manager->Unlock(0, 0);
    m_Manager->Unlock(24, 0);
    Restart();
    EXPECT_FALSE(m_Manager->IsUnlocked(0, 0)); // until the statistics arrive
    Frame();
    EXPECT_TRUE(m_Manager->IsUnlocked(0, 0));
    EXPECT_TRUE(m_Manager->IsUnlocked(24, 0));
    EXPECT_FALSE(m_Manager->IsUnlocked(1, 0));

    m_Manager->ResetAll();
    Restart();
    Frame();
    for (u32 n = 0; n < 25; ++n)
        EXPECT_FALSE(m_Manager->IsUnlocked(n, 0)) << n;
    EXPECT_TRUE(m_Warnings.empty());
}

TEST_F(Achievements, PartlyFailedStoreReadsEveryEntryAgain)
{
    Start();
    Frame();
    // Set behind the manager's back: only a second read shows it.
    Steam::UserStats()->SetAchievement("ACH_07");
    Steam::UserStats()->SimulateNextStoreResult(Steam::eResultInvalidParam);
    m_Manager->Unlock(1, 0);
    EXPECT_FALSE(m_Manager->IsUnlocked(7, 0));
    m_Debug.clear();
    Frame();
    EXPECT_TRUE(m_Manager->IsUnlocked(7, 0));
    EXPECT_TRUE(m_Manager->IsUnlocked(1, 0));
    EXPECT_TRUE(Logged("StoreStats - some failed to validate\n"));
    EXPECT_TRUE(Logged("Received stats and achievements from Steam\n"));

    // A store that cannot write is reported as failed.
    fs::remove(m_Folder / Steam::kStatsFileName);
    fs::create_directory(m_Folder / Steam::kStatsFileName);
    m_Debug.clear();
    m_Manager->Unlock(2, 0);
    Frame();
    EXPECT_TRUE(Logged("StoreStats - failed, 2\n"));
}

TEST_F(Achievements, DirtyStatisticsAreStoredAfterTwoMinutes)
{
    Start();
    Frame();
    m_Debug.clear();
    m_Manager->MarkStatsDirty();
    m_Manager->UpdateStore(60000);
    m_Manager->UpdateStore(60000);
    EXPECT_EQ(m_Manager->GetStoreTimer(), 120000u);
    m_Manager->UpdateStore(0);
    Frame();
    EXPECT_TRUE(m_Manager->IsStorePending()); // 120000 is not yet beyond the delay
    EXPECT_TRUE(m_Debug.empty());
    m_Manager->UpdateStore(1);
    m_Manager->UpdateStore(1);
    EXPECT_FALSE(m_Manager->IsStorePending());
    Frame();
    EXPECT_EQ(m_Debug, std::vector<std::string>{"StoreStats - success\n"});

    // A failed store starts the delay again and keeps the statistics dirty.
    fs::remove(m_Folder / Steam::kStatsFileName);
    fs::create_directory(m_Folder / Steam::kStatsFileName);
    m_Manager->MarkStatsDirty();
    m_Manager->UpdateStore(5);
    EXPECT_TRUE(m_Manager->IsStorePending());
    EXPECT_EQ(m_Manager->GetStoreTimer(), 0u);
    m_Manager->UpdateStore(700);
    EXPECT_EQ(m_Manager->GetStoreTimer(), 700u);
}

TEST_F(Achievements, NoticesShowOneAtATimeForThreeSeconds)
{
    Start();
    Frame();
    m_Texts.m_Texts[0x1404003] = "Unlocked: ";
    m_Manager->QueueUnlockNotice(1);
    m_Manager->QueueUnlockNotice(2);
    m_Manager->QueueUnlockNotice(1);
    m_Manager->QueueUnlockNotice(3);
    EXPECT_EQ(m_Manager->GetNoticeCount(), 3u);
    m_UI->m_CanShowNotice = false;
    m_Manager->QueueUnlockNotice(4);
    EXPECT_EQ(m_Manager->GetNoticeCount(), 3u);

    m_Log.clear();
    std::vector<u32> shown;
    for (int frame = 0; frame < 40 && (m_Manager->GetNoticeCount() > 0 || m_Manager->GetNoticeId() != 0); ++frame)
    {
        Frame(1000);
        if (m_Manager->GetNoticeId() != 0 && (shown.empty() || shown.back() != m_Manager->GetNoticeId()))
            shown.push_back(m_Manager->GetNoticeId());
    }
    // The shown number's place in the queue goes to the last one queued.
    EXPECT_EQ(shown, (std::vector<u32>{1, 3, 2}));
    EXPECT_EQ(m_Manager->GetNoticeId(), 0u);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "show 3"), 3);
    EXPECT_EQ(std::count(m_Log.begin(), m_Log.end(), "hide 3"), 3);
    // Drawn while on screen: platform text 9 and the achievement's name.
    EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "notice Unlocked: Premi\xC3\xA8re"), m_Log.end());
    EXPECT_NE(std::find(m_Log.begin(), m_Log.end(), "notice Unlocked: Two"), m_Log.end());
}

TEST_F(Achievements, NoticeLastsThreeSecondsOfFrames)
{
    Start();
    m_Manager->QueueUnlockNotice(1);
    Frame(2999);
    EXPECT_EQ(m_Manager->GetNoticeId(), 1u);
    EXPECT_EQ(m_Manager->GetNoticeRemaining(), 1);
    Frame(1);
    EXPECT_EQ(m_Manager->GetNoticeId(), 0u);
    EXPECT_EQ(m_Manager->GetNoticeCount(), 0u);
}

// Our service always starts; without it (or with nobody logged on) every
// achievement counts as unlocked and nothing is named.
TEST_F(Achievements, WithoutAServiceOrAUserNothingIsAvailable)
{
    for (bool failInit : {true, false})
    {
        Steam::ServiceOptions options = Options();
        options.m_FailInit = failInit;
        options.m_LoggedOn = false;
        Start(options);
        EXPECT_TRUE(m_Manager->IsUnavailable()) << failInit;
        EXPECT_EQ(m_Manager->GetRoom(), failInit ? 200u : 25u);
        EXPECT_EQ(m_Manager->GetCount(), 0u);
        EXPECT_TRUE(m_Manager->IsUnlocked(3, 0));
        EXPECT_FALSE(m_Manager->AreAllUnlocked(0));
        CKStrUTF8 name;
        EXPECT_FALSE(m_Manager->GetName(0, name));
        EXPECT_STREQ(name.GetText(), "");
        m_Manager->Unlock(3, 0);
        Frame();
        EXPECT_FALSE(fs::exists(m_Folder / Steam::kStatsFileName));
        EXPECT_TRUE(m_Debug.empty());
        DestroyPlatformManagers();
        Steam::Shutdown();
    }
}
