#include "jx_core/names/jx_name.h"

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"

#include <cstddef>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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

const SKNameRecord& sEmptyRecord = CKName::EMPTY_RECORD;

// The index: groups of four slots, each group one cache line holding the
// four hashes and then their four records. A name's hash picks its first
// group, and a name goes to the next group only when its own is full, so a
// look-up decides on whole groups and nearly always at the first one, from
// one cache line. A slot's record is written before its hash and never
// changes until ReleaseChunks: a reader that sees a hash finds its record.
// Hash 0 marks a free slot; the one name hashing to 0 is kept apart
// (sZeroRecord). At most half the slots are used.
constexpr u32 kGroup = 4;

struct alignas(64) SGroup
{
    std::atomic<u32> m_Hashes[kGroup];
    std::atomic<const SKNameRecord*> m_Records[kGroup];
};
static_assert(sizeof(SGroup) == 64, "one cache line per group");

// An outgrown index stays allocated (a reader may still be probing it)
// until ReleaseChunks.
struct SIndex
{
    u32 m_GroupMask;
    SIndex* m_Older;
    SGroup* m_Groups;
};

constexpr u32 kInitialGroups = 256;

SGroup sInitialGroups[kInitialGroups]{};
SIndex sInitialIndex{kInitialGroups - 1, nullptr, sInitialGroups};
std::atomic<const SKNameRecord*> sZeroRecord{nullptr};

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

// Bit k set when slot k of the group holds the hash.
u32 GroupMatches(const SGroup& group, u32 hash)
{
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    // One aligned 16-byte read of four slots each written whole: every slot
    // reads as before or after its (single) write, as its atomic load would.
    const __m128i slots = _mm_load_si128(reinterpret_cast<const __m128i*>(group.m_Hashes));
    std::atomic_thread_fence(std::memory_order_acquire);
    return u32(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(slots, _mm_set1_epi32(int(hash))))));
#else
    u32 matches = 0;
#pragma GCC unroll 4
    for (u32 k = 0; k < kGroup; ++k)
    {
        matches |= u32(group.m_Hashes[k].load(std::memory_order_acquire) == hash) << k;
    }
    return matches;
#endif
}

// The groups after a name's first, for the few names that overflowed it;
// out of line, off the common path.
__attribute__((noinline)) const SKNameRecord* LookupFurther(const SIndex* index, u32 hash, u32 g)
{
    const u32 mask = index->m_GroupMask;
    for (g = (g + 1) & mask;; g = (g + 1) & mask)
    {
        const SGroup& group = index->m_Groups[g];
        if (const u32 found = GroupMatches(group, hash))
        {
            return group.m_Records[__builtin_ctz(found)].load(std::memory_order_relaxed);
        }
        if (GroupMatches(group, 0) != 0)
        {
            return nullptr;
        }
    }
}

inline const SKNameRecord* Lookup(const SIndex* index, u32 hash)
{
    const u32 g = hash & index->m_GroupMask;
    const SGroup& group = index->m_Groups[g];
    if (const u32 found = GroupMatches(group, hash))
    {
        return group.m_Records[__builtin_ctz(found)].load(std::memory_order_relaxed);
    }
    return GroupMatches(group, 0) != 0 ? nullptr : LookupFurther(index, hash, g);
}

const SKNameRecord* Lookup(u32 hash)
{
    if (hash == 0)
    {
        return sZeroRecord.load(std::memory_order_acquire);
    }
    return Lookup(sTable.m_Index.load(std::memory_order_acquire), hash);
}

// Under the table's lock.
void Insert(SIndex* index, u32 hash, const SKNameRecord* record)
{
    const u32 mask = index->m_GroupMask;
    for (u32 g = hash & mask;; g = (g + 1) & mask)
    {
        SGroup& group = index->m_Groups[g];
        if (const u32 free = GroupMatches(group, 0))
        {
            const u32 k = u32(__builtin_ctz(free));
            group.m_Records[k].store(record, std::memory_order_relaxed);
            group.m_Hashes[k].store(hash, std::memory_order_release);
            return;
        }
    }
}

u32 SlotCount(const SIndex* index)
{
    return (index->m_GroupMask + 1) * kGroup;
}

// Under the table's lock: a twice larger index holding every record of the
// current one, published once it is complete.
void Grow()
{
    SIndex* old = sTable.m_Index.load(std::memory_order_relaxed);
    const u32 groups = (old->m_GroupMask + 1) * 2;
    const uptr bytes = sizeof(SGroup) + uptr(groups) * sizeof(SGroup);
    // From the global heap: the index lives as long as the table, whatever
    // allocator the interning thread has pushed.
    void* block = KMemory::GetGlobalHeap()->Alloc(bytes, alignof(SGroup));
    if (block == nullptr)
    {
        KMemory::OutOfMemory(bytes);
    }
    // The header takes the first line, the groups the rest.
    static_assert(sizeof(SIndex) <= sizeof(SGroup), "index header");
    SIndex* fresh = static_cast<SIndex*>(block);
    fresh->m_GroupMask = groups - 1;
    fresh->m_Older = old;
    fresh->m_Groups = new (static_cast<u8*>(block) + sizeof(SGroup)) SGroup[groups]{};
    for (u32 g = 0; g <= old->m_GroupMask; ++g)
    {
        const SGroup& group = old->m_Groups[g];
        for (u32 k = 0; k < kGroup; ++k)
        {
            if (u32 hash = group.m_Hashes[k].load(std::memory_order_relaxed))
            {
                Insert(fresh, hash, group.m_Records[k].load(std::memory_order_relaxed));
            }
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
    if ((count + 1) * 2 > SlotCount(sTable.m_Index.load(std::memory_order_relaxed)))
    {
        Grow();
    }
    uptr length = std::strlen(text);
    SKNameRecord* record = reinterpret_cast<SKNameRecord*>(Place(RecordSize(length)));
    record->m_Next = nullptr;
    record->m_Hash = hash;
    std::memcpy(record->m_Text, text, length + 1);
    // Fully written before the index publishes it.
    if (hash == 0)
    {
        sZeroRecord.store(record, std::memory_order_release);
    }
    else
    {
        Insert(sTable.m_Index.load(std::memory_order_relaxed), hash, record);
    }
    sTable.m_RecordCount.store(count + 1, std::memory_order_relaxed);
    return record;
}

// The record of a text, or null when it was never interned.
inline const SKNameRecord* FindRecord(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return &sEmptyRecord;
    }
    const u32 hash = KCRC32String(text);
    return hash != 0 ? Lookup(sTable.m_Index.load(std::memory_order_acquire), hash)
                     : sZeroRecord.load(std::memory_order_acquire);
}

} // namespace

void CKName::Set(const char* text)
{
    m_Record = Intern(text);
}

bool CKName::Find(const char* text, const SKNameRecord*& out)
{
    const SKNameRecord* found = FindRecord(text);
    if (found == nullptr)
    {
        return false;
    }
    out = found;
    return true;
}

bool CKName::Find(const char* text, CKName& out)
{
    const SKNameRecord* found = FindRecord(text);
    if (found == nullptr)
    {
        return false;
    }
    out.m_Record = found;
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
    for (SGroup& group : sInitialGroups)
    {
        for (u32 k = 0; k < kGroup; ++k)
        {
            group.m_Hashes[k].store(0, std::memory_order_relaxed);
            group.m_Records[k].store(nullptr, std::memory_order_relaxed);
        }
    }
    sZeroRecord.store(nullptr, std::memory_order_relaxed);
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
