// game.CGame: the data contract of its table, the game operations its
// methods reach (saves with the busy flag, key bindings, achievements,
// credits, state queries, the platform account), the refused key actions,
// the state query without a state, and how instances reach the object.
#include "jx_script_classes/game/script_game.h"
#include "jx_script_classes/game/script_outro.h"
#include "tests/support/script_classes_fixture.h"

#include "host/steam/host_steam.h"
#include "jx_app/achievements/game_achievements.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/game/game_services.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_core/system/jx_thread.h"
#include "jx_platform/system/jx_achievements.h"
#include "jx_platform/system/jx_platform_system_win.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <chrono>

namespace
{

using ScriptClassesTest::CRecordingSaves;
using ScriptClassesTest::ScriptClasses;

// Services that let a state switch finish without a display.
class CQuietServices : public game::CGameServices
{
public:
    void UpdateInput(u32) override {}
    void UpdateAudio(u32) override {}
    // Reports success, so Update carries on although there is no display.
    bool UpdateDisplay() override { return true; }
    void UpdatePlatform(u32) override {}
    bool IsScreenshotKeyPressed() override { return false; }
    // No frame is drawn, so the tests need no renderer.
    bool CanDrawFrame() override { return false; }
    void BindLoadingRing() override {}
    void UnbindLoadingRing() override {}
    // With the ring empty and no texture loads pending, a state switch has nothing to wait for.
    bool IsLoadingRingEmpty() override { return true; }
    s32 GetPendingTextureLoads() override { return 0; }
    void SetTextureStreaming(bool) override {}
    void SetTextureStreamingPaused(bool) override {}
    void FlushDeferredTextures() override {}
    void CollectScriptGarbage() override {}
    // Yields instead of sleeping, so work on other threads can go on without slowing the test by
    // real waiting time.
    void Sleep(u32) override { KSystem::SwitchToOtherThread(); }
};

// Turns XML text into the compiled form and loads that from memory, so a test can write its data
// inline. The caller owns the returned tree.
std::unique_ptr<CKXmlNodeLite> CompileXml(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that has a result.
    EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "doc.xmc"));
    auto root = std::make_unique<CKXmlNodeLite>();
    EXPECT_TRUE(root->Load(&file));
    return root;
}

// A state with nothing but a type id chosen at compile time, enough for the menu and level
// queries.
template <u32 TYPE> class CTypedState : public game::CGameStateBase
{
public:
    // A plain function without arguments, so that its address can be passed to Enter as the state
    // factory.
    static game::CGameStateBase* Create() { return new CTypedState(); }
    u32 GetTypeId() const override { return TYPE; }
};

class GameClass : public ScriptClasses
{
protected:
    // The game object deletes the managers it finds at its end.
    void SetUp() override
    {
        ScriptClasses::SetUp();
        m_Game = std::make_unique<game::CGame>();
        // Set before any Update runs, so the game never asks for real input, audio or display.
        m_Game->SetServices(&m_Services);
        // The managers are created with plain new because the game object takes them down at its
        // end; wrapping them in owning pointers here would delete them twice.
        m_Input = new game::CInputManager(nullptr);
        m_Input->SetDefaultKeys();
        m_Save = new game::CDefaultSaveObject();
        m_Credits = new game::CCreditManager();
        // g is the instance most tests call through; it holds the game's address and does not keep
        // the game alive.
        Run("g = game.CGame.GetInstance()");
    }
    void TearDown() override
    {
        // The game goes first and takes the managers it finds with it.
        m_Game.reset();
        // After a normal test these three are null and delete does nothing. They matter when a
        // test made a manager after the game had gone, as the kept-instance test does with the
        // save object.
        delete game::CCreditManager::GetInstance();
        delete game::CDefaultSaveObject::GetInstance();
        delete game::CInputManager::GetInstance();
        ScriptClasses::TearDown();
    }
    // Requests a state and drives the game until the switch has finished. The loop runs Update at
    // least once, and gives up after ten seconds so that a stuck switch fails the test instead of
    // hanging it.
    void Enter(game::FStateFactory factory)
    {
        m_Game->RequestState(factory, 0, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            m_Game->Update(16);
        } while ((m_Game->IsSwitching() || m_Game->HasPendingState()) && std::chrono::steady_clock::now() < deadline);
        // ASSERT leaves just this helper; the calling test goes on after a failure.
        ASSERT_FALSE(m_Game->IsSwitching());
    }

    // Declared before m_Game, so the services outlive the game that points to them.
    CQuietServices m_Services;
    std::unique_ptr<game::CGame> m_Game;
    // Plain pointers for convenience; they dangle once m_Game has been reset.
    game::CInputManager* m_Input = nullptr;
    game::CDefaultSaveObject* m_Save = nullptr;
    game::CCreditManager* m_Credits = nullptr;
};

TEST_F(GameClass, TableHoldsTheStaticAndTheTwentyThreeMethodsOnce)
{
    const std::vector<std::string> expected = {"LoadOrCreate",
                                               "SaveOption",
                                               "SaveProgression",
                                               "IsInMenu",
                                               "IsInLevel",
                                               "ChangeBinding",
                                               "ResetBindings",
                                               "GetBinding",
                                               "GetBindingIdFont",
                                               "AreAllKeysAssigned",
                                               "SaveKeyBindings",
                                               "UseDefaultButtons",
                                               "IsAchievementUnlocked",
                                               "ResetProgression",
                                               "FirstLaunch",
                                               "GetPlatform",
                                               "StartCredits",
                                               "StopCredits",
                                               "IsParentalLocked",
                                               "SetConnectedAtGameStart",
                                               "GetConnectedAtGameStart",
                                               "IsConnected",
                                               "SignIn"};
    // Compares order as well as names, so a method that is moved, added or declared twice fails
    // here.
    EXPECT_EQ(expected, MethodNames<game::CGame>());
    EXPECT_TRUE(EachMethodHasOneOverload<game::CGame>());
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<game::CGame>());
    EXPECT_TRUE(KScript::LuaBinding<game::CGame>::GetProperties().IsEmpty());
    // Without constructors a script can't make a game object; GetInstance is the way to reach it.
    EXPECT_TRUE(KScript::LuaBinding<game::CGame>::GetConstructors().GetCount() == 0);
    EXPECT_TRUE(Bool("game.CGame == game__CGame and game.CGame.__ParentName == ''"));
    for (const std::string& name : expected)
        EXPECT_TRUE(Bool("type(game.CGame." + name + ") == 'function'")) << name;
    // Calling the class table makes nothing.
    EXPECT_TRUE(IsNil("game.CGame()"));
}

TEST_F(GameClass, InstancesReachTheLiveGameObject)
{
    // Every GetInstance call makes a new Lua instance, so two of them are not rawequal. What they
    // share is slot 1, which the next check compares.
    EXPECT_TRUE(Bool("g[1] ~= nil and not rawequal(game.CGame.GetInstance(), g)"));
    // A colon call on the class table falls back to the only overload.
    EXPECT_TRUE(Bool("game.CGame:GetInstance()[1] == g[1]"));
    // The class table, a dot call and the global Menu reach the object too.
    m_Game->SetConnectedAtGameStart(true);
    EXPECT_TRUE(Bool("game.CGame:GetConnectedAtGameStart()"));
    EXPECT_TRUE(Bool("game.CGame.GetConnectedAtGameStart()"));
    // The class table itself is the receiver here, under another global name, and the call still
    // lands on the live game.
    Run("Menu = game.CGame Menu:SetConnectedAtGameStart(false)");
    EXPECT_FALSE(m_Game->GetConnectedAtGameStart());
    // An instance of another object is refused and changes nothing.
    game::COutroState outro;
    // The dot call passes an outro instance as the receiver. The flag was left false above, so a
    // call that slipped through would show as true.
    EXPECT_TRUE(IsNil("game.CGame.SetConnectedAtGameStart(game.COutroState.GetInstance(), true)"));
    EXPECT_FALSE(m_Game->GetConnectedAtGameStart());
}

TEST_F(GameClass, InstanceKeptAfterTheGameIsGoneIsRefused)
{
    // The game's end releases the binding tables: a new state, holding an
    // instance of the object that is gone.
    game::CGame* gone = m_Game.get();
    m_Game.reset();
    m_State.reset();
    // The sort has to come before the new state is made, because the end of the game released the
    // binding tables the old state used.
    KScript::SortClassRegistrars();
    m_State = std::make_unique<KScript::CScriptState>(KMemory::GetCurrentAllocator());
    // Pushes the old address as a value; nothing here reads through it.
    KScript::LuaBinding<game::CGame>::PushObject(m_State->GetLuaState(), gone);
    lua_setglobal(m_State->GetLuaState(), "g");
    // The first save object went with the game. This one gives ResetProgression something it could
    // change, and TearDown deletes it.
    m_Save = new game::CDefaultSaveObject();
    EXPECT_TRUE(IsNil("game.CGame.GetInstance()"));
    EXPECT_TRUE(IsNil("g:GetPlatform()"));
    EXPECT_TRUE(IsNil("g:FirstLaunch()"));
    // The route through the class table has no live object to fall back on either.
    EXPECT_TRUE(IsNil("game.CGame:GetPlatform()"));
    // A reset that ran would make this a first launch again, so false is set beforehand and must
    // still be false afterwards.
    m_Save->SetFirstLaunch(false);
    Run("g:ResetProgression()");
    EXPECT_FALSE(m_Save->IsFirstLaunch());
}

TEST_F(GameClass, StateQueriesWithoutAndWithAState)
{
    // No current state: false, not a read through a null state.
    EXPECT_FALSE(Bool("g:IsInMenu()"));
    EXPECT_FALSE(Bool("g:IsInLevel()"));
    // Each Enter replaces the state before, so the two queries must swap their answers.
    Enter(&CTypedState<game::eStateMenu>::Create);
    EXPECT_TRUE(Bool("g:IsInMenu()"));
    EXPECT_FALSE(Bool("g:IsInLevel()"));
    Enter(&CTypedState<game::eStateLevel>::Create);
    EXPECT_FALSE(Bool("g:IsInMenu()"));
    EXPECT_TRUE(Bool("g:IsInLevel()"));
}

TEST_F(GameClass, KeyBindingsWithinAndOutsideTheTables)
{
    // The default primary key of action 8, used below to show that ResetBindings restores it; the
    // second argument chooses the slot, false for primary.
    const u32 before = m_Input->GetKey(8, false);
    // Actions -1 and 18 fall outside the table, and keys 120 and -3 outside the bindable range;
    // these four calls must leave the bindings as they were.
    struct SCase
    {
        const char* m_Call;
        bool m_Changes;
    } cases[] = {
        {"g:ChangeBinding(8, 40)", true},   {"g:ChangeBinding(-1, 41)", false},
        {"g:ChangeBinding(18, 42)", false}, {"g:ChangeBinding(8, 119 + 1)", false}, // beyond the bindable keys
        {"g:ChangeBinding(8, -3)", false},
    };
    for (const SCase& c : cases)
    {
        // Each case starts from the defaults, so the change made by the first can't leak into the
        // rest.
        m_Input->SetDefaultKeys();
        std::vector<u32> keys;
        // Packs both slots of an action into one number, for example primary 40 and secondary 2
        // into 40002. Comparing the whole list shows a change to any action, not just the one
        // named in the call.
        for (u32 a = 0; a < game::ACTION_COUNT; ++a)
            keys.push_back(m_Input->GetKey(a, false) * 1000 + m_Input->GetKey(a, true));
        Run(c.m_Call);
        std::vector<u32> after;
        for (u32 a = 0; a < game::ACTION_COUNT; ++a)
            after.push_back(m_Input->GetKey(a, false) * 1000 + m_Input->GetKey(a, true));
        EXPECT_EQ(c.m_Changes, keys != after) << c.m_Call;
    }
    m_Input->SetDefaultKeys();
    EXPECT_EQ(before, m_Input->GetKey(8, false));
    Run("g:ChangeBinding(8, 40)");
    // Accepts the new key in either slot, since the test does not depend on where BindKey puts it.
    EXPECT_TRUE(m_Input->GetKey(8, false) == 40 || m_Input->GetKey(8, true) == 40);
    Run("g:ResetBindings()");
    EXPECT_EQ(before, m_Input->GetKey(8, false));
    // Slot 0 reads the primary key and slot 1, in the next check, the secondary one.
    EXPECT_EQ(m_Input->GetKeyDisplayName(8, false), Text("g:GetBinding(8, 0)"));
    EXPECT_EQ(m_Input->GetKeyGlyph(8, true), Text("g:GetBindingIdFont(8, 1)"));
    // Just below the table, just past it, and the lowest 32-bit integer. Each gives the text
    // "error" instead of a read outside the table.
    for (const char* action : {"-1", "18", "-2147483648"})
    {
        EXPECT_EQ("error", Text(std::string("g:GetBinding(") + action + ", 0)")) << action;
        EXPECT_EQ("error", Text(std::string("g:GetBindingIdFont(") + action + ", 0)")) << action;
    }
    // Wrong kinds ask for action 0, slot 0.
    EXPECT_EQ(m_Input->GetKeyDisplayName(0, false), Text("g:GetBinding('x', {})"));
}

TEST_F(GameClass, AllKeysAssignedCountsThePrimaryKeysOfActionsSevenToSeventeen)
{
    EXPECT_TRUE(Bool("g:AreAllKeysAssigned()"));
    const u32 key = m_Input->GetKey(12, false);
    // Binding another action's key takes it from action 12 (its secondary
    // moving up, if any); clearing both leaves it without a primary.
    while (m_Input->GetKey(12, false) != 0)
        m_Input->BindKey(7, m_Input->GetKey(12, false), 1);
    // Action 12 had a key to begin with, so the loop above really took something away.
    EXPECT_NE(0u, key);
    // One action in the range without a primary key is enough to make the answer false.
    EXPECT_FALSE(Bool("g:AreAllKeysAssigned()"));
    EXPECT_FALSE(Bool("g:UseDefaultButtons()"));
}

TEST_F(GameClass, SavesAskTheSaveManagerAndKeepTheRequestWhileItIsBusy)
{
    // Takes the place of the save manager while it is in scope and records what was asked of it.
    CRecordingSaves saves;
    Run("g:LoadOrCreate()");
    EXPECT_EQ(1u, saves.m_Loads);
    // No option changed: nothing to save.
    Run("g:SaveOption()");
    EXPECT_TRUE(saves.m_Saves.empty());
    // Any difference from the stored options will do; adding one to the current value guarantees
    // it.
    m_Save->SetImageQuality(m_Save->GetImageQuality() + 1);
    Run("g:SaveOption() g:SaveProgression()");
    // 1 stands for the options and 2 for the progression, in the order in which the script asked.
    EXPECT_EQ((std::vector<s32>{1, 2}), saves.m_Saves);
    // Busy: no task, but the game keeps the request for its retry.
    saves.m_Saves.clear();
    // Opens a task that stays unfinished, so the manager counts as busy until EndTask below.
    saves.StartTask(1);
    Run("g:SaveOption() g:ResetProgression()");
    EXPECT_TRUE(saves.m_Saves.empty());
    EXPECT_EQ(1, m_Game->m_OptionSavePending);
    EXPECT_EQ(1, m_Game->m_ProgressionSavePending);
    // The progression was reset in memory at once; just the writing had to wait.
    EXPECT_TRUE(Bool("g:FirstLaunch()"));
    saves.EndTask(0);
    Run("g:ResetProgression()");
    // With the manager free again the save goes out directly, and the pending mark left by the
    // busy call is cleared.
    EXPECT_EQ(std::vector<s32>{2}, saves.m_Saves);
    EXPECT_EQ(0, m_Game->m_ProgressionSavePending);
}

TEST_F(GameClass, FixedAnswersFlagsAndCredits)
{
    EXPECT_EQ(0, Number("g:GetPlatform()"));
    EXPECT_FALSE(Bool("g:IsParentalLocked()"));
    Run("g:SetConnectedAtGameStart(true)");
    EXPECT_TRUE(Bool("g:GetConnectedAtGameStart()"));
    // A number is no boolean: the check fails and the thunk reads true.
    Run("g:SetConnectedAtGameStart(false) g:SetConnectedAtGameStart(0)");
    EXPECT_TRUE(m_Game->GetConnectedAtGameStart());
    // The credits are read before StartCredits. The compiled tree is a temporary that lasts until
    // the end of this statement, so ReadCredits gets it while it is still alive.
    m_Credits->ReadCredits(CompileXml("<credits><credit str='A' time_to_wait='7000'/></credits>").get());
    Run("g:StartCredits()");
    EXPECT_TRUE(m_Credits->IsRunning());
    Run("g:StopCredits()");
    EXPECT_FALSE(m_Credits->IsRunning());
    // Methods that push nothing hand back nil on their own.
    EXPECT_TRUE(IsNil("g:StopCredits()"));
}

TEST_F(GameClass, ConnectedFollowsTheStatisticsService)
{
    // Before the service has been started the answer is false, not an error.
    EXPECT_FALSE(Bool("g:IsConnected()"));
    for (bool loggedOn : {true, false})
    {
        JxHost::Steam::ServiceOptions options;
        options.m_AppId = 7002;
        options.m_LoggedOn = loggedOn;
        ASSERT_TRUE(JxHost::Steam::Init(options));
        EXPECT_EQ(loggedOn, Bool("g:IsConnected()"));
        // Shut down inside the loop, so the next pass starts the service afresh with the other
        // login state.
        JxHost::Steam::Shutdown();
    }
    // Without a profile manager the sign-in is dropped quietly.
    EXPECT_TRUE(IsNil("g:SignIn()"));
}

TEST_F(GameClass, AchievementsByIndexFromZero)
{
    JxHost::Steam::ServiceOptions options;
    options.m_AppId = 7002;
    // The service must know the achievements before the game registers them, so the schema goes in
    // with the options.
    options.m_Schema = game::GetAchievementSchema();
    ASSERT_TRUE(JxHost::Steam::Init(options));
    auto* system = new KPlatformUtilityWin::CPlatformSystem();
    system->Init("", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(game::RegisterAchievements());
    // Delivers the callbacks that are waiting after the registration, before the first query is
    // made.
    JxHost::Steam::RunCallbacks();
    EXPECT_FALSE(Bool("g:IsAchievementUnlocked(3)"));
    // The game numbers achievements from one and the script from zero, so unlocking 4 shows at
    // index 3 while index 4 stays locked.
    game::UnlockAchievement(4);
    EXPECT_TRUE(Bool("g:IsAchievementUnlocked(3)"));
    EXPECT_FALSE(Bool("g:IsAchievementUnlocked(4)"));
    // The platform managers go before the service they were set up on.
    KPlatformUtility::DestroyPlatformManagers();
    JxHost::Steam::Shutdown();
}

} // namespace
