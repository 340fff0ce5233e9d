// Command ring and render commands on one thread: reservation, the filler at
// the end, wrapping, inline execution and the thread predicates.
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_ring.h"

#include "jx_core/system/jx_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace Kavu;

namespace
{

std::vector<u32>* g_Log = nullptr;

// A command with a payload of N bytes that logs its id when it runs.
template <u32 N> class CSizedCommand final : public CRenderCommand
{
public:
    explicit CSizedCommand(u32 id) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Id(id)
    {
        for (u32 i = 0; i < N; ++i)
        {
            m_Payload[i] = u8(id + i);
        }
    }
    ~CSizedCommand() override { g_Log->push_back(0x80000000u | m_Id); }
    void Execute() override
    {
        bool intact = true;
        for (u32 i = 0; i < N; ++i)
        {
            intact = intact && m_Payload[i] == u8(m_Id + i);
        }
        g_Log->push_back(intact ? m_Id : 0xDEADu);
    }
    const char* GetName() const override { return "CSizedCommand"; }

private:
    u32 m_Id;
    u8 m_Payload[N];
};

class RingTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Log = &m_Log; }
    void TearDown() override { g_Log = nullptr; }
    std::vector<u32> m_Log;
};

} // namespace

TEST_F(RingTest, ConstructionRoundsCapacityAndRejectsBadAlignment)
{
    CKRingBuffer ring(100, 16);
    EXPECT_EQ(ring.GetCapacity(), 112u);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetUsedSize(), 0u);

    CKRingBuffer bad(256, 24);
    EXPECT_FALSE(bad.IsValid());
    u8* start = reinterpret_cast<u8*>(1);
    EXPECT_EQ(bad.Reserve(16, &start), 0u);
    EXPECT_EQ(start, nullptr);
    // Pushing into a ring without storage is dropped, not a crash.
    PushRenderCommand<CSizedCommand<4>>(bad, 1u);
    EXPECT_TRUE(bad.IsEmpty());
}

TEST_F(RingTest, CommandThatDoesNotFitLeavesAFillerAndLandsAtTheStart)
{
    // 256 bytes: three 80-byte commands reach 240; the fourth does not fit
    // in the 16 bytes left.
    using C = CSizedCommand<60>; // header 16 + id 4 + 60 payload = 80 bytes
    static_assert(sizeof(C) == 80, "fixture size");
    CKRingBuffer ring(256, 16);
    for (u32 i = 1; i <= 3; ++i)
    {
        PushRenderCommand<C>(ring, i);
    }
    EXPECT_EQ(ring.GetWriteOffset(), 240u);
    // Free the first 160 bytes (a span ending exactly at read would make the
    // writer wait: read = write would then mean empty).
    EXPECT_TRUE(ExecuteNextRenderCommand(ring));
    EXPECT_TRUE(ExecuteNextRenderCommand(ring));
    EXPECT_EQ(ring.GetReadOffset(), 160u);

    PushRenderCommand<C>(ring, 4);
    // Filler of exactly the 16 remaining bytes, then the command at offset 0.
    EXPECT_EQ(ring.GetWriteOffset(), 80u);
    const CRenderCommand* filler = reinterpret_cast<const CRenderCommand*>(ring.GetStart() + 240);
    EXPECT_STREQ(filler->GetName(), "CDummyRenderCommand");
    EXPECT_EQ(filler->GetSize(), 16u);
    EXPECT_EQ(filler->GetKind(), RENDER_COMMAND_DELETE);
    EXPECT_EQ(ring.GetUsedSize(), 256u - 160u + 80u);

    EXPECT_EQ(ExecuteAllRenderCommands(ring), 3u); // 3, the filler, 4
    EXPECT_TRUE(ring.IsEmpty());
    const std::vector<u32> expected = {1, 0x80000001u, 2, 0x80000002u, 3, 0x80000003u, 4, 0x80000004u};
    EXPECT_EQ(m_Log, expected);
}

TEST_F(RingTest, ReservationAtTheEndStartsAtTheBeginningWithoutFiller)
{
    using C = CSizedCommand<44>; // 64 bytes
    static_assert(sizeof(C) == 64, "fixture size");
    CKRingBuffer ring(128, 16);
    PushRenderCommand<C>(ring, 1);
    PushRenderCommand<C>(ring, 2);
    EXPECT_EQ(ring.GetWriteOffset(), 128u); // write = end
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 2u);
    // Reader stands at the end as well: the ring is empty and never blocks.
    EXPECT_TRUE(ring.IsEmpty());
    PushRenderCommand<C>(ring, 3);
    EXPECT_EQ(ring.GetWriteOffset(), 64u);
    // The reader at the end behind a wrapped writer moves to the start first.
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
    EXPECT_EQ(ring.GetReadOffset(), 64u);
    EXPECT_EQ(m_Log.size(), 6u);
    EXPECT_EQ(m_Log[4], 3u);
}

TEST_F(RingTest, EmptyRingNeverBlocksWhereverReadStands)
{
    using C = CSizedCommand<100>;
    CKRingBuffer ring(512, 16);
    for (u32 round = 0; round < 40; ++round)
    {
        PushRenderCommand<C>(ring, round); // would hang if an empty ring waited
        EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
        EXPECT_TRUE(ring.IsEmpty());
    }
    for (u32 round = 0; round < 40; ++round)
    {
        EXPECT_EQ(m_Log[round * 2], round);
    }
}

TEST_F(RingTest, ManySizesThroughASmallRingKeepOrderAndPayload)
{
    // Interleaved producing and consuming with sizes from 16 bytes to 1 KB in
    // a 4 KB ring: the ring wraps hundreds of times, at every offset.
    CKRingBuffer ring(4096, 16);
    u32 next = 0;
    u32 expected = 0;
    std::vector<u32> order;
    for (u32 step = 0; step < 3000; ++step)
    {
        // Keep at most ~1 KB in flight so the writer never waits on us.
        while (ring.GetUsedSize() > 1024)
        {
            ExecuteNextRenderCommand(ring);
        }
        switch ((step * 7) % 5)
        {
        case 0:
            PushRenderCommand<CSizedCommand<0>>(ring, next++);
            break;
        case 1:
            PushRenderCommand<CSizedCommand<13>>(ring, next++);
            break;
        case 2:
            PushRenderCommand<CSizedCommand<200>>(ring, next++);
            break;
        case 3:
            PushRenderCommand<CSizedCommand<555>>(ring, next++);
            break;
        default:
            PushRenderCommand<CSizedCommand<1000>>(ring, next++);
            break;
        }
    }
    ExecuteAllRenderCommands(ring);
    for (u32 value : m_Log)
    {
        if ((value & 0x80000000u) == 0)
        {
            ASSERT_EQ(value, expected) << "out of order or corrupted";
            ++expected;
        }
    }
    EXPECT_EQ(expected, next);
}

TEST_F(RingTest, ThreadWithoutRingRunsCommandsAtOnce)
{
    ASSERT_EQ(GetThreadRenderRing(), nullptr);
    SubmitRenderCommand<CSizedCommand<8>>(7u);
    const std::vector<u32> expected = {7, 0x80000007u};
    EXPECT_EQ(m_Log, expected);

    CKRingBuffer ring;
    SetThreadRenderRing(&ring);
    SubmitRenderCommand<CSizedCommand<8>>(8u);
    SetThreadRenderRing(nullptr);
    EXPECT_EQ(m_Log.size(), 2u); // queued, not run
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
    EXPECT_EQ(m_Log.back(), 0x80000008u);
}

TEST(RenderThreadPredicates, FollowTheRecordedIds)
{
    const u32 self = KSystem::CThread::GetCurrentThreadId();
    SetRenderThreadId(0);
    SetUpdateThreadId(self);
    SetLoadingThreadId(0);
    EXPECT_TRUE(IsInRenderThread()); // no render thread: true everywhere
    EXPECT_TRUE(IsNotInRenderThread());
    EXPECT_TRUE(IsInUpdateThread());
    EXPECT_FALSE(IsInWorkerThread());

    SetRenderThreadId(self + 1);
    EXPECT_FALSE(IsInRenderThread());
    EXPECT_TRUE(IsNotInRenderThread());

    SetRenderThreadId(self);
    SetUpdateThreadId(self + 1);
    EXPECT_TRUE(IsInRenderThread());
    EXPECT_FALSE(IsNotInRenderThread());
    EXPECT_FALSE(IsInUpdateThread());
    EXPECT_FALSE(IsInWorkerThread());

    SetRenderThreadId(self + 2);
    EXPECT_TRUE(IsInWorkerThread());
    SetLoadingThreadId(self);
    EXPECT_TRUE(IsInUpdateThread()); // the loading thread counts as update
    SetRenderThreadId(0);
    SetUpdateThreadId(0);
    SetLoadingThreadId(0);
}

// A ring whose reader has gone runs its queue on the writer, in order.
namespace
{

std::vector<u32>* g_Order = nullptr;

class COrderCommand final : public CRenderCommand
{
public:
    // A command with a child pushes it into the same ring when it runs.
    COrderCommand(u32 id, CKRingBuffer* ring, u32 child)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Id(id), m_Ring(ring), m_Child(child)
    {
    }
    void Execute() override
    {
        g_Order->push_back(m_Id);
        if (m_Child != 0)
        {
            PushRenderCommand<COrderCommand>(*m_Ring, m_Child, nullptr, 0u);
        }
    }
    const char* GetName() const override { return "COrderCommand"; }

private:
    u32 m_Id;
    CKRingBuffer* m_Ring;
    u32 m_Child;
    u8 m_Padding[28] = {};
};

} // namespace

TEST(RenderRingReader, WriterRunsTheQueueItselfOnceTheReaderHasGone)
{
    std::vector<u32> order;
    g_Order = &order;
    CKRingBuffer ring(256, 16); // four commands of 64 bytes
    static_assert(sizeof(COrderCommand) == 64, "fixture size");
    PushRenderCommand<COrderCommand>(ring, 1u, nullptr, 0u);
    PushRenderCommand<COrderCommand>(ring, 2u, &ring, 20u);
    PushRenderCommand<COrderCommand>(ring, 3u, nullptr, 0u);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(ring.GetReader(), u32(CKRingBuffer::READER_THREAD));

    ring.DetachReader();
    u8* start = reinterpret_cast<u8*>(1);
    EXPECT_EQ(ring.Reserve(16, &start), 0u); // never waits for room nobody makes
    EXPECT_EQ(start, nullptr);
    // The queue first, in order; a command pushed by a queued one runs at once.
    PushRenderCommand<COrderCommand>(ring, 4u, nullptr, 0u);
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 20, 3, 4}));
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetReader(), u32(CKRingBuffer::READER_NONE));

    // A reader thread that comes back gets the ring again: commands queue.
    ring.AttachReader();
    EXPECT_TRUE(ring.HasReaderThread());
    PushRenderCommand<COrderCommand>(ring, 5u, nullptr, 0u);
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);
    EXPECT_EQ(order.back(), 5u);
    g_Order = nullptr;
}

namespace
{

std::vector<u32>* g_Misaligned = nullptr;

// A command whose first member is plain bytes: it must start right behind
// the header, on a 16-byte address, wherever the ring placed the command.
template <u32 N> class CLayoutCommand final : public CRenderCommand
{
public:
    explicit CLayoutCommand(u32 id) : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Id(id) {}
    void Execute() override
    {
        const uptr self = reinterpret_cast<uptr>(this);
        const uptr at = reinterpret_cast<uptr>(m_Bytes);
        if (g_Misaligned != nullptr && (self % 16 != 0 || at % 16 != 0 || at - self != CRenderCommand::HEADER_SIZE))
        {
            g_Misaligned->push_back(m_Id);
        }
    }
    const char* GetName() const override { return "CLayoutCommand"; }

private:
    u8 m_Bytes[N];
    u32 m_Id;
};

} // namespace

TEST(RenderCommandLayout, PayloadsAreSixteenByteAlignedThroughWrapsAndFillers)
{
    static_assert(sizeof(CLayoutCommand<1>) == 32, "header, one byte and the id, rounded to 16");
    static_assert(sizeof(CLayoutCommand<1008>) == 1040, "header, payload and the id, rounded to 16");
    static_assert(alignof(CDummyRenderCommand) == 16, "every command is 16-byte aligned");
    std::vector<u32> misaligned;
    g_Misaligned = &misaligned;
    CKRingBuffer ring(4096, 16);
    u32 executed = 0;
    u32 wraps = 0;
    for (u32 i = 0; i < 120; ++i)
    {
        const u32 before = ring.GetWriteOffset();
        switch (i % 6)
        {
        case 0:
            PushRenderCommand<CLayoutCommand<1>>(ring, i);
            break;
        case 1:
            PushRenderCommand<CLayoutCommand<12>>(ring, i);
            break;
        case 2:
            PushRenderCommand<CLayoutCommand<17>>(ring, i);
            break;
        case 3:
            PushRenderCommand<CLayoutCommand<100>>(ring, i);
            break;
        case 4:
            PushRenderCommand<CLayoutCommand<555>>(ring, i);
            break;
        default:
            PushRenderCommand<CLayoutCommand<1008>>(ring, i);
            break;
        }
        wraps += ring.GetWriteOffset() < before ? 1 : 0;
        if (i % 4 == 3)
        {
            executed += ExecuteAllRenderCommands(ring);
        }
    }
    executed += ExecuteAllRenderCommands(ring);
    EXPECT_GT(wraps, 5u);
    EXPECT_GT(executed, 120u); // fillers ran too
    EXPECT_TRUE(misaligned.empty()) << misaligned.size() << " misaligned, the first " << misaligned.front();
    g_Misaligned = nullptr;
}

TEST(RenderCommandLayout, RingsBelowSixteenByteAlignmentAreRaisedToIt)
{
    CKRingBuffer ring(100, 4);
    EXPECT_TRUE(ring.IsValid());
    EXPECT_EQ(ring.GetAlignment(), 16u);
    EXPECT_EQ(ring.GetCapacity(), 112u);
    std::vector<u32> misaligned;
    g_Misaligned = &misaligned;
    for (u32 i = 0; i < 10; ++i)
    {
        PushRenderCommand<CLayoutCommand<1>>(ring, i);
        EXPECT_GE(ExecuteAllRenderCommands(ring), 1u); // a filler before some
    }
    EXPECT_TRUE(misaligned.empty());
    g_Misaligned = nullptr;
}

// The reader waits for a commit instead of returning at once, and a commit
// from another thread ends the wait long before its time-out.
TEST(RenderRingWait, ReaderWaitEndsOnCommitOrTimeOut)
{
    CKRingBuffer ring(1024, 16);
    EXPECT_FALSE(ring.WaitForCommands(1));
    PushRenderCommand<CLayoutCommand<20>>(ring, 1u);
    EXPECT_TRUE(ring.WaitForCommands(10000)); // at once: it holds one
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 1u);

    const auto start = std::chrono::steady_clock::now();
    bool woke = false;
    std::thread reader([&] { woke = ring.WaitForCommands(10000); });
    PushRenderCommand<CLayoutCommand<20>>(ring, 2u);
    reader.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(woke);
    EXPECT_LT(seconds, 5.0);
}

namespace
{

// A 1 KB command that records where the ring's read position stood while it
// ran.
class CReadPositionCommand final : public CRenderCommand
{
public:
    CReadPositionCommand(const CKRingBuffer* ring, std::vector<u32>* seen)
        : CRenderCommand(RENDER_COMMAND_RESOURCE), m_Ring(ring), m_Seen(seen)
    {
    }
    void Execute() override { m_Seen->push_back(m_Ring->GetReadOffset()); }
    const char* GetName() const override { return "CReadPositionCommand"; }

private:
    const CKRingBuffer* m_Ring;
    std::vector<u32>* m_Seen;
    u8 m_Payload[1024 - CRenderCommand::HEADER_SIZE - 2 * sizeof(void*)];
};

} // namespace

TEST(RenderRingReader, LongRunGivesRoomBackWhileItRuns)
{
    // Sixteen commands published at once run as one span; the reader gives
    // their bytes back every few KB rather than only at the end, so a writer
    // waiting for room is not held for the whole span.
    static_assert(sizeof(CReadPositionCommand) == 1024, "command size");
    CKRingBuffer ring(64 * 1024, 16);
    std::vector<u32> seen;
    for (u32 i = 0; i < 16; ++i)
    {
        PushRenderCommand<CReadPositionCommand>(ring, &ring, &seen);
    }
    EXPECT_EQ(ExecuteAllRenderCommands(ring), 16u);
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(seen.front(), 0u);
    for (u32 i = 1; i < 16; ++i)
    {
        // Never past a command that has not finished, never behind.
        EXPECT_LE(seen[i], i * 1024u) << i;
        EXPECT_GE(seen[i], seen[i - 1]) << i;
    }
    EXPECT_GT(seen.back(), 0u);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_EQ(ring.GetReadOffset(), 16u * 1024u);
}
