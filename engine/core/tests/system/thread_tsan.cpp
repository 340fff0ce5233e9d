#include "jx_core/memory/jx_memory.h"
#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include "host/thread/host_thread.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

// Serves nothing itself (its fallback, the global heap, does) and counts
// the blocks asked of it.
class CountingAllocator : public KMemory::CAllocator
{
public:
    CountingAllocator() { SetFallback(KMemory::GetGlobalHeap()); }
    ~CountingAllocator() override { Destroy(); }
    std::atomic<int> m_Asks{0};

protected:
    void* DoAlloc(uptr, u32) override
    {
        m_Asks.fetch_add(1);
        return nullptr;
    }
    void DoFree(void*) override {}
    bool DoIsEmpty() override { return true; }
    bool DoDestroy() override { return true; }

public:
    uptr GetFreeSize() override { return 0; }
    uptr GetBlockSize(void*) override { return 0; }
};

enum class Mode
{
    Return,      // Run returns at once
    UntilStop,   // Run polls the stop flag
    ExitCurrent, // Run ends itself
};

class ProbeThread : public KSystem::CThread
{
public:
    explicit ProbeThread(Mode mode = Mode::Return) : m_Mode(mode) {}
    ~ProbeThread() override { Stop(true); }

    void Run(u32 argument) override
    {
        m_Argument = argument;
        m_SeenId = KSystem::CThread::GetCurrentThreadId();
        m_SeenAllocator = KMemory::GetCurrentAllocator();
        m_MainId = KSystem::CThread::GetMainThreadId();
        m_IsMain = KSystem::CThread::IsMainThread();
        m_Nice = getpriority(PRIO_PROCESS, 0);
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        m_Cpus = set;
        int* volatile block = new int(5); // comes from the current allocator
        delete block;
        m_Started.store(true);
        if (m_Mode == Mode::UntilStop)
            while (!IsStopRequested())
                KSystem::Sleep(1);
        if (m_Mode == Mode::ExitCurrent)
        {
            KSystem::CThread::ExitCurrent();
            m_AfterExit.store(true); // never reached
        }
    }
    void OnStopRequest() override { m_StopCalls.fetch_add(1); }

    Mode m_Mode;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_AfterExit{false};
    std::atomic<int> m_StopCalls{0};
    u32 m_Argument = 99;
    u32 m_SeenId = 0;
    KMemory::CAllocator* m_SeenAllocator = nullptr;
    u32 m_MainId = 0;
    bool m_IsMain = true;
    int m_Nice = 0;
    cpu_set_t m_Cpus;
};

void WaitStarted(ProbeThread& t)
{
    while (!t.m_Started.load() && t.IsRunning())
        KSystem::Sleep(1);
}

std::string ReadComm(u32 id)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", id);
    FILE* f = std::fopen(path, "r");
    if (!f)
        return "";
    char buffer[64] = {};
    if (!std::fgets(buffer, sizeof buffer, f))
        buffer[0] = 0;
    std::fclose(f);
    std::string s = buffer;
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

} // namespace

// The first caller is an engine thread, and the answer is still the main
// thread. Asked in a child that runs this test alone, so that nothing else
// of the program asks before.
TEST(Thread, MainThreadIsTheStartUpThreadWhoeverAsksFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ProbeThread t;
            const bool started = t.Start(0, "Asker", 0, KSystem::CThread::PRIORITY_NORMAL);
            t.Wait();
            const u32 main = u32(getpid());
            const bool answers = started && t.m_MainId == main && !t.m_IsMain && KSystem::CThread::IsMainThread() &&
                                 KSystem::CThread::GetMainThreadId() == main;
            KSystem::CThread::ExitCurrent(); // the main thread is not ended
            std::fprintf(stderr, "started %d, main %u, engine thread saw %u (main: %d), main thread saw %u\n", started,
                         main, t.m_MainId, t.m_IsMain, KSystem::CThread::GetMainThreadId());
            std::exit(answers ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Thread, StartsWithTheCreatorsAllocatorAndCarriesItsName)
{
    CountingAllocator allocator;
    ASSERT_TRUE(KMemory::PushAllocator(&allocator));
    ProbeThread t(Mode::UntilStop);
    const char* name = "AsyncFileRT with a name longer than fifteen";
    bool started = t.Start(5, name, 0x4000, KSystem::CThread::PRIORITY_HIGHEST);
    KMemory::PopAllocator();
    ASSERT_TRUE(started);
    WaitStarted(t);

    EXPECT_NE(t.GetThreadId(), 0u);
    EXPECT_EQ(t.m_SeenId, t.GetThreadId());
    EXPECT_EQ(t.GetOwnerAllocator(), &allocator);
    EXPECT_EQ(t.m_SeenAllocator, &allocator);
    EXPECT_GE(allocator.m_Asks.load(), 1);
    EXPECT_EQ(t.m_Argument, 0u);
    EXPECT_TRUE(t.HasHandle());

    // The OS keeps 15 characters; the registry the whole name.
    EXPECT_EQ(ReadComm(t.GetThreadId()), std::string(name, 15));
    char full[KSystem::CThread::NAME_SIZE];
    ASSERT_TRUE(KSystem::CThread::FindThreadName(t.GetThreadId(), full, sizeof full));
    EXPECT_STREQ(full, name);

    t.Stop(true);
    EXPECT_EQ(t.GetState(), KSystem::CThread::STATE_STOPPED);
    EXPECT_FALSE(t.HasHandle());
    EXPECT_FALSE(KSystem::CThread::FindThreadName(t.GetThreadId(), full, sizeof full));
}

TEST(Thread, StateTellsHowTheThreadEnded)
{
    struct Case
    {
        Mode mode;
        bool stop;
        u32 state;
    } cases[] = {
        {Mode::Return, false, KSystem::CThread::STATE_FINISHED},
        {Mode::UntilStop, true, KSystem::CThread::STATE_STOPPED},
        {Mode::ExitCurrent, false, KSystem::CThread::STATE_EXITED},
    };
    // Engine threads that other tests of the program left running.
    const u32 running = KSystem::CThread::GetRegisteredCount();
    for (const Case& c : cases)
    {
        ProbeThread t(c.mode);
        EXPECT_EQ(t.GetState(), KSystem::CThread::STATE_IDLE);
        ASSERT_TRUE(t.Start(1, "States", 0, KSystem::CThread::PRIORITY_NORMAL));
        if (c.stop)
        {
            EXPECT_EQ(t.GetState(), KSystem::CThread::STATE_RUNNING);
            WaitStarted(t);
            t.Stop(true);
            EXPECT_EQ(t.m_StopCalls.load(), 1);
        }
        t.Wait();
        EXPECT_EQ(t.GetState(), c.state) << int(c.mode);
        EXPECT_FALSE(t.m_AfterExit.load());
        EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), running);

        // A thread object can be started again once it no longer runs.
        t.m_Mode = Mode::Return;
        ASSERT_TRUE(t.Start(1, "Again", 0, KSystem::CThread::PRIORITY_NORMAL));
        t.Wait();
        EXPECT_EQ(t.GetState(), KSystem::CThread::STATE_FINISHED);
    }
}

TEST(Thread, StopRequestRightAfterStartReachesTheThread)
{
    for (int round = 0; round < 20; ++round)
    {
        ProbeThread a(Mode::UntilStop), b(Mode::UntilStop);
        ASSERT_TRUE(a.Start(2, "A", 0, KSystem::CThread::PRIORITY_NORMAL));
        ASSERT_TRUE(b.Start(2, "B", 0, KSystem::CThread::PRIORITY_NORMAL));
        EXPECT_FALSE(a.Start(2, "A", 0, KSystem::CThread::PRIORITY_NORMAL)); // still running
        KSystem::CThread::RequestStopAll(true);
        EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), 0u);
        a.Wait();
        b.Wait();
        EXPECT_EQ(a.GetState(), KSystem::CThread::STATE_STOPPED);
        EXPECT_EQ(b.GetState(), KSystem::CThread::STATE_STOPPED);
        EXPECT_EQ(a.m_StopCalls.load(), 1);
    }
}

// True when a fresh thread may be placed on the processor alone.
static bool CanPlaceOn(int cpu)
{
    bool placed = false;
    std::thread probe(
        [&]
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            placed = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        });
    probe.join();
    return placed;
}

TEST(Thread, ProcessorIndexAndPriorityArePlacedBestEffort)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));

    struct Case
    {
        u32 processor;
        int cpu; // the only processor expected, when the machine has it
        u32 priority;
        int niceDelta; // 1 = not checked (raising needs a privilege)
    } cases[] = {
        {3, 3, KSystem::CThread::PRIORITY_NORMAL, 0},
        {6, 0, KSystem::CThread::PRIORITY_LOWEST, 10}, // index 6 and above: processor 0
        {100, 0, KSystem::CThread::PRIORITY_BELOW_NORMAL, 5},
        {4, 4, 17, 0}, // unknown priority index: normal
        {5, 5, KSystem::CThread::PRIORITY_HIGHEST, 1},
    };
    for (const Case& c : cases)
    {
        ProbeThread t;
        ASSERT_TRUE(t.Start(c.processor, "Placed", 0, c.priority)) << c.processor;
        t.Wait();
        // Whether the system lets a thread onto that one processor: the
        // process mask alone does not tell (a mask narrowed by taskset may
        // still be widened, a cpuset cannot).
        if (CanPlaceOn(c.cpu))
        {
            EXPECT_EQ(CPU_COUNT(&t.m_Cpus), 1) << c.processor;
            EXPECT_TRUE(CPU_ISSET(c.cpu, &t.m_Cpus)) << c.processor;
        }
        else
        {
            EXPECT_TRUE(CPU_EQUAL(&t.m_Cpus, &allowed)) << c.processor; // refused: inherited
        }
        if (c.niceDelta != 1)
        {
            EXPECT_EQ(t.m_Nice, base + c.niceDelta > 19 ? 19 : base + c.niceDelta) << c.processor;
        }
    }
}

TEST(Thread, RegistryHoldsThirtyTwoRunningThreads)
{
    std::unique_ptr<ProbeThread> threads[KSystem::CThread::MAX_REGISTERED];
    for (auto& t : threads)
    {
        t.reset(new ProbeThread(Mode::UntilStop));
        ASSERT_TRUE(t->Start(0, "Many", 0x10000, KSystem::CThread::PRIORITY_NORMAL));
    }
    EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), KSystem::CThread::MAX_REGISTERED);
    ProbeThread extra;
    EXPECT_FALSE(extra.Start(0, "Extra", 0, KSystem::CThread::PRIORITY_NORMAL));
    EXPECT_EQ(extra.GetState(), KSystem::CThread::STATE_FAILED);

    KSystem::CThread::RequestStopAll(true);
    EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), 0u);
    // Room again.
    ASSERT_TRUE(extra.Start(0, "Extra", 0, KSystem::CThread::PRIORITY_NORMAL));
    extra.Wait();
    EXPECT_EQ(extra.GetState(), KSystem::CThread::STATE_FINISHED);
}

namespace
{

class EndingThread;

// A local of Run whose destructor looks at its thread while the thread
// ends: it runs when ExitCurrent unwinds Run.
struct Witness
{
    explicit Witness(EndingThread& thread) : m_Thread(thread) {}
    ~Witness();
    EndingThread& m_Thread;
};

class EndingThread : public KSystem::CThread
{
public:
    explicit EndingThread(bool viaEngine) : m_ViaEngine(viaEngine) {}
    ~EndingThread() override { Stop(true); }

    void Run(u32) override
    {
        Witness witness(*this);
        if (m_ViaEngine)
            KSystem::CThread::ExitCurrent();
        else
            JxHost::ThreadExitCurrent(); // the C library's thread exit, not the engine's
        m_AfterExit.store(true);         // never reached
    }

    bool m_ViaEngine;
    std::atomic<bool> m_AfterExit{false};
    std::atomic<u32> m_StateInDestructor{99};
    std::atomic<bool> m_ContextInDestructor{false};
    std::atomic<int> m_Destructors{0};
};

Witness::~Witness()
{
    m_Thread.m_StateInDestructor.store(m_Thread.GetState());
    m_Thread.m_ContextInDestructor.store(KMemory::HasThreadContext());
    // Memory freed by an unwound frame goes back with the thread's context.
    int* volatile block = new int(1);
    delete block;
    m_Thread.m_Destructors.fetch_add(1);
}

} // namespace

// A thread that ends itself inside Run has Run's locals destroyed while it
// still counts as running (so its owner cannot delete it under them) and
// while it still has its memory context; it is ended, and out of the
// registry, only afterwards.
TEST(Thread, EndingInsideRunUnwindsBeforeTheOwnerSeesTheEnd)
{
    struct Case
    {
        bool viaEngine;
        u32 state;
    } cases[] = {
        {true, KSystem::CThread::STATE_EXITED},
        {false, KSystem::CThread::STATE_FINISHED}, // not left registered and running for ever
    };
    // Engine threads that other tests of the program left running.
    const u32 running = KSystem::CThread::GetRegisteredCount();
    for (const Case& c : cases)
    {
        EndingThread t(c.viaEngine);
        ASSERT_TRUE(t.Start(0, "Ending", 0, KSystem::CThread::PRIORITY_NORMAL));
        t.Wait();
        EXPECT_EQ(t.GetState(), c.state) << c.viaEngine;
        EXPECT_EQ(t.m_Destructors.load(), 1) << c.viaEngine;
        EXPECT_EQ(t.m_StateInDestructor.load(), u32(KSystem::CThread::STATE_RUNNING)) << c.viaEngine;
        EXPECT_TRUE(t.m_ContextInDestructor.load()) << c.viaEngine;
        EXPECT_FALSE(t.m_AfterExit.load());
        EXPECT_FALSE(t.HasHandle());
        EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), running);
    }
    // The registry is free: a stop-all with wait returns.
    KSystem::CThread::RequestStopAll(true);
}
