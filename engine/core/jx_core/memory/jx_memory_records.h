// Allocation records: what the memory manager knows about every live block
// once the program has switched the records on.
//
// With records on, every block an allocator hands out gets a record (its
// allocator, size, address, source file and line, memory tag and up to 16
// return addresses of the allocating call) and every block given back loses
// it. A table of at most 256 memory tags, in the order of their first use,
// counts the live blocks and bytes of each tag; a tag first seen when the
// table is full is counted under the first entry. All of it is kept under the
// memory manager's lock.
//
// Records are off at start and an allocation then pays a single test. A
// program switches them on once, first thing in its entry point (blocks
// allocated before that have no record and are freed as usual). Switching
// them off drops every record and empties the tag table.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStream;

namespace KMemory
{

class CAllocator;
class CMemoryManager;

constexpr u32 MAX_MEMORY_TAGS = 256;
constexpr u32 MAX_RECORD_STACK = 16;
constexpr u32 RECORD_LINE_SIZE = 2048;
constexpr u32 MAX_RECORD_FILES = 1024;
// The tag argument that stands for every tag.
constexpr u32 ALL_TAGS = 0xFFFFFFFFu;

enum ERecordState : u8
{
    RECORD_FREED = 0,
    RECORD_ALLOCATED = 1,
};

// One entry of the tag table.
struct STagRecord
{
    u32 m_Tag;            // four-character code; 0 for blocks without a tag
    u32 m_Count;          // live blocks
    u64 m_GrossBytes;     // live blocks with their allocator's per-block overhead
    u64 m_Other;          // kept 0
    u64 m_RequestedBytes; // the sizes asked for
};

struct STagStatistics
{
    u32 m_Count;
    u64 m_GrossBytes;
    u64 m_Other;
    u64 m_RequestedBytes;
};

// One live block.
struct SAllocationRecord
{
    SAllocationRecord* m_Next; // hash chain, or the free list
    CAllocator* m_Allocator;
    const void* m_Address;
    uptr m_Size;
    uptr m_GrossSize;
    s32 m_Line;
    u16 m_File;                      // entry of the file table (0: unknown)
    u8 m_TagIndex;                   // entry of the tag table
    u8 m_State;                      // ERecordState
    void* m_Stack[MAX_RECORD_STACK]; // a null entry ends it

    const char* GetFileName() const;
    u32 GetTag() const;
    // "<file>(<line>) : <size> bytes allocated|free at 0x<address> (TAG=<tag>)"
    // and a line break; with the call stack, "    - 0x<address> : <symbol>"
    // and a line break per return address. Built in buffer (RECORD_LINE_SIZE
    // bytes, every part cut to the room left) and written to the stream.
    // Answers the text's length.
    u32 WriteTo(CKStream* stream, bool withCallStack, char* buffer) const;
};

// Switches the records on (every block allocated from now on is recorded,
// with up to stackDepth return addresses) or off (every record is dropped).
void EnableAllocationRecords(bool on, u32 stackDepth = MAX_RECORD_STACK);
bool AreAllocationRecordsOn();

// From the tag table: the live count, gross and requested bytes of one tag
// (all zero for a tag not in the table), or their sums for ALL_TAGS.
STagStatistics GetTagStatistics(u32 tag);
// Copies the tag table, in order, under the manager's lock; answers the
// number of entries copied (at most maximum).
u32 CopyTagTable(STagRecord* out, u32 maximum);
u32 GetTagCount();

// Copies the live records of one allocator (null: any) and tag (ALL_TAGS:
// any) under the manager's lock; answers how many there are (all of them,
// also when maximum is smaller; out may then be null).
u32 CopyRecords(const CAllocator* allocator, u32 tag, SAllocationRecord* out, u32 maximum);
// The live count and requested bytes of one allocator's records of a tag.
void SumRecords(const CAllocator* allocator, u32 tag, u32* count, u64* requested, u64* gross);

// A block allocated at, or freed from, this address stops in an attached
// debugger (records on only). Null switches the check off.
void SetBreakOnAlloc(const void* address);
void SetBreakOnFree(const void* address);
const void* GetBreakOnAlloc();
const void* GetBreakOnFree();

// Text form of a four-character code: its four bytes, most significant first,
// up to the first zero byte. The texts live in a ring of eight buffers, so
// eight may be in use at once.
const char* FourCCText(u32 code);
// The code of a text's first four characters, the first in the most
// significant byte; a shorter text leaves the low bytes 0.
u32 StringToFourCC(const char* text);

// Creates the process's memory manager (once; later calls only answer it).
CMemoryManager* InitMemoryManager();

// Messages and failed checks of the memory manager. Diagnostics route them to
// the tracer and the assertion path; by default they go to standard error and
// the program goes on.
typedef void (*MemoryMessageHandler)(s32 type, const char* text);
typedef void (*MemoryCheckHandler)(const char* file, s32 line, const char* expression, const char* message);
MemoryMessageHandler SetMemoryMessageHandler(MemoryMessageHandler handler);
MemoryCheckHandler SetMemoryCheckHandler(MemoryCheckHandler handler);
void ReportMemoryMessage(s32 type, const char* text);
void ReportMemoryCheck(const char* file, s32 line, const char* expression, const char* message);

// Internal: called by the allocators while records are on.
namespace Records
{
void OnAlloc(CAllocator* allocator, const void* block, uptr size);
// True when the block had a record.
bool OnFree(CAllocator* allocator, const void* block);
void DropAllocator(CAllocator* allocator);

// The source of the next allocation on this thread (tag 0 and no file when
// none is set).
struct SSite
{
    u32 m_Tag;
    const char* m_File;
    s32 m_Line;
};
class CScopedSite
{
public:
    CScopedSite(u32 tag, const char* file, s32 line);
    ~CScopedSite();
    CScopedSite(const CScopedSite&) = delete;
    CScopedSite& operator=(const CScopedSite&) = delete;

private:
    const SSite* m_Previous;
    SSite m_Site;
};
} // namespace Records

} // namespace KMemory
