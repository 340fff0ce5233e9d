#include "jx_core/jx_name.h"

#include "jx_core/jx_crc32.h"
#include "jx_core/jx_critical_section.h"
#include "jx_core/jx_memory.h"

#include <cstddef>
#include <cstring>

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

// Everything is constant-initialised: the table exists from the start, so
// threads racing on the first name need no creation step.
struct STable
{
    std::atomic<const SKNameRecord*> m_Buckets[CKName::BUCKET_COUNT];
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

const SKNameRecord* Lookup(u32 hash, const SKNameRecord* from, const SKNameRecord* until)
{
    for (const SKNameRecord* r = from; r != until; r = r->m_Next)
    {
        if (r->m_Hash == hash)
        {
            return r;
        }
    }
    return nullptr;
}

const SKNameRecord* Intern(const char* text)
{
    if (text == nullptr || *text == 0)
    {
        return &sEmptyRecord;
    }
    u32 hash = KCRC32String(text);
    std::atomic<const SKNameRecord*>& bucket = sTable.m_Buckets[hash & CKName::BUCKET_MASK];
    const SKNameRecord* seen = bucket.load(std::memory_order_acquire);
    if (const SKNameRecord* found = Lookup(hash, seen, nullptr))
    {
        return found;
    }

    KSystem::CMutexScope scope(sTable.m_Mutex);
    // Only records linked in front of the head seen above can be new.
    const SKNameRecord* head = bucket.load(std::memory_order_acquire);
    if (const SKNameRecord* found = Lookup(hash, head, seen))
    {
        return found;
    }
    uptr length = std::strlen(text);
    SKNameRecord* record = reinterpret_cast<SKNameRecord*>(Place(RecordSize(length)));
    record->m_Next = head;
    record->m_Hash = hash;
    std::memcpy(record->m_Text, text, length + 1);
    // Fully written before it becomes visible as the bucket's head.
    bucket.store(record, std::memory_order_release);
    sTable.m_RecordCount.fetch_add(1, std::memory_order_relaxed);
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
    u32 hash = KCRC32String(text);
    const SKNameRecord* head = sTable.m_Buckets[hash & BUCKET_MASK].load(std::memory_order_acquire);
    const SKNameRecord* found = Lookup(hash, head, nullptr);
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
    for (u32 i = 0; i < BUCKET_COUNT; ++i)
    {
        sTable.m_Buckets[i].store(nullptr, std::memory_order_release);
    }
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
