// The small blocks of one script state. Lua makes a block for every string,
// table, closure and upvalue, and frees each with the size it asked for; the
// pool serves the sizes up to MAX_BLOCK_SIZE from chunks of the state's
// allocator, one free list per 16-byte size class, so that a state is made
// (and runs) without a trip to the heap per block. Chunks leave the pool only
// when it is released, after the Lua state has closed: what the pool holds is
// the state's peak of small blocks. Chunks of the global heap then wait, up to
// 2 MiB of them, for the next pool; others go back to their allocator. Used by
// one thread at a time, as its script state is.
//
// Under the address sanitizer every block is followed by a poisoned gap, a
// freed block stays poisoned until it is handed out again and freed blocks
// are reused first in, first out: an overflow or a use after free of a pool
// block is reported as it would be for a block of the sanitizer's own heap.
#pragma once

#include "jx_core/base/jx_types.h"

namespace KMemory
{
class CAllocator;
}

namespace KScript
{

class CScriptBlockPool
{
public:
    static constexpr u32 CLASS_BYTES = 16;
    static constexpr u32 MAX_BLOCK_SIZE = 512;
    static constexpr u32 CLASS_COUNT = MAX_BLOCK_SIZE / CLASS_BYTES;
    static constexpr u32 CHUNK_SIZE = 32 * 1024;

    explicit CScriptBlockPool(KMemory::CAllocator* allocator);
    ~CScriptBlockPool();
    CScriptBlockPool(const CScriptBlockPool&) = delete;
    CScriptBlockPool& operator=(const CScriptBlockPool&) = delete;

    // Whether a block of this size is the pool's to serve.
    static bool Serves(uptr size) { return size != 0 && size <= MAX_BLOCK_SIZE; }

    // A 16-byte aligned block of size bytes (1 to MAX_BLOCK_SIZE); null when
    // a new chunk is needed and the allocator has none.
    void* Alloc(uptr size);
    // A block of this pool, with the size it was asked for.
    void Free(void* block, uptr size);
    // Gives every chunk back to the allocator: every block of the pool is gone.
    void Release();

    u32 GetChunkCount() const { return m_ChunkCount; }
    // Released chunks of the global heap waiting for a pool, and their limit.
    static u32 GetKeptChunkCount();
    static constexpr u32 MAX_KEPT_CHUNKS = 64;

private:
    struct SFreeList
    {
        u8* m_Head;
        u8* m_Tail;
    };

    u8* Carve(uptr stride);
    u8* PopFree(u32 sizeClass);
    void PushFree(u32 sizeClass, u8* block);

    KMemory::CAllocator* m_Allocator;
    u8* m_Chunks; // each chunk starts with the link to the one made before it
    u8* m_Cursor; // the uncarved rest of the newest chunk
    u8* m_End;
    u32 m_ChunkCount;
    SFreeList m_Free[CLASS_COUNT];
};

} // namespace KScript
