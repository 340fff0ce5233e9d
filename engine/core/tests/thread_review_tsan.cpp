#include "jx_core/jx_memory.h"
#include "jx_core/jx_thread.h"

#include "host/thread/host_thread.h"

#include <gtest/gtest.h>

#include <atomic>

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
        m_AfterExit.store(true); // never reached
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
TEST(ThreadReview, EndingInsideRunUnwindsBeforeTheOwnerSeesTheEnd)
{
    struct Case
    {
        bool viaEngine;
        u32 state;
    } cases[] = {
        {true, KSystem::CThread::STATE_EXITED},
        {false, KSystem::CThread::STATE_FINISHED}, // not left registered and running for ever
    };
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
        EXPECT_EQ(KSystem::CThread::GetRegisteredCount(), 0u);
    }
    // The registry is free: a stop-all with wait returns.
    KSystem::CThread::RequestStopAll(true);
}
