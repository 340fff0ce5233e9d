#include "kavu/render/kavu_render_ring.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/system/jx_thread.h"

#include "host/thread/host_thread.h"

namespace
{

// Checks before a waiting side blocks, and the longest it blocks at once (the
// writer then looks at the reader role again).
constexpr u32 kSpins = 256;
constexpr u32 kBlockMilliseconds = 1;
// The reader looks longer (some 50 us) before it blocks: a writer that is a
// little slower than the reader would otherwise pay a wake-up, and the reader
// a fence and a sleep, for every few commands.
constexpr u32 kReaderSpins = 2048;
constexpr u32 kReaderPollPauses = 128;

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

CKRingBuffer::CKRingBuffer(u32 capacity, u32 alignment)
    : m_Start(nullptr), m_Capacity(0), m_Alignment(alignment), m_Reader(READER_THREAD), m_Read(0), m_CachedWrite(0),
      m_Write(0), m_CachedRead(0), m_ClaimedTo(0), m_ReaderWaiting(0), m_WriterWaiting(0),
      m_ProcessBarrier(JxHost::ThreadHasProcessBarrier())
{
    m_CommandEvent.Create();
    m_RoomEvent.Create();
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || capacity == 0)
    {
        m_Alignment = DEFAULT_ALIGNMENT;
        return;
    }
    // Commands are 16-byte aligned objects: no position may fall between.
    if (alignment < DEFAULT_ALIGNMENT)
    {
        alignment = DEFAULT_ALIGNMENT;
        m_Alignment = alignment;
    }
    const u64 rounded = (u64(capacity) + alignment - 1) & ~u64(alignment - 1);
    if (rounded > 0x80000000ull)
    {
        return;
    }
    m_Capacity = u32(rounded);
    m_Start = static_cast<u8*>(KMemory::Alloc(m_Capacity, alignment > 16 ? alignment : 16));
    if (m_Start == nullptr)
    {
        m_Capacity = 0;
    }
}

CKRingBuffer::~CKRingBuffer()
{
    KMemory::Free(m_Start);
}

u32 CKRingBuffer::ReserveSlow(u32 size, u8** start)
{
    if (m_Start == nullptr)
    {
        *start = nullptr;
        return 0;
    }
    if (m_Reader.load(std::memory_order_acquire) != READER_THREAD)
    {
        // Nobody will make room: the caller runs the queue itself.
        *start = nullptr;
        return 0;
    }
    const u32 write = m_Write.load(std::memory_order_relaxed); // our own position
    const u32 p = write == m_Capacity ? 0 : write;
    const u64 want = u64(p) + RoundUp(size);
    const u32 limit = want < m_Capacity ? u32(want) : m_Capacity;
    *start = m_Start + p;
    u32 read = m_CachedRead;
    // The writer waits while the reader is still inside [p, limit]; an
    // empty ring (read = write) never waits.
    for (u32 spins = 0; read != write && read >= p && read <= limit; ++spins)
    {
        read = m_Read.load(std::memory_order_acquire);
        if (read == write || read < p || read > limit)
        {
            break;
        }
        if (m_Reader.load(std::memory_order_acquire) != READER_THREAD)
        {
            m_CachedRead = read;
            *start = nullptr;
            return 0;
        }
        if (spins < kSpins)
        {
            CpuRelax();
            continue;
        }
        m_RoomEvent.Reset();
        m_WriterWaiting.store(1, std::memory_order_relaxed);
        JxHost::ThreadFenceHeavy();
        if (m_Read.load(std::memory_order_acquire) == read)
        {
            m_RoomEvent.Wait(kBlockMilliseconds);
        }
        m_WriterWaiting.store(0, std::memory_order_relaxed);
    }
    if (read != m_CachedRead)
    {
        m_CachedRead = read;
    }
    ClaimAhead(p, limit, read);
    return limit - p;
}

void CKRingBuffer::WakeReader()
{
    // The flag is taken down here, so one wait costs one wake-up however
    // many commits follow.
    if (m_ReaderWaiting.exchange(0) != 0)
    {
        m_CommandEvent.Set();
    }
}

bool CKRingBuffer::WaitForCommands(u32 milliseconds)
{
    const u32 read = m_Read.load(std::memory_order_relaxed);
    for (u32 spins = 0; spins < kReaderSpins; spins += kReaderPollPauses)
    {
        // Each look pulls the line of write away from the writer, whose next
        // commit must then fetch it back before its later stores can land:
        // look only every microsecond or so (a pause is 10 to 150 cycles).
        for (u32 i = 0; i < kReaderPollPauses; ++i)
        {
            CpuRelax();
        }
        const u32 write = m_Write.load(std::memory_order_acquire);
        if (write != read)
        {
            m_CachedWrite = write;
            return true;
        }
    }
    m_CommandEvent.Reset();
    m_ReaderWaiting.store(1, std::memory_order_relaxed);
    JxHost::ThreadFenceHeavy();
    bool ready = m_Write.load(std::memory_order_acquire) != read;
    if (!ready)
    {
        m_CommandEvent.Wait(milliseconds);
        ready = m_Write.load(std::memory_order_acquire) != read;
    }
    m_ReaderWaiting.store(0, std::memory_order_relaxed);
    return ready;
}

bool CKRingBuffer::Peek(u8** start, u32* contiguous)
{
    u32 read = m_Read.load(std::memory_order_relaxed); // our own position
    u32 write = m_CachedWrite;
    if (read == write)
    {
        write = m_Write.load(std::memory_order_acquire);
        m_CachedWrite = write;
        if (read == write)
        {
            return false;
        }
    }
    if (write < read)
    {
        if (read == m_Capacity)
        {
            read = 0;
            m_Read.store(0, std::memory_order_release);
            if (read == write)
            {
                return false;
            }
            *start = m_Start;
            *contiguous = write;
            return true;
        }
        *start = m_Start + read;
        *contiguous = m_Capacity - read;
        return true;
    }
    *start = m_Start + read;
    *contiguous = write - read;
    return true;
}

void CKRingBuffer::Advance(u32 size)
{
    const u32 read = m_Read.load(std::memory_order_relaxed);
    m_Read.store(read + RoundUp(size), std::memory_order_release);
    FenceLight();
    if (m_WriterWaiting.load(std::memory_order_relaxed) != 0 && m_WriterWaiting.exchange(0) != 0)
    {
        m_RoomEvent.Set();
    }
}

bool CKRingBuffer::IsEmpty() const
{
    return m_Read.load(std::memory_order_acquire) == m_Write.load(std::memory_order_acquire);
}

u32 CKRingBuffer::GetUsedSize() const
{
    const u32 read = m_Read.load(std::memory_order_acquire);
    const u32 write = m_Write.load(std::memory_order_acquire);
    return write >= read ? write - read : m_Capacity - read + write;
}

void CKRingBuffer::AttachReader()
{
    for (;;)
    {
        u32 expected = READER_NONE;
        if (m_Reader.compare_exchange_strong(expected, READER_THREAD, std::memory_order_acq_rel) ||
            expected == READER_THREAD)
        {
            return;
        }
        // The writer is running the rest of the queue: it gives the role
        // back as soon as it is done.
        KSystem::SwitchToOtherThread();
    }
}

void CKRingBuffer::DetachReader()
{
    m_Reader.store(READER_NONE, std::memory_order_release);
    m_RoomEvent.Set(); // a blocked writer sees the role go at once
}

bool CKRingBuffer::TryTakeReader()
{
    u32 expected = READER_NONE;
    return m_Reader.compare_exchange_strong(expected, READER_WRITER, std::memory_order_acq_rel);
}

void CKRingBuffer::GiveBackReader()
{
    u32 expected = READER_WRITER;
    m_Reader.compare_exchange_strong(expected, READER_NONE, std::memory_order_acq_rel);
}
