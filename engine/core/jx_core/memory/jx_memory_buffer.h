// KMemory::CAllocatorBuffer: blocks cut one after the other from a fixed
// region, each preceded by a 4-byte word holding its size. Space comes back
// only all at once, when the last live block is freed (or on Reset).
#pragma once

#include "jx_core/memory/jx_memory.h"

namespace KMemory
{

class CAllocatorBuffer : public CAllocator
{
public:
    CAllocatorBuffer() = default;
    ~CAllocatorBuffer() override;

    // The region blocks are cut from: [start, start + size).
    virtual void SetRegion(u8* start, uptr size);
    // Back to the start of the region; every block must have been freed.
    virtual void Reset();
    // Forgets the region; every block must have been freed.
    virtual void Release();

    uptr GetFreeSize() override;
    uptr GetBlockSize(void* block) override;
    u32 GetBlocksCount() const { return m_BlocksCount; }
    const u8* GetCurrent() const { return m_Current; }

protected:
    void* DoAlloc(uptr size, u32 alignment) override;
    void DoFree(void* block) override;
    bool DoInit(void* base, uptr size) override;
    bool DoIsEmpty() override { return m_BlocksCount == 0; }
    bool DoDestroy() override;

    u8* m_Current = nullptr;
    u8* m_End = nullptr;
    u32 m_BlocksCount = 0;
};

} // namespace KMemory
