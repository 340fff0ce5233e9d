// The render core across threads: a ring between two threads, the game and
// loading threads feeding the render thread at once, the one-frame-ahead
// limit and deletion two frames late. Also run under ThreadSanitizer.
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_interface.h"
#include "tests/support/kavu_render_recording.h"

#include "jx_core/system/jx_thread.h"

#include "tests/support/render_test_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Kavu;

namespace
{

// Per-producer bookkeeping the commands check on the render thread.
struct SProducerLog
{
    // Raised as the last step of Execute with release order, so a thread that loads it with
    // acquire also sees the other log writes of the commands it counts. Two tests also hand it to
    // the watchdog as the sign of progress.
    std::atomic<u32> m_Executed{0};
    std::atomic<u32> m_Errors{0};
    // Stays 0 for commands built with onRenderThread false, since those skip the thread check.
    std::atomic<u32> m_WrongThread{0};
    u32 m_Expected = 0; // touched by the reader only
};

// A command that carries its own proof of order and content. N sets the payload size, so one
// template gives ring entries of many lengths. The log is borrowed and must outlive every command
// queued with it.
template <u32 N> class CCheckedCommand final : public CRenderCommand
{
public:
    CCheckedCommand(SProducerLog* log, u32 sequence, bool onRenderThread)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Log(log), m_Sequence(sequence), m_OnRenderThread(onRenderThread)
    {
        for (u32 i = 0; i < N; ++i)
        {
            // The pattern depends on both sequence and index, so bytes left from a neighbouring
            // command do not match. For sequence 10 the first byte is u8(310) = 54, for sequence
            // 11 it is u8(341) = 85.
            m_Payload[i] = u8(sequence * 31 + i);
        }
    }
    // Runs on whichever thread drains the ring. A wrong sequence and a damaged payload share one
    // error count, at most one per command. With N = 0 the payload loop does nothing and only the
    // order is checked.
    void Execute() override
    {
        bool ok = m_Sequence == m_Log->m_Expected;
        for (u32 i = 0; i < N; ++i)
        {
            ok = ok && m_Payload[i] == u8(m_Sequence * 31 + i);
        }
        if (!ok)
        {
            m_Log->m_Errors.fetch_add(1);
        }
        // The id is tested as well because IsInRenderThread is also true while no render thread
        // exists. Without that test, a command run after the thread had ended would pass.
        if (m_OnRenderThread && (!IsInRenderThread() || GetRenderThreadId() == 0))
        {
            m_Log->m_WrongThread.fetch_add(1);
        }
        // Follows the command that really ran rather than counting up by one, so a single gap
        // costs one error instead of one for each later command. If 7 is lost, 8 reports an error,
        // the expectation becomes 9 and the rest match again.
        m_Log->m_Expected = m_Sequence + 1;
        m_Log->m_Executed.fetch_add(1, std::memory_order_release);
    }
    const char* GetName() const override { return "CCheckedCommand"; }

private:
    SProducerLog* m_Log;
    u32 m_Sequence;
    bool m_OnRenderThread;
    u8 m_Payload[N];
};

// Sizes from the bare header up to about the largest real command (1,228
// bytes), in an order that does not repeat with the ring's size.
template <class Push> void PushMixed(u32 sequence, Push&& push)
{
    // The product wraps in 32 bits and the shift drops its low bits, so the choice looks scattered
    // but is the same on every run. Sequence 0 gives case 0; sequence 1 gives 324027 % 7 = 4, the
    // 400-byte payload; sequence 2 gives 123767 % 7 = 0 again.
    switch ((sequence * 2654435761u >> 13) % 7)
    {
    case 0:
        // The null pointer is only a tag: its static type tells the generic lambda which command
        // to build, and it is never dereferenced.
        push(static_cast<CCheckedCommand<0>*>(nullptr));
        break;
    case 1:
        push(static_cast<CCheckedCommand<5>*>(nullptr));
        break;
    case 2:
        push(static_cast<CCheckedCommand<48>*>(nullptr));
        break;
    case 3:
        push(static_cast<CCheckedCommand<123>*>(nullptr));
        break;
    case 4:
        push(static_cast<CCheckedCommand<400>*>(nullptr));
        break;
    case 5:
        push(static_cast<CCheckedCommand<777>*>(nullptr));
        break;
    // Takes the one remaining value, 6.
    default:
        push(static_cast<CCheckedCommand<1200>*>(nullptr));
        break;
    }
}

template <class T> using Pointee = std::remove_pointer_t<T>;

void SubmitMixed(SProducerLog* log, u32 sequence)
{
    // Passes true, so each of these commands also checks that it runs on a live render thread. The
    // tag's type is turned back into the command type through Pointee.
    PushMixed(sequence, [&](auto tag) { SubmitRenderCommand<Pointee<decltype(tag)>>(log, sequence, true); });
}

} // namespace

TEST(RenderRingThreads, OneWriterOneReaderManySizesWithWrapping)
{
    // A 4 KB ring wraps every few commands; the writer waits on the reader.
    CKRingBuffer ring(4096, 16);
    SProducerLog log;
    // The many waits for a full or empty ring take long when the machine is
    // loaded: the bound is on a stretch in which no command is executed.
    CTestWatchdog watchdog("OneWriterOneReaderManySizesWithWrapping", 60, &log.m_Executed);
    constexpr u32 COUNT = 20000;
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            // The flag must be read before the ring is tested. Once the acquire load sees true,
            // all pushes are visible, so an empty ring really means the end. Tested the other way
            // round, a last command pushed between the two reads could be left behind.
            while (!done.load(std::memory_order_acquire) || !ring.IsEmpty())
            {
                if (!ExecuteNextRenderCommand(ring))
                {
                    std::this_thread::yield();
                }
            }
        });
    // Adds up the command objects alone, without anything the ring stores around them, so the
    // check at the end uses a lower bound of the traffic.
    u64 bytes = 0;
    for (u32 i = 0; i < COUNT; ++i)
    {
        PushMixed(i,
                  [&](auto tag)
                  {
                      using C = Pointee<decltype(tag)>;
                      // The reader here is a plain std::thread and not a render thread, hence
                      // false: the thread check would count an error for each command.
                      PushRenderCommand<C>(ring, &log, i, false);
                      bytes += sizeof(C);
                  });
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(log.m_Executed.load(), COUNT);
    EXPECT_EQ(log.m_Errors.load(), 0u);
    EXPECT_GT(bytes, u64(ring.GetCapacity()) * 100); // wrapped many times
}

TEST(RenderRingThreads, EveryCommitWakesAReaderThatBlocked)
{
    // The writer pauses for up to 300 us between commands, longer than the
    // reader spins, so many waits block. A wake-up lost or spent on an
    // earlier wait would leave the reader asleep for the whole time-out.
    CKRingBuffer ring(4096, 16);
    SProducerLog log;
    CTestWatchdog watchdog("EveryCommitWakesAReaderThatBlocked", 60, &log.m_Executed);
    constexpr u32 COUNT = 400;
    constexpr u32 TIMEOUT_MS = 20000;
    std::atomic<s64> longestWaitUs{0};
    std::thread reader(
        [&]
        {
            // The reader stops by count and needs no done flag. This relies on the writer pushing
            // exactly COUNT commands; with one fewer it would keep waiting until the watchdog
            // steps in.
            while (log.m_Executed.load(std::memory_order_acquire) < COUNT)
            {
                const auto start = std::chrono::steady_clock::now();
                const bool ready = ring.WaitForCommands(TIMEOUT_MS);
                const s64 us =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                        .count();
                // Relaxed order is enough: the reader alone writes this value, and the main thread
                // reads it after join, which already orders the two.
                if (ready && us > longestWaitUs.load(std::memory_order_relaxed))
                {
                    longestWaitUs.store(us, std::memory_order_relaxed);
                }
                // Drains whatever has gathered, so one wait may cover several commits and the
                // number of waits can be below COUNT.
                ExecuteAllRenderCommands(ring);
            }
        });
    for (u32 i = 0; i < COUNT; ++i)
    {
        // Pauses run from 0 to 299 us in a scattered order: i = 8 gives 296, i = 9 gives 333 % 300
        // = 33. The loop below spins because a sleep this short could last far longer than asked.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i * 37) % 300);
        while (std::chrono::steady_clock::now() < until)
        {
        }
        PushRenderCommand<CCheckedCommand<8>>(ring, &log, i, false);
    }
    reader.join();
    EXPECT_EQ(log.m_Executed.load(), COUNT);
    EXPECT_EQ(log.m_Errors.load(), 0u);
    // Half the time-out is 10 seconds. That is far above scheduling delays on a busy machine, yet
    // below what a wait that slept through to its time-out would measure.
    EXPECT_LT(longestWaitUs.load(), s64(TIMEOUT_MS) * 1000 / 2);
}

TEST(RenderRingThreads, GameAndLoadingThreadsFeedTheRenderThreadAtOnce)
{
    CTestWatchdog watchdog("GameAndLoadingThreadsFeedTheRenderThreadAtOnce");
    CRecordingRenderInterface renderInterface;
    SProducerLog game;
    SProducerLog loading;
    constexpr u32 GAME_COUNT = 6000; // about 2 MB through ring A
    constexpr u32 LOADING_COUNT = 3000;
    std::atomic<bool> started{false};
    // Also the signal that lets the game thread stop the render thread: 0 means the loading thread
    // is not finished. This works because LOADING_COUNT is above 0.
    std::atomic<u32> loadingSeenAfterUnbind{0};
    std::atomic<u32> gameSeenAfterSync{0};

    std::thread gameThread(
        [&]
        {
            renderInterface.StartRenderThread();
            started.store(true, std::memory_order_release);
            for (u32 i = 0; i < GAME_COUNT; ++i)
            {
                SubmitMixed(&game, i);
            }
            // Must come before the count is read: submitting only queues, and it is the sync that
            // guarantees the game thread's commands have run.
            renderInterface.SyncGPU();
            gameSeenAfterSync.store(game.m_Executed.load(std::memory_order_acquire));
            // Wait for the loading thread before stopping the render thread.
            WaitUntil([&] { return loadingSeenAfterUnbind.load() != 0; });
            // Stopping earlier would leave the loading thread to run its remaining commands
            // itself, and each of those would count as a wrong thread.
            renderInterface.StopRenderThread();
        });
    std::thread loadingThread(
        [&]
        {
            // Binding waits for the start, so that the loading commands have a render thread to
            // run on from the first one.
            WaitUntil([&] { return started.load(std::memory_order_acquire); });
            renderInterface.BindLoadingRing();
            EXPECT_EQ(GetThreadRenderRing(), &renderInterface.GetLoadingRing());
            EXPECT_EQ(GetLoadingThreadId(), KSystem::CThread::GetCurrentThreadId());
            for (u32 i = 0; i < LOADING_COUNT; ++i)
            {
                SubmitMixed(&loading, i);
            }
            renderInterface.UnbindLoadingRing();
            // Unbinding returns only after every queued command has executed.
            loadingSeenAfterUnbind.store(loading.m_Executed.load(std::memory_order_acquire));
            EXPECT_EQ(GetThreadRenderRing(), nullptr);
            EXPECT_EQ(GetLoadingThreadId(), 0u);
        });
    gameThread.join();
    loadingThread.join();

    EXPECT_EQ(gameSeenAfterSync.load(), GAME_COUNT);
    EXPECT_EQ(loadingSeenAfterUnbind.load(), LOADING_COUNT);
    for (const SProducerLog* log : {&game, &loading})
    {
        EXPECT_EQ(log->m_Errors.load(), 0u);
        EXPECT_EQ(log->m_WrongThread.load(), 0u);
    }
    EXPECT_FALSE(renderInterface.HasRenderThread());
    EXPECT_EQ(GetRenderThreadId(), 0u);
    EXPECT_EQ(renderInterface.CountRecords("FlushDevice"), 1u);
}

namespace
{

// Holds the render thread until the gate opens.
class CGateCommand final : public CRenderCommand
{
public:
    // The gate is borrowed and must stay alive until the command has run.
    explicit CGateCommand(std::atomic<bool>* gate) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Gate(gate) {}
    // Blocks the whole render thread, so nothing queued behind this command runs until the gate is
    // set. The gate therefore has to open before anyone joins a thread that waits on the render
    // thread.
    void Execute() override
    {
        while (!m_Gate->load(std::memory_order_acquire))
        {
            std::this_thread::yield();
        }
    }
    const char* GetName() const override { return "CGateCommand"; }

private:
    std::atomic<bool>* m_Gate;
};

// Stores a value instead of counting. When frame numbers are submitted in order, the mark holds
// the last frame whose command has run.
class CMarkCommand final : public CRenderCommand
{
public:
    CMarkCommand(std::atomic<u32>* mark, u32 value)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Mark(mark), m_Value(value)
    {
    }
    void Execute() override { m_Mark->store(m_Value, std::memory_order_release); }
    const char* GetName() const override { return "CMarkCommand"; }

private:
    std::atomic<u32>* m_Mark;
    u32 m_Value;
};

} // namespace

TEST(RenderFrameSync, SecondFrameEndWaitsForTheRenderThreadToFinishTheFirst)
{
    CTestWatchdog watchdog("SecondFrameEndWaitsForTheRenderThreadToFinishTheFirst");
    CRecordingRenderInterface renderInterface;
    CFrameSync sync;
    std::atomic<bool> gate{false};
    // How far the game thread got: 1 after the first EndFrame returned, 2 after the second.
    std::atomic<u32> phase{0};
    std::thread game(
        [&]
        {
            renderInterface.StartRenderThread();
            sync.BeginFrame();
            SubmitRenderCommand<CGateCommand>(&gate);
            sync.EndFrame(); // both events start signalled: no wait
            phase.store(1);
            sync.BeginFrame();
            sync.EndFrame(); // waits for frame 1's sync event
            phase.store(2);
            renderInterface.StopRenderThread();
        });
    ASSERT_TRUE(WaitUntil([&] { return phase.load() >= 1; }));
    // The render thread is held inside frame 1: the game may not finish frame 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A check that something has not happened. A slow machine can only hide a missing wait here;
    // it cannot make a correct wait fail.
    EXPECT_EQ(phase.load(), 1u);
    gate.store(true, std::memory_order_release);
    game.join();
    EXPECT_EQ(phase.load(), 2u);
    EXPECT_EQ(renderInterface.GetFrameNumber(), 2u);
    EXPECT_EQ(renderInterface.CountRecords("Present"), 2u);
}

TEST(RenderFrameSync, GameThreadNeverRunsMoreThanOneFrameAhead)
{
    CTestWatchdog watchdog("GameThreadNeverRunsMoreThanOneFrameAhead");
    CRecordingRenderInterface renderInterface;
    CFrameSync sync;
    std::atomic<u32> rendered{0};
    std::atomic<u32> violations{0};
    constexpr u32 FRAMES = 300;
    std::thread game(
        [&]
        {
            renderInterface.StartRenderThread();
            for (u32 frame = 1; frame <= FRAMES; ++frame)
            {
                sync.BeginFrame();
                // Submitted inside the frame, so a mark of n shows that the render thread has
                // reached frame n's commands.
                SubmitRenderCommand<CMarkCommand>(&rendered, frame);
                sync.EndFrame();
                // About to build frame + 1: frame - 1 must be fully rendered.
                if (rendered.load(std::memory_order_acquire) + 1 < frame)
                {
                    // At frame 5 a mark of 4 is fine, since 4 + 1 is not below 5, while a mark of
                    // 3 counts. Counted here and checked after the join, so the loop carries on
                    // through a violation.
                    violations.fetch_add(1);
                }
            }
            renderInterface.StopRenderThread();
        });
    game.join();
    EXPECT_EQ(violations.load(), 0u);
    // The loop itself allows the mark to be one frame behind at its end. Reaching FRAMES also
    // needs the stop to have run the last frame's commands.
    EXPECT_EQ(rendered.load(), FRAMES);
    EXPECT_EQ(renderInterface.GetFrameNumber(), FRAMES);
}

namespace
{
// Both fields stay 0 if the destructor never runs, which the checks below tell apart from a real
// frame and thread.
struct SDeletionLog
{
    std::atomic<u32> m_Frame{0};
    std::atomic<u32> m_Thread{0};
};

class CDeviceObject
{
public:
    CDeviceObject(SDeletionLog* log, CRenderInterface* owner) : m_Log(log), m_Owner(owner) {}
    // Records where and when the deletion happens. The log and the owner are borrowed, so the
    // object has to die before either of them goes away.
    virtual ~CDeviceObject()
    {
        m_Log->m_Frame.store(m_Owner->GetFrameNumber());
        m_Log->m_Thread.store(KSystem::CThread::GetCurrentThreadId());
    }

private:
    SDeletionLog* m_Log;
    CRenderInterface* m_Owner;
};
} // namespace

TEST(RenderDeferredDeletion, ObjectReleasedInFrameNDiesOnTheRenderThreadInFrameNPlus2)
{
    CTestWatchdog watchdog("ObjectReleasedInFrameNDiesOnTheRenderThreadInFrameNPlus2");
    CRecordingRenderInterface renderInterface;
    CFrameSync sync;
    SDeletionLog log;
    std::atomic<u32> aliveAfterFrame[6];
    for (auto& a : aliveAfterFrame)
    {
        a.store(0);
    }
    // A plain variable is enough: the game thread writes it and the main thread reads it only
    // after the join.
    u32 renderThreadId = 0;
    std::thread game(
        [&]
        {
            renderInterface.StartRenderThread();
            // Taken while the thread is running, because the id goes back to 0 once it has
            // stopped.
            renderThreadId = GetRenderThreadId();
            // Runs one frame past the expected deletion: the object queued in frame 2 should die
            // in frame 4, and frame 5 gives a late deletion a different number to report.
            for (u32 frame = 1; frame <= 5; ++frame)
            {
                sync.BeginFrame();
                if (frame == 2)
                {
                    QueueDeferredDelete(new CDeviceObject(&log, &renderInterface));
                }
                sync.EndFrame();
            }
            renderInterface.StopRenderThread();
        });
    game.join();
    EXPECT_EQ(log.m_Frame.load(), 4u);
    EXPECT_EQ(log.m_Thread.load(), renderThreadId);
    // Without this the comparison above could pass with 0 on both sides, when no thread id was
    // read and no destructor ran.
    EXPECT_NE(renderThreadId, 0u);
    EXPECT_EQ(renderInterface.GetPendingFreeCount(), 0u);
}

namespace
{
// Device code on the render thread may ask for a GPU sync itself (the
// display does around device-object creation): it must not wait for the ring
// that its own thread drains.
class CSyncInsideCommand final : public CRenderCommand
{
public:
    explicit CSyncInsideCommand(std::atomic<u32>* done) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Done(done) {}
    void Execute() override
    {
        CRenderInterface::GetInstance()->SyncGPU();
        // Reached only once the nested sync has returned, so a count of 1 shows that it did not
        // block.
        m_Done->fetch_add(1);
    }
    const char* GetName() const override { return "CSyncInsideCommand"; }

private:
    std::atomic<u32>* m_Done;
};
} // namespace

TEST(RenderRingThreads, GPUSyncFromARenderThreadCommandRunsInline)
{
    CTestWatchdog watchdog("GPUSyncFromARenderThreadCommandRunsInline");
    CRecordingRenderInterface renderInterface;
    std::atomic<u32> done{0};
    std::atomic<u32> mark{0};
    std::thread game(
        [&]
        {
            renderInterface.StartRenderThread();
            SubmitRenderCommand<CSyncInsideCommand>(&done);
            SubmitRenderCommand<CMarkCommand>(&mark, 5u); // queued behind it
            // Waits for both commands, the one that syncs from inside and the mark behind it. If
            // the nested sync waited for its own ring, this call would hang until the watchdog
            // ended the test.
            renderInterface.SyncGPU();
            renderInterface.StopRenderThread();
        });
    game.join();
    EXPECT_EQ(done.load(), 1u);
    // Shows that the render thread went on draining the ring after the nested sync.
    EXPECT_EQ(mark.load(), 5u);
    // SyncGPU is called twice in this test, once inside the command and once by the game thread,
    // yet a single FlushDevice record is expected.
    EXPECT_EQ(renderInterface.CountRecords("FlushDevice"), 1u);
}
