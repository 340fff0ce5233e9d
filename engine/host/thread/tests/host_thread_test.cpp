#include "host/thread/host_lock.h"
#include "host/thread/host_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace
{

struct Probe
{
    std::atomic<bool> m_Release{false};
    std::atomic<bool> m_Done{false};
    u32 m_SeenId = 0;
    int m_SeenNice = 0;
    std::size_t m_SeenStack = 0;
};

void ProbeEntry(void* p)
{
    Probe* probe = static_cast<Probe*>(p);
    probe->m_SeenId = JxHost::ThreadCurrentId();
    probe->m_SeenNice = getpriority(PRIO_PROCESS, 0);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstacksize(&attr, &probe->m_SeenStack);
        pthread_attr_destroy(&attr);
    }
    while (!probe->m_Release.load())
        JxHost::SleepMs(1);
    probe->m_Done.store(true);
}

void WaitDone(Probe& probe)
{
    probe.m_Release.store(true);
    while (!probe.m_Done.load())
        JxHost::SleepMs(1);
}

} // namespace

TEST(HostThread, StartReportsIdAndCutsTheNameForTheOs)
{
    Probe probe;
    JxHost::ThreadStartParams params;
    params.m_Name = "AVeryLongThreadNameIndeed";
    params.m_StackSize = 0x8000;
    u32 id = 0;
    ASSERT_TRUE(JxHost::ThreadStart(params, &ProbeEntry, &probe, &id));
    ASSERT_NE(id, 0u);
    EXPECT_NE(id, JxHost::ThreadCurrentId());

    char name[32];
    ASSERT_TRUE(JxHost::ThreadGetName(id, name, sizeof name));
    EXPECT_STREQ(name, "AVeryLongThread"); // 15 characters

    // Another thread can be renamed by id.
    EXPECT_TRUE(JxHost::ThreadSetName(id, "Renamed"));
    ASSERT_TRUE(JxHost::ThreadGetName(id, name, sizeof name));
    EXPECT_STREQ(name, "Renamed");

    WaitDone(probe);
    EXPECT_EQ(probe.m_SeenId, id);
    EXPECT_GE(probe.m_SeenStack, JxHost::kThreadMinStackSize); // a 32-bit size is raised to the floor
}

TEST(HostThread, RefusedAffinityAndPriorityNeverFailTheStart)
{
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    struct Case
    {
        u64 mask;
        int priority;
        int expectedNice; // INT32_MIN: whatever the system allows
    } cases[] = {
        {u64(1) << 63, JxHost::kThreadPriorityNormal, base}, // no such processor
        {1, JxHost::kThreadPriorityLowest, base + 10 > 19 ? 19 : base + 10},
        {0, JxHost::kThreadPriorityHighest, INT32_MIN}, // raising needs a privilege
    };
    for (const Case& c : cases)
    {
        Probe probe;
        JxHost::ThreadStartParams params;
        params.m_AffinityMask = c.mask;
        params.m_Priority = c.priority;
        u32 id = 0;
        ASSERT_TRUE(JxHost::ThreadStart(params, &ProbeEntry, &probe, &id)) << c.priority;
        WaitDone(probe);
        if (c.expectedNice != INT32_MIN)
            EXPECT_EQ(probe.m_SeenNice, c.expectedNice) << c.priority;
        else
            EXPECT_LE(probe.m_SeenNice, base);
    }
}

TEST(HostThread, MainThreadIdIsTheProcessId)
{
    EXPECT_EQ(JxHost::ThreadMainId(), u32(getpid()));
    EXPECT_EQ(JxHost::ThreadCurrentId(), JxHost::ThreadMainId()); // gtest runs on the main thread
}

// The store-buffer pattern: each side stores its flag, fences and loads the
// other's. With a light fence on one side and a heavy one on the other, at
// least one side must see the other's store in every round.
TEST(HostThread, LightAndHeavyFencesKeepAStoreAheadOfTheLoadAfterIt)
{
    const bool barrier = JxHost::ThreadHasProcessBarrier();
    EXPECT_EQ(barrier, JxHost::ThreadHasProcessBarrier());
    constexpr u32 kRounds = 40000;
    std::atomic<int> light{0};
    std::atomic<int> heavy{0};
    std::atomic<int> lightSaw{0};
    std::atomic<u32> round{0};
    std::atomic<u32> lightDone{0};
    std::thread other(
        [&]
        {
            for (u32 r = 1; r <= kRounds; ++r)
            {
                while (round.load(std::memory_order_acquire) != r)
                {
                }
                light.store(1, std::memory_order_relaxed);
                JxHost::ThreadFenceLight(barrier);
                lightSaw.store(heavy.load(std::memory_order_relaxed), std::memory_order_relaxed);
                lightDone.store(r, std::memory_order_release);
            }
        });
    u32 neither = 0;
    for (u32 r = 1; r <= kRounds; ++r)
    {
        light.store(0, std::memory_order_relaxed);
        heavy.store(0, std::memory_order_relaxed);
        round.store(r, std::memory_order_release);
        // A varying delay lets the other side's store and load fall on
        // either side of this one.
        for (u32 spin = (r * 7) % 97; spin != 0; --spin)
        {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        heavy.store(1, std::memory_order_relaxed);
        JxHost::ThreadFenceHeavy();
        const int heavySaw = light.load(std::memory_order_relaxed);
        while (lightDone.load(std::memory_order_acquire) != r)
        {
        }
        neither += heavySaw == 0 && lightSaw.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    }
    other.join();
    EXPECT_EQ(neither, 0u);
}

TEST(HostLock, IsRecursiveAndExcludesOtherThreads)
{
    JxHost::Lock lock;
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter()); // the holder enters again

    struct Ctx
    {
        JxHost::Lock* m_Lock;
        std::atomic<int> m_Result{-1};
    } ctx;
    ctx.m_Lock = &lock;
    u32 id;
    ASSERT_TRUE(JxHost::ThreadStart(
        JxHost::ThreadStartParams(),
        [](void* p)
        {
            Ctx* c = static_cast<Ctx*>(p);
            bool got = c->m_Lock->TryEnter();
            if (got)
                c->m_Lock->Leave();
            c->m_Result.store(got ? 1 : 0);
        },
        &ctx, &id));
    while (ctx.m_Result.load() < 0)
        JxHost::SleepMs(1);
    EXPECT_EQ(ctx.m_Result.load(), 0);
    lock.Leave();
    lock.Leave();
}

// The lock keeps the system mutex in zero-filled storage without setting it
// up: that is only right while zero bytes are the static initialiser.
TEST(HostLock, ZeroBytesAreTheStaticMutexInitialiser)
{
    const pthread_mutex_t initialiser = PTHREAD_MUTEX_INITIALIZER;
    unsigned char zero[sizeof initialiser] = {};
    EXPECT_EQ(std::memcmp(&initialiser, zero, sizeof initialiser), 0);
}

// Constant-initialised and never destroyed: a lock in static storage works
// before the first constructor and after the last destructor.
static_assert(std::is_trivially_destructible<JxHost::Lock>::value, "a lock needs no destruction");
[[maybe_unused]] constexpr JxHost::Lock kConstantInitialisedLock; // needs the constexpr constructor

TEST(HostLock, LeftByItsHolderItIsFreeForAnotherThread)
{
    static JxHost::Lock lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();
    lock.Leave(); // left as often as entered

    std::atomic<int> result{-1};
    u32 id;
    ASSERT_TRUE(JxHost::ThreadStart(
        JxHost::ThreadStartParams(),
        [](void* p)
        {
            bool got = lock.TryEnter();
            if (got)
                lock.Leave();
            static_cast<std::atomic<int>*>(p)->store(got ? 1 : 0);
        },
        &result, &id));
    while (result.load() < 0)
        JxHost::SleepMs(1);
    EXPECT_EQ(result.load(), 1);
}
