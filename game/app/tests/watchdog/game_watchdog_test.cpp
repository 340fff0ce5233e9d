// The watchdog's samples: a value unchanged for more than 30 s (the 31st
// equal sample) stops the thread's loop, a changing one or "nothing to
// watch" (-1) never does (the first sample of a value other than the
// starting 0 is a change); the loading ring's fill around its end; and the
// thread's own end by its stop flag.
#include "jx_app/watchdog/game_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

class CScriptedMonitor : public game::CMonitor
{
public:
    explicit CScriptedMonitor(game::CMonitorAllThread* owner) : game::CMonitor("scripted", owner) {}
    s32 GetValue() override { return m_Value; }
    s32 m_Value = 0;
};

TEST(Watchdog, UnchangedValueStopsAfterMoreThanThirtySeconds)
{
    struct SCase
    {
        s32 m_Value;
        u32 m_Samples;
        bool m_Stopped;
    } cases[] = {{7, 31, false}, {7, 32, true}, {0, 30, false}, {0, 31, true}, {-1, 200, false}};
    for (const SCase& c : cases)
    {
        game::CMonitorAllThread owner;
        CScriptedMonitor monitor(&owner);
        monitor.m_Value = c.m_Value;
        for (u32 i = 0; i < c.m_Samples; ++i)
            monitor.Sample();
        EXPECT_EQ(c.m_Stopped, owner.IsStopFlagSet()) << c.m_Value << " x" << c.m_Samples;
    }
}

TEST(Watchdog, AChangeStartsTheCountAgain)
{
    game::CMonitorAllThread owner;
    CScriptedMonitor monitor(&owner);
    monitor.m_Value = 3;
    for (u32 i = 0; i < 31; ++i)
        monitor.Sample();
    monitor.m_Value = 4;
    monitor.Sample();
    EXPECT_EQ(0, monitor.GetUnchangedTime());
    for (u32 i = 0; i < 30; ++i)
        monitor.Sample();
    EXPECT_FALSE(owner.IsStopFlagSet());
    EXPECT_EQ(30000, monitor.GetUnchangedTime());
    monitor.m_Value = -1;
    monitor.Sample();
    EXPECT_EQ(0, monitor.GetUnchangedTime());
}

TEST(Watchdog, LoadingRingFillWrapsAroundTheEnd)
{
    struct SCase
    {
        u32 m_Read, m_Write;
        s32 m_Fill;
    } cases[] = {{0, 0, -1}, {4096, 4096, -1}, {0, 64, 64}, {1000, 4096, 3096}, {262000, 96, 240}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_Fill, game::CMonitorLoading::RingFill(c.m_Read, c.m_Write, 262144))
            << c.m_Read << "-" << c.m_Write;
}

TEST(Watchdog, ThreadEndsPromptlyWhenStopped)
{
    game::CMonitorAllThread watchdog;
    ASSERT_TRUE(watchdog.Start());
    const auto start = std::chrono::steady_clock::now();
    watchdog.StopAndWait();
    EXPECT_FALSE(watchdog.IsRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

} // namespace
