// The frame update: the order of its steps as the services and the state
// record them, the frame counter (full updates only), and the display's
// answer handed back; the turn's pause of an inactive window.
#include "jx_app/entry/game_entry.h"
#include "tests/support/game_test_doubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{

using gametest::CLog;
using gametest::CStateA;

class FrameUpdate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLog::Get().Take();
        m_Game.reset(new game::CGame());
        m_Game->SetServices(&m_Services);
    }
    void TearDown() override
    {
        m_Game.reset();
        CLog::Get().Take();
    }
    void EnterStateA()
    {
        m_Game->RequestState(CStateA::Create, 0, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            m_Game->Update(16);
        } while (m_Game->IsSwitching() && std::chrono::steady_clock::now() < deadline);
        ASSERT_FALSE(m_Game->IsSwitching());
        CLog::Get().Take();
    }

    gametest::CRecordingServices m_Services;
    std::unique_ptr<game::CGame> m_Game;
};

TEST_F(FrameUpdate, BeforeAnyStateOnlyTheDisplayAndPlatformRun)
{
    EXPECT_TRUE(m_Game->Update(16));
    EXPECT_EQ((std::vector<std::string>{"display", "platform"}), CLog::Get().TakeNames());
    EXPECT_EQ(0u, m_Game->GetFrameCounter());
}

TEST_F(FrameUpdate, FullUpdateRunsEveryStepInOrderAndCountsTheFrame)
{
    EnterStateA();
    const u32 before = m_Game->GetFrameCounter();
    EXPECT_TRUE(m_Game->Update(16));
    EXPECT_EQ((std::vector<std::string>{"input", "audio", "STAA update", "STAA post", "display", "platform"}),
              CLog::Get().TakeNames());
    EXPECT_EQ(before + 1, m_Game->GetFrameCounter());
    ASSERT_GE(m_Game->GetDebugLineCount(), 1u);
    EXPECT_STREQ("Gamepad", m_Game->GetDebugLine(0));
}

TEST_F(FrameUpdate, DisplayThatCannotShowMakesTheUpdateFalse)
{
    EnterStateA();
    m_Services.m_DisplayShows = false;
    EXPECT_FALSE(m_Game->Update(16));
    m_Services.m_DisplayShows = true;
    EXPECT_TRUE(m_Game->Update(16));
}

TEST_F(FrameUpdate, SwitchFramesKeepTheScreenAliveWithoutCountingFrames)
{
    EnterStateA();
    m_Game->Update(16);
    EXPECT_EQ(16u, m_Game->GetStateTime()) << "state A's frame";
    const u32 before = m_Game->GetFrameCounter();
    m_Services.m_RingDrains = false; // the loading thread stays in its last wait
    m_Game->RequestState(gametest::CStateB::Create, 0, false);
    m_Game->Update(16); // starts the switch
    CLog::Get().Take();
    // The load draws from a state time of 0, whatever state A took.
    const u32 totalBefore = m_Game->GetTotalTime();
    EXPECT_EQ(0u, m_Game->GetStateTime());
    for (int i = 0; i < 5; ++i)
        m_Game->Update(16);
    const std::vector<std::string> names = CLog::Get().TakeNames();
    // Audio runs (a state has been entered before), the state does not.
    EXPECT_EQ(5, std::count(names.begin(), names.end(), "audio"));
    EXPECT_EQ(5, std::count(names.begin(), names.end(), "display"));
    EXPECT_EQ(0, std::count(names.begin(), names.end(), "input"));
    EXPECT_EQ(before, m_Game->GetFrameCounter());
    // The switch's frames count in the game's time, not in the state's,
    // which seeds a fixed-frame run's draws whatever a load's frame count.
    EXPECT_EQ(totalBefore + 5u * 16u, m_Game->GetTotalTime());
    EXPECT_EQ(0u, m_Game->GetStateTime());
    m_Services.m_RingDrains = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_Game->IsSwitching() && std::chrono::steady_clock::now() < deadline)
        m_Game->Update(16);
    ASSERT_FALSE(m_Game->IsSwitching());
    // State B's time starts with its first frame.
    EXPECT_EQ(0u, m_Game->GetStateTime());
    m_Game->Update(16);
    m_Game->Update(16);
    EXPECT_EQ(32u, m_Game->GetStateTime());
}

// A switch's frames pause to hold the loading screen to real time, unless
// the run counts its own frames on a fixed frame time.
TEST_F(FrameUpdate, SwitchFramesPauseOnlyWhileFramesArePaced)
{
    class CMainThreadSleeps : public gametest::CRecordingServices
    {
    public:
        void Sleep(u32 milliseconds) override
        {
            if (KSystem::CThread::GetCurrentThreadId() == m_Main)
                m_Slept += milliseconds;
            KSystem::SwitchToOtherThread();
        }
        const u32 m_Main = KSystem::CThread::GetCurrentThreadId();
        std::atomic<u32> m_Slept{0};
    };
    CMainThreadSleeps services;
    m_Game->SetServices(&services);
    EnterStateA();
    services.m_RingDrains = false; // the loading thread stays in its last wait
    m_Game->RequestState(gametest::CStateB::Create, 0, false);
    m_Game->Update(16); // starts the switch
    services.m_Slept = 0;
    for (int i = 0; i < 5; ++i)
        m_Game->Update(16);
    EXPECT_EQ(5u * 16u, services.m_Slept.load());
    services.SetFramePacing(false);
    for (int i = 0; i < 5; ++i)
        m_Game->Update(16);
    EXPECT_EQ(5u * 16u, services.m_Slept.load());
    services.m_RingDrains = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_Game->IsSwitching() && std::chrono::steady_clock::now() < deadline)
        m_Game->Update(16);
    m_Game.reset();
}

TEST(InactiveTurn, PauseIsFiftyMillisecondsLessTheTurnButNeverBelowSixteen)
{
    struct SCase
    {
        u32 m_Elapsed, m_Sleep;
    } cases[] = {{0, 50}, {20, 30}, {34, 16}, {49, 16}, {50, 16}, {120, 16}, {500, 16}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Sleep, game::InactiveSleepMs(c.m_Elapsed)) << c.m_Elapsed;
}

} // namespace
