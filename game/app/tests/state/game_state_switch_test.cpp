// The state switch on the loading thread, driven frame by frame through the
// game object's update with recording services: which hook runs on which
// thread and in which order, which request wins, a request stored while a
// state enters, and a shutdown while the loading thread waits.
#include "tests/support/game_test_doubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace
{

using gametest::CLog;
using gametest::CStateA;
using gametest::CStateB;
using gametest::CStateC;

class StateSwitch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLog::Get().Take();
        CStateA::Requests().clear();
        CStateB::Requests().clear();
        m_Game.reset(new game::CGame());
        m_Game->SetServices(&m_Services);
    }
    void TearDown() override
    {
        m_Game.reset();
        CLog::Get().Take();
    }
    // Frames until no switch runs and nothing is pending (at most 10 s).
    void Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            m_Game->Update(16);
        } while ((m_Game->IsSwitching() || m_Game->HasPendingState()) && std::chrono::steady_clock::now() < deadline);
        ASSERT_FALSE(m_Game->IsSwitching());
    }
    // The names of the state hooks in the record (services left out).
    static std::vector<gametest::SEvent> StateEvents()
    {
        std::vector<gametest::SEvent> events;
        for (const gametest::SEvent& e : CLog::Get().Take())
            if (e.m_What.compare(0, 3, "STA") == 0 || e.m_What == "garbage")
                events.push_back(e);
        return events;
    }

    gametest::CRecordingServices m_Services;
    std::unique_ptr<game::CGame> m_Game;
};

TEST_F(StateSwitch, HooksRunInOrderOnTheirThreads)
{
    const u32 main = KSystem::CThread::GetCurrentThreadId();
    m_Game->RequestState(CStateA::Create, 0, false);
    Settle();
    ASSERT_NE(nullptr, m_Game->GetCurrentState());
    EXPECT_EQ(CStateA::TypeId, m_Game->GetCurrentState()->GetTypeId());
    StateEvents();

    m_Game->RequestState(CStateB::Create, 0, false);
    Settle();
    const std::vector<gametest::SEvent> events = StateEvents();
    struct SStep
    {
        const char* m_What;
        bool m_Main;
    } expected[] = {{"STAA leaving", true}, {"STAA unload", false}, {"garbage", false},    {"STAA deleted", false},
                    {"STAB made", false},   {"STAB take", false},   {"STAB enter", false}, {"STAB finished", true}};
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(expected[i].m_What, events[i].m_What) << i;
        EXPECT_EQ(expected[i].m_Main, events[i].m_Thread == main) << events[i].m_What;
    }
    EXPECT_TRUE(m_Game->IsRunning());
    EXPECT_EQ(0u, m_Game->GetLoadingThreadId());
}

TEST_F(StateSwitch, LastRequestOfAFrameWins)
{
    m_Game->RequestState(CStateA::Create, 0, false);
    Settle();
    CStateA::Requests() = {{"update", CStateB::Create}, {"update", CStateC::Create}};
    Settle();
    ASSERT_NE(nullptr, m_Game->GetCurrentState());
    EXPECT_EQ(CStateC::TypeId, m_Game->GetCurrentState()->GetTypeId());
    const std::vector<std::string> names = CLog::Get().TakeNames();
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "STAB made"));
}

TEST_F(StateSwitch, RequestStoredWhileEnteringStartsInTheNextFrame)
{
    CStateA::Requests() = {{"enter", CStateB::Create}};
    m_Game->RequestState(CStateA::Create, 0, false);
    Settle();
    ASSERT_NE(nullptr, m_Game->GetCurrentState());
    EXPECT_EQ(CStateB::TypeId, m_Game->GetCurrentState()->GetTypeId());
    const std::vector<std::string> names = CLog::Get().TakeNames();
    // A's switch ended (it heard LoadingFinished) before B's began.
    const auto finished = std::find(names.begin(), names.end(), "STAA finished");
    const auto leaving = std::find(names.begin(), names.end(), "STAA leaving");
    ASSERT_NE(names.end(), finished);
    ASSERT_NE(names.end(), leaving);
    EXPECT_LT(finished, leaving);
}

// Shutting down while the loading thread waits (on a ring the render thread
// never drains, or texture loads that never end) ends its waits.
TEST_F(StateSwitch, ShutdownDuringASwitchEndsTheLoadingThreadsWaits)
{
    struct SCase
    {
        bool m_RingDrains;
        bool m_TexturesFinish;
    } cases[] = {{false, true}, {true, false}};
    for (const SCase& c : cases)
    {
        m_Services.m_RingDrains = c.m_RingDrains;
        m_Services.m_TexturesFinish = c.m_TexturesFinish;
        m_Services.m_RingAsked = 0;
        m_Services.m_LoadsAsked = 0;
        m_Game->RequestState(CStateA::Create, 0, false);
        m_Game->Update(16);
        ASSERT_TRUE(m_Game->IsSwitching());
        // The thread is inside a wait once it asks again and again.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Services.m_RingAsked < 3 && m_Services.m_LoadsAsked < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto stopped = std::async(std::launch::async, [this] { m_Game->StopStateSwitch(); });
        ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(10)));
        EXPECT_FALSE(m_Game->IsSwitching());
        EXPECT_EQ(0u, m_Game->GetLoadingThreadId());
        m_Game.reset(new game::CGame());
        m_Game->SetServices(&m_Services);
    }
}

} // namespace
