#include "jx_core/jx_name.h"

#include "jx_core/jx_crc32.h"
#include "jx_core/jx_critical_section.h"
#include "jx_core/jx_memory.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace
{

struct SChunk
{
    SChunk* m_Next;
    u32 m_Count;
    u8* m_Current;
    u8* m_End;
};

constexpr uptr kChunkHeader = (sizeof(SChunk) + 15) & ~uptr(15);
static_assert(kChunkHeader == CKName::CHUNK_HEADER_SIZE, "chunk header");
constexpr uptr kRecordHeader = offsetof(SKNameRecord, m_Text);
constexpr uptr kRecordAlign = alignof(SKNameRecord);

const SKNameRecord sEmptyRecord = {nullptr, 0, {0, 0, 0, 0}};

// One slot of the index. A slot, once filled, never changes until
// ReleaseChunks: the hash is written before the record is published.
struct SSlot
{
    u32 m_Hash;
    std::atomic<const SKNameRecord*> m_Record;
};

// An index of mask + 1 slots, at most half full. An outgrown index stays
// allocated (a reader may still be probing it) until ReleaseChunks.
struct SIndex
{
    u32 m_Mask;
    SIndex* m_Older;
    SSlot* m_Slots;
};

constexpr u32 kInitialSlots = 1024;

SSlot sInitialSlots[kInitialSlots]{};
SIndex sInitialIndex{kInitialSlots - 1, nullptr, sInitialSlots};

// Everything is constant-initialised: the table exists from the start, so
// threads racing on the first name need no creation step.
struct STable
{
    std::atomic<SIndex*> m_Index{&sInitialIndex};
    SChunk* m_FirstChunk;
    SChunk* m_CurrentChunk;
    std::atomic<u32> m_RecordCount;
    u32 m_ChunkCount;
    KSystem::CMutex m_Mutex{KSystem::CMutex::CREATED};
};

STable sTable{};

uptr RecordSize(uptr length)
{
    return (kRecordHeader + length + 1 + kRecordAlign - 1) & ~(kRecordAlign - 1);
}

SChunk* NewChunk(uptr bytes)
{
    void* block = KMemory::Alloc(bytes, 16);
    if (block == nullptr)
    {
        KMemory::OutOfMemory(bytes);
    }
    SChunk* chunk = static_cast<SChunk*>(block);
    chunk->m_Next = nullptr;
    chunk->m_Count = 0;
    chunk->m_Current = static_cast<u8*>(block) + kChunkHeader;
    chunk->m_End = static_cast<u8*>(block) + bytes;
    ++sTable.m_ChunkCount;
    return chunk;
}

// Room for a record of size bytes; under the table's lock.
u8* Place(uptr size)
{
    SChunk* chunk = sTable.m_CurrentChunk;
    if (chunk != nullptr && uptr(chunk->m_End - chunk->m_Current) >= size)
    {
        u8* at = chunk->m_Current;
        chunk->m_Current += size;
        ++chunk->m_Count;
        return at;
    }
    if (kChunkHeader + size > CKName::CHUNK_SIZE)
    {
        // A name too long for a chunk gets a chunk of its own, kept at the
        // front of the list so the current chunk keeps filling.
        SChunk* own = NewChunk(kChunkHeader + size);
        own->m_Current = own->m_End;
        own->m_Count = 1;
        if (sTable.m_FirstChunk == nullptr)
        {
            sTable.m_FirstChunk = own;
            sTable.m_CurrentChunk = own;
        }
        else
        {
            own->m_Next = sTable.m_FirstChunk;
            sTable.m_FirstChunk = own;
        }
        return reinterpret_cast<u8*>(own) + kChunkHeader;
    }
    SChunk* fresh = NewChunk(CKName::CHUNK_SIZE);
    if (sTable.m_CurrentChunk == nullptr)
    {
        sTable.m_FirstChunk = fresh;
    }
    else
    {
        sTable.m_CurrentChunk->m_Next = fresh;
    }
    sTable.m_CurrentChunk = fresh;
    u8* at = fresh->m_Current;
    fresh->m_Current += size;
    ++fresh->m_Count;
    return at;
}

const SKNameRecord* Lookup(const SIndex* index, u32 hash)
{
    const u32 mask = index->m_Mask;
    for (u32 i = hash & mask;; i = (i + 1) & mask)
    {
        const SSlot& slot = index->m_Slots[i];
        const SKNameRecord* record = slot.m_Record.load(std::memory_order_acquire);
        if (record == nullptr || slot.m_Hash == hash)
        {
            return record;
        }
    }
}

const SKNameRecord* Lookup(u32 hash)
{
    return Lookup(sTable.m_Index.load(std::memory_order_acquire), hash);
}

// Under the table's lock.
void Insert(SIndex* index, u32 hash, const SKNameRecord* record)
{
    u32 i = hash & index->m_Mask;
    while (index->m_Slots[i].m_Record.load(std::memory_order_relaxed) != nullptr)
    {
        i = (i + 1) & index->m_Mask;
    }
    index->m_Slots[i].m_Hash = hash;
    index->m_Slots[i].m_Record.store(record, std::memory_order_release);
}

// Under the table's lock: a twice larger index holding every record of the
// current one, published once it is complete.
void Grow()
{
    SIndex* old = sTable.m_Index.load(std::memory_order_relaxed);
    u32 slots = (old->m_Mask + 1) * 2;
    uptr bytes = sizeof(SIndex) + uptr(slots) * sizeof(SSlot);
    // From the global heap: the index lives as long as the table, whatever
    // allocator the interning thread has pushed.
    void* block = KMemory::GetGlobalHeap()->Alloc(bytes, 16);
    if (block == nullptr)
    {
        KMemory::OutOfMemory(bytes);
    }
    SIndex* fresh = static_cast<SIndex*>(block);
    fresh->m_Mask = slots - 1;
    fresh->m_Older = old;
    fresh->m_Slots = reinterpret_cast<SSlot*>(fresh + 1);
    for (u32 i = 0; i < slots; ++i)
    {
        new (&fresh->m_Slots[i]) SSlot{0, {nullptr}};
    }
    for (u32 i = 0; i <= old->m_Mask; ++i)
    {
        const SSlot& slot = old->m_Slots[i];
        if (const SKNameRecord* record = slot.m_Record.load(std::memory_order_relaxed))
        {
            Insert(fresh, slot.m_Hash, record);
        }
    }
    sTable.m_Index.store(fresh, std::memory_order_release);
}

const SKNameRecord* Intern(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return &sEmptyRecord;
    }
    u32 hash = KCRC32String(text);
    if (const SKNameRecord* found = Lookup(hash))
    {
        return found;
    }

    KSystem::CMutexScope scope(sTable.m_Mutex);
    if (const SKNameRecord* found = Lookup(hash))
    {
        return found;
    }
    u32 count = sTable.m_RecordCount.load(std::memory_order_relaxed);
    if ((count + 1) * 2 > sTable.m_Index.load(std::memory_order_relaxed)->m_Mask + 1)
    {
        Grow();
    }
    uptr length = std::strlen(text);
    SKNameRecord* record = reinterpret_cast<SKNameRecord*>(Place(RecordSize(length)));
    record->m_Next = nullptr;
    record->m_Hash = hash;
    std::memcpy(record->m_Text, text, length + 1);
    // Fully written before the index publishes it.
    Insert(sTable.m_Index.load(std::memory_order_relaxed), hash, record);
    sTable.m_RecordCount.store(count + 1, std::memory_order_relaxed);
    return record;
}

} // namespace

CKName::CKName() : m_Record(&sEmptyRecord) {}

void CKName::Set(const char* text)
{
    m_Record = Intern(text);
}

bool CKName::Find(const char* text, const SKNameRecord*& out)
{
    if (text == nullptr || *text == 0)
    {
        out = &sEmptyRecord;
        return true;
    }
    const SKNameRecord* found = Lookup(KCRC32String(text));
    if (found == nullptr)
    {
        return false;
    }
    out = found;
    return true;
}

bool CKName::Find(const char* text, CKName& out)
{
    const SKNameRecord* record = nullptr;
    if (!Find(text, record))
    {
        return false;
    }
    out.m_Record = record;
    return true;
}

void CKName::ReleaseChunks()
{
    KSystem::CMutexScope scope(sTable.m_Mutex);
    SIndex* index = sTable.m_Index.load(std::memory_order_relaxed);
    while (index != &sInitialIndex)
    {
        SIndex* older = index->m_Older;
        KMemory::GetGlobalHeap()->Free(index);
        index = older;
    }
    for (SSlot& slot : sInitialSlots)
    {
        slot.m_Hash = 0;
        slot.m_Record.store(nullptr, std::memory_order_relaxed);
    }
    sTable.m_Index.store(&sInitialIndex, std::memory_order_release);
    SChunk* chunk = sTable.m_FirstChunk;
    while (chunk != nullptr)
    {
        SChunk* next = chunk->m_Next;
        KMemory::Free(chunk);
        chunk = next;
    }
    sTable.m_FirstChunk = nullptr;
    sTable.m_CurrentChunk = nullptr;
    sTable.m_ChunkCount = 0;
    sTable.m_RecordCount.store(0, std::memory_order_relaxed);
}

u32 CKName::GetRecordSize(u32 length)
{
    return u32(RecordSize(length));
}

u32 CKName::GetRecordCount()
{
    return sTable.m_RecordCount.load(std::memory_order_relaxed);
}

u32 CKName::GetChunkCount()
{
    KSystem::CMutexScope scope(sTable.m_Mutex);
    return sTable.m_ChunkCount;
}
