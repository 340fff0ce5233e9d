// Profiles: the save folder and profile folders, the autoconnected default
// profile, refused names, achievement flags on disk, the controller watch,
// sign-in, and the chooser with its keyboard and messages.
#include <gtest/gtest.h>

#include "jx_platform/save/jx_profile.h"
#include "jx_platform/save/jx_secured_file.h"
#include "jx_platform/system/jx_platform_seams.h"
#include "tests/support/platform_doubles.h"
#include "tests/support/save_doubles.h"

#include <cstdlib>

using namespace KPlatformUtility;
using SaveTest::ScriptedUI;
using SaveTest::TempFolder;
using WinProfiles = KPlatformUtilityWin::CProfileManager;

namespace
{

// Writes each controller event down as text, such as "lost 2", so a test can compare a whole
// frame's events in one go.
struct ControllerLog : CSystemCallbacks
{
    std::vector<std::string> m_Events;
    void OnControllerLost(s32 profile) override { m_Events.push_back("lost " + std::to_string(profile)); }
    void OnControllerRestored(s32 profile) override { m_Events.push_back("restored " + std::to_string(profile)); }
    bool OnFileError(const char*, u32, u32) override { return false; }
};

// Sets up the system, a scripted UI and the Windows profile manager over a temporary documents
// folder, with pads and texts supplied by test doubles.
class Profiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every text reads as its own index, so a message logged as "text 1..." tells which entry
        // was shown.
        for (u32 i = 0; i < CPlatformTexts::kCount; ++i)
            m_Texts.m_Texts.emplace(CPlatformTexts().GetId(i), "text " + std::to_string(i));
        CPlatformTexts::DestroyInstance();
        SetTextLookup(&m_Texts);
        SetPlatformInput(&m_Pads);
        m_System = new CPlatformSystem();
        m_UI = new ScriptedUI();
        m_System->Init("", &m_Callbacks, nullptr, m_UI, nullptr);
        // Like the system above, this is not deleted by hand; TearDown destroys the managers
        // together.
        m_Profiles = new WinProfiles();
    }
    void TearDown() override
    {
        // The managers go before the lookups are cleared, so none of them outlives the doubles it
        // was using.
        DestroyPlatformManagers();
        SetTextLookup(nullptr);
        SetPlatformInput(nullptr);
    }
    void Init(bool autoconnect) { m_Profiles->InitSaveFolder(m_Docs.Engine().c_str(), "Profiles Dir", autoconnect); }
    // The path as the operating system sees it, for checking the disk directly; GetProfileFolder
    // answers with the engine's form.
    std::string FolderOs(const char* name) const { return m_Docs.Os() + "QuorlanStudio/Profiles Dir/" + name + "/"; }
    // Runs the system and then its dialogs for each frame, which is what moves the scripted
    // answers along.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_System->Update(16);
            m_System->UpdateDialogs();
        }
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const CKStrUTF8& name : m_Profiles->GetAvailableNames())
            names.push_back(name.GetText());
        return names;
    }

    TempFolder m_Docs;
    PlatformTest::Texts m_Texts;
    PlatformTest::Pads m_Pads;
    ControllerLog m_Callbacks;
    CPlatformSystem* m_System = nullptr;
    ScriptedUI* m_UI = nullptr;
    WinProfiles* m_Profiles = nullptr;
};

} // namespace

// With autoconnection slot 0 is filled during initialisation. The rest of the test contrasts it
// with an ordinary slot when both are reset.
TEST_F(Profiles, AutoconnectedDefaultProfileGetsItsFolderAndFlagsFile)
{
    Init(true);
    const CProfile* profile = m_Profiles->GetActiveProfile(0);
    ASSERT_NE(profile, nullptr);
    EXPECT_STREQ(profile->GetName(), "Default");
    EXPECT_TRUE(profile->IsSignedIn());
    EXPECT_EQ(profile->GetIndex(), 0);
    char folder[260];
    ASSERT_TRUE(m_Profiles->GetProfileFolder(0, folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), m_Docs.Engine() + "QuorlanStudio/Profiles Dir/Default/");
    KPlatformUtilityWin::CSecuredFile flags((std::string(folder) + "achievement.dat").c_str(), eRead);
    ASSERT_TRUE(flags.IsValid());
    // One byte for each of the 512 flags.
    EXPECT_EQ(flags.GetFileSize(), 512u);

    // The autoconnected slot is occupied again right after a reset, while slot 1 below stays
    // empty.
    m_Profiles->ResetProfile(0);
    EXPECT_NE(m_Profiles->GetActiveProfile(0), nullptr);
    m_Profiles->CreateProfile(1, "Second");
    ASSERT_NE(m_Profiles->GetActiveProfile(1), nullptr);
    m_Profiles->ResetProfile(1);
    EXPECT_EQ(m_Profiles->GetActiveProfile(1), nullptr);
    EXPECT_FALSE(m_Profiles->GetProfileFolder(1, folder, sizeof(folder)));
    // The buffer still held the path of slot 0, so this shows that a failed query empties it.
    EXPECT_STREQ(folder, "");
    // The default profile belongs to no slot, hence index -1.
    EXPECT_EQ(m_Profiles->GetDefaultProfile()->GetIndex(), -1);
    EXPECT_EQ(m_Profiles->GetDefaultProfile()->GetUserId(), 0xFFFFFFFFu);
}

TEST_F(Profiles, SaveFolderFollowsTheDocumentsFolder)
{
    const char* old = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
    // Afterwards old is only tested for null, to choose between restoring and removing the
    // variable.
    const std::string saved = old ? old : "";
    setenv("XDG_DOCUMENTS_DIR", m_Docs.Os().c_str(), 1);
    m_Profiles->InitSaveFolder();
    EXPECT_EQ(std::string(m_Profiles->GetSaveFolder()), m_Docs.Engine() + "QuorlanStudio/Default Path/");
    EXPECT_EQ(m_Profiles->GetActiveProfile(0), nullptr); // not autoconnected without the configuration
    old ? setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");

    // Without a documents folder the save folder falls back to the current directory, and the
    // given folder name is not used.
    m_Profiles->InitSaveFolder(nullptr, "Profiles Dir", false);
    EXPECT_STREQ(m_Profiles->GetSaveFolder(), "./");
}

// Slot 3 must stay empty whichever way the name is offered. "Taken" is a valid name and is refused
// only because slot 2 holds it.
TEST_F(Profiles, NamesThatCannotBeAFolderOrAreInUseAreRefused)
{
    Init(false);
    m_Profiles->CreateProfile(2, "Taken");
    ASSERT_NE(m_Profiles->GetActiveProfile(2), nullptr);
    const std::string tooLong(256, 'n');
    for (const char* name :
         {"", ".", "..", "../up", "a/b", "a\\b", "tab\there", "bell\x07", "del\x7F", "Taken", tooLong.c_str()})
    {
        m_Profiles->CreateProfile(3, name);
        EXPECT_EQ(m_Profiles->GetActiveProfile(3), nullptr) << name;
        // Loading applies the same rules as creating, so a path cannot get in this way either.
        m_Profiles->LoadProfile(3, name);
        EXPECT_EQ(m_Profiles->GetActiveProfile(3), nullptr) << name;
    }
    // Nothing was made outside the save folder.
    EXPECT_FALSE(std::filesystem::exists(m_Docs.Os() + "QuorlanStudio/up"));
    // "a/b" would have left a folder "a" here, as "../up" would have left one a level higher.
    EXPECT_FALSE(std::filesystem::exists(m_Docs.Os() + "QuorlanStudio/Profiles Dir/a"));
    // The slot's own name is no clash; a name just below the limit is fine.
    m_Profiles->CreateProfile(2, "Taken");
    EXPECT_NE(m_Profiles->GetActiveProfile(2), nullptr);
    // Letters beyond ASCII, spaces, apostrophes and colons are all allowed in a name.
    m_Profiles->CreateProfile(4, "Zoë's file: 1");
    EXPECT_NE(m_Profiles->GetActiveProfile(4), nullptr);
    EXPECT_TRUE(std::filesystem::exists(FolderOs("Zoë's file: 1") + "achievement.dat"));
}

// Flags are numbered from 1 and stored from 0: flag 3 is byte 2 and flag 512 is byte 511. That is
// why 0 and 513 are refused.
TEST_F(Profiles, AchievementFlagsPersistAndADamagedFileIsRewritten)
{
    Init(false);
    m_Profiles->CreateProfile(1, "Ann");
    auto* profile = m_Profiles->GetWinProfile(1);
    ASSERT_TRUE(m_Profiles->SetAchievementFlag(profile, 3));
    ASSERT_TRUE(m_Profiles->SetAchievementFlag(profile, 512));
    EXPECT_FALSE(m_Profiles->SetAchievementFlag(profile, 0));
    EXPECT_FALSE(m_Profiles->SetAchievementFlag(profile, 513));

    // Reading back through another slot shows that the flags come from the disk and not from slot
    // 1's memory.
    m_Profiles->ResetProfile(1);
    m_Profiles->LoadProfile(5, "Ann");
    const u8* flags = m_Profiles->GetWinProfile(5)->GetAchievementFlags();
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[511], 1);
    EXPECT_EQ(flags[0] + flags[3], 0);

    // Damaged on disk: rewritten from the flags in memory.
    const std::string path = FolderOs("Ann") + "achievement.dat";
    std::vector<u8> bytes = SaveTest::ReadBytes(path);
    // A single flipped bit is enough for the file to be rejected.
    bytes[10] ^= 1;
    SaveTest::WriteBytes(path, bytes);
    auto* fresh = m_Profiles->GetWinProfile(6);
    // Set before loading, so it can be seen which side wins: the file cannot be read, slot 6 keeps
    // this flag, and the file is written anew from slot 6.
    fresh->GetAchievementFlags()[7] = 1;
    // Frees the name; while slot 5 holds "Ann", loading it into slot 6 would be refused.
    m_Profiles->ResetProfile(5);
    m_Profiles->LoadProfile(6, "Ann");
    EXPECT_EQ(fresh->GetAchievementFlags()[7], 1);
    std::vector<u8> payload;
    ASSERT_TRUE(KPlatformUtilityWin::CSecuredFile::Unprotect(SaveTest::ReadBytes(path).data(),
                                                             u32(SaveTest::ReadBytes(path).size()), payload));
    EXPECT_EQ(payload[7], 1);
    // Flag 3 existed only in the damaged file and is gone after the rewrite.
    EXPECT_EQ(payload[2], 0);
}

// Reports come only on a change. Profile 0 uses pad 1 and follows it out and back, profile 1 has
// no controller and is never reported, and profile 2 points beyond the two pads, so it counts as
// lost from the first check on.
TEST_F(Profiles, ControllerWatchReportsEachLossAndReturnOnce)
{
    Init(false);
    m_Profiles->CreateProfile(0, "Pad");
    m_Profiles->GetProfile(0)->SetController(1);
    m_Profiles->CreateProfile(1, "Any"); // controller -1
    m_Profiles->CreateProfile(2, "Far");
    m_Profiles->GetProfile(2)->SetController(7); // beyond the pads
    m_Pads.m_Count = 2;
    struct Step
    {
        bool m_Pad1Connected;
        std::vector<std::string> m_Events;
    } const steps[] = {
        {true, {"lost 2"}}, {true, {}}, {false, {"lost 0"}}, {false, {}}, {true, {"restored 0"}},
    };
    for (const Step& step : steps)
    {
        m_Pads.m_Disconnected.clear();
        if (!step.m_Pad1Connected)
            m_Pads.m_Disconnected.insert(1);
        // Emptied for each step, so a repeated report would show up in the steps that expect none.
        m_Callbacks.m_Events.clear();
        m_Profiles->UpdateControllers();
        EXPECT_EQ(m_Callbacks.m_Events, step.m_Events);
    }
    EXPECT_TRUE(m_Profiles->IsControllerLost(2));
    m_Profiles->ResetProfile(2);
    // The lost mark of an emptied slot is gone after the next check, and a later profile there
    // starts afresh.
    m_Profiles->UpdateControllers();
    EXPECT_FALSE(m_Profiles->IsControllerLost(2));
}

// Sign-in looks for an active profile: none gives eResultNoProfile, a signed-in one succeeds, and
// one that is signed out cannot be signed in on this platform.
TEST_F(Profiles, SignInAndSelectingAnActiveSlot)
{
    Init(false);
    EXPECT_EQ(m_Profiles->SignIn(), eResultNoProfile);
    EXPECT_EQ(m_Profiles->GetTaskResult(), eResultNoProfile);
    m_Profiles->CreateProfile(0, "Ann");
    EXPECT_EQ(m_Profiles->SignIn(), eResultSuccess);
    m_Profiles->GetProfile(0)->SetSignedIn(false);
    EXPECT_EQ(m_Profiles->SignIn(), eResultNotSupported);
    // An occupied slot is refused at once, without opening the chooser.
    EXPECT_EQ(m_Profiles->SelectProfile(0, 0, true), eResultProfileInUse);
    EXPECT_EQ(m_Profiles->GetTaskResult(), eResultProfileInUse);
    // A new profile has controller -1 until one is set, so searching for -1 finds it.
    EXPECT_EQ(m_Profiles->FindProfileByController(-1), m_Profiles->GetProfile(0));
    EXPECT_TRUE(m_Profiles->IsNameInUse("Ann"));
    // Names are compared with regard to case.
    EXPECT_FALSE(m_Profiles->IsNameInUse("ann"));
}

// Bare folders are enough to be listed as profiles. With "Bob" in use two names remain, so the
// selection runs over 0, 1 and 2, the last being the new-profile entry.
TEST_F(Profiles, ChooserWrapsAndLoadsTheChosenProfile)
{
    Init(false);
    for (const char* name : {"Ann", "Bob", "Cy"})
        std::filesystem::create_directories(FolderOs(name));
    m_Profiles->CreateProfile(3, "Bob"); // in use: not offered
    ASSERT_EQ(m_Profiles->SelectProfile(1, 0, true), eResultPending);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Ann", "Cy"}));
    EXPECT_EQ(m_Profiles->GetChooserState(), eChooserShown);
    EXPECT_TRUE(m_Profiles->IsTaskRunning());

    struct Move
    {
        ScriptedUI::EChooserAction m_Action;
        s32 m_Selected;
    } const moves[] = {
        {ScriptedUI::eUp, 2}, // first to last: the new-profile entry
        {ScriptedUI::eDown, 0}, {ScriptedUI::eDown, 1}, {ScriptedUI::eDown, 2},
        {ScriptedUI::eDown, 0}, {ScriptedUI::eDown, 1},
    };
    for (const Move& move : moves)
    {
        m_UI->m_Chooser.push_back(move.m_Action);
        Frames(1);
        EXPECT_EQ(m_Profiles->GetSelected(), move.m_Selected);
    }
    EXPECT_EQ(m_UI->m_Log.back(), "chooser 2 1 +");
    m_UI->m_Chooser.push_back(ScriptedUI::eConfirm);
    Frames(2);
    EXPECT_FALSE(m_Profiles->IsTaskRunning());
    EXPECT_EQ(m_Profiles->GetTaskResult(), eResultSuccess);
    ASSERT_NE(m_Profiles->GetActiveProfile(1), nullptr);
    EXPECT_STREQ(m_Profiles->GetProfile(1)->GetName(), "Cy");
    // 2 is the dialog kind of the profile chooser.
    EXPECT_EQ(m_UI->m_Log.front(), "show 2");
    EXPECT_NE(std::find(m_UI->m_Log.begin(), m_UI->m_Log.end(), "hide 2"), m_UI->m_Log.end());
    // The list is only filled while the chooser runs.
    EXPECT_TRUE(Names().empty());
}

TEST_F(Profiles, ChooserCancelEndsWithCancelled)
{
    Init(false);
    m_Profiles->SelectProfile(1, 0, true);
    m_UI->m_Chooser.push_back(ScriptedUI::eCancel);
    Frames(2);
    EXPECT_FALSE(m_Profiles->IsTaskRunning());
    EXPECT_EQ(m_Profiles->GetTaskResult(), eResultCancelled);
    EXPECT_EQ(m_Profiles->GetActiveProfile(1), nullptr);
}

TEST_F(Profiles, NewNameIsAskedAgainUntilItCanBeUsed)
{
    Init(false);
    std::filesystem::create_directories(FolderOs("Ann"));
    m_Profiles->CreateProfile(0, "Bob");
    m_Profiles->SelectProfile(1, 0, true);
    // Only "Ann" is listed, so one step down reaches the new-profile entry.
    m_UI->m_Chooser = {ScriptedUI::eDown, ScriptedUI::eConfirm}; // the new-profile entry
    // Listed, in use by another profile, empty, a path: each refused with a
    // message; a cancelled keyboard goes back to the chooser.
    m_UI->m_Names = {"Ann", "Bob", "", "..", "<cancel>"};
    // One answer for each of the four refusals; the fifth keyboard is cancelled and shows no
    // message.
    m_UI->m_Answers = {0, 0, 0, 0};
    Frames(40);
    // Text 1 answers a name that already exists, whether on disk or in a slot, and text 0 one that
    // cannot be used at all.
    EXPECT_EQ(m_UI->m_Messages, (std::vector<std::string>{"text 1/0", "text 1/0", "text 0/0", "text 0/0"}));
    EXPECT_EQ(m_Profiles->GetChooserState(), eChooserShown);
    EXPECT_TRUE(m_Profiles->IsTaskRunning());

    // The selection is still on the new-profile entry, so confirming is enough to bring the
    // keyboard back.
    m_UI->m_Chooser = {ScriptedUI::eConfirm};
    m_UI->m_Names = {"Cleo"};
    Frames(10);
    EXPECT_FALSE(m_Profiles->IsTaskRunning());
    EXPECT_EQ(m_Profiles->GetTaskResult(), eResultSuccess);
    ASSERT_NE(m_Profiles->GetActiveProfile(1), nullptr);
    EXPECT_STREQ(m_Profiles->GetProfile(1)->GetName(), "Cleo");
    EXPECT_TRUE(std::filesystem::exists(FolderOs("Cleo") + "achievement.dat"));
    EXPECT_EQ(m_System->GetKeyboardMaxLength(), 16u);
}

TEST_F(Profiles, WithoutProfilesToChooseTheDefaultProfileIsOffered)
{
    // The base manager can neither list nor create profiles.
    CProfileManager::DestroyInstance();
    // Takes the place of the manager made in SetUp, so m_Profiles must not be used from here on.
    auto* base = new CProfileManager();
    // Answer 1 declines: the task ends as cancelled and the slot stays empty. Answer 0 accepts,
    // and the slot becomes active with a default profile.
    for (s32 answer : {1, 0})
    {
        // Both rounds must start with an empty slot, or the selection would be refused as in use.
        base->ResetProfile(2);
        ASSERT_EQ(base->SelectProfile(2, 0, true), eResultPending);
        EXPECT_EQ(base->GetChooserState(), eChooserNoProfileMessage);
        m_UI->m_Answers = {answer};
        Frames(3);
        EXPECT_EQ(m_UI->m_Messages.back(), "text 4/1");
        EXPECT_EQ(base->GetChooserState(), eChooserIdle);
        EXPECT_EQ(base->GetTaskResult(), answer ? eResultCancelled : eResultSuccess);
        EXPECT_EQ(base->GetActiveProfile(2) != nullptr, answer == 0);
    }
    // Not the 0xFFFFFFFF that the manager's own default profile carries.
    EXPECT_EQ(base->GetProfile(2)->GetUserId(), 0xFFFFFFFEu);
}
