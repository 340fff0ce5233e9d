/*
 * Puts real threads to sleep on an event and checks what a set, a reset and a timeout do to them.
 * A test with waiters points a shared record at its event, starts the threads, holds on until the
 * event itself counts them as blocked, then signals and polls the number woken. The threads are
 * detached, so that number is the sign that they got through.
 */
#include "host/thread/host_lock.h"
#include "host/thread/host_thread.h"
#include "host/time/host_time.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

struct Waiters
{
    JxHost::Event* m_Event;
    std::atomic<int> m_Woken{0};
};

void WaitEntry(void* p)
{
    Waiters* w = static_cast<Waiters*>(p);
    if (w->m_Event->Wait(JxHost::kWaitInfinite))
        w->m_Woken.fetch_add(1);
}

void StartWaiters(Waiters& w, int count)
{
    for (int i = 0; i < count; ++i)
    {
        u32 id;
        ASSERT_TRUE(JxHost::ThreadStart(JxHost::ThreadStartParams(), &WaitEntry, &w, &id));
    }
    // Blocked in Wait, not merely about to call it: a waiter counted by the
    // event is released by the next Set.
    while (w.m_Event->GetWaiterCount() < u32(count))
        JxHost::SleepMs(1);
}

// Gives up after 5000 sleeps of 1 ms and reports nothing itself; the caller's own check of m_Woken
// turns a lost wake into a failure instead of a hang.
void AwaitWoken(Waiters& w, int count)
{
    for (int i = 0; i < 5000 && w.m_Woken.load() < count; ++i)
        JxHost::SleepMs(1);
}

} // namespace

TEST(HostEvent, ManualResetReleasesEveryWaiterAndStaysSet)
{
    JxHost::Event event;
    Waiters w;
    w.m_Event = &event;
    StartWaiters(w, 4);
    EXPECT_EQ(w.m_Woken.load(), 0);
    event.Set();
    AwaitWoken(w, 4);
    EXPECT_EQ(w.m_Woken.load(), 4);
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0)); // still set: no auto reset
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(HostEvent, SetFollowedAtOnceByResetStillReleasesWaiters)
{
    JxHost::Event event;
    Waiters w;
    w.m_Event = &event;
    StartWaiters(w, 3);
    event.Set();
    // The waiters may not have run yet when the event is cleared, so the Set itself must release
    // them, not a later look at the state.
    event.Reset();
    AwaitWoken(w, 3);
    EXPECT_EQ(w.m_Woken.load(), 3);
    EXPECT_FALSE(event.IsSet());
}

TEST(HostEvent, CountsTheThreadsBlockedInWait)
{
    JxHost::Event event;
    EXPECT_EQ(event.GetWaiterCount(), 0u);
    Waiters w;
    w.m_Event = &event;
    StartWaiters(w, 2);
    EXPECT_EQ(event.GetWaiterCount(), 2u);
    event.Set();
    AwaitWoken(w, 2);
    EXPECT_EQ(w.m_Woken.load(), 2);
    // A waiter adds to m_Woken only after its Wait has returned, so by now both have left the
    // event's count.
    EXPECT_EQ(event.GetWaiterCount(), 0u);
}

TEST(HostEvent, TimedWaitRunsOutWhenNotSignalled)
{
    JxHost::Event event;
    s64 t0 = JxHost::GetTicks();
    EXPECT_FALSE(event.Wait(30));
    s64 waited = JxHost::GetTicks() - t0;
    // 30 ms are 300000 ticks. Only the lower bound is checked, as a loaded machine may wake the
    // thread late.
    EXPECT_GE(waited, 30 * JxHost::kTicksPerSecond / 1000);

    JxHost::Event set(true);
    EXPECT_TRUE(set.Wait(30));
}
