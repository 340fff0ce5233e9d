// game.CMenuState: its table, GetInstance in and outside the menu, the menu
// operations its methods reach, the level slots outside the unlock table,
// and the instances of a menu state that is gone or not the running one.
#include "jx_script_classes/game/script_menu.h"
#include "tests/support/script_classes_fixture.h"
#include "tests/support/script_menu_fakes.h"

#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"

namespace
{

using ScriptClassesTest::CRecordingMenuServices;
using ScriptClassesTest::ScriptClasses;

// Runs Lua calls against a menu state and checks their effect in the settings, the save, the
// state's own request flags and the recorded services. Unlike the save and the settings, the menu
// state is not built in SetUp: a test calls EnterMenu when it wants one, so the time before the
// menu can be tested too.
class MenuStateClass : public ScriptClasses
{
protected:
    void SetUp() override
    {
        ScriptClasses::SetUp();
        game::SetMenuServices(&m_Services);
        m_Save = std::make_unique<game::CDefaultSaveObject>();
        m_Settings = std::make_unique<game::CGameSettings>();
    }
    // m_Menu may be empty here, as some tests destroy the state themselves; resetting an empty
    // pointer does nothing. The services are unregistered once the objects are gone and while
    // m_Services still exists.
    void TearDown() override
    {
        m_Menu.reset();
        m_Settings.reset();
        m_Save.reset();
        game::SetMenuServices(nullptr);
        ScriptClasses::TearDown();
    }
    // Starts the menu the way a caller with a page to jump to would: the page is put in the
    // pending argument, the state is built, and TakeArgument picks the page up. Setting the page
    // even when it is empty overwrites one left by an earlier call. The Lua global m comes last,
    // as GetInstance gives nil before the state exists.
    void EnterMenu(const char* page = "")
    {
        game::CMenuState::GetPendingArgument().SetPage(page);
        m_Menu = std::make_unique<game::CMenuState>();
        m_Menu->TakeArgument();
        Run("m = game.CMenuState.GetInstance()");
    }

    CRecordingMenuServices m_Services;
    std::unique_ptr<game::CDefaultSaveObject> m_Save;
    std::unique_ptr<game::CGameSettings> m_Settings;
    std::unique_ptr<game::CMenuState> m_Menu;
};

TEST_F(MenuStateClass, TableHoldsTheStaticAndTheTwentyMethodsOnce)
{
    const std::vector<std::string> expected = {"OnGameStart",
                                               "SetWorld",
                                               "SetLevel",
                                               "SetGameMode",
                                               "GetMenuPageJump",
                                               "SetOnlineSection",
                                               "CanShowAdditionalContent",
                                               "Quit",
                                               "PlayBackgroundAnim",
                                               "IsBackgroundAnimComplete",
                                               "QuitAtEnd",
                                               "SetQuitAtEnd",
                                               "ActivateKonamiCode",
                                               "ApplyVideoMode",
                                               "SetFlashMouseActive",
                                               "IsLevelLocked",
                                               "StartMusic",
                                               "ActivateBloom",
                                               "SetContinueWorldLevel",
                                               "SetStoryLevel",
                                               "NewGame"};
    // Compares names, order and duplicates in one go, so a change to the method table has to be
    // repeated in the list above.
    EXPECT_EQ(expected, MethodNames<game::CMenuState>());
    EXPECT_TRUE(EachMethodHasOneOverload<game::CMenuState>());
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<game::CMenuState>());
    EXPECT_TRUE(Bool("game.CMenuState == game__CMenuState and game.CMenuState.__ParentName == ''"));
    EXPECT_TRUE(IsNil("game.CMenuState()"));
}

TEST_F(MenuStateClass, GetInstanceOnlyInTheMenu)
{
    EXPECT_TRUE(IsNil("game.CMenuState.GetInstance()"));
    EnterMenu();
    // Checks slot 1 for nil first, since two instances with an empty slot would otherwise compare
    // equal.
    EXPECT_TRUE(Bool("m[1] ~= nil and game.CMenuState:GetInstance()[1] == m[1]"));
    m_Menu.reset();
    EXPECT_TRUE(IsNil("game.CMenuState.GetInstance()"));
}

TEST_F(MenuStateClass, MethodsReachTheMenuTheSettingsAndTheSave)
{
    EnterMenu("options");
    // A row lists all three settings, not just the one its call changes, so a method that writes
    // to the wrong place fails as well. The theme letter counts from 'A': world 2 gives 'C'. A
    // level of -2.9 is cut toward zero to -2.
    struct SCase
    {
        const char* m_Call;
        char m_Theme;
        s32 m_Level;
        s32 m_Mode;
    } cases[] = {
        {"m:SetWorld(2)", 'C', 0, 1},    {"m:SetWorld()", 'A', 0, 1},     // the check fails: the number reads 0
        {"m:SetWorld(2.9)", 'C', 0, 1},  {"m:SetWorld(1e10)", 'A', 0, 1}, // out of range: kept
        {"m:SetLevel(7)", 'A', 7, 1},    {"m:SetLevel(-2.9)", 'A', -2, 1},
        {"m:SetGameMode(2)", 'A', 0, 2}, {"m:SetGameMode('0')", 'A', 0, 0}, // numeric text passes
    };
    for (const SCase& c : cases)
    {
        // Puts the three settings back before each row, so that no row depends on the one before
        // it. The mode set here is the 1 expected wherever the call leaves the mode alone.
        m_Settings->SetThemeLetter('A');
        m_Settings->m_CurrentLevel = 0;
        m_Settings->m_GameMode = game::eGameModeSongSelection;
        Run(c.m_Call);
        EXPECT_EQ(c.m_Theme, m_Settings->GetThemeLetter()) << c.m_Call;
        EXPECT_EQ(c.m_Level, m_Settings->m_CurrentLevel) << c.m_Call;
        EXPECT_EQ(c.m_Mode, s32(m_Settings->m_GameMode)) << c.m_Call;
    }
    // The page handed to EnterMenu at the top of this test.
    EXPECT_EQ("options", Text("m:GetMenuPageJump()"));
    EXPECT_FALSE(Bool("m:CanShowAdditionalContent()"));
    EXPECT_TRUE(Bool("m:IsBackgroundAnimComplete()"));
    Run("m:SetOnlineSection(true) m:ActivateKonamiCode() m:SetQuitAtEnd(true)");
    EXPECT_TRUE(m_Menu->IsOnlineSection());
    EXPECT_TRUE(m_Menu->IsCodeEntered());
    EXPECT_TRUE(Bool("m:QuitAtEnd()"));
    // SetQuitAtEnd just stores a flag that QuitAtEnd reads back; the quit itself is requested by
    // the Quit call below.
    EXPECT_FALSE(m_Menu->IsQuitRequested());
    Run("m:Quit()");
    EXPECT_TRUE(m_Menu->IsQuitRequested());
    Run("m:OnGameStart()");
    EXPECT_TRUE(m_Menu->IsStartRequested());
    // One stop in the whole test, made by OnGameStart, so the calls before it left the music
    // alone.
    EXPECT_EQ(1u, m_Services.m_MusicStops);
}

TEST_F(MenuStateClass, LevelSlotsOutsideTheUnlockTableAreLocked)
{
    EnterMenu();
    // Slots 0 and 99 are the two ends of the table, so the rows for -1 and 100 sit just outside
    // it. Slot 1 lies inside but was not completed and stays locked. The rows with 1e12 do not fit
    // in 32 bits and must not wrap onto an open slot.
    m_Save->SetLevelCompleted(0, true);
    m_Save->SetLevelCompleted(99, true);
    struct SCase
    {
        const char* m_Slot;
        bool m_Locked;
    } cases[] = {{"0", false},  {"99", false},  {"1", true},    {"-1", true},
                 {"100", true}, {"1e12", true}, {"-1e12", true}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Locked, Bool(std::string("m:IsLevelLocked(") + c.m_Slot + ")")) << c.m_Slot;
}

TEST_F(MenuStateClass, NewGameClearsTheFirstLaunchAndAsksForTheProgressionSave)
{
    EnterMenu();
    m_Save->ResetProgression();
    ASSERT_TRUE(m_Save->IsFirstLaunch());
    // Set after the reset, so the 0 found below is the work of NewGame and not of
    // ResetProgression.
    m_Save->SetStoryProgress(7);
    Run("m:NewGame()");
    EXPECT_FALSE(m_Save->IsFirstLaunch());
    EXPECT_EQ(0, m_Save->GetStoryProgress());
    // NewGame asks the services for the save exactly once.
    EXPECT_EQ(1u, m_Services.m_ProgressionSaves);
}

TEST_F(MenuStateClass, CallsThroughMenuReachTheRunningStateAndKeptInstancesAreRefused)
{
    EnterMenu();
    Run("Menu = game.CMenuState Menu:SetWorld(3)");
    EXPECT_EQ('D', m_Settings->GetThemeLetter());
    // A second menu state runs: the first one's instance is not it.
    auto second = std::make_unique<game::CMenuState>();
    // The first state is still alive at this point; its instance is refused because another state
    // is now the running one.
    EXPECT_TRUE(IsNil("m:IsLevelLocked(1)"));
    Run("m:SetWorld(1)");
    EXPECT_EQ('D', m_Settings->GetThemeLetter());
    // Destroying the older state must not unregister the newer one, which the Menu:Quit call below
    // still has to reach.
    m_Menu.reset();
    Run("m:SetWorld(1) m:Quit()");
    EXPECT_EQ('D', m_Settings->GetThemeLetter());
    // A call through the old instance must not be passed on to the state that replaced it.
    EXPECT_FALSE(second->IsQuitRequested());
    Run("Menu:Quit()");
    EXPECT_TRUE(second->IsQuitRequested());
    second.reset();
    // No menu: Menu calls are refused too.
    EXPECT_TRUE(IsNil("Menu:IsLevelLocked(1)"));
    // World 0 would give 'A', so a letter still at 'D' shows that the call had no effect.
    Run("Menu:SetWorld(0)");
    EXPECT_EQ('D', m_Settings->GetThemeLetter());
}

} // namespace
