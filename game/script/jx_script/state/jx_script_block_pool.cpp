#include "jx_script/state/jx_script_block_pool.h"

#include "jx_core/base/jx_sanitizer.h"
#include "jx_core/memory/jx_memory.h"

#include <cstring>
#include <mutex>

namespace KScript
{

namespace
{

// The poisoned gap after each block, and first-in-first-out reuse, under the
// address sanitizer only; elsewhere the block freed last is handed out first,
// while it is still in the cache.
constexpr uptr kRedZone = JX_ADDRESS_SANITIZED ? 16 : 0;
constexpr bool kReuseInOrder = JX_ADDRESS_SANITIZED != 0;
constexpr uptr kChunkHeader = 16;

u32 ClassOf(uptr size)
{
    return u32((size - 1) / CScriptBlockPool::CLASS_BYTES);
}

uptr ClassBytes(u32 sizeClass)
{
    return uptr(sizeClass + 1) * CScriptBlockPool::CLASS_BYTES;
}

// The link of a free block lives in its first bytes, which stay poisoned
// between the pool's own reads and writes.
u8* ReadLink(u8* block)
{
    KUnpoisonMemory(block, sizeof(u8*));
    u8* next;
    std::memcpy(&next, block, sizeof(next));
    KPoisonMemory(block, sizeof(u8*));
    return next;
}

void WriteLink(u8* block, u8* next)
{
    KUnpoisonMemory(block, sizeof(u8*));
    std::memcpy(block, &next, sizeof(next));
    KPoisonMemory(block, sizeof(u8*));
}

// Chunks of the global heap that released pools gave back, handed to the next
// pool that needs one. The game makes a script state for each level and menu;
// every chunk from the heap is new memory to touch, and under the address
// sanitizer (whose quarantine holds freed blocks back) always fresh pages. A
// kept chunk is poisoned whole until a pool takes it. Chunks of other
// allocators go back to them, which may not outlive the pool.
class CChunkShelf
{
public:
    // Never destroyed: a state held by a static may close after the others.
    static CChunkShelf& Get()
    {
        static CChunkShelf* shelf = new CChunkShelf();
        return *shelf;
    }
    u8* Take(KMemory::CAllocator* allocator)
    {
        if (allocator != KMemory::GetGlobalHeap())
        {
            return nullptr;
        }
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_Count != 0 ? m_Chunks[--m_Count] : nullptr;
    }
    bool Keep(u8* chunk)
    {
        if (KMemory::GetAllocatorOfPointer(chunk) != KMemory::GetGlobalHeap())
        {
            return false;
        }
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Count == CScriptBlockPool::MAX_KEPT_CHUNKS)
        {
            return false;
        }
        KPoisonMemory(chunk, CScriptBlockPool::CHUNK_SIZE);
        m_Chunks[m_Count++] = chunk;
        return true;
    }

    u32 GetCount()
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_Count;
    }

private:
    std::mutex m_Lock;
    u8* m_Chunks[CScriptBlockPool::MAX_KEPT_CHUNKS] = {};
    u32 m_Count = 0;
};

} // namespace

CScriptBlockPool::CScriptBlockPool(KMemory::CAllocator* allocator)
    : m_Allocator(allocator), m_Chunks(nullptr), m_Cursor(nullptr), m_End(nullptr), m_ChunkCount(0), m_Free{}
{
}

CScriptBlockPool::~CScriptBlockPool()
{
    Release();
}

void* CScriptBlockPool::Alloc(uptr size)
{
    const u32 sizeClass = ClassOf(size);
    u8* block = PopFree(sizeClass);
    if (block == nullptr)
    {
        block = Carve(ClassBytes(sizeClass) + kRedZone);
    }
    if (block != nullptr)
    {
        KUnpoisonMemory(block, size);
    }
    return block;
}

void CScriptBlockPool::Free(void* block, uptr size)
{
    const u32 sizeClass = ClassOf(size);
    KPoisonMemory(block, ClassBytes(sizeClass));
    PushFree(sizeClass, static_cast<u8*>(block));
}

void CScriptBlockPool::Release()
{
    while (m_Chunks != nullptr)
    {
        u8* chunk = m_Chunks;
        std::memcpy(&m_Chunks, chunk, sizeof(m_Chunks));
        if (!CChunkShelf::Get().Keep(chunk))
        {
            KUnpoisonMemory(chunk, CHUNK_SIZE);
            KMemory::GetAllocatorOfPointer(chunk)->Free(chunk);
        }
    }
    m_Cursor = nullptr;
    m_End = nullptr;
    m_ChunkCount = 0;
    for (SFreeList& list : m_Free)
    {
        list = SFreeList{};
    }
}

u32 CScriptBlockPool::GetKeptChunkCount()
{
    return CChunkShelf::Get().GetCount();
}

u8* CScriptBlockPool::Carve(uptr stride)
{
    if (m_Cursor == nullptr || uptr(m_End - m_Cursor) < stride)
    {
        u8* chunk = CChunkShelf::Get().Take(m_Allocator);
        if (chunk != nullptr)
        {
            KUnpoisonMemory(chunk, kChunkHeader);
        }
        else
        {
            chunk = static_cast<u8*>(m_Allocator->Alloc(CHUNK_SIZE, 16));
        }
        if (chunk == nullptr)
        {
            return nullptr;
        }
        std::memcpy(chunk, &m_Chunks, sizeof(m_Chunks));
        m_Chunks = chunk;
        ++m_ChunkCount;
        m_Cursor = chunk + kChunkHeader;
        m_End = chunk + CHUNK_SIZE;
        KPoisonMemory(m_Cursor, uptr(m_End - m_Cursor));
    }
    u8* block = m_Cursor;
    m_Cursor += stride;
    return block;
}

u8* CScriptBlockPool::PopFree(u32 sizeClass)
{
    SFreeList& list = m_Free[sizeClass];
    u8* block = list.m_Head;
    if (block == nullptr)
    {
        return nullptr;
    }
    list.m_Head = ReadLink(block);
    if (list.m_Head == nullptr)
    {
        list.m_Tail = nullptr;
    }
    return block;
}

void CScriptBlockPool::PushFree(u32 sizeClass, u8* block)
{
    SFreeList& list = m_Free[sizeClass];
    if (!kReuseInOrder || list.m_Head == nullptr)
    {
        WriteLink(block, list.m_Head);
        list.m_Head = block;
        if (list.m_Tail == nullptr)
        {
            list.m_Tail = block;
        }
        return;
    }
    WriteLink(block, nullptr);
    WriteLink(list.m_Tail, block);
    list.m_Tail = block;
}

} // namespace KScript
