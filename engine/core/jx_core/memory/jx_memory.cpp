// Memory manager, allocators and the process's global operator new/delete.
//
// Nothing in this file may allocate through operator new: the manager is
// built inside static storage by the first allocation of the process, which
// can come before any static constructor has run. All file-scope state is
// constant-initialised.
#include "jx_core/memory/jx_memory.h"

#include "host/crash/crash_handler.h"
#include "host/memory/host_memory.h"
#include "host/thread/host_thread.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace KMemory
{

namespace
{

// The context this thread has borrowed from the manager's pool; null until BindThreadContext or
// the manager's constructor sets it.
thread_local ThreadContext* sThreadContext = nullptr;
// Mirrors the top of the context's allocator stack, so an allocation needs one thread-local read.
// Whatever changes the stack must change this too. Null on an unbound thread, which then uses the
// default allocator.
thread_local CAllocator* sCurrentAllocator = nullptr;

// Raw bytes for placement new: no static destructor is attached, so blocks can still be freed
// while other static objects are being destroyed.
alignas(CMemoryManager) unsigned char sManagerStorage[sizeof(CMemoryManager)];
std::atomic<CMemoryManager*> sManager{nullptr};
KSystem::CMutex sConstructLock{KSystem::CMutex::CREATED};

std::atomic<OutOfMemoryHandler> sOutOfMemoryHandler{nullptr};
// Set when a handler is first entered and not cleared again, so a handler runs at most once per
// process; a second thread failing meanwhile goes straight to the exit.
std::atomic<bool> sInOutOfMemoryHandler{false};

// Slow path of Manager(). Several threads may have seen null, so the pointer is read again under
// the lock and only the first one builds.
CMemoryManager* ConstructManager()
{
    KSystem::CMutexScope scope(sConstructLock);
    CMemoryManager* manager = sManager.load(std::memory_order_acquire);
    if (manager == nullptr)
    {
        manager = new (sManagerStorage) CMemoryManager();
        // Published only after the constructor has finished. Until then Manager() on this thread
        // would come back here, so the constructor must not call anything that uses it.
        sManager.store(manager, std::memory_order_release);
    }
    return manager;
}

inline CMemoryManager* Manager()
{
    CMemoryManager* manager = sManager.load(std::memory_order_acquire);
    if (__builtin_expect(manager != nullptr, 1))
    {
        return manager;
    }
    return ConstructManager();
}

// Copies at most ALLOCATOR_NAME_SIZE - 1 characters and always terminates; a null source gives an
// empty name.
void CopyName(char* dst, const char* src)
{
    u32 i = 0;
    if (src != nullptr)
    {
        for (; i + 1 < ALLOCATOR_NAME_SIZE && src[i] != 0; ++i)
        {
            dst[i] = src[i];
        }
    }
    dst[i] = 0;
}

// A child of fork() has only the forking thread: the locks another thread held
// at that moment would stay locked for ever. Taken around fork, in the order
// used everywhere (global heap before manager).
void ForkPrepare()
{
    // Reads the pointer directly instead of calling Manager(), so a fork does not build a manager
    // just to lock it.
    CMemoryManager* m = sManager.load(std::memory_order_acquire);
    if (m != nullptr)
    {
        m->LockForFork();
    }
}

void ForkRelease()
{
    CMemoryManager* m = sManager.load(std::memory_order_acquire);
    if (m != nullptr)
    {
        m->UnlockAfterFork();
    }
}

} // namespace

u32 GetCurrentThreadId()
{
    return JxHost::ThreadCurrentId();
}

// ---------------------------------------------------------------------------
// CAllocator

CAllocator::CAllocator()
    : m_OwnerThread(0), m_Initialized(false), m_ID(0), m_Flags(0), m_Name{}, m_GivenMemory(nullptr),
      m_ReservedMemory(nullptr), m_RegionSize(0), m_BaseAddress(nullptr), m_Fallback(nullptr), m_ThreadSafe(false),
      m_DebugFlags(0)
{
}

CAllocator::~CAllocator()
{
    // Subclasses call Destroy; this only keeps a forgotten one from leaving a
    // dangling entry in the manager's table.
    if (m_BaseAddress != nullptr && (m_Flags & ALLOCATOR_FLAG_NO_REGISTER) == 0)
    {
        UnregisterAllocator(this);
    }
    if (m_ReservedMemory != nullptr)
    {
        JxHost::MemoryUnmap(m_ReservedMemory, m_RegionSize);
        m_ReservedMemory = nullptr;
    }
}

// Uses the caller's memory when given, otherwise maps size bytes itself. Only a mapping made here
// goes into m_ReservedMemory, and only that is ever unmapped; given memory stays the caller's.
bool CAllocator::Init(uptr size, u32 id, const char* name, u32 flags, void* memory, u32 /*debugFlags*/,
                      u32 /*debugDepth*/)
{
    void* region = memory;
    void* reserved = nullptr;
    if (region == nullptr)
    {
        if (size == 0)
        {
            return false;
        }
        reserved = JxHost::MemoryMap(size);
        if (reserved == nullptr)
        {
            return false;
        }
        region = reserved;
    }
    // The fields are filled before DoInit and RegisterAllocator because registration compares the
    // ID and copies the base and size into the manager's table.
    m_ReservedMemory = reserved;
    m_OwnerThread = GetCurrentThreadId();
    m_ID = id;
    m_BaseAddress = static_cast<u8*>(region);
    m_Flags = flags;
    m_RegionSize = size;
    m_GivenMemory = memory;
    CopyName(m_Name, name);

    if (DoInit(m_BaseAddress, size))
    {
        if (flags & ALLOCATOR_FLAG_NO_REGISTER)
        {
            m_Initialized = true;
            return true;
        }
        // A full table or an ID already in use makes Init answer false, but the region stays in
        // place until Destroy or the destructor releases it.
        m_Initialized = RegisterAllocator(this);
        return m_Initialized;
    }

    // DoInit failed: undo everything. Clearing the base and the reserved pointer keeps the
    // destructor from unregistering or unmapping a second time.
    if (m_ReservedMemory != nullptr)
    {
        JxHost::MemoryUnmap(m_ReservedMemory, m_RegionSize);
    }
    m_BaseAddress = nullptr;
    m_ID = 0;
    m_Flags = 0;
    m_RegionSize = 0;
    m_GivenMemory = nullptr;
    m_ReservedMemory = nullptr;
    return false;
}

// May be called twice: the pointers are cleared at the end, so a second call finds nothing to
// unregister or unmap.
void CAllocator::Destroy()
{
    // The count is tested as well, so records left from a time when recording was on are dropped
    // even if it is off now.
    if (RecordsOn() || m_RecordCount != 0)
    {
        Records::DropAllocator(this);
    }
    if (m_BaseAddress != nullptr)
    {
        if ((m_Flags & ALLOCATOR_FLAG_NO_REGISTER) == 0)
        {
            // Leaves the table before the memory goes away, so an address lookup no longer leads
            // to an allocator being taken down.
            UnregisterAllocator(this);
        }
        DoDestroy();
    }
    if (m_ReservedMemory != nullptr)
    {
        JxHost::MemoryUnmap(m_ReservedMemory, m_RegionSize);
    }
    m_Initialized = false;
    m_ID = 0;
    m_Flags = 0;
    m_RegionSize = 0;
    m_Name[0] = 0;
    m_GivenMemory = nullptr;
    m_ReservedMemory = nullptr;
    m_BaseAddress = nullptr;
    m_DebugFlags = 0;
}

bool CAllocator::IsEmpty()
{
    return DoIsEmpty();
}

// Size 0 answers null, and alignments below 4 are raised to 4. Null also means that both this
// allocator and its fallback, if set, have failed.
void* CAllocator::Alloc(uptr size, u32 alignment)
{
    if (size == 0)
    {
        return nullptr;
    }
    if (alignment < 4)
    {
        alignment = 4;
    }
    void* block = DoAlloc(size, alignment);
    if (__builtin_expect(block != nullptr, 1))
    {
        if (__builtin_expect(RecordsOn(), 0))
        {
            Records::OnAlloc(this, block, size);
        }
        return block;
    }
    // The fallback's own Alloc records the block, so it is listed under the allocator that
    // provided it and not under this one.
    if (m_Fallback != nullptr)
    {
        block = m_Fallback->Alloc(size, alignment);
    }
    return block;
}

// Tag, file and line matter only while recording is on. The scoped site then has to outlive the
// Alloc call, during which Records::OnAlloc runs.
void* CAllocator::AllocTagged(uptr size, u32 alignment, u32 tag, const char* file, s32 line)
{
    if (!RecordsOn())
    {
        return Alloc(size, alignment);
    }
    Records::CScopedSite site(tag, file, line);
    return Alloc(size, alignment);
}

CAllocator* CAllocator::OwnerOf(void* block)
{
    // A pool recognises its own blocks without searching the table. The global heap must be left
    // out of this shortcut: its region covers practically every address, so it would claim the
    // blocks of all other allocators.
    if (this != Manager()->GetGlobalHeap() && m_BaseAddress != nullptr && ContainsAddress(block))
    {
        return this;
    }
    return GetAllocatorOfPointer(block);
}

// Always moves: allocates the new block, copies, then frees the old one, so both exist for a
// moment. A null block makes this a plain Alloc; size 0 frees and answers null.
void* CAllocator::Realloc(void* block, uptr size, u32 alignment)
{
    if (size == 0)
    {
        if (block != nullptr)
        {
            OwnerOf(block)->Free(block);
        }
        return nullptr;
    }
    void* fresh = Alloc(size, alignment);
    // On failure the old block is left untouched and still belongs to the caller.
    if (fresh == nullptr)
    {
        return nullptr;
    }
    if (block != nullptr)
    {
        // The old block is measured and released by whoever owns it, which need
        // not be this allocator (a block of the global heap resized through a
        // pool, for instance).
        CAllocator* owner = OwnerOf(block);
        uptr oldSize = owner->GetBlockSize(block);
        // Copies the smaller of the two sizes: from 100 bytes to 40 copies 40, from 40 to 100 also
        // copies 40 and leaves the rest uninitialised.
        std::memcpy(fresh, block, oldSize < size ? oldSize : size);
        owner->Free(block);
    }
    return fresh;
}

// Does not look up the owner: the block must come from this very allocator. KMemory::Free is the
// entry point for a block of unknown origin.
void CAllocator::Free(void* block)
{
    if (block != nullptr)
    {
        // The record goes before the block does. Once freed, the same address can be handed to
        // another thread, whose new record would otherwise be the one removed.
        if (__builtin_expect(RecordsOn(), 0))
        {
            Records::OnFree(this, block);
        }
        DoFree(block);
    }
}

void CAllocator::SetOwnerThread(u32 threadId)
{
    m_OwnerThread = threadId;
}

void CAllocator::Check() {}

// Joins two sources: the allocation count and requested bytes come from the live records and
// follow the tag, while free and used bytes describe the whole region and ignore it.
SAllocatorStats* CAllocator::GetStats(SAllocatorStats* out, u32 tag)
{
    if (out == nullptr)
    {
        return out;
    }
    *out = SAllocatorStats{};
    u64 requested = 0;
    SumRecords(this, tag, &out->m_AllocationCount, &requested, nullptr);
    out->m_AllocatedBytes = requested;
    if (m_BaseAddress != nullptr)
    {
        uptr free = GetFreeSize();
        out->m_FreeBytes = free;
        // Free memory can exceed the region size, so the difference is held at 0 instead of
        // wrapping round.
        out->m_UsedBytes = m_RegionSize > free ? m_RegionSize - free : 0;
    }
    return out;
}

bool CAllocator::GetAllocationList(void*, u32)
{
    return false;
}

bool CAllocator::DoInit(void*, uptr)
{
    return true;
}

bool CAllocator::IsReady()
{
    return true;
}

// Subtracts instead of computing base + size, which could overflow. With base 0x1000 and size
// 0x100, 0x10FF is inside and 0x1100 is not.
bool CAllocator::ContainsAddress(const void* address) const
{
    uptr a = reinterpret_cast<uptr>(address);
    uptr base = reinterpret_cast<uptr>(m_BaseAddress);
    return m_BaseAddress != nullptr && a >= base && a - base < m_RegionSize;
}

// ---------------------------------------------------------------------------
// CAllocatorGlobalHeap
//
// glibc's malloc already gives 16-byte alignment on this platform, so blocks
// of the usual alignment come straight from malloc (in the sanitizer build
// too, so the sanitizers see every block). Larger alignments, which only
// over-aligned types ask for, go through aligned_alloc; free and
// the host's HeapBlockSize accept both.

CAllocatorGlobalHeap::~CAllocatorGlobalHeap()
{
    Destroy();
}

void* CAllocatorGlobalHeap::DoAlloc(uptr size, u32 alignment)
{
    static_assert(alignof(std::max_align_t) >= DEFAULT_ALIGNMENT, "malloc must align to 16");
    if (alignment <= DEFAULT_ALIGNMENT)
    {
        return std::malloc(size);
    }
    // Only powers of two pass: 64 & 63 is 0, but 48 & 47 is 32 and is refused.
    if ((alignment & (alignment - 1)) != 0)
    {
        return nullptr;
    }
    // Rounds the size up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 give
    // 163 with the low six bits cleared, which is 128.
    uptr rounded = (size + alignment - 1) & ~uptr(alignment - 1);
    // A size near the top of the range wraps to a small number in the rounding; without this test
    // the caller would get a block far too short.
    if (rounded < size)
    {
        return nullptr;
    }
    return std::aligned_alloc(alignment, rounded);
}

void CAllocatorGlobalHeap::DoFree(void* block)
{
    std::free(block);
}

// Answers the memory the host reports as available, not a remainder of the heap's region.
uptr CAllocatorGlobalHeap::GetFreeSize()
{
    uptr total = 0;
    uptr available = 0;
    GetVirtualMemoryStatus(&total, &available);
    return available;
}

uptr CAllocatorGlobalHeap::GetBlockSize(void* block)
{
    return JxHost::HeapBlockSize(block);
}

SAllocatorStats* CAllocatorGlobalHeap::GetStats(SAllocatorStats* out, u32 tag)
{
    // The heap's region is the whole address space: what it uses is what its
    // live records hold.
    if (CAllocator::GetStats(out, tag) != nullptr)
    {
        u64 gross = 0;
        SumRecords(this, tag, nullptr, nullptr, &gross);
        // Replaces the base class's region size minus free size, which has no meaning for a region
        // this large.
        out->m_UsedBytes = gross;
    }
    return out;
}

// ---------------------------------------------------------------------------
// CMemoryManager

CMemoryManager::CMemoryManager()
    : m_Constructed(false), m_DebugSettings{3, 8}, m_Contexts{}, m_FirstFreeContext(nullptr),
      m_GlobalHeapAllocator(nullptr), m_TemporaryAllocator(nullptr), m_DefaultAllocator(nullptr), m_Lock(nullptr),
      m_RegisteredCount(0), m_TableVersion(0), m_Registered{}
{
    // Chains the contexts into a free list in index order; the last one ends it with null.
    for (u32 i = 0; i < MAX_THREAD_CONTEXTS; ++i)
    {
        m_Contexts[i].m_Next = i + 1 < MAX_THREAD_CONTEXTS ? &m_Contexts[i + 1] : nullptr;
    }
    m_FirstFreeContext = &m_Contexts[0];

    m_Lock = &m_CriticalSection;
    m_GlobalHeapAllocator = &m_GlobalHeap;
    // Relaxed is enough here: no other thread can reach the manager before ConstructManager
    // publishes it with a release store.
    m_TemporaryAllocator.store(&m_GlobalHeap, std::memory_order_relaxed);
    m_DefaultAllocator.store(&m_GlobalHeap, std::memory_order_relaxed);

    // Bind the constructing thread (normally the main thread) by hand: the
    // public functions would come back here through GetManager.
    ThreadContext* context = m_FirstFreeContext;
    m_FirstFreeContext = context->m_Next;
    context->m_Next = nullptr;
    context->m_AllocatorStack[0] = &m_GlobalHeap;
    context->m_AllocatorStackCount = 1;
    sThreadContext = context;
    sCurrentAllocator = &m_GlobalHeap;

    // The region [1, max) covers every address: whatever no other allocator
    // claims belongs to the global heap.
    if (m_GlobalHeap.Init(~uptr(0) - 1, GLOBAL_HEAP_ID, "Global Heap", ALLOCATOR_FLAG_NO_REGISTER,
                          reinterpret_cast<void*>(uptr(1)), m_DebugSettings[0], m_DebugSettings[1]))
    {
        // Slot 0 is filled by hand, since RegisterAllocator would call Manager() while the
        // construction lock is held and the pointer is still null. FindOwner relies on the global
        // heap being in slot 0.
        StoreSlot(0, &m_GlobalHeap);
        m_RegisteredCount.store(1, std::memory_order_release);
        // The no-register flag was needed only for Init; the heap is in the table now, so Destroy
        // must unregister it like any other.
        m_GlobalHeap.m_Flags = 0;
    }
    JxHost::AddForkHooks(&ForkPrepare, &ForkRelease);
    m_Constructed = true;
}

void CMemoryManager::LockForFork()
{
    m_GlobalHeap.LockForFork();
    m_CriticalSection.Lock();
}

// Releases in the reverse order of LockForFork.
void CMemoryManager::UnlockAfterFork()
{
    m_CriticalSection.Unlock();
    m_GlobalHeap.UnlockAfterFork();
}

u32 CMemoryManager::GetFreeContextCount()
{
    KSystem::CMutexScope scope(*m_Lock);
    u32 n = 0;
    for (ThreadContext* c = m_FirstFreeContext; c != nullptr; c = c->m_Next)
    {
        ++n;
    }
    return n;
}

// Makes the version odd, which tells FindOwner that the slots are changing: 4 becomes 5 here and 6
// in EndTableChange. The separate load and store are no atomic increment, so the caller must hold
// the manager's lock.
void CMemoryManager::BeginTableChange()
{
    m_TableVersion.store(m_TableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Keeps the slot writes that follow from becoming visible ahead of the odd version.
    std::atomic_thread_fence(std::memory_order_release);
}

void CMemoryManager::EndTableChange()
{
    // The release store makes the finished slots visible to any reader that sees the new even
    // version.
    m_TableVersion.store(m_TableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Must run between BeginTableChange and EndTableChange once other threads can see the manager. A
// null allocator stores size 0, which no address can match.
void CMemoryManager::StoreSlot(u32 index, CAllocator* allocator)
{
    SRegisteredSlot& slot = m_Registered[index];
    slot.m_Base.store(allocator != nullptr ? reinterpret_cast<uptr>(allocator->m_BaseAddress) : 0,
                      std::memory_order_relaxed);
    slot.m_Size.store(allocator != nullptr && allocator->m_BaseAddress != nullptr ? allocator->m_RegionSize : 0,
                      std::memory_order_relaxed);
    slot.m_Allocator.store(allocator, std::memory_order_relaxed);
}

// Finds the owner without a lock, as the reader side of the version scheme: note the version,
// scan, and start again if the version has moved. An address in no slot's region belongs to the
// global heap.
CAllocator* CMemoryManager::FindOwner(const void* block) const
{
    uptr address = reinterpret_cast<uptr>(block);
    for (;;)
    {
        u32 version = m_TableVersion.load(std::memory_order_acquire);
        // Odd means a writer is in the middle of a change, so let it run instead of scanning
        // half-written slots.
        if (version & 1)
        {
            JxHost::ThreadYield();
            continue;
        }
        CAllocator* owner = m_GlobalHeapAllocator;
        u32 count = m_RegisteredCount.load(std::memory_order_acquire);
        if (count > MAX_REGISTERED_ALLOCATORS)
        {
            count = MAX_REGISTERED_ALLOCATORS;
        }
        // Starts at 1: slot 0 is the global heap, which would match first and hide every other
        // allocator.
        for (u32 i = 1; i < count; ++i)
        {
            const SRegisteredSlot& slot = m_Registered[i];
            // One unsigned comparison checks both ends. With base 0x5000, address 0x4FF0 wraps to
            // a huge difference and fails; so does an address at base + size.
            if (address - slot.m_Base.load(std::memory_order_relaxed) < slot.m_Size.load(std::memory_order_relaxed))
            {
                owner = slot.m_Allocator.load(std::memory_order_relaxed);
                break;
            }
        }
        // Keeps the slot reads above from moving past the second version check.
        std::atomic_thread_fence(std::memory_order_acquire);
        // A changed version means the base, size and allocator may come from different
        // registrations, so the result is thrown away before anyone uses it.
        if (m_TableVersion.load(std::memory_order_relaxed) == version && owner != nullptr)
        {
            return owner;
        }
    }
}

// The table must have room for MAX_REGISTERED_ALLOCATORS entries; no size is passed or checked.
u32 CMemoryManager::CopyRegistered(CAllocator** table)
{
    KSystem::CMutexScope scope(*m_Lock);
    u32 count = m_RegisteredCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < count; ++i)
    {
        table[i] = LoadSlot(i);
    }
    return count;
}

// ---------------------------------------------------------------------------
// Free functions

CMemoryManager* GetManager()
{
    return Manager();
}

CAllocator* GetGlobalHeap()
{
    return Manager()->GetGlobalHeap();
}

CAllocator* GetCurrentAllocator()
{
    CAllocator* current = sCurrentAllocator;
    if (current != nullptr)
    {
        return current;
    }
    return GetDefaultAllocator();
}

// Fails on an unbound thread, a null allocator or a full stack. The caller should pop only after a
// push that answered true, or it removes somebody else's entry.
bool PushAllocator(CAllocator* allocator)
{
    ThreadContext* context = sThreadContext;
    if (context == nullptr || allocator == nullptr || context->m_AllocatorStackCount >= MAX_ALLOCATOR_STACK_SIZE)
    {
        return false;
    }
    context->m_AllocatorStack[context->m_AllocatorStackCount++] = allocator;
    sCurrentAllocator = allocator;
    return true;
}

CAllocator* PopAllocator()
{
    ThreadContext* context = sThreadContext;
    // The bottom entry, the global heap put there at binding, is never popped, so a bound thread
    // always has a current allocator.
    if (context == nullptr || context->m_AllocatorStackCount <= 1)
    {
        return nullptr;
    }
    CAllocator* popped = context->m_AllocatorStack[--context->m_AllocatorStackCount];
    sCurrentAllocator = context->m_AllocatorStack[context->m_AllocatorStackCount - 1];
    return popped;
}

bool PushTemporaryAllocator()
{
    return PushAllocator(GetTemporaryAllocator());
}

// The lock covers the search only; it does not keep the allocator found alive afterwards.
CAllocator* FindAllocator(u32 id)
{
    CMemoryManager* m = Manager();
    KSystem::CMutexScope scope(*m->m_Lock);
    u32 count = m->m_RegisteredCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < count; ++i)
    {
        CAllocator* a = m->LoadSlot(i);
        if (a->GetID() == id)
        {
            return a;
        }
    }
    return nullptr;
}

CAllocator* GetAllocatorOfPointer(const void* block)
{
    CMemoryManager* m = Manager();
    // With only the global heap registered there is nothing to scan. An
    // allocator registered later cannot own a block the caller already holds
    // unless the caller has seen that registration.
    if (m->m_RegisteredCount.load(std::memory_order_acquire) <= 1)
    {
        return m->m_GlobalHeapAllocator;
    }
    return m->FindOwner(block);
}

// Answers the previous default so the caller can restore it; null selects the global heap. The
// lock keeps this exchange from falling between the compare and the store in UnregisterAllocator.
CAllocator* SetDefaultAllocator(CAllocator* allocator)
{
    CMemoryManager* m = Manager();
    KSystem::CMutexScope scope(*m->m_Lock);
    return m->m_DefaultAllocator.exchange(allocator != nullptr ? allocator : m->m_GlobalHeapAllocator,
                                          std::memory_order_acq_rel);
}

CAllocator* GetDefaultAllocator()
{
    return Manager()->m_DefaultAllocator.load(std::memory_order_acquire);
}

CAllocator* SetTemporaryAllocator(CAllocator* allocator)
{
    CMemoryManager* m = Manager();
    KSystem::CMutexScope scope(*m->m_Lock);
    return m->m_TemporaryAllocator.exchange(allocator != nullptr ? allocator : m->m_GlobalHeapAllocator,
                                            std::memory_order_acq_rel);
}

CAllocator* GetTemporaryAllocator()
{
    return Manager()->m_TemporaryAllocator.load(std::memory_order_acquire);
}

// Refuses null, an allocator already present, a second one with the same ID, and a full table. The
// base and size must be final by now, because the slot keeps copies of them.
bool RegisterAllocator(CAllocator* allocator)
{
    if (allocator == nullptr)
    {
        return false;
    }
    CMemoryManager* m = Manager();
    KSystem::CMutexScope scope(*m->m_Lock);
    u32 count = m->m_RegisteredCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < count; ++i)
    {
        CAllocator* a = m->LoadSlot(i);
        if (a == allocator || a->GetID() == allocator->GetID())
        {
            return false;
        }
    }
    if (count >= MAX_REGISTERED_ALLOCATORS)
    {
        return false;
    }
    // Slot and count change within one version step, so a lock-free reader accepts either the old
    // table or the new one.
    m->BeginTableChange();
    m->StoreSlot(count, allocator);
    m->m_RegisteredCount.store(count + 1, std::memory_order_release);
    m->EndTableChange();
    return true;
}

// Does nothing when the allocator is not in the table. Thread stacks are not searched, so every
// thread must have popped the allocator before it goes away.
void UnregisterAllocator(CAllocator* allocator)
{
    CMemoryManager* m = Manager();
    KSystem::CMutexScope scope(*m->m_Lock);
    u32 count = m->m_RegisteredCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < count; ++i)
    {
        if (m->LoadSlot(i) != allocator)
        {
            continue;
        }
        m->BeginTableChange();
        // The last entry fills the gap to keep the table dense: removing B from A, B, C, D leaves
        // A, D, C. Slot order is therefore not registration order.
        if (i + 1 != count)
        {
            m->StoreSlot(i, m->LoadSlot(count - 1));
        }
        m->StoreSlot(count - 1, nullptr);
        m->m_RegisteredCount.store(count - 1, std::memory_order_release);
        m->EndTableChange();
        // The default and temporary choices fall back to the global heap so that they do not go on
        // pointing at a removed allocator.
        if (m->m_DefaultAllocator.load(std::memory_order_relaxed) == allocator)
        {
            m->m_DefaultAllocator.store(m->m_GlobalHeapAllocator, std::memory_order_release);
        }
        if (m->m_TemporaryAllocator.load(std::memory_order_relaxed) == allocator)
        {
            m->m_TemporaryAllocator.store(m->m_GlobalHeapAllocator, std::memory_order_release);
        }
        return;
    }
}

// Safe to repeat: a bound thread just gets true. False means all contexts are in use; such a
// thread can still allocate through the default allocator but cannot push.
bool BindThreadContext()
{
    if (sThreadContext != nullptr)
    {
        return true;
    }
    CMemoryManager* m = Manager();
    if (sThreadContext != nullptr) // the manager's construction bound this thread
    {
        return true;
    }
    ThreadContext* context;
    {
        // Only the free list is shared. Once unlinked, the context belongs to this thread and is
        // set up without the lock.
        KSystem::CMutexScope scope(*m->m_Lock);
        context = m->m_FirstFreeContext;
        if (context == nullptr)
        {
            return false;
        }
        m->m_FirstFreeContext = context->m_Next;
    }
    context->m_Next = nullptr;
    context->m_AllocatorStack[0] = m->m_GlobalHeapAllocator;
    context->m_AllocatorStackCount = 1;
    sThreadContext = context;
    sCurrentAllocator = m->m_GlobalHeapAllocator;
    return true;
}

void ReleaseThreadContext()
{
    ThreadContext* context = sThreadContext;
    if (context == nullptr)
    {
        return;
    }
    CMemoryManager* m = Manager();
    // The thread lets go of the context before it returns to the list, where another thread may
    // take it as soon as the lock is released.
    sThreadContext = nullptr;
    sCurrentAllocator = nullptr;
    KSystem::CMutexScope scope(*m->m_Lock);
    context->m_AllocatorStackCount = 0;
    context->m_Next = m->m_FirstFreeContext;
    m->m_FirstFreeContext = context;
}

bool HasThreadContext()
{
    return sThreadContext != nullptr;
}

u32 GetAllocatorStackCount()
{
    ThreadContext* context = sThreadContext;
    return context != nullptr ? context->m_AllocatorStackCount : 0;
}

// Binds a thread and makes the inherited allocator current. Nothing is pushed when it is null or
// current already, so the stack holds 1 or 2 entries on a fresh thread.
bool EnterThread(CAllocator* inherited)
{
    if (!BindThreadContext())
    {
        return false;
    }
    if (inherited != nullptr && inherited != GetCurrentAllocator())
    {
        return PushAllocator(inherited);
    }
    return true;
}

// Drops the whole stack with the context, so the allocator pushed by EnterThread needs no pop of
// its own.
void LeaveThread()
{
    ReleaseThreadContext();
}

namespace
{

// Copies the registered table so the allocators are called without the
// manager's lock (their own locks are taken before the manager's elsewhere).
u32 SnapshotAllocators(CAllocator** table)
{
    CMemoryManager* m = GetManager();
    return m->CopyRegistered(table);
}

} // namespace

void CheckAllocators()
{
    // A fixed array on the stack, so taking the snapshot allocates nothing. The allocators in it
    // must stay alive until the loop ends.
    CAllocator* table[MAX_REGISTERED_ALLOCATORS];
    u32 count = SnapshotAllocators(table);
    for (u32 i = 0; i < count; ++i)
    {
        table[i]->Check();
    }
}

void TraceAllocators(u32 tag, CKStream* stream, u32 withCallStack)
{
    // Off the main thread this reports the misuse and traces nothing.
    if (JxHost::ThreadCurrentId() != JxHost::ThreadMainId())
    {
        ReportMemoryCheck(__FILE__, __LINE__, "KSystem::CThread::IsMainThread()",
                          "Trace function can only be called from main application thread!");
        return;
    }
    CAllocator* table[MAX_REGISTERED_ALLOCATORS];
    u32 count = SnapshotAllocators(table);
    for (u32 i = 0; i < count; ++i)
    {
        table[i]->Trace(tag, stream, withCallStack);
    }
}

SAllocatorStats* GetTotalStats(SAllocatorStats* out)
{
    if (out == nullptr)
    {
        return out;
    }
    *out = SAllocatorStats{};
    CAllocator* table[MAX_REGISTERED_ALLOCATORS];
    u32 count = SnapshotAllocators(table);
    for (u32 i = 0; i < count; ++i)
    {
        SAllocatorStats one;
        table[i]->GetStats(&one);
        // The free total mixes kinds: the global heap adds the host's available memory, the others
        // what is left in their regions.
        out->m_AllocationCount += one.m_AllocationCount;
        out->m_UsedBytes += one.m_UsedBytes;
        out->m_FreeBytes += one.m_FreeBytes;
        out->m_AllocatedBytes += one.m_AllocatedBytes;
    }
    return out;
}

void GetVirtualMemoryStatus(uptr* total, uptr* available)
{
    JxHost::MemoryStatus status;
    JxHost::GetMemoryStatus(status);
    if (total != nullptr)
    {
        *total = uptr(status.m_Total);
    }
    if (available != nullptr)
    {
        *available = uptr(status.m_Available);
    }
}

// Answers null on failure, unlike operator new, which ends the process.
void* Alloc(uptr size, u32 alignment)
{
    return GetCurrentAllocator()->Alloc(size, alignment);
}

void* Alloc(uptr size, u32 alignment, u32 tag, const char* file, s32 line)
{
    return GetCurrentAllocator()->AllocTagged(size, alignment, tag, file, line);
}

// Goes to the allocator that owns the address, so the current allocator may have changed since the
// block was made.
void Free(void* block)
{
    if (block != nullptr)
    {
        GetAllocatorOfPointer(block)->Free(block);
    }
}

void* Realloc(void* block, uptr size, u32 alignment)
{
    // An existing block is resized by its owner rather than by the current allocator; only a null
    // block starts in the current one.
    CAllocator* allocator = block != nullptr ? GetAllocatorOfPointer(block) : GetCurrentAllocator();
    return allocator->Realloc(block, size, alignment);
}

OutOfMemoryHandler SetOutOfMemoryHandler(OutOfMemoryHandler handler)
{
    return sOutOfMemoryHandler.exchange(handler, std::memory_order_acq_rel);
}

// Does not return. The handler gets a chance to act first, but the process ends even if it comes
// back.
void OutOfMemory(uptr size)
{
    OutOfMemoryHandler handler = sOutOfMemoryHandler.load(std::memory_order_acquire);
    // A handler that itself runs out of memory ends on the default path.
    if (handler != nullptr && !sInOutOfMemoryHandler.exchange(true, std::memory_order_acq_rel))
    {
        handler(size);
    }
    // Fixed text and a direct write, so that nothing here needs the heap that has just failed.
    static const char text[] = "out of memory\n";
    JxHost::SafeWrite(JxHost::kStandardError, text, sizeof(text) - 1);
    // Skips atexit functions and static destructors, which might allocate again.
    std::_Exit(-1);
}

// The global heap's own Alloc and Free come down to malloc and free (no lock,
// no fallback asked while malloc succeeds, no other owner while it is the only
// registered allocator); operator new and delete take that path directly.
namespace
{

inline void* NewFromCurrent(uptr size, u32 alignment)
{
    // Both values are read without building anything. On the first allocation of the process they
    // are null, and the slow path below creates the manager.
    CAllocator* current = sCurrentAllocator;
    CMemoryManager* m = sManager.load(std::memory_order_acquire);
    if (__builtin_expect(CAllocatorGlobalHeap::DO_ALLOC_IS_THREAD_SAFE && m != nullptr &&
                             current == m->GetGlobalHeap() && alignment <= DEFAULT_ALIGNMENT && !RecordsOn(),
                         1))
    {
        // When malloc fails, the full Alloc runs and tries again, which also gives the heap's
        // fallback its turn.
        if (void* block = std::malloc(size))
        {
            return block;
        }
    }
    return GetCurrentAllocator()->Alloc(size, alignment);
}

inline void DeleteThroughOwner(void* block)
{
    CMemoryManager* m = sManager.load(std::memory_order_acquire);
    // With no allocator but the global heap registered, the block can go straight to free.
    // Recording has to be off, or its record would stay behind.
    if (__builtin_expect(CAllocatorGlobalHeap::DO_ALLOC_IS_THREAD_SAFE && m != nullptr &&
                             m->GetRegisteredCount() <= 1 && !RecordsOn(),
                         1))
    {
        std::free(block);
        return;
    }
    GetAllocatorOfPointer(block)->Free(block);
}

} // namespace

} // namespace KMemory

// ---------------------------------------------------------------------------
// The process's global operator new and delete.
//
// new never answers null: a failed allocation goes to the out-of-memory path.
// The nothrow forms keep their contract and answer null. new (0) must give a
// unique block, so it asks for one byte.

namespace
{

inline void* EngineNew(std::size_t size, std::size_t alignment)
{
    if (size == 0)
    {
        size = 1;
    }
    // Alignments up to 16 all become 16 and can take the malloc path; larger ones, such as 64, are
    // passed on as they are.
    u32 align = alignment > KMemory::DEFAULT_ALIGNMENT ? u32(alignment) : KMemory::DEFAULT_ALIGNMENT;
    return KMemory::NewFromCurrent(size, align);
}

// The null check is enough to keep the promise of the throwing forms, because OutOfMemory never
// comes back. No std::bad_alloc is thrown.
inline void* EngineNewOrDie(std::size_t size, std::size_t alignment)
{
    void* block = EngineNew(size, alignment);
    if (__builtin_expect(block == nullptr, 0))
    {
        KMemory::OutOfMemory(size);
    }
    return block;
}

inline void EngineDelete(void* block) noexcept
{
    if (block != nullptr)
    {
        KMemory::DeleteThroughOwner(block);
    }
}

} // namespace

void* operator new(std::size_t size)
{
    return EngineNewOrDie(size, KMemory::DEFAULT_ALIGNMENT);
}

void* operator new[](std::size_t size)
{
    return EngineNewOrDie(size, KMemory::DEFAULT_ALIGNMENT);
}

// Failure reaches the caller as null here; the out-of-memory handler is not called.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return EngineNew(size, KMemory::DEFAULT_ALIGNMENT);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return EngineNew(size, KMemory::DEFAULT_ALIGNMENT);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return EngineNewOrDie(size, std::size_t(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return EngineNewOrDie(size, std::size_t(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return EngineNew(size, std::size_t(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return EngineNew(size, std::size_t(alignment));
}

// Every form of delete ends in EngineDelete, which finds the owner from the address alone, so
// blocks from any form of new may come here.
void operator delete(void* block) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block) noexcept
{
    EngineDelete(block);
}

// The size the compiler passes is not needed: the owner knows its blocks.
void operator delete(void* block, std::size_t) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    EngineDelete(block);
}

// The language calls the nothrow forms of delete when a constructor throws after the matching
// nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    EngineDelete(block);
}

// The alignment can be ignored, since free takes blocks from both malloc and aligned_alloc.
void operator delete(void* block, std::align_val_t) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    EngineDelete(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    EngineDelete(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    EngineDelete(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    EngineDelete(block);
}
