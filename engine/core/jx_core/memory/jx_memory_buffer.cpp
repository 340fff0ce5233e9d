/*
 * Serves blocks by moving a cursor forward through one region: DoAlloc steps past a size word and
 * the block, and DoFree only counts live blocks down, moving the cursor back to the base address
 * when the count reaches zero. A region must be set, by DoInit or SetRegion, before DoAlloc can
 * give anything but null. GetBlockSize relies on the word DoAlloc stored directly before the
 * block.
 */
#include "jx_core/memory/jx_memory_buffer.h"

#include <cstring>

namespace KMemory
{

CAllocatorBuffer::~CAllocatorBuffer()
{
    // Called here because virtual calls made from the base destructor no longer reach this class's
    // overrides.
    Destroy();
}

void CAllocatorBuffer::SetRegion(u8* start, uptr size)
{
    m_Current = start;
    m_End = start + size;
}

void CAllocatorBuffer::Reset()
{
    if (m_BlocksCount != 0)
    {
        ReportMemoryCheck(__FILE__, __LINE__, "m_BlocksCount==0", "Some blocks are still in use!");
    }
    m_Current = m_BaseAddress;
}

void CAllocatorBuffer::Release()
{
    if (m_BlocksCount != 0)
    {
        ReportMemoryCheck(__FILE__, __LINE__, "m_BlocksCount==0", "Some blocks are still in use!");
    }
    m_Current = nullptr;
    m_End = nullptr;
    m_BlocksCount = 0;
}

uptr CAllocatorBuffer::GetFreeSize()
{
    return uptr(m_End - m_Current);
}

uptr CAllocatorBuffer::GetBlockSize(void* block)
{
    u32 size = 0;
    std::memcpy(&size, static_cast<u8*>(block) - sizeof(u32), sizeof(u32));
    return size;
}

void* CAllocatorBuffer::DoAlloc(uptr size, u32 alignment)
{
    if (m_Current == nullptr || size > 0xFFFFFFFFu)
    {
        return nullptr;
    }
    const uptr mask = uptr(alignment) - 1;
    // The size word is added before rounding up, so it always fits in front of the block: a cursor
    // at 0x1000 with alignment 16 gives 0x1010, with the word at 0x100C. The alignment must be a
    // power of two.
    const uptr at = (uptr(m_Current) + sizeof(u32) + mask) & ~mask;
    // The first test catches an address that wrapped round; the last compares with the remaining
    // room, so it cannot overflow.
    if (at < uptr(m_Current) || at > uptr(m_End) || size > uptr(m_End) - at)
    {
        return nullptr;
    }
    u8* block = reinterpret_cast<u8*>(at);
    const u32 stored = u32(size);
    std::memcpy(block - sizeof(u32), &stored, sizeof(u32));
    ++m_BlocksCount;
    m_Current = block + size;
    return block;
}

void CAllocatorBuffer::DoFree(void* block)
{
    (void)block;
    if (m_BlocksCount == 0)
    {
        return;
    }
    if (--m_BlocksCount == 0)
    {
        m_Current = m_BaseAddress;
    }
}

bool CAllocatorBuffer::DoInit(void* base, uptr size)
{
    SetRegion(static_cast<u8*>(base), size);
    m_BlocksCount = 0;
    return true;
}

bool CAllocatorBuffer::DoDestroy()
{
    m_Current = nullptr;
    m_End = nullptr;
    m_BlocksCount = 0;
    return true;
}

} // namespace KMemory
