// The byte ring that carries render commands from one producer thread to the
// render thread.
//
// One writer and one reader, no lock. The writer alone moves the write
// position and the reader alone moves the read position; each side reads the
// other's position with an acquire load, and publishes its own with a release
// store, so a command built before Commit is complete when the reader sees it
// and a span the reader has left is free when the writer sees it.
//
// Positions are byte offsets from the start of the buffer and stay multiples
// of the alignment, so a gap the writer must skip at the end is always large
// enough for a filler command's header. read == write means empty.
//
// Reader hand-over: the reader thread holds the reader role while it runs.
// When it ends it lets the role go; from then on a writer must not wait for
// room that nobody will make (Reserve answers 0 at a null start), and takes
// the role itself to run what is queued (see PushRenderCommand).
#pragma once

#include "jx_core/base/jx_event.h"
#include "jx_core/base/jx_types.h"

#include <atomic>

class CKRingBuffer
{
public:
    static constexpr u32 DEFAULT_CAPACITY = 0x40000; // 256 KB
    static constexpr u32 DEFAULT_ALIGNMENT = 16;

    // The buffer comes from the constructing thread's current allocator. The
    // alignment must be a power of two (below 16 it is raised to 16, the
    // alignment of every command); the capacity is rounded up to it. A zero
    // capacity or a bad alignment leaves a ring without storage (every
    // reservation then answers 0 bytes at a null start).
    explicit CKRingBuffer(u32 capacity = DEFAULT_CAPACITY, u32 alignment = DEFAULT_ALIGNMENT);
    ~CKRingBuffer();
    CKRingBuffer(const CKRingBuffer&) = delete;
    CKRingBuffer& operator=(const CKRingBuffer&) = delete;

    // Writer side. Answers the number of contiguous bytes available at
    // *start, at most size rounded up to the alignment; less only when the
    // end of the buffer comes first. Waits while the reader is still inside
    // the span to be reused (a short spin, then blocked until the reader
    // advances); an empty ring never waits.
    u32 Reserve(u32 size, u8** start)
    {
        // The common case inline: storage, a reader thread, and room by the
        // copy of read the writer already has.
        const u32 write = m_Write.load(std::memory_order_relaxed); // our own position
        const u32 p = write == m_Capacity ? 0 : write;
        const u64 want = u64(p) + RoundUp(size);
        const u32 limit = want < m_Capacity ? u32(want) : m_Capacity;
        const u32 read = m_CachedRead;
        if (m_Start == nullptr || m_Reader.load(std::memory_order_acquire) != READER_THREAD ||
            (read != write && read >= p && read <= limit))
        {
            return ReserveSlow(size, start);
        }
        *start = m_Start + p;
        ClaimAhead(p, limit, read);
        return limit - p;
    }
    // Publishes size bytes at the reserved start, waking a waiting reader.
    void Commit(u32 size)
    {
        const u32 write = m_Write.load(std::memory_order_relaxed);
        const u32 p = write == m_Capacity ? 0 : write;
        m_Write.store(p + RoundUp(size), std::memory_order_release);
        // Paired with the heavy fence of a reader about to block: either it
        // sees this command or this sees its flag.
        FenceLight();
        if (m_ReaderWaiting.load(std::memory_order_relaxed) != 0)
        {
            WakeReader();
        }
    }
    // Reader side: answers at once when the ring holds a command; otherwise
    // spins a little, then blocks until a commit, at most the given time.
    // Answers whether the ring holds a command.
    bool WaitForCommands(u32 milliseconds);
    // Reader side: whether the ring holds commands the reader already knows
    // of, without looking at the writer's position.
    bool HasSeenCommands() const { return m_Read.load(std::memory_order_relaxed) != m_CachedWrite; }

    // Reader side. False when empty. Wraps read to the start when it stands
    // at the end behind a wrapped writer.
    bool Peek(u8** start, u32* contiguous);
    void Advance(u32 size);

    bool IsEmpty() const;
    u32 GetUsedSize() const;

    // Who reads the ring: its reader thread (the state of a new ring), nobody
    // (the reader thread has ended), or its writer, running the rest itself.
    enum EReader : u32
    {
        READER_THREAD = 0,
        READER_NONE = 1,
        READER_WRITER = 2,
    };
    // A reader thread is about to start: it takes the role (waiting while
    // the writer still runs the rest).
    void AttachReader();
    // The reader thread's last touch of the ring.
    void DetachReader();
    u32 GetReader() const { return m_Reader.load(std::memory_order_acquire); }
    bool HasReaderThread() const { return GetReader() == READER_THREAD; }
    // Writer side: takes the reader role when nobody holds it; the writer
    // then reads until it gives the role back.
    bool TryTakeReader();
    void GiveBackReader();

    u32 GetCapacity() const { return m_Capacity; }
    u32 GetAlignment() const { return m_Alignment; }
    u8* GetStart() const { return m_Start; }
    u8* GetEnd() const { return m_Start + m_Capacity; }
    bool IsValid() const { return m_Start != nullptr; }

    // Positions as offsets from the start (tests and statistics).
    u32 GetReadOffset() const { return m_Read.load(std::memory_order_acquire); }
    u32 GetWriteOffset() const { return m_Write.load(std::memory_order_acquire); }

    u32 RoundUp(u32 size) const { return (size + m_Alignment - 1) & ~(m_Alignment - 1); }

private:
    u32 ReserveSlow(u32 size, u8** start);
    void WakeReader();
    // The light side of the fence pair (see m_ReaderWaiting).
    void FenceLight() const
    {
        if (m_ProcessBarrier)
        {
            std::atomic_signal_fence(std::memory_order_seq_cst);
            return;
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // Writer side: asks to own the lines a little beyond a reservation. The
    // reader still has copies of the lines it read one lap ago; a store to
    // one waits for the other core to give it up, and asked for early that
    // wait overlaps the writer's work instead of stalling its stores. Only
    // lines the reader has left are asked for, each once.
    static constexpr u32 CLAIM_AHEAD = 4096;
    static constexpr u32 LINE = 64;
    void ClaimAhead(u32 p, u32 limit, u32 read)
    {
        const u32 span = limit - p;
        u32 from = limit + CLAIM_AHEAD;
        if (from >= m_Capacity)
        {
            from -= m_Capacity;
        }
        const u32 end = from + span;
        const u32 free = read == p ? m_Capacity : (read > p ? read - p : m_Capacity - p + read);
        if (free < CLAIM_AHEAD + 2 * span || end > m_Capacity)
        {
            return;
        }
        u32 at = from & ~(LINE - 1);
        if (at < m_ClaimedTo && m_ClaimedTo - at <= CLAIM_AHEAD)
        {
            at = m_ClaimedTo;
        }
        for (; at < end; at += LINE)
        {
            PrefetchForWrite(m_Start + at);
        }
        m_ClaimedTo = at;
    }
    static void PrefetchForWrite(const u8* line)
    {
#if defined(__x86_64__)
        // Processors without it run it as a no-op.
        asm("prefetchw %0" : : "m"(*line));
#else
        __builtin_prefetch(line, 1);
#endif
    }

    u8* m_Start;
    u32 m_Capacity;
    u32 m_Alignment;
    // Who reads: written only when a reader thread starts or ends, read by
    // the writer on every reservation, so it shares no line with a position.
    alignas(64) std::atomic<u32> m_Reader;
    // Each published position on a line of its own, and each side's copy of
    // the other's position on a line only that side touches: the reader
    // looking at write must not take away the line the writer stores its
    // copy into on every reservation. The reader only moves read towards
    // write, so a cached read that lets the writer go on is still true; a
    // cached write shows commands that are published. Either side reloads
    // only when its cached value would make it wait or look empty.
    alignas(64) std::atomic<u32> m_Read;
    alignas(64) u32 m_CachedWrite; // reader only
    alignas(64) std::atomic<u32> m_Write;
    alignas(64) u32 m_CachedRead; // writer only
    u32 m_ClaimedTo;              // writer only: lines below it were asked for
    // A side that found nothing to do for a while raises its flag, looks at
    // the other side's position once more and blocks on its event; the other
    // side sets the event only when the flag is up, so neither pays for a
    // wake-up nobody waits for. The flag and the position are ordered by an
    // asymmetric fence pair: the blocking side pays for it, the side that
    // moves its position on every command almost nothing.
    alignas(64) std::atomic<u32> m_ReaderWaiting;
    std::atomic<u32> m_WriterWaiting;
    // Whether the light side of the two fences above is a compiler barrier.
    bool m_ProcessBarrier;
    KSystem::CEvent m_CommandEvent;
    KSystem::CEvent m_RoomEvent;
};
