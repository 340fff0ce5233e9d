// Allocation records, the tag table and the file table.
//
// Everything here runs inside allocations: nothing may allocate through the
// allocators. Record storage, the hash buckets and temporary copies are
// mapped straight from the host; all file-scope state is constant-initialised.
// A thread that is recording (capturing its stack may allocate) records
// nothing further until it is done.
#include "jx_core/memory/jx_memory_records.h"

#include "jx_core/base/jx_crash.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/stream/jx_stream.h"

#include "host/crash/crash_handler.h"
#include "host/crash/debug_break.h"
#include "host/memory/host_memory.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace KMemory
{

namespace Detail
{
// Relaxed order is enough for the quick test in RecordsOn, because OnAlloc tests the flag again
// under the manager's lock before it touches the store.
std::atomic<bool> sRecordsOn{false};
}

namespace
{

constexpr u32 BUCKET_BITS = 18;
constexpr u32 BUCKET_COUNT = 1u << BUCKET_BITS;
constexpr u32 RECORDS_PER_CHUNK = 4096;
// Caps the store at 4096 chunks of 4096 records, which is 16,777,216 live records.
constexpr u32 MAX_CHUNKS = 4096;

// Holds the records and their lookup tables. A record is either linked in one bucket or on the
// free list, and m_Next serves both, so it must be unlinked from one before it joins the other.
// Chunks are kept once mapped, so record addresses stay valid.
struct SRecordStore
{
    SAllocationRecord** m_Buckets;
    SAllocationRecord* m_FreeList;
    SAllocationRecord* m_Chunks[MAX_CHUNKS];
    u32 m_ChunkCount;
    u32 m_StackDepth;
    STagRecord m_Tags[MAX_MEMORY_TAGS];
    u32 m_TagCount;
    const char* m_Files[MAX_RECORD_FILES];
    u32 m_FileCount;
    const void* m_BreakAlloc;
    const void* m_BreakFree;
};

SRecordStore sStore;

// The innermost CScopedSite of this thread, or null. It points into the scope object itself, so it
// must not outlive that object.
thread_local const Records::SSite* tSite = nullptr;
thread_local bool tRecording = false;

std::atomic<MemoryMessageHandler> sMessageHandler{nullptr};
std::atomic<MemoryCheckHandler> sCheckHandler{nullptr};

KSystem::CMutex& Lock()
{
    return GetManager()->GetLock();
}

// Multiplicative hash that keeps the top 18 bits of the product. The low four address bits are
// shifted out first, as 16-byte aligned blocks have them all zero. Neighbouring blocks land far
// apart: address 0x10 goes to bucket 162013 and 0x20 to bucket 61883.
u32 BucketOf(const void* address)
{
    return u32((u64(uptr(address)) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - BUCKET_BITS));
}

// Maps the bucket array on the first record, so a run without records never pays for it. With
// 8-byte pointers it takes 2 MiB. When the mapping fails the pointer stays null, and the next
// recorded allocation tries again.
bool EnsureBuckets()
{
    if (sStore.m_Buckets != nullptr)
    {
        return true;
    }
    sStore.m_Buckets = static_cast<SAllocationRecord**>(JxHost::MemoryMap(sizeof(void*) * BUCKET_COUNT));
    return sStore.m_Buckets != nullptr;
}

// Pops the free list, mapping and threading a new chunk when the list is empty. Answers null when
// the chunk limit is reached or the mapping fails; OnAlloc then leaves the block unrecorded and
// the allocation itself goes on. The record still holds its old contents, so the caller must fill
// in every field.
SAllocationRecord* TakeRecord()
{
    if (sStore.m_FreeList == nullptr)
    {
        if (sStore.m_ChunkCount >= MAX_CHUNKS)
        {
            return nullptr;
        }
        auto* chunk = static_cast<SAllocationRecord*>(JxHost::MemoryMap(sizeof(SAllocationRecord) * RECORDS_PER_CHUNK));
        if (chunk == nullptr)
        {
            return nullptr;
        }
        sStore.m_Chunks[sStore.m_ChunkCount++] = chunk;
        for (u32 i = 0; i < RECORDS_PER_CHUNK; ++i)
        {
            chunk[i].m_Next = i + 1 < RECORDS_PER_CHUNK ? &chunk[i + 1] : nullptr;
        }
        sStore.m_FreeList = chunk;
    }
    SAllocationRecord* record = sStore.m_FreeList;
    sStore.m_FreeList = record->m_Next;
    return record;
}

// Puts a record on the free list. It overwrites m_Next, so the record must already be out of its
// bucket chain, and Uncount must have run before if it was live.
void GiveRecord(SAllocationRecord* record)
{
    record->m_State = RECORD_FREED;
    record->m_Next = sStore.m_FreeList;
    sStore.m_FreeList = record;
}

// Index of a tag in the table, adding it on first use; a full table counts
// new tags under its first entry.
u8 TagIndex(u32 tag)
{
    for (u32 i = 0; i < sStore.m_TagCount; ++i)
    {
        if (sStore.m_Tags[i].m_Tag == tag)
        {
            return u8(i);
        }
    }
    if (sStore.m_TagCount >= MAX_MEMORY_TAGS)
    {
        return 0;
    }
    STagRecord& entry = sStore.m_Tags[sStore.m_TagCount];
    entry = STagRecord{};
    entry.m_Tag = tag;
    return u8(sStore.m_TagCount++);
}

// Index of a source file name, added on first use. Entry 0 is "?" and stands for a null name and
// for names that come when the table is full. The pointer is stored, not the text, so the name
// must live as long as the table, as a string literal does.
u16 FileIndex(const char* file)
{
    if (file == nullptr)
    {
        return 0;
    }
    for (u32 i = 1; i < sStore.m_FileCount; ++i)
    {
        // Comparing pointers first is the cheap case; strcmp joins equal names that have different
        // addresses, such as the same literal in two translation units.
        if (sStore.m_Files[i] == file || std::strcmp(sStore.m_Files[i], file) == 0)
        {
            return u16(i);
        }
    }
    // The first named file finds the table empty: "?" takes entry 0 and the name goes to entry 1.
    // Until then GetFileName answers "?" for index 0 without reading the table.
    if (sStore.m_FileCount == 0)
    {
        sStore.m_Files[0] = "?";
        sStore.m_FileCount = 1;
    }
    if (sStore.m_FileCount >= MAX_RECORD_FILES)
    {
        return 0;
    }
    sStore.m_Files[sStore.m_FileCount] = file;
    return u16(sStore.m_FileCount++);
}

// Visits each live record in bucket order, not in order of allocation. The caller must hold the
// manager's lock, and the visitor must not unlink or free the record, as m_Next is read after the
// visit.
template <class F> void ForEachRecord(F&& visit)
{
    if (sStore.m_Buckets == nullptr)
    {
        return;
    }
    for (u32 b = 0; b < BUCKET_COUNT; ++b)
    {
        for (SAllocationRecord* r = sStore.m_Buckets[b]; r != nullptr; r = r->m_Next)
        {
            visit(*r);
        }
    }
}

// A null allocator and ALL_TAGS each match everything. The record keeps only an index, so the tag
// is compared through the table.
bool Matches(const SAllocationRecord& r, const CAllocator* allocator, u32 tag)
{
    return (allocator == nullptr || r.m_Allocator == allocator) &&
           (tag == ALL_TAGS || sStore.m_Tags[r.m_TagIndex].m_Tag == tag);
}

// Unlinks the record of an address; null when there is none.
SAllocationRecord* Unlink(const void* block)
{
    if (sStore.m_Buckets == nullptr)
    {
        return nullptr;
    }
    // link points at whichever pointer leads to the current record, the bucket head or the
    // previous m_Next, so removing the first record needs no special case.
    SAllocationRecord** link = &sStore.m_Buckets[BucketOf(block)];
    for (SAllocationRecord* r = *link; r != nullptr; link = &r->m_Next, r = r->m_Next)
    {
        if (r->m_Address == block)
        {
            *link = r->m_Next;
            return r;
        }
    }
    return nullptr;
}

// Takes a record out of its tag's totals and its allocator's totals, mirroring the additions in
// OnAlloc. It writes through m_Allocator, so the allocator object must still exist; DropAllocator
// clears an allocator's records for this reason.
void Uncount(const SAllocationRecord& r)
{
    STagRecord& tag = sStore.m_Tags[r.m_TagIndex];
    tag.m_Count -= 1;
    tag.m_GrossBytes -= r.m_GrossSize;
    tag.m_RequestedBytes -= r.m_Size;
    r.m_Allocator->m_RecordCount -= 1;
    r.m_Allocator->m_RecordRequested -= r.m_Size;
    r.m_Allocator->m_RecordGross -= r.m_GrossSize;
}

void DropAll()
{
    // The totals are reduced while the chains can still be walked; clearing the buckets first
    // would leave the allocators' counts standing.
    ForEachRecord([](SAllocationRecord& r) { Uncount(r); });
    if (sStore.m_Buckets != nullptr)
    {
        std::memset(sStore.m_Buckets, 0, sizeof(void*) * BUCKET_COUNT);
    }
    // The loop below gives back every record of every chunk, including those already free.
    // Starting from an empty list keeps a free record from being linked twice.
    sStore.m_FreeList = nullptr;
    for (u32 c = 0; c < sStore.m_ChunkCount; ++c)
    {
        SAllocationRecord* chunk = sStore.m_Chunks[c];
        for (u32 i = 0; i < RECORDS_PER_CHUNK; ++i)
        {
            GiveRecord(&chunk[i]);
        }
    }
    // No live record refers to a tag any more, so the indices may be handed out anew; TagIndex
    // clears an entry when it reuses it. File names stay in their table.
    sStore.m_TagCount = 0;
}

// Descriptor 1 is standard output. Writing to it directly avoids stdio, whose buffers may be
// allocated.
void WriteOut(CKStream* stream, const char* text, u32 length)
{
    if (stream != nullptr)
    {
        stream->Write(text, length);
        return;
    }
    JxHost::SafeWrite(1, text, length);
}

u32 AppendF(char* buffer, u32 size, u32 length, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Appends formatted text at length and answers the new length, at most size - 1, so calls can be
// chained without checks. With size 10 and length 4, a text of 8 characters is cut to 5 and the
// answer is 9, the place of the terminator. A full buffer or a format error leaves the length as
// it was.
u32 AppendF(char* buffer, u32 size, u32 length, const char* format, ...)
{
    if (length + 1 >= size)
    {
        return length;
    }
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(buffer + length, size - length, format, arguments);
    va_end(arguments);
    if (n < 0)
    {
        return length;
    }
    return length + u32(n) >= size ? size - 1 : length + u32(n);
}

} // namespace

// ---------------------------------------------------------------------------
// Recording

namespace Records
{

// Sites nest: each scope remembers the one it hides and puts it back at its end. The scopes of a
// thread must therefore end in reverse order, on the thread that opened them.
CScopedSite::CScopedSite(u32 tag, const char* file, s32 line) : m_Previous(tSite), m_Site{tag, file, line}
{
    tSite = &m_Site;
}

CScopedSite::~CScopedSite()
{
    tSite = m_Previous;
}

// Files a record for a new block under the thread's current site. The stack and gross size are
// taken before the lock; the flag is tested again and the record linked under it. Blocks allocated
// by this thread while it is in here are skipped by the tRecording test. It must stay out of line,
// since the first captured frame is dropped as its own.
__attribute__((noinline)) void OnAlloc(CAllocator* allocator, const void* block, uptr size)
{
    if (tRecording || block == nullptr)
    {
        return;
    }
    tRecording = true;
    const SSite* site = tSite;
    // It stays null until the scope ends, so a second block allocated in the same scope is
    // recorded with tag 0 and file "?".
    tSite = nullptr; // the site names this block only, not those it leads to
    // The first return address lies in this function: it is left out.
    void* frames[MAX_RECORD_STACK + 1] = {};
    u32 depth = sStore.m_StackDepth;
    if (depth > 0)
    {
        KSystem::CaptureBackTrace(depth + 1, frames);
    }
    void* const* stack = frames + 1;
    // This may exceed the requested size, as an allocator can round up. Records keep both figures.
    uptr gross = allocator->GetBlockSize(const_cast<void*>(block));
    {
        KSystem::CMutexScope hold(Lock());
        // Records may have been switched off since the caller looked. Without this second test a
        // record could enter the store just after DropAll had emptied it.
        if (Detail::sRecordsOn.load(std::memory_order_relaxed) && EnsureBuckets())
        {
            // A stale record of the same address (its block was freed while
            // nobody recorded) goes first.
            if (SAllocationRecord* stale = Unlink(block))
            {
                Uncount(*stale);
                GiveRecord(stale);
            }
            if (SAllocationRecord* r = TakeRecord())
            {
                r->m_Allocator = allocator;
                r->m_Address = block;
                r->m_Size = size;
                r->m_GrossSize = gross;
                r->m_Line = site != nullptr ? site->m_Line : 0;
                r->m_File = FileIndex(site != nullptr ? site->m_File : nullptr);
                r->m_TagIndex = TagIndex(site != nullptr ? site->m_Tag : 0);
                r->m_State = RECORD_ALLOCATED;
                // The whole array is copied, not just the captured depth. frames starts zeroed, so
                // the unused entries are null and WriteTo stops at the first of them.
                std::memcpy(r->m_Stack, stack, sizeof r->m_Stack);
                STagRecord& tag = sStore.m_Tags[r->m_TagIndex];
                tag.m_Count += 1;
                tag.m_GrossBytes += gross;
                tag.m_RequestedBytes += size;
                allocator->m_RecordCount += 1;
                allocator->m_RecordRequested += size;
                allocator->m_RecordGross += gross;
                u32 b = BucketOf(block);
                r->m_Next = sStore.m_Buckets[b];
                sStore.m_Buckets[b] = r;
            }
        }
    }
    tRecording = false;
    if (block == sStore.m_BreakAlloc)
    {
        JxHost::DebugBreak();
    }
}

// Answers whether the block had a record. False is normal for a block allocated while records were
// off or while its thread was recording. The totals are taken from the allocator named in the
// record, so the argument plays no part.
bool OnFree(CAllocator* allocator, const void* block)
{
    (void)allocator;
    // The null test matters because a null m_BreakFree means no break address; OnAlloc has already
    // returned for null blocks before its own comparison.
    if (block == sStore.m_BreakFree && block != nullptr)
    {
        JxHost::DebugBreak();
    }
    KSystem::CMutexScope hold(Lock());
    SAllocationRecord* r = Unlink(block);
    if (r == nullptr)
    {
        return false;
    }
    Uncount(*r);
    GiveRecord(r);
    return true;
}

// Removes every record of one allocator. Records are hashed by address, not grouped by allocator,
// so all 262,144 buckets are walked. It has to run while the allocator object still exists, as
// Uncount writes to it.
void DropAllocator(CAllocator* allocator)
{
    KSystem::CMutexScope hold(Lock());
    if (sStore.m_Buckets == nullptr)
    {
        return;
    }
    for (u32 b = 0; b < BUCKET_COUNT; ++b)
    {
        SAllocationRecord** link = &sStore.m_Buckets[b];
        // After a removal link is not advanced, because it already leads to the next record.
        while (SAllocationRecord* r = *link)
        {
            if (r->m_Allocator != allocator)
            {
                link = &r->m_Next;
                continue;
            }
            *link = r->m_Next;
            Uncount(*r);
            GiveRecord(r);
        }
    }
}

} // namespace Records

// ---------------------------------------------------------------------------
// Switch and queries

void EnableAllocationRecords(bool on, u32 stackDepth)
{
    CMemoryManager* manager = GetManager();
    KSystem::CMutexScope hold(manager->GetLock());
    // Set before the early return, so calling this again with the same switch still changes the
    // depth for later records.
    sStore.m_StackDepth = stackDepth > MAX_RECORD_STACK ? MAX_RECORD_STACK : stackDepth;
    if (on == Detail::sRecordsOn.load(std::memory_order_relaxed))
    {
        return;
    }
    if (!on)
    {
        DropAll();
    }
    Detail::sRecordsOn.store(on, std::memory_order_relaxed);
}

bool AreAllocationRecordsOn()
{
    return Detail::sRecordsOn.load(std::memory_order_relaxed);
}

// Reads the running totals of the tag table, so no record is visited. An unknown tag gives zeros,
// and ALL_TAGS sums all the entries.
STagStatistics GetTagStatistics(u32 tag)
{
    STagStatistics out{};
    KSystem::CMutexScope hold(Lock());
    for (u32 i = 0; i < sStore.m_TagCount; ++i)
    {
        const STagRecord& t = sStore.m_Tags[i];
        if (tag != ALL_TAGS && t.m_Tag != tag)
        {
            continue;
        }
        out.m_Count += t.m_Count;
        out.m_GrossBytes += t.m_GrossBytes;
        out.m_RequestedBytes += t.m_RequestedBytes;
        // A tag has a single entry, so the search can end at the first match.
        if (tag != ALL_TAGS)
        {
            break;
        }
    }
    return out;
}

u32 CopyTagTable(STagRecord* out, u32 maximum)
{
    KSystem::CMutexScope hold(Lock());
    u32 n = sStore.m_TagCount < maximum ? sStore.m_TagCount : maximum;
    // With a null out nothing is copied, but the answer is still the table size limited by
    // maximum.
    if (out != nullptr && n != 0)
    {
        std::memcpy(out, sStore.m_Tags, sizeof(STagRecord) * n);
    }
    return n;
}

u32 GetTagCount()
{
    KSystem::CMutexScope hold(Lock());
    return sStore.m_TagCount;
}

// Copies up to maximum matching records and answers how many matched, which can be more than were
// copied. A null out only counts, which is how Trace finds the size of its copy.
u32 CopyRecords(const CAllocator* allocator, u32 tag, SAllocationRecord* out, u32 maximum)
{
    KSystem::CMutexScope hold(Lock());
    u32 count = 0;
    ForEachRecord(
        [&](const SAllocationRecord& r)
        {
            if (!Matches(r, allocator, tag))
            {
                return;
            }
            if (out != nullptr && count < maximum)
            {
                out[count] = r;
                // The link leads into the live chains, which may change once the lock is released,
                // so the copy does not keep it.
                out[count].m_Next = nullptr;
            }
            ++count;
        });
    return count;
}

// Adds up count, requested and gross bytes of the matching records. The outputs are written after
// the lock is released, and each may be null when not wanted.
void SumRecords(const CAllocator* allocator, u32 tag, u32* count, u64* requested, u64* gross)
{
    u32 n = 0;
    u64 bytes = 0;
    u64 grossBytes = 0;
    {
        KSystem::CMutexScope hold(Lock());
        // An allocator's totals over all tags are kept up to date by OnAlloc and Uncount, so this
        // case avoids walking all the buckets.
        if (tag == ALL_TAGS && allocator != nullptr)
        {
            n = allocator->m_RecordCount;
            bytes = allocator->m_RecordRequested;
            grossBytes = allocator->m_RecordGross;
        }
        else
        {
            ForEachRecord(
                [&](const SAllocationRecord& r)
                {
                    if (Matches(r, allocator, tag))
                    {
                        ++n;
                        bytes += r.m_Size;
                        grossBytes += r.m_GrossSize;
                    }
                });
        }
    }
    if (count != nullptr)
    {
        *count = n;
    }
    if (requested != nullptr)
    {
        *requested = bytes;
    }
    if (gross != nullptr)
    {
        *gross = grossBytes;
    }
}

// OnAlloc stops in the debugger when it records a block at this address. Null turns the break off.
void SetBreakOnAlloc(const void* address)
{
    KSystem::CMutexScope hold(Lock());
    sStore.m_BreakAlloc = address;
}

void SetBreakOnFree(const void* address)
{
    KSystem::CMutexScope hold(Lock());
    sStore.m_BreakFree = address;
}

const void* GetBreakOnAlloc()
{
    KSystem::CMutexScope hold(Lock());
    return sStore.m_BreakAlloc;
}

const void* GetBreakOnFree()
{
    KSystem::CMutexScope hold(Lock());
    return sStore.m_BreakFree;
}

// ---------------------------------------------------------------------------
// Record lines

const char* SAllocationRecord::GetFileName() const
{
    return m_File != 0 && m_File < MAX_RECORD_FILES && sStore.m_Files[m_File] != nullptr ? sStore.m_Files[m_File] : "?";
}

u32 SAllocationRecord::GetTag() const
{
    return sStore.m_Tags[m_TagIndex].m_Tag;
}

// Formats the record, and its stack when asked, into the caller's buffer, then writes it in one
// call and answers the length. The buffer must hold RECORD_LINE_SIZE bytes; a longer text is cut
// by AppendF. It is passed in so that Trace can use one buffer for all its lines.
u32 SAllocationRecord::WriteTo(CKStream* stream, bool withCallStack, char* buffer) const
{
    u32 length = AppendF(buffer, RECORD_LINE_SIZE, 0, "%s(%d) : %" PRIu64 " bytes %s at 0x%016" PRIX64 " (TAG=%s)\n",
                         GetFileName(), m_Line, u64(m_Size), m_State == RECORD_ALLOCATED ? "allocated" : "free",
                         u64(uptr(m_Address)), FourCCText(GetTag()));
    for (u32 i = 0; withCallStack && i < MAX_RECORD_STACK && m_Stack[i] != nullptr; ++i)
    {
        char name[KSystem::SYMBOL_NAME_SIZE];
        // A frame without a known symbol still gets its line, with the address and an empty name.
        if (!KSystem::GetSymbolName(m_Stack[i], name, sizeof name))
        {
            name[0] = 0;
        }
        length =
            AppendF(buffer, RECORD_LINE_SIZE, length, "    - 0x%016" PRIX64 " : %s\n", u64(uptr(m_Stack[i])), name);
    }
    if (length >= RECORD_LINE_SIZE)
    {
        ReportMemoryCheck(__FILE__, __LINE__, "sOffset<2048", nullptr);
        length = RECORD_LINE_SIZE - 1;
    }
    WriteOut(stream, buffer, length);
    return length;
}

// ---------------------------------------------------------------------------
// Allocator tracing

void CAllocator::Trace(u32 tag, CKStream* stream, u32 withCallStack)
{
    // An allocator that is not thread safe could be changed by its owner while it is read here, so
    // other threads get a message and no trace.
    if (!m_ThreadSafe && GetCurrentThreadId() != m_OwnerThread)
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Failed to trace allocator '%s'. Allocator is not thread safe and current thread is not the "
                      "owner!",
                      m_Name);
        ReportMemoryMessage(2, text);
        return;
    }
    char line[RECORD_LINE_SIZE];
    u32 length = AppendF(line, sizeof line, 0, ">> TRACING '%s' (ID=%s)\n", m_Name, FourCCText(m_ID));
    WriteOut(stream, line, length);
    // The records are copied first: the stream may allocate, and so record.
    u32 count = CopyRecords(this, tag, nullptr, 0);
    uptr bytes = uptr(count) * sizeof(SAllocationRecord);
    // With no matching records, or when the mapping fails, only the opening and closing lines are
    // written. Mapped memory keeps the copy itself out of the records.
    auto* copy = count != 0 ? static_cast<SAllocationRecord*>(JxHost::MemoryMap(bytes)) : nullptr;
    if (copy != nullptr)
    {
        count = CopyRecords(this, tag, copy, count);
        if (withCallStack)
        {
            // Symbols are loaded once round the whole loop, not for each record, and only when
            // stacks are wanted.
            KSystem::SymbolsInit();
        }
        for (u32 i = 0; i < count; ++i)
        {
            copy[i].WriteTo(stream, withCallStack != 0, line);
        }
        if (withCallStack)
        {
            KSystem::SymbolsRelease();
        }
        JxHost::MemoryUnmap(copy, bytes);
    }
    static const char complete[] = ">> TRACE COMPLETE\n";
    WriteOut(stream, complete, sizeof complete - 1);
}

// ---------------------------------------------------------------------------
// Codes, manager, reports

const char* FourCCText(u32 code)
{
    static thread_local char ring[8][5];
    static thread_local u32 next = 0;
    char* text = ring[next++ & 7];
    u32 n = 0;
    for (s32 shift = 24; shift >= 0; shift -= 8)
    {
        char c = char((code >> shift) & 0xFF);
        if (c == 0)
        {
            break;
        }
        text[n++] = c;
    }
    text[n] = 0;
    return text;
}

// Packs up to four characters, the first in the highest byte. Shorter text is filled with zero
// bytes, so "AB" gives 0x41420000, and null or empty text gives 0. Characters after the fourth are
// ignored.
u32 StringToFourCC(const char* text)
{
    u32 code = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        // The pointer stops at the terminator, so the remaining rounds add zeros and do not read
        // past the end.
        u32 c = text != nullptr && text[0] != 0 ? u8(*text++) : 0;
        code |= c << (24 - 8 * i);
    }
    return code;
}

CMemoryManager* InitMemoryManager()
{
    return GetManager();
}

// Answers the previous handler, so a caller can put it back later. Null brings back the output to
// standard error.
MemoryMessageHandler SetMemoryMessageHandler(MemoryMessageHandler handler)
{
    return sMessageHandler.exchange(handler);
}

MemoryCheckHandler SetMemoryCheckHandler(MemoryCheckHandler handler)
{
    return sCheckHandler.exchange(handler);
}

// A handler replaces the default output entirely. The pointer is loaded once, so a handler changed
// on another thread cannot become null between the test and the call.
void ReportMemoryMessage(s32 type, const char* text)
{
    if (MemoryMessageHandler handler = sMessageHandler.load())
    {
        handler(type, text);
        return;
    }
    JxHost::SafeWrite(JxHost::kStandardError, text, std::strlen(text));
    JxHost::SafeWrite(JxHost::kStandardError, "\n", 1);
}

// Reports a failed check and returns, so callers must be able to carry on. Without a handler the
// text is built in a fixed buffer on the stack, as a report may come from inside an allocation;
// text beyond 511 characters is cut.
void ReportMemoryCheck(const char* file, s32 line, const char* expression, const char* message)
{
    if (MemoryCheckHandler handler = sCheckHandler.load())
    {
        handler(file, line, expression, message);
        return;
    }
    char text[512];
    std::snprintf(text, sizeof text, "Assertion '%s' failed in '%s' on line %d%s%s\n", expression, file, line,
                  message != nullptr ? "\n" : "", message != nullptr ? message : "");
    JxHost::SafeWrite(JxHost::kStandardError, text, std::strlen(text));
}

} // namespace KMemory
