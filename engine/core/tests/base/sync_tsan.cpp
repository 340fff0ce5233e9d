/*
 * Checks the event and the mutex with real engine threads. The helper threads hold references to
 * objects on the test's stack and wait for their own end in their destructors, so the event, mutex
 * or total must be declared before them and outlive them.
 */
#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_event.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{

// m_Result stays -1 until Wait has returned, then holds 1 for a signalled event and 0 for a failed
// wait. The destructor waits because Run still uses the members.
class Waiter : public KSystem::CThread
{
public:
    explicit Waiter(KSystem::CEvent& event) : m_Event(event) {}
    ~Waiter() override { Wait(); }
    void Run(u32) override { m_Result.store(m_Event.Wait(KSystem::WAIT_INFINITE) ? 1 : 0); }
    KSystem::CEvent& m_Event;
    std::atomic<int> m_Result{-1};
};

// m_Total is a plain long, so its increments are correct only because the mutex is held around
// them. Two threads of 20000 rounds must give exactly 40000.
class Counter : public KSystem::CThread
{
public:
    Counter(KSystem::CMutex& mutex, long& total) : m_Mutex(mutex), m_Total(total) {}
    ~Counter() override { Wait(); }
    void Run(u32) override
    {
        for (int i = 0; i < 20000; ++i)
        {
            KSystem::CMutexScope outer(m_Mutex);
            KSystem::CMutexScope inner(m_Mutex); // re-entered by its holder
            ++m_Total;
        }
    }
    KSystem::CMutex& m_Mutex;
    long& m_Total;
};

} // namespace

TEST(Sync, ManualResetEventWakesEveryWaiter)
{
    KSystem::CEvent event;
    ASSERT_TRUE(event.Create());
    std::unique_ptr<Waiter> waiters[4];
    for (auto& w : waiters)
    {
        w.reset(new Waiter(event));
        ASSERT_TRUE(w->Start(0, "Waiter", 0, KSystem::CThread::PRIORITY_NORMAL));
    }
    // Blocked in Wait, not merely about to call it.
    while (event.GetWaiterCount() < 4)
        KSystem::Sleep(1);
    for (auto& w : waiters)
        EXPECT_EQ(w->m_Result.load(), -1); // all still blocked

    // A single Set has to release all four, since the event stays signalled until Reset.
    event.Set();
    for (auto& w : waiters)
    {
        w->Wait();
        EXPECT_EQ(w->m_Result.load(), 1);
    }
    EXPECT_TRUE(event.Wait(0)); // manual reset: still signalled
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Sync, EventWaitTimesOutAndAnUncreatedEventNeverSignals)
{
    KSystem::CEvent event;
    EXPECT_FALSE(event.IsCreated());
    event.Set(); // nothing to set
    EXPECT_FALSE(event.Wait(0));

    ASSERT_TRUE(event.Create());
    EXPECT_TRUE(event.IsCreated());
    const s64 t0 = KSystem::GetTicks();
    EXPECT_FALSE(event.Wait(25)); // created unsignalled
    // 25 ms converted to timer ticks: at 1,000,000 ticks a second this is 25,000.
    EXPECT_GE(KSystem::GetTicks() - t0, 25 * KSystem::GetTimerFrequency() / 1000);

    event.Set();
    // The event was set just before, so the Wait below succeeds only if Create did not make a
    // fresh, unsignalled one.
    EXPECT_TRUE(event.Create()); // a second Create keeps the event as it is
    EXPECT_TRUE(event.Wait(0));
    event.Close();
    EXPECT_FALSE(event.IsCreated());
    EXPECT_FALSE(event.Wait(0));
}

TEST(Sync, MutexIsReentrantAndSerialisesThreads)
{
    KSystem::CMutex mutex;
    EXPECT_FALSE(mutex.TryLock()); // not created
    ASSERT_TRUE(mutex.Create());
    long total = 0;
    Counter a(mutex, total), b(mutex, total);
    ASSERT_TRUE(a.Start(0, "CountA", 0, KSystem::CThread::PRIORITY_NORMAL));
    ASSERT_TRUE(b.Start(1, "CountB", 0, KSystem::CThread::PRIORITY_NORMAL));
    a.Wait();
    b.Wait();
    EXPECT_EQ(total, 40000);

    // Held here: another thread's TryLock fails.
    mutex.Lock();
    // Has no waiting destructor, so the test must call Wait before the object goes out of scope.
    struct Try : KSystem::CThread
    {
        KSystem::CMutex* m;
        std::atomic<int> got{-1};
        void Run(u32) override
        {
            bool entered = m->TryLock();
            if (entered)
                m->Unlock();
            got.store(entered ? 1 : 0);
        }
    } other;
    other.m = &mutex;
    ASSERT_TRUE(other.Start(0, "Try", 0, KSystem::CThread::PRIORITY_NORMAL));
    other.Wait();
    EXPECT_EQ(other.got.load(), 0);
    // The holder itself may enter again, which makes two entries and needs the two Unlock calls
    // that follow.
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
    mutex.Unlock();
    mutex.Destroy();
    EXPECT_FALSE(mutex.IsCreated());
}
