// The render thread ending while producers are still bound: a loading thread
// that fills ring B while the render thread is stopped, a render thread
// started again under a bound loading thread, and a device teardown asked
// from one of the render thread's own commands. Also run under
// ThreadSanitizer; every test is bounded by a watchdog.
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_interface.h"
#include "tests/support/kavu_render_recording.h"

#include "jx_core/system/jx_thread.h"

#include "tests/support/render_test_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Kavu;

namespace
{

struct SLog
{
    std::atomic<u32> m_Executed{0};
    std::atomic<u32> m_Errors{0};
    std::atomic<u32> m_OnRenderThread{0};
    std::atomic<u32> m_LastOffRenderThread{0}; // sequence + 1 of the last one run elsewhere
    u32 m_Expected = 0;                        // one reader at a time
};

// About 1 KB: a few hundred fill ring B.
class CBigCommand final : public CRenderCommand
{
public:
    CBigCommand(SLog* log, u32 sequence) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Log(log), m_Sequence(sequence)
    {
        for (u32 i = 0; i < sizeof(m_Payload); ++i)
        {
            m_Payload[i] = u8(sequence + i);
        }
    }
    void Execute() override
    {
        bool ok = m_Sequence == m_Log->m_Expected;
        for (u32 i = 0; i < sizeof(m_Payload); ++i)
        {
            ok = ok && m_Payload[i] == u8(m_Sequence + i);
        }
        if (!ok)
        {
            m_Log->m_Errors.fetch_add(1);
        }
        m_Log->m_Expected = m_Sequence + 1;
        // The id is read once: a writer running the rest of its ring while
        // the stopped render thread's id is being cleared would otherwise
        // see it set, then cleared (IsInRenderThread is true without one).
        const u32 render = GetRenderThreadId();
        if (render != 0 && render == KSystem::CThread::GetCurrentThreadId())
        {
            m_Log->m_OnRenderThread.fetch_add(1);
        }
        else
        {
            m_Log->m_LastOffRenderThread.store(m_Sequence + 1);
        }
        m_Log->m_Executed.fetch_add(1, std::memory_order_release);
    }
    const char* GetName() const override { return "CBigCommand"; }

private:
    SLog* m_Log;
    u32 m_Sequence;
    u8 m_Payload[1000];
};

// A display whose readiness the test switches: while it is not ready the
// render thread leaves ring B alone.
class CSwitchedHost : public CRenderHost
{
public:
    bool IsDisplayReady() override { return m_Ready.load(std::memory_order_acquire); }
    std::atomic<bool> m_Ready{false};
};

} // namespace

TEST(RenderThreadEnd, LoadingThreadOnAFullRingRunsTheRestItselfThenHandsItToANewRenderThread)
{
    CTestWatchdog watchdog("LoadingThreadOnAFullRing...");
    CRecordingRenderInterface ri;
    CSwitchedHost host;
    ri.SetHost(&host);
    SLog log;
    constexpr u32 FIRST = 600;  // ~600 KB: more than ring B holds
    constexpr u32 SECOND = 200; // queued after the render thread is back
    std::atomic<bool> started{false};
    std::atomic<bool> firstDone{false};
    std::atomic<bool> restarted{false};
    std::atomic<bool> secondDone{false};
    u32 executedBeforeStop = ~0u;
    u32 readerAfterStop = CKRingBuffer::READER_THREAD;

    std::thread game(
        [&]
        {
            ri.StartRenderThread();
            started.store(true);
            // The loading thread fills ring B and waits for room in Reserve.
            ASSERT_TRUE(WaitUntil(
                [&]
                { return ri.GetLoadingRingUsedSize() + sizeof(CBigCommand) + 16 > ri.GetLoadingRing().GetCapacity(); },
                20));
            executedBeforeStop = log.m_Executed.load();
            ri.StopRenderThread();
            readerAfterStop = ri.GetLoadingRing().GetReader();
            ASSERT_TRUE(WaitUntil([&] { return firstDone.load(); }, 20));
            host.m_Ready.store(true, std::memory_order_release);
            ri.StartRenderThread();
            restarted.store(true);
            ASSERT_TRUE(WaitUntil([&] { return secondDone.load(); }, 20));
            ri.StopRenderThread();
        });
    std::thread loading(
        [&]
        {
            ASSERT_TRUE(WaitUntil([&] { return started.load(); }, 20));
            ri.BindLoadingRing();
            ASSERT_EQ(GetThreadRenderRing(), &ri.GetLoadingRing());
            for (u32 i = 0; i < FIRST; ++i)
            {
                SubmitRenderCommand<CBigCommand>(&log, i); // blocks until the stop, then runs here
            }
            EXPECT_EQ(log.m_Executed.load(), FIRST); // queued ones first, then each at once
            firstDone.store(true);
            ASSERT_TRUE(WaitUntil([&] { return restarted.load(); }, 20));
            // Still bound to ring B: the new render thread reads it again.
            for (u32 i = FIRST; i < FIRST + SECOND; ++i)
            {
                SubmitRenderCommand<CBigCommand>(&log, i);
            }
            ri.UnbindLoadingRing();
            EXPECT_EQ(log.m_Executed.load(), FIRST + SECOND);
            secondDone.store(true);
        });
    loading.join();
    game.join();

    EXPECT_EQ(executedBeforeStop, 0u); // the render thread never touched ring B
    // Nobody, or already the loading thread running the rest itself.
    EXPECT_NE(readerAfterStop, u32(CKRingBuffer::READER_THREAD));
    EXPECT_EQ(log.m_Errors.load(), 0u);
    EXPECT_EQ(log.m_Executed.load(), FIRST + SECOND);
    EXPECT_EQ(log.m_LastOffRenderThread.load(), FIRST);
    EXPECT_EQ(log.m_OnRenderThread.load(), SECOND);
    EXPECT_FALSE(ri.HasRenderThread());
}

namespace
{
// A device teardown asked on the render thread itself (the slot runs there).
class CDeleteDeviceHereCommand final : public CRenderCommand
{
public:
    CDeleteDeviceHereCommand() : CRenderCommand(RENDER_COMMAND_DELETE) {}
    void Execute() override { CRenderInterface::GetInstance()->DeleteDevice(); }
    const char* GetName() const override { return "CDeleteDeviceHereCommand"; }
};

class CCountCommand final : public CRenderCommand
{
public:
    explicit CCountCommand(std::atomic<u32>* count) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Count(count) {}
    void Execute() override { m_Count->fetch_add(1); }
    const char* GetName() const override { return "CCountCommand"; }

private:
    std::atomic<u32>* m_Count;
};
} // namespace

TEST(RenderThreadEnd, DeviceTeardownOnTheRenderThreadEndsItsLoopWithoutWaitingForItself)
{
    CTestWatchdog watchdog("DeviceTeardownOnTheRenderThread...");
    CRecordingRenderInterface ri;
    CFrameSync sync;
    std::atomic<u32> counted{0};
    bool threadStillOwned = false;
    std::thread game(
        [&]
        {
            ri.StartRenderThread();
            sync.BeginFrame();
            SubmitRenderCommand<CDeleteDeviceHereCommand>();
            for (u32 i = 0; i < 50; ++i)
            {
                SubmitRenderCommand<CCountCommand>(&counted);
            }
            // Neither the GPU sync nor the frame ends may wait for a loop that
            // has ended: what is left runs on this thread.
            ri.SyncGPU();
            sync.EndFrame();
            sync.BeginFrame();
            SubmitRenderCommand<CCountCommand>(&counted);
            sync.EndFrame();
            sync.BeginFrame();
            sync.EndFrame();
            threadStillOwned = ri.HasRenderThread(); // not deleted by itself
            ri.StopRenderThread();
        });
    game.join();
    EXPECT_TRUE(threadStillOwned);
    EXPECT_FALSE(ri.HasRenderThread());
    EXPECT_EQ(GetRenderThreadId(), 0u);
    EXPECT_EQ(counted.load(), 51u);
    EXPECT_EQ(ri.CountRecords("ReleaseDeviceObjects"), 1u);
    EXPECT_EQ(ri.CountRecords("FlushDevice"), 1u);
    EXPECT_EQ(ri.CountRecords("Present"), 3u);
    EXPECT_TRUE(ri.GetRenderRing().IsEmpty());
}
