// game.COutroVideoState and game.COutroState: their tables, GetInstance in
// and outside their states, the quit raised as the host's quit event, and
// the refused instance of a state that is gone.
#include "jx_script_classes/game/script_outro.h"
#include "tests/support/script_classes_fixture.h"
#include "tests/support/script_menu_fakes.h"

#include "host/win/host_events.h"
#include "host/win/host_runtime.h"

namespace
{

using ScriptClassesTest::ScriptClasses;

// Installs a recording menu service for the length of one test, so the tests can read which sounds
// a script call asked for. The recorder is a member of the fixture, while the game keeps only a
// pointer to it, so the pointer has to be taken back before the fixture is destroyed.
class OutroClasses : public ScriptClasses
{
protected:
    void SetUp() override
    {
        ScriptClasses::SetUp();
        game::SetMenuServices(&m_Services);
    }
    void TearDown() override
    {
        // Cleared while m_Services still exists; otherwise the menu code would keep a pointer into
        // a destroyed fixture when the next test starts.
        game::SetMenuServices(nullptr);
        ScriptClasses::TearDown();
    }

    ScriptClassesTest::CRecordingMenuServices m_Services;
};

TEST_F(OutroClasses, TablesHoldTheirMethodsOnce)
{
    // Compared as a vector, so a changed order or a method registered twice fails as well as a
    // missing one.
    const std::vector<std::string> expected = {
        "SetFlashMouseActive", "PlaySelectSFX",    "PlayBackSFX",   "PlayMoveSFX",
        "PlayMoveLeftSFX",     "PlayMoveRightSFX", "PlayMoveUpSFX", "PlayMoveDownSFX",
        "ShowGreenlightPage",  "ShowBuyPage",      "Quit"};
    EXPECT_EQ(expected, MethodNames<game::COutroVideoState>());
    EXPECT_TRUE(EachMethodHasOneOverload<game::COutroVideoState>());
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<game::COutroVideoState>());
    EXPECT_TRUE(MethodNames<game::COutroState>().empty());
    EXPECT_TRUE(KScript::LuaBinding<game::COutroState>::GetMethods().IsEmpty());
    EXPECT_EQ(std::vector<std::string>{"GetInstance"}, StaticNames<game::COutroState>());
    EXPECT_TRUE(Bool("game.COutroVideoState == game__COutroVideoState and game.COutroVideoState.__ParentName == ''"));
    EXPECT_TRUE(Bool("game.COutroState == game__COutroState and game.COutroState.__ParentName == ''"));
    // Calling the class table yields nil, so a script cannot construct a state and has to go
    // through GetInstance.
    EXPECT_TRUE(IsNil("game.COutroVideoState()"));
    EXPECT_TRUE(IsNil("game.COutroState()"));
}

TEST_F(OutroClasses, EachGetInstanceAnswersOnlyDuringItsOwnState)
{
    EXPECT_TRUE(IsNil("game.COutroVideoState.GetInstance()"));
    EXPECT_TRUE(IsNil("game.COutroState.GetInstance()"));
    {
        // The inner scope ends this state before the video state is made, so each half of the test
        // has exactly one of the two alive.
        game::COutroState outro;
        EXPECT_TRUE(IsNil("game.COutroVideoState.GetInstance()"));
        // The colon passes the class table as an extra argument, and GetInstance has to answer all
        // the same.
        EXPECT_TRUE(Bool("game.COutroState:GetInstance()[1] ~= nil"));
    }
    game::COutroVideoState video;
    EXPECT_TRUE(IsNil("game.COutroState.GetInstance()"));
    EXPECT_TRUE(Bool("game.COutroVideoState.GetInstance()[1] ~= nil"));
}

TEST_F(OutroClasses, QuitRaisesTheHostQuitEventAndAGoneStateIsRefused)
{
    ASSERT_TRUE(JxHost::Win::Runtime::Init());
    JxHost::Win::EventListener listener;
    // Drains quit events left in the queue by earlier work; one left over would satisfy the first
    // expectation below without the script having quit.
    while (JxHost::Win::EventPump::Poll(listener) == JxHost::Win::PumpResult::Quit)
    {
    }
    // Held by pointer so that the state can be destroyed in mid-test while the Lua globals v and
    // Menu live on.
    auto video = std::make_unique<game::COutroVideoState>();
    Run("v = game.COutroVideoState.GetInstance()");
    Run("v:Quit()");
    EXPECT_EQ(JxHost::Win::PumpResult::Quit, JxHost::Win::EventPump::Poll(listener));
    // Through the class table (as a movie's Menu) the live state quits too.
    Run("Menu = game.COutroVideoState Menu:Quit()");
    EXPECT_EQ(JxHost::Win::PumpResult::Quit, JxHost::Win::EventPump::Poll(listener));
    video.reset();
    Run("v:Quit() Menu:Quit()");
    // Continue shows that neither call queued a quit once the state was gone.
    EXPECT_EQ(JxHost::Win::PumpResult::Continue, JxHost::Win::EventPump::Poll(listener));
    EXPECT_TRUE(IsNil("v:PlaySelectSFX()"));
}

TEST_F(OutroClasses, MenuSoundsPlayTheirEventsAtFullVolume)
{
    struct SCase
    {
        const char* m_Method;
        u32 m_Event;
    };
    // PlayMoveSFX and PlayMoveUpSFX share the event 'MNUP', so the two methods cannot be told
    // apart by the sound alone.
    const SCase cases[] = {{"PlaySelectSFX", 'MVLD'},   {"PlayBackSFX", 'MBCK'},      {"PlayMoveSFX", 'MNUP'},
                           {"PlayMoveLeftSFX", 'MLFT'}, {"PlayMoveRightSFX", 'MRGT'}, {"PlayMoveUpSFX", 'MNUP'},
                           {"PlayMoveDownSFX", 'MDWN'}};
    game::COutroVideoState video;
    Run("v = game.COutroVideoState.GetInstance()");
    for (const SCase& c : cases)
    {
        // Both records are emptied for each case, so comparing with a one-element vector proves
        // exactly one sound per call.
        m_Services.m_Sfx.clear();
        m_Services.m_SfxVolumes.clear();
        Run(std::string("v:") + c.m_Method + "()");
        EXPECT_EQ(std::vector<u32>{c.m_Event}, m_Services.m_Sfx) << c.m_Method;
        EXPECT_EQ(std::vector<f32>{1.0f}, m_Services.m_SfxVolumes) << c.m_Method;
    }
}

} // namespace
