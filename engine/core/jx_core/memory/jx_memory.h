// Memory manager and allocators.
//
// Every heap block of the program comes from an allocator of the KMemory
// family. The process-wide memory manager keeps the registered allocators, a
// pool of per-thread memory contexts and three well-known slots (the global
// heap, the default allocator and the temporary allocator). Each thread has a
// current allocator, the top of a small per-thread stack. A block is always
// freed through the allocator whose address range holds it, so it may be freed
// on any thread by code that does not know where it came from.
//
// The global operator new/delete of the process are routed through here
// (defined at the end of jx_memory.cpp). Everything below is usable from the very first call of
// operator new, before any static constructor of the program has run.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_sanitizer.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/memory/jx_memory_records.h"

#include <atomic>

class CKStream;

namespace KMemory
{

constexpr u32 DEFAULT_ALIGNMENT = 16;         // the largest alignment the engine asks for
constexpr u32 MAX_ALLOCATOR_STACK_SIZE = 32;  // per thread, global heap at the bottom included
constexpr u32 MAX_THREAD_CONTEXTS = 33;       // threads holding a context at the same time
constexpr u32 MAX_REGISTERED_ALLOCATORS = 16; // entry 0 is the global heap
constexpr u32 ALLOCATOR_NAME_SIZE = 128;      // 127 characters and the terminator

constexpr u32 GLOBAL_HEAP_ID = 'GLAL';

// Allocator flags.
enum : u32
{
    // The allocator does not register or unregister itself; its owner does.
    ALLOCATOR_FLAG_NO_REGISTER = 1u << 0,
};

// An allocator's statistics: its live blocks and their requested bytes (from
// the allocation records), its used size (region less free size) and its free
// size.
struct SAllocatorStats
{
    u32 m_AllocationCount;
    u64 m_UsedBytes;
    u64 m_FreeBytes;
    u64 m_AllocatedBytes;
};

namespace Detail
{
extern std::atomic<bool> sRecordsOn;
}
inline bool RecordsOn()
{
    return Detail::sRecordsOn.load(std::memory_order_relaxed);
}

// Base of all allocators.
class CAllocator
{
public:
    // True for a class whose DoAlloc and DoFree may be called from several
    // threads at once, so CAllocatorThreadSafe need not lock around them.
    static constexpr bool DO_ALLOC_IS_THREAD_SAFE = false;

    CAllocator();
    // The deleting form frees the object through its owning allocator (the
    // global operator delete). A subclass's destructor must call Destroy.
    virtual ~CAllocator();

    CAllocator(const CAllocator&) = delete;
    CAllocator& operator=(const CAllocator&) = delete;

    // Takes the region [memory, memory + size) when memory is given, else
    // reserves (maps) size bytes itself. Registers itself unless flags has
    // ALLOCATOR_FLAG_NO_REGISTER. The debug arguments are accepted and ignored.
    virtual bool Init(uptr size, u32 id, const char* name, u32 flags, void* memory, u32 debugFlags = 0,
                      u32 debugDepth = 0);
    virtual void Destroy();
    virtual bool IsEmpty();
    // size 0 answers null; the alignment is raised to at least 4. Falls back to
    // the fallback allocator when this one cannot give the block.
    virtual void* Alloc(uptr size, u32 alignment = DEFAULT_ALIGNMENT);
    // Alloc with the block's memory tag and source place, which its
    // allocation record keeps (records on only).
    void* AllocTagged(uptr size, u32 alignment, u32 tag, const char* file, s32 line);
    // size 0 frees the block and answers null. The old block is sized and freed
    // through the allocator that owns it. On failure answers null and leaves the
    // old block untouched.
    virtual void* Realloc(void* block, uptr size, u32 alignment = DEFAULT_ALIGNMENT);
    virtual void Free(void* block);
    virtual void SetOwnerThread(u32 threadId);
    virtual void Check();
    // Statistics of one tag (ALL_TAGS: every tag): the count and requested
    // bytes are summed over this allocator's live records of the tag.
    virtual SAllocatorStats* GetStats(SAllocatorStats* out, u32 tag = ALL_TAGS);
    // Writes ">> TRACING '<name>' (ID=<code>)", this allocator's live records
    // of the tag (one line each, with their call stacks when asked) and
    // ">> TRACE COMPLETE" to the stream (null: standard output). An allocator
    // that is not thread safe refuses on any thread but its owner.
    virtual void Trace(u32 tag, CKStream* stream, u32 withCallStack);
    virtual bool GetAllocationList(void* list, u32 tag);

protected:
    virtual void* DoAlloc(uptr size, u32 alignment) = 0;
    virtual void DoFree(void* block) = 0;
    virtual bool DoInit(void* base, uptr size);
    virtual bool DoIsEmpty() = 0;
    virtual bool DoDestroy() = 0;

public:
    virtual uptr GetFreeSize() = 0;
    virtual uptr GetBlockSize(void* block) = 0;
    virtual bool IsReady();

    // Accessors.
    u32 GetID() const { return m_ID; }
    const char* GetName() const { return m_Name; }
    u32 GetFlags() const { return m_Flags; }
    u32 GetOwnerThread() const { return m_OwnerThread; }
    bool IsInitialized() const { return m_Initialized; }
    bool IsThreadSafe() const { return m_ThreadSafe; }
    u8* GetBaseAddress() const { return m_BaseAddress; }
    uptr GetRegionSize() const { return m_RegionSize; }
    // True when the address lies in [base, base + region size).
    bool ContainsAddress(const void* address) const;
    CAllocator* GetFallback() const { return m_Fallback; }
    void SetFallback(CAllocator* fallback) { m_Fallback = fallback; }

protected:
    // Allocator that owns a block handed to this allocator: this one when its
    // own region holds it, else the owner lookup of the manager.
    CAllocator* OwnerOf(void* block);

    u32 m_OwnerThread;
    bool m_Initialized;
    u32 m_ID;
    u32 m_Flags;
    char m_Name[ALLOCATOR_NAME_SIZE];
    void* m_GivenMemory;
    void* m_ReservedMemory;
    uptr m_RegionSize;
    u8* m_BaseAddress;
    CAllocator* m_Fallback;
    bool m_ThreadSafe;
    u32 m_DebugFlags;

public:
    // Totals of this allocator's live records, kept by the records under the
    // manager's lock.
    u32 m_RecordCount = 0;
    u64 m_RecordRequested = 0;
    u64 m_RecordGross = 0;

protected:
    friend class CMemoryManager;
    template <class TBase> friend class CAllocatorThreadSafe;
};

// The process heap: the C runtime's heap, 16-byte aligned (larger alignments
// are honoured for over-aligned types).
// glibc's malloc is thread-safe and keeps itself consistent across fork. The
// sanitizers' heaps are thread-safe but not fork-safe: in those builds the
// global heap keeps its lock, which the fork handlers hold across fork.
constexpr bool RUNTIME_HEAP_IS_FORK_SAFE = !JX_SANITIZED;

class CAllocatorGlobalHeap : public CAllocator
{
public:
    static constexpr bool DO_ALLOC_IS_THREAD_SAFE = RUNTIME_HEAP_IS_FORK_SAFE;

    CAllocatorGlobalHeap() = default;
    ~CAllocatorGlobalHeap() override;

protected:
    void* DoAlloc(uptr size, u32 alignment) override;
    void DoFree(void* block) override;
    bool DoIsEmpty() override { return true; }
    bool DoDestroy() override { return true; }

public:
    uptr GetFreeSize() override;
    uptr GetBlockSize(void* block) override;
    SAllocatorStats* GetStats(SAllocatorStats* out, u32 tag = ALL_TAGS) override;
};

// Serialises every operation of a base allocator class behind one lock. Over a
// base whose allocation itself is thread-safe, Alloc and Free take no lock.
template <class TBase> class CAllocatorThreadSafe : public TBase
{
public:
    CAllocatorThreadSafe() { this->m_ThreadSafe = true; }
    ~CAllocatorThreadSafe() override
    {
        // The base destructor's Destroy runs unlocked: nobody else may use an
        // allocator that is being destroyed.
    }

    void Destroy() override
    {
        KSystem::CMutexScope scope(m_Lock);
        TBase::Destroy();
    }
    bool IsEmpty() override
    {
        KSystem::CMutexScope scope(m_Lock);
        return TBase::IsEmpty();
    }
    void* Alloc(uptr size, u32 alignment = DEFAULT_ALIGNMENT) override
    {
        if constexpr (TBase::DO_ALLOC_IS_THREAD_SAFE)
        {
            return TBase::Alloc(size, alignment);
        }
        KSystem::CMutexScope scope(m_Lock);
        ++m_AllocCalls;
        return TBase::Alloc(size, alignment);
    }
    // Realloc is built from Alloc, GetBlockSize and the owner's Free, so each
    // piece takes the lock of the allocator it runs on and no lock is held
    // while another allocator's is taken; only the count is kept here.
    void* Realloc(void* block, uptr size, u32 alignment = DEFAULT_ALIGNMENT) override
    {
        m_ReallocCalls.fetch_add(1, std::memory_order_relaxed);
        return TBase::Realloc(block, size, alignment);
    }
    // Calls of Alloc that took the lock, and of Realloc.
    u32 GetAllocCalls() const { return m_AllocCalls; }
    u32 GetReallocCalls() const { return m_ReallocCalls.load(std::memory_order_relaxed); }
    void Free(void* block) override
    {
        if (block == nullptr)
        {
            return;
        }
        if constexpr (TBase::DO_ALLOC_IS_THREAD_SAFE)
        {
            TBase::Free(block);
            return;
        }
        KSystem::CMutexScope scope(m_Lock);
        TBase::Free(block);
    }
    void Check() override
    {
        KSystem::CMutexScope scope(m_Lock);
        TBase::Check();
    }
    SAllocatorStats* GetStats(SAllocatorStats* out, u32 tag = ALL_TAGS) override
    {
        KSystem::CMutexScope scope(m_Lock);
        return TBase::GetStats(out, tag);
    }
    void Trace(u32 tag, CKStream* stream, u32 withCallStack) override
    {
        KSystem::CMutexScope scope(m_Lock);
        TBase::Trace(tag, stream, withCallStack);
    }
    bool GetAllocationList(void* list, u32 tag) override
    {
        KSystem::CMutexScope scope(m_Lock);
        return TBase::GetAllocationList(list, tag);
    }

    void LockForFork() { m_Lock.Lock(); }
    void UnlockAfterFork() { m_Lock.Unlock(); }

protected:
    KSystem::CMutex m_Lock{KSystem::CMutex::CREATED};
    u32 m_AllocCalls = 0;
    std::atomic<u32> m_ReallocCalls{0};
};

typedef CAllocatorThreadSafe<CAllocatorGlobalHeap> CAllocatorGlobalHeapThreadSafe;

// One per thread known to the memory manager.
struct ThreadContext
{
    ThreadContext* m_Next;
    CAllocator* m_AllocatorStack[MAX_ALLOCATOR_STACK_SIZE];
    u32 m_AllocatorStackCount;
};

// The process-wide manager, built on first use and never destroyed.
class CMemoryManager
{
public:
    CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    bool IsConstructed() const { return m_Constructed; }
    CAllocator* GetGlobalHeap() { return m_GlobalHeapAllocator; }
    u32 GetRegisteredCount() const { return m_RegisteredCount.load(std::memory_order_acquire); }
    u32 GetFreeContextCount();
    // Fork handlers: the manager's and the global heap's locks are held across
    // fork so the child never inherits one locked by a thread it does not have.
    void LockForFork();
    void UnlockAfterFork();
    // Copies the registered table (MAX_REGISTERED_ALLOCATORS slots); answers the count.
    u32 CopyRegistered(CAllocator** table);
    // The manager's lock: registration, the allocation records and the tag
    // table.
    KSystem::CMutex& GetLock() { return *m_Lock; }

private:
    friend CAllocator* GetAllocatorOfPointer(const void* block);
    friend CAllocator* FindAllocator(u32 id);
    friend bool RegisterAllocator(CAllocator* allocator);
    friend void UnregisterAllocator(CAllocator* allocator);
    friend bool BindThreadContext();
    friend void ReleaseThreadContext();
    friend CAllocator* SetDefaultAllocator(CAllocator* allocator);
    friend CAllocator* GetDefaultAllocator();
    friend CAllocator* SetTemporaryAllocator(CAllocator* allocator);
    friend CAllocator* GetTemporaryAllocator();
    friend void CheckAllocators();
    friend void TraceAllocators(u32 tag, CKStream* stream, u32 withCallStack);

    // Table changes, under the lock.
    void BeginTableChange();
    void EndTableChange();
    void StoreSlot(u32 index, CAllocator* allocator);
    CAllocator* LoadSlot(u32 index) const { return m_Registered[index].m_Allocator.load(std::memory_order_relaxed); }
    // The owner lookup without the lock.
    CAllocator* FindOwner(const void* block) const;

    bool m_Constructed;
    u32 m_DebugSettings[2];
    ThreadContext m_Contexts[MAX_THREAD_CONTEXTS];
    ThreadContext* m_FirstFreeContext;
    CAllocator* m_GlobalHeapAllocator;
    std::atomic<CAllocator*> m_TemporaryAllocator;
    std::atomic<CAllocator*> m_DefaultAllocator;
    KSystem::CMutex* m_Lock;
    std::atomic<u32> m_RegisteredCount;
    // The owner lookup reads the table without the lock: each slot carries a
    // copy of its allocator's region, and m_TableVersion is odd while the
    // table is being changed (under the lock), so a reader that raced a
    // change reads it again.
    struct SRegisteredSlot
    {
        std::atomic<CAllocator*> m_Allocator;
        std::atomic<uptr> m_Base;
        std::atomic<uptr> m_Size;
    };
    std::atomic<u32> m_TableVersion;
    SRegisteredSlot m_Registered[MAX_REGISTERED_ALLOCATORS];
    CAllocatorGlobalHeapThreadSafe m_GlobalHeap;
    KSystem::CMutex m_CriticalSection{KSystem::CMutex::CREATED};
};

// The manager, constructing it on the first call.
CMemoryManager* GetManager();
// The global heap ('GLAL').
CAllocator* GetGlobalHeap();

// The calling thread's current allocator; when it has none, the default one.
CAllocator* GetCurrentAllocator();
// Pushes on the calling thread's stack; it becomes current. False (nothing
// changes) when the thread has no context, the stack is full or the allocator
// is null.
bool PushAllocator(CAllocator* allocator);
// Pops; the new top becomes current; answers the popped allocator. The global
// heap at the bottom is never popped: then (or without a context) null.
CAllocator* PopAllocator();
// PushAllocator (temporary allocator); the caller pops it with PopAllocator.
bool PushTemporaryAllocator();

// First registered allocator with that ID, or null.
CAllocator* FindAllocator(u32 id);
// The allocator owning a block; never null (the global heap catches all).
CAllocator* GetAllocatorOfPointer(const void* block);

// Null restores the global heap. Both answer the previous allocator.
CAllocator* SetDefaultAllocator(CAllocator* allocator);
CAllocator* GetDefaultAllocator();
CAllocator* SetTemporaryAllocator(CAllocator* allocator);
CAllocator* GetTemporaryAllocator();

// False when the same allocator or one with the same ID is registered, or the
// table is full.
bool RegisterAllocator(CAllocator* allocator);
void UnregisterAllocator(CAllocator* allocator);

// Gives the calling thread a context if it has none (its stack holds the
// global heap). False when the pool of contexts is exhausted.
bool BindThreadContext();
// Returns the calling thread's context to the pool.
void ReleaseThreadContext();
bool HasThreadContext();
u32 GetAllocatorStackCount();

// Thread start and end for engine threads: the new thread binds a context and
// pushes the allocator its creator had current (GetCurrentAllocator on the
// creating thread). Null or the global heap push nothing.
bool EnterThread(CAllocator* inherited);
void LeaveThread();

void CheckAllocators();
// Every registered allocator, in order, traces its records of the tag (main
// thread only; stream null: standard output).
void TraceAllocators(u32 tag, CKStream* stream, u32 withCallStack);
SAllocatorStats* GetTotalStats(SAllocatorStats* out);
void GetVirtualMemoryStatus(uptr* total, uptr* available);

// Convenience entry points used by the engine's containers and readers.
// Alloc: from the calling thread's current allocator.
void* Alloc(uptr size, u32 alignment = DEFAULT_ALIGNMENT);
// The same with the block's memory tag and source place.
void* Alloc(uptr size, u32 alignment, u32 tag, const char* file, s32 line);
// Free: through the owning allocator; null is ignored.
void Free(void* block);
// Realloc: through the owner of the block (the current allocator when the
// block is null).
void* Realloc(void* block, uptr size, u32 alignment = DEFAULT_ALIGNMENT);

// Out-of-memory path of the global operator new. The handler gets the size
// that could not be allocated; it must not return (when it does, the default
// path runs). The default writes "out of memory" to standard error and exits
// with code -1. Answers the previous handler; null restores the default.
typedef void (*OutOfMemoryHandler)(uptr size);
OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler);
[[noreturn]] void OutOfMemory(uptr size);

// Calling thread id as the allocators record it.
u32 GetCurrentThreadId();

} // namespace KMemory
