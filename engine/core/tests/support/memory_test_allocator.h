// A small region allocator for the memory and container tests: blocks are cut
// from one fixed buffer (bump allocation, 16-byte header holding the size) and
// counted when freed, so a test can tell which allocator a block went back to.
#pragma once

#include "jx_core/memory/jx_memory.h"

#include <atomic>
#include <cstring>

class CTestRegionAllocator : public KMemory::CAllocator
{
public:
    explicit CTestRegionAllocator(uptr bytes = 1 << 16) : m_Bytes(bytes) { m_Buffer = new u8[bytes + 16]; }
    ~CTestRegionAllocator() override
    {
        Destroy();
        delete[] m_Buffer;
    }

    // Initialises over the buffer (16-byte aligned start) with the given id.
    bool Start(u32 id, const char* name = "Test Region", u32 flags = 0)
    {
        u8* base = reinterpret_cast<u8*>((reinterpret_cast<uptr>(m_Buffer) + 15) & ~uptr(15));
        return Init(m_Bytes, id, name, flags, base);
    }

    u32 m_Allocs = 0;
    std::atomic<u32> m_Frees{0};
    bool m_FailInit = false;

protected:
    void* DoAlloc(uptr size, u32 alignment) override
    {
        if (alignment < 16)
        {
            alignment = 16;
        }
        uptr at = (m_Used + 16 + alignment - 1) & ~uptr(alignment - 1);
        if (at > m_RegionSize || size > m_RegionSize - at)
        {
            return nullptr;
        }
        m_Used = at + size;
        u8* block = m_BaseAddress + at;
        std::memcpy(block - sizeof(uptr), &size, sizeof(uptr));
        ++m_Allocs;
        return block;
    }
    void DoFree(void* block) override
    {
        if (ContainsAddress(block))
        {
            m_Frees.fetch_add(1);
        }
    }
    bool DoInit(void*, uptr) override
    {
        m_Used = 0;
        return !m_FailInit;
    }
    bool DoIsEmpty() override { return m_Allocs == m_Frees.load(); }
    bool DoDestroy() override { return true; }

public:
    uptr GetFreeSize() override { return m_RegionSize - m_Used; }
    uptr GetBlockSize(void* block) override
    {
        uptr size = 0;
        std::memcpy(&size, static_cast<u8*>(block) - sizeof(uptr), sizeof(uptr));
        return size;
    }

private:
    u8* m_Buffer;
    uptr m_Bytes;
    uptr m_Used = 0;
};

// Pushes an allocator for the lifetime of the scope.
class CPushAllocatorScope
{
public:
    explicit CPushAllocatorScope(KMemory::CAllocator* a) : m_Pushed(KMemory::PushAllocator(a)) {}
    ~CPushAllocatorScope()
    {
        if (m_Pushed)
        {
            KMemory::PopAllocator();
        }
    }
    bool m_Pushed;
};
