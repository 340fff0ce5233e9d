// The platform system: managers' lifetime and order, hooks, the language and
// region tables from the locale, the configuration file, texts, default UI
// drawing and the content list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/steam/host_steam.h"
#include "jx_core/file/jx_file.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_system_win.h"
#include "test_common/seed_corpus.h"
#include "tests/support/platform_doubles.h"
#include "xmlc/xmlc.h"

using namespace KPlatformUtility;
using PlatformTest::Callbacks;
using PlatformTest::RecordingUI;

namespace
{

// Builds real platform systems and checks what they create, read and draw. Tests either call
// Create, which passes null for the hooks and so gets the defaults, or call Init themselves with
// recording doubles. Systems and managers register themselves as singletons, so tests reach them
// through GetInstance and end them with DestroyPlatformManagers. Environment variables, the text
// lookup, the draw target and the Steam service are process-wide, and the fixture resets them
// around each test.
class PlatformSystem : public ::testing::Test
{
protected:
    // Clears the variables the locale is read from, so that neither the machine's own setting nor
    // a value left by an earlier test decides the language.
    void SetUp() override
    {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        SetTextLookup(&m_Texts);
    }
    // Several tests have already destroyed the managers, so this also runs with none alive. The
    // draw pointer is cleared because it refers to an object local to a test.
    void TearDown() override
    {
        DestroyPlatformManagers();
        JxHost::Steam::Shutdown();
        SetTextLookup(nullptr);
        SetPlatformDraw(nullptr);
    }
    // The raw pointer is not for the caller to delete: DestroyPlatformManagers does that. An empty
    // config name leaves the settings at their defaults.
    KPlatformUtilityWin::CPlatformSystem* Create(const char* config = "")
    {
        auto* system = new KPlatformUtilityWin::CPlatformSystem();
        system->Init(config, nullptr, nullptr, nullptr, nullptr);
        return system;
    }
    // Compiles the XML into the binary form the system reads and writes it to the working
    // directory, returning the relative name.
    std::string WriteConfig(const char* name, const char* xml)
    {
        std::vector<u8> bytes;
        std::string error;
        // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(XmlcCompile(xml, std::strlen(xml), bytes, error)) << error;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a system opens it.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return name;
    }

    PlatformTest::Texts m_Texts;
    // Recording managers write here from their destructors, some of which run in TearDown, so the
    // log has to belong to the fixture.
    std::vector<std::string> m_Log;
};

} // namespace

TEST_F(PlatformSystem, CreatesManagersAndDestroysEverySingleton)
{
    Create();
    EXPECT_NE(CPlatformSystem::GetInstance(), nullptr);
    EXPECT_NE(CPlatformTexts::GetInstance(), nullptr);
    EXPECT_NE(CContentManager::GetInstance(), nullptr);
    // The cast proves that the concrete type is the Steam manager and not just some achievement
    // manager.
    EXPECT_NE(dynamic_cast<KPlatformUtilitySteam::CAchievementManager*>(CAchievementManager::GetInstance()), nullptr);
    // Init was given a null UI, so this one is the default that the system made for itself.
    EXPECT_NE(CPlatformSystem::GetInstance()->GetPlatformUI(), nullptr);
    EXPECT_NE(GetEndFrameCallback(), nullptr);
    DestroyPlatformManagers();
    EXPECT_EQ(CPlatformSystem::GetInstance(), nullptr);
    EXPECT_EQ(CPlatformTexts::GetInstance(), nullptr);
    EXPECT_EQ(CContentManager::GetInstance(), nullptr);
    EXPECT_EQ(CAchievementManager::GetInstance(), nullptr);
    // Both callbacks must be gone along with the system, or a later frame or file error would call
    // into a deleted object.
    EXPECT_EQ(GetEndFrameCallback(), nullptr);
    EXPECT_EQ(KGetIOErrorCallback(), nullptr);
}

namespace
{

// Which platform singletons are alive, as "a c t s" (achievements, contents,
// texts, system).
std::string LiveSingletons()
{
    std::string live;
    live += CAchievementManager::GetInstance() ? "a" : "-";
    live += CContentManager::GetInstance() ? "c" : "-";
    live += CPlatformTexts::GetInstance() ? "t" : "-";
    live += CPlatformSystem::GetInstance() ? "s" : "-";
    return live;
}

// A derived destructor runs before its base's, so the recorder still finds itself registered: its
// own letter is present in the entry it writes. The two recorders below work the same way.
struct RecordingAchievements : CAchievementManager
{
    std::vector<std::string>* m_Log;
    explicit RecordingAchievements(std::vector<std::string>* log) : m_Log(log) {}
    ~RecordingAchievements() override { m_Log->push_back("achievements deleted " + LiveSingletons()); }
};
struct RecordingContents : CContentManager
{
    std::vector<std::string>* m_Log;
    explicit RecordingContents(std::vector<std::string>* log) : m_Log(log) {}
    ~RecordingContents() override { m_Log->push_back("contents deleted " + LiveSingletons()); }
};
struct RecordingTexts : CPlatformTexts
{
    std::vector<std::string>* m_Log;
    explicit RecordingTexts(std::vector<std::string>* log) : m_Log(log) {}
    ~RecordingTexts() override { m_Log->push_back("texts deleted " + LiveSingletons()); }
};

} // namespace

TEST_F(PlatformSystem, TeardownDeletesTheManagersInOrderAndStopsTheService)
{
    JxHost::Steam::ServiceOptions quiet; // memory only, without a warning on standard error
    quiet.m_WarningHook = [](JxHost::Steam::Severity, const char*) {};
    ASSERT_TRUE(JxHost::Steam::Init(quiet));
    // The texts made before the system are the ones it keeps.
    new RecordingTexts(&m_Log);
    auto* system = new KPlatformUtilityWin::CPlatformSystem();
    system->Init("", nullptr, nullptr, new RecordingUI(&m_Log), nullptr);
    EXPECT_EQ(LiveSingletons(), "acts");
    // The default manager has to leave first; the replacement then registers itself on
    // construction, which is why its pointer is not kept.
    CAchievementManager::DestroyInstance();
    new RecordingAchievements(&m_Log);
    CContentManager::DestroyInstance();
    new RecordingContents(&m_Log);
    DestroyPlatformManagers();
    // Each entry lacks the letters of the managers deleted before it. The s in the first three
    // shows that the system outlives the managers, and the UI goes after the texts.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"achievements deleted acts", "contents deleted -cts",
                                               "texts deleted --ts", "ui deleted"}));
    EXPECT_EQ(LiveSingletons(), "----");
    // The service was started by this test, yet destroying the managers is what stops it.
    EXPECT_EQ(JxHost::Steam::UserStats(), nullptr);
}

TEST_F(PlatformSystem, HooksGoToTheGameOrToTheDefaults)
{
    auto* system = new KPlatformUtilityWin::CPlatformSystem();
    setenv("LANG", "it_IT.UTF-8", 1);
    // Before Init the default callbacks are in place and pass the language question back to the
    // system, which takes 3 from the it_IT locale.
    EXPECT_EQ(system->GetCallbacks()->GetLanguage(), system->GetLanguage());
    EXPECT_EQ(system->GetEffectiveLanguage(), 3);
    Callbacks callbacks(&m_Log);
    callbacks.m_Language = 13;
    auto* ui = new RecordingUI(&m_Log);
    system->Init("", &callbacks, nullptr, ui, nullptr);
    EXPECT_EQ(system->GetCallbacks(), &callbacks);
    EXPECT_EQ(system->GetPlatformUI(), ui);
    // The game's answer of 13 now wins over the 3 that the locale still gives.
    EXPECT_EQ(system->GetEffectiveLanguage(), 13);
    EXPECT_EQ(system->GetEffectiveRegion(), 7);
    CKStrUTF8 title;
    system->GetTitle(title);
    EXPECT_STREQ(title.GetText(), "Game title");
    // The file layer's error hook asks the game whether to retry.
    KIOErrorCallback hook = KGetIOErrorCallback();
    ASSERT_NE(hook, nullptr);
    // The hook returns whatever the game answers, so flipping m_Retry changes the result of the
    // same call.
    EXPECT_FALSE(hook("data.jxp", 2, 5));
    callbacks.m_Retry = true;
    EXPECT_TRUE(hook("data.jxp", 2, 5));
    system->Update(16);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"file error data.jxp 2 5", "file error data.jxp 2 5", "ui update 16"}));
    // Destroyed here and not left to TearDown, because the callbacks are a local that would be
    // gone by then.
    DestroyPlatformManagers();
    EXPECT_EQ(m_Log.back(), "ui deleted");
}

TEST_F(PlatformSystem, LanguageAndRegionFromTheLocale)
{
    KPlatformUtilityWin::CPlatformSystem* system = Create();
    // Language and region are looked up separately: zh_TW and zh_CN share language 12 but have
    // regions 35 and 7, and ru_RU has a language of its own with region 0. A locale outside the
    // tables, such as tr_TR, gives 0 for both.
    struct
    {
        const char* m_Locale;
        s32 m_Index;
        s32 m_Region;
    } const cases[] = {
        {"en_GB.UTF-8", 0, 0}, {"en_US", 0, 37},  {"fr_FR", 1, 12},  {"de_DE", 2, 13},  {"it_IT", 3, 19},
        {"es_ES", 4, 32},      {"nl_NL", 5, 23},  {"ja_JP", 6, 20},  {"pt_PT", 7, 27},  {"ru_RU", 9, 0},
        {"ko_KR", 10, 21},     {"zh_TW", 12, 35}, {"zh_CN", 12, 7},  {"pl_PL", 13, 26}, {"fi_FI", 14, 11},
        {"sv_SE", 15, 33},     {"da_DK", 16, 10}, {"nb_NO", 17, 25}, {"no_NO", 17, 25}, {"tr_TR", 0, 0},
        {"C", 0, 0},
    };
    for (const auto& c : cases)
    {
        // The same system answers for each locale, so the environment has to be read on every call
        // and not kept from Init.
        setenv("LC_MESSAGES", c.m_Locale, 1);
        EXPECT_EQ(system->GetLanguage(), c.m_Index) << c.m_Locale;
        EXPECT_EQ(system->GetRegion(), c.m_Region) << c.m_Locale;
    }
    // LC_MESSAGES takes precedence over LANG, so it must go before LANG can have an effect.
    unsetenv("LC_MESSAGES");
    setenv("LANG", "es_MX.UTF-8", 1);
    EXPECT_STREQ(system->GetLanguageCode(system->GetLanguage()), "sp");
    // The arguments are full language identifiers with a sublanguage in the upper bits. Only the
    // low ten bits choose: 0x0C0A leaves 0x0A, which is Spanish, index 4.
    EXPECT_EQ(system->LanguageFromPrimary(0x0809), 0);
    EXPECT_EQ(system->LanguageFromPrimary(0x0C0A), 4);
    EXPECT_EQ(system->LanguageFromPrimary(0x0404), 12);
}

TEST_F(PlatformSystem, LanguageCodesAndRegionNames)
{
    CPlatformSystem* system = Create();
    EXPECT_EQ(system->FindLanguageIndex("no"), 17);
    // An unknown code falls back to 0, the index of English, so the result can't be used to test
    // whether a code exists.
    EXPECT_EQ(system->FindLanguageIndex("xx"), 0);
    EXPECT_EQ(system->FindLanguageIndex("sp"), 4);
    // Index 8 holds an empty code, so an empty string matches that entry instead of falling back
    // to 0.
    EXPECT_EQ(system->FindLanguageIndex(""), 8);
    EXPECT_STREQ(system->GetLanguageCode(18), "");
    EXPECT_STREQ(CPlatformSystem::GetRegionName(6), "asia_rest");
    // Without a name the result is an empty string and not null, for a negative index too.
    EXPECT_STREQ(CPlatformSystem::GetRegionName(10), "");
    EXPECT_STREQ(CPlatformSystem::GetRegionName(-1), "");
}

TEST_F(PlatformSystem, ReadsTheFirstPcPlatformOfTheConfiguration)
{
    // Three platforms compete: the X360 entry must be skipped although it comes first, and the
    // last entry must not override the pc one before it.
    std::string path = WriteConfig("platform_config_test.xmc", R"(<config>
  <platform id="X360"><settings age_rating="3" title="Other"/></platform>
  <platform id="pc">
    <settings age_rating="12" profile_save_directory="Saves Dir" default_profile_autoconnected="true" title="Sonder"/>
    <save>
      <save_item type="Saves" size="4096" mandatory="true" progression_data="true" can_delete="false"/>
      <save_item type="Extra"/>
    </save>
  </platform>
  <platform id="PC"><settings title="Late"/></platform>
</config>)");
    KPlatformUtilityWin::CPlatformSystem* system = Create(path.c_str());
    EXPECT_EQ(system->GetAgeRating(), 12);
    EXPECT_STREQ(system->GetProfileSaveDirectory(), "Saves Dir");
    EXPECT_TRUE(system->IsDefaultProfileAutoconnected());
    CKStrUTF8 title;
    system->GetTitle(title);
    EXPECT_STREQ(title.GetText(), "Sonder");
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(system->GetSaveTypes().size(), 2u);
    const CSaveObjectType& saves = *system->GetSaveTypes()[0];
    EXPECT_STREQ(saves.m_Type, "Saves");
    EXPECT_EQ(saves.m_Size, 4096);
    EXPECT_EQ(saves.m_Mandatory, 1);
    EXPECT_EQ(saves.m_ProgressionData, 1);
    EXPECT_EQ(saves.m_CanDelete, 0);
    // Attributes left out take defaults: the size is 0, but can_delete is 1, so a save type is
    // deletable unless the file says otherwise.
    const CSaveObjectType& extra = *system->GetSaveTypes()[1];
    EXPECT_STREQ(extra.m_Type, "Extra");
    EXPECT_EQ(extra.m_Size, 0);
    EXPECT_EQ(extra.m_CanDelete, 1);
}

TEST_F(PlatformSystem, MissingOrForeignConfigurationLeavesTheDefaults)
{
    std::string foreign = WriteConfig("platform_config_foreign.xmc",
                                      R"(<config><platform id="PS3"><settings title="No"/></platform></config>)");
    std::ofstream("platform_config_bad.xmc") << "not a compiled document";
    // Three ways to end up without settings: no file at all, a valid document without a pc
    // platform, and a file that is not a compiled document. Each has to give the same defaults.
    for (const char* path : {"no_such_config.xmc", foreign.c_str(), "platform_config_bad.xmc"})
    {
        KPlatformUtilityWin::CPlatformSystem* system = Create(path);
        EXPECT_EQ(system->GetAgeRating(), 0) << path;
        EXPECT_STREQ(system->GetProfileSaveDirectory(), "Default Path") << path;
        EXPECT_FALSE(system->IsDefaultProfileAutoconnected()) << path;
        EXPECT_TRUE(system->GetSaveTypes().empty()) << path;
        CKStrUTF8 title;
        system->GetTitle(title);
        EXPECT_STREQ(title.GetText(), "Unknown") << path;
        // Ends this system before the next pass creates another, so that no setting carries over
        // between paths.
        DestroyPlatformManagers();
    }
}

TEST_F(PlatformSystem, PlatformTextsGoThroughTheTextManager)
{
    Create();
    m_Texts.m_Texts[0x2003007] = "Save damaged";
    CKStrUTF8 text;
    CPlatformTexts::GetInstance()->GetText(16, text);
    EXPECT_STREQ(text.GetText(), "Save damaged");
    // The string still holds the previous text, so the empty result shows that GetText clears it.
    CPlatformTexts::GetInstance()->GetText(9, text);
    EXPECT_STREQ(text.GetText(), "");
    CPlatformTexts::GetInstance()->GetText(35, text);
    EXPECT_STREQ(text.GetText(), "__NoText");
    // Two lookups for three texts: index 9 gives its empty string without asking the text manager,
    // while 35 is asked for and not found.
    EXPECT_EQ(m_Texts.m_Asked, (std::vector<u32>{0x2003007, 0x1404003}));
    EXPECT_EQ(CPlatformTexts::GetInstance()->GetId(34), 0x1407000u);
}

TEST_F(PlatformSystem, DefaultUiDrawsPanelsAndTexts)
{
    Create();
    PlatformTest::Draw draw;
    SetPlatformDraw(&draw);
    m_Texts.m_Texts[0x1404001] = "Yes";
    m_Texts.m_Texts[0x1404002] = "No";
    m_Texts.m_Texts[0x1403006] = "Timed";
    CPlatformUI ui;
    // With two buttons the labels sit at 250 and 750. The second is selected, so the arrow is at
    // 750 - 50 = 700.
    ui.DrawMessageBox("Cap", "Body", 1, 1);
    EXPECT_EQ(draw.m_Calls,
              (std::vector<std::string>{"begin", "quad 500,250 1000x500 80000000", "text 500,50 Cap FFFFFFFF",
                                        "text 500,250 Body FFFFFFFF", "text 250,375 Yes FFFFFFFF",
                                        "text 750,375 No FFFFFFFF", "text 700,375 -> FFFFFFFF", "end"}));
    draw.m_Calls.clear();
    // With 0 nothing is drawn, not even an empty begin and end pair.
    ui.DrawStorageIndicator(0);
    EXPECT_TRUE(draw.m_Calls.empty());
    ui.DrawStorageIndicator(2);
    // The fraction becomes the alpha byte, rounded down: 0.5 * 255 = 127.5 gives 7F.
    ui.DrawTimedNotice(0.5f);
    ui.DrawKeyboard("Name", "AB", false);
    EXPECT_EQ(draw.m_Calls, (std::vector<std::string>{"begin", "text 800,50 Saving FFFFFFFF", "end", "begin",
                                                      "text 500,250 Timed 7FFFFFFF", "end", "begin",
                                                      "quad 500,250 1000x500 80000000", "quad 500,250 800x50 FF0000FF",
                                                      "text 500,50 Name FFFFFFFF", "text 500,250 AB FFFFFFFF", "end"}));
}

TEST_F(PlatformSystem, DefaultUiChooserNoticeAndSingleButton)
{
    Create();
    PlatformTest::Draw draw;
    SetPlatformDraw(&draw);
    m_Texts.m_Texts[0x1404000] = "OK";
    m_Texts.m_Texts[0x1402002] = "New";
    CPlatformUI ui;
    // A single button is centred at 500 with its arrow 100 to the left. The empty caption still
    // produces a text call, hence the two spaces in the expected entry.
    ui.DrawMessageBox("", "Body", 0, 0);
    // Rows are 50 apart starting at 50, with the entry for a new profile after the last name.
    // Selection 1 therefore puts the arrow at 100, beside Bo.
    ui.DrawProfileChooser({CKStrUTF8("Ana"), CKStrUTF8("Bo")}, 1, false);
    ui.DrawNotice("Got it");
    EXPECT_EQ(draw.m_Calls, (std::vector<std::string>{
                                "begin", "quad 500,250 1000x500 80000000", "text 500,50  FFFFFFFF",
                                "text 500,250 Body FFFFFFFF", "text 500,375 OK FFFFFFFF", "text 400,375 -> FFFFFFFF",
                                "end", "begin", "quad 500,250 1000x500 80000000", "text 500,50 Ana FFFFFFFF",
                                "text 500,100 Bo FFFFFFFF", "text 500,150 New FFFFFFFF", "text 400,100 -> FFFFFFFF",
                                "end", "begin", "text 500,450 Got it FFFFFFFF", "end"}));

    // The chooser reads any pad.
    PlatformTest::Pads pads;
    SetPlatformInput(&pads);
    pads.Press(1, 4);  // d-pad down
    pads.Press(1, 13); // A
    // Each flag starts as the opposite of its expected value, so the test fails if the call leaves
    // one unwritten.
    bool confirm = false, cancel = true, up = true, down = false;
    ui.UpdateProfileChooser(confirm, cancel, up, down);
    // The pads are a local, so they are uninstalled before they go out of scope.
    SetPlatformInput(nullptr);
    EXPECT_TRUE(confirm);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(up);
    EXPECT_TRUE(down);
}

TEST_F(PlatformSystem, ContentsSortByIdentifierWordByWord)
{
    Create();
    CContentManager* contents = CContentManager::GetInstance();
    // Words are compared from the first to the last: {1,2,3,3} comes before {1,2,3,4}, and
    // {0,0,0,9} comes first despite its large last word.
    const u32 ids[][4] = {{2, 0, 0, 0}, {1, 9, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 3}, {0, 0, 0, 9}};
    for (const auto& id : ids)
        contents->AddContent(new CContent("c", id, "t"));
    contents->SortContents();
    u32 got[4];
    std::vector<u32> order;
    for (u32 i = 0; i < contents->GetCount(); ++i)
    {
        contents->GetContent(i)->GetId(got);
        order.insert(order.end(), got, got + 4);
    }
    EXPECT_EQ(order, (std::vector<u32>{0, 0, 0, 9, 1, 2, 3, 3, 1, 2, 3, 4, 1, 9, 0, 0, 2, 0, 0, 0}));
    // The request is over when it returns: no task is left running and the result is 0.
    EXPECT_EQ(contents->Request1(0), 0);
    EXPECT_FALSE(contents->IsTaskRunning());
    EXPECT_EQ(contents->GetTaskResult(), 0);
}

TEST_F(PlatformSystem, DefaultFileErrorAnswerRetriesAFewTimesThenGivesUp)
{
    Create();
    KIOErrorCallback hook = KGetIOErrorCallback();
    ASSERT_NE(hook, nullptr);
    // The second round repeats the first exactly, which shows that giving up resets the count: a
    // later failure of the same file gets its full number of retries again.
    for (int round = 0; round < 2; ++round)
    {
        for (u32 i = 0; i < CSystemCallbacks::kDefaultFileRetries; ++i)
            EXPECT_TRUE(hook("gone.xmc", eFileOpOpen, 2)) << round << " " << i;
        EXPECT_FALSE(hook("gone.xmc", eFileOpOpen, 2)) << round;
    }
    // Another file or operation starts its own count.
    EXPECT_TRUE(hook("gone.xmc", eFileOpOpen, 2));
    EXPECT_TRUE(hook("other.xmc", eFileOpOpen, 2));
    EXPECT_TRUE(hook("other.xmc", eFileOpRead, 5));
    // The file layer's own loop ends: a missing file opens as null.
    EXPECT_EQ(KFileOpen("no_such_file_anywhere.xmc", eRead), nullptr);
}

// The configuration reader's fuzz seeds are documents compiled here.
TEST(PlatformConfigSeeds, SeedCorpusIsCurrent)
{
    // The folder is found from this source file's path, so the test does not depend on the working
    // directory.
    const std::string dir = JxTest::SeedCorpusDir(__FILE__, "platform_config_corpus");
    const std::pair<const char*, const char*> seeds[] = {
        {"full.xmc", R"(<config><platform id="X360"/><platform id="pc">
  <settings age_rating="12" profile_save_directory="Saves Dir" default_profile_autoconnected="true" title="Sonder"/>
  <save><save_item type="Saves" size="4096" mandatory="true" progression_data="true" can_delete="false"/>
  <save_item type="Extra"/></save></platform></config>)"},
        {"no_pc.xmc", R"(<config><platform id="PS3"><settings title="No"/></platform></config>)"},
        {"empty.xmc", "<config/>"},
    };
    for (const auto& [name, xml] : seeds)
    {
        std::vector<u8> bytes;
        std::string error;
        // Stops at a seed that does not compile, so that its incomplete bytes never reach the
        // corpus.
        ASSERT_TRUE(XmlcCompile(xml, std::strlen(xml), bytes, error)) << error;
        JxTest::CheckOrWriteSeed(dir, name, bytes, "JX_WRITE_PLATFORM_CONFIG_CORPUS");
    }
}
