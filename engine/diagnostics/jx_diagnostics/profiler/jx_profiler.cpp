/*
 * Grows, for the threads that tick, trees of timed nodes out of one fixed buffer, and keeps the
 * global list of declarations that give tick ids their names. A scoped tick takes its node from
 * GetTickNode, starts it and stops it at the end of the scope; the thread-local current node
 * decides where in the tree the next tick belongs. Links between nodes are published with release
 * stores, so LatchFrame can walk a tree while its thread goes on ticking. ResetNodes drops the
 * trees and raises a generation number, by which a thread notices that its current node is stale.
 */
#include "jx_diagnostics/profiler/jx_profiler.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace KDebug
{

namespace
{
// The global list of declarations: the head stands for the sentinel's next
// pointer. Constant-initialised, so declarations of any unit may register
// during static construction.
CProfiler::CTickDeclaration* sFirstDeclaration = nullptr;

thread_local CProfiler::CTickNode* sCurrentTickNode = nullptr;
// Bumped when the nodes are reset: a thread's current node of an older
// generation is stale.
thread_local u32 sCurrentGeneration = 0;

void Check(const char* condition)
{
    // Check reports no result to its caller, so a caller needs its own way out of the failed case,
    // as the early return in Stop.
    if (KAssertFailed(__FILE__, __LINE__, condition, nullptr))
        KDebugBreak();
}

void CopyName(char* out, const char* name)
{
    std::snprintf(out, PROFILER_NAME_SIZE, "%s", name != nullptr ? name : "");
}
} // namespace

u8 CProfiler::sProfiling = 0;

// ---------------------------------------------------------------------------
// Declarations

CProfiler::CTickDeclaration::CTickDeclaration(u32 id, const char* group, const char* name)
    : m_Id(id), m_Group(nullptr), m_Next(sFirstDeclaration), m_NextInGroup(nullptr)
{
    CopyName(m_Name, name);
    // Must come before GetInstance below: the first grouped declaration creates the profiler
    // there, and the profiler's root declaration puts itself in front of this one. Setting the
    // head afterwards would drop the root from the list.
    sFirstDeclaration = this;
    // The root declaration passes no group and so skips this block. It is built inside the
    // profiler's constructor, where GetInstance would re-enter the initialisation of its own
    // static.
    if (group != nullptr)
    {
        if (SGroup* record = GetInstance()->AddGroup(group))
        {
            m_Group = record;
            m_NextInGroup = record->m_First;
            record->m_First = this;
        }
    }
}

CProfiler::CTickDeclaration* CProfiler::GetFirstDeclaration()
{
    return sFirstDeclaration;
}

CProfiler::CTickDeclaration* CProfiler::FindDeclaration(u32 id)
{
    // The newest declaration comes first, so it wins when two share an id.
    for (CTickDeclaration* d = sFirstDeclaration; d != nullptr; d = d->m_Next)
        if (d->m_Id == id)
            return d;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Profiler

CProfiler::CProfiler() : m_RootDeclaration(PROFILER_ROOT_ID, nullptr, "Entry"), m_Groups(16, PROFILER_MAX_GROUPS)
{
    for (auto& root : m_Roots)
        root.store(nullptr, std::memory_order_relaxed);
}

CProfiler::~CProfiler()
{
    // The root declaration leaves the global list with the profiler.
    for (CTickDeclaration** link = &sFirstDeclaration; *link != nullptr; link = &(*link)->m_Next)
    {
        // Walking the links instead of the declarations lets the head be unlinked like any other
        // entry. Declarations do not unlink themselves, so without this the list would point into
        // a destroyed profiler.
        if (*link == &m_RootDeclaration)
        {
            *link = m_RootDeclaration.m_Next;
            break;
        }
    }
}

CProfiler* CProfiler::GetInstance()
{
    static CProfiler profiler;
    return &profiler;
}

CProfiler::SGroup* CProfiler::FindGroup(const char* name) const
{
    // Groups are keyed by the checksum of the name alone; the stored names are not compared.
    return name != nullptr ? m_Groups.FindValue(KCRC32String(name)) : nullptr;
}

CProfiler::SGroup* CProfiler::AddGroup(const char* name)
{
    if (SGroup* group = FindGroup(name))
        return group;
    SGroup* group = m_Groups.Insert(KCRC32String(name));
    if (group == nullptr)
        return nullptr;
    CopyName(group->m_Name, name);
    // The first declaration copies this null into its m_NextInGroup, which ends the group's list.
    // Declarations keep the record's address, so a record must stay where it is in the map.
    group->m_First = nullptr;
    group->m_Shown = false;
    return group;
}

bool CProfiler::EnsureAllocator()
{
    // The acquire pairs with the release store below: a thread that reads true also sees the
    // initialised allocator, without taking the lock.
    if (m_AllocatorReady.load(std::memory_order_acquire))
        return true;
    // Made on the first tick, not with the profiler: a registered allocator
    // sends every free of the process through the owner look-up.
    KSystem::CMutexScope hold(m_AllocatorLock);
    // Asked again under the lock, since another thread may have finished Init meanwhile. A failed
    // Init leaves the flag false, and the next tick tries again.
    if (!m_AllocatorReady.load(std::memory_order_relaxed))
        m_AllocatorReady.store(m_NodeAllocator.Init(sizeof m_NodeBuffer, 'PROF', "Profiler", 0, m_NodeBuffer),
                               std::memory_order_release);
    return m_AllocatorReady.load(std::memory_order_relaxed);
}

CProfiler::CTickNode* CProfiler::NewNode(u32 id, CTickNode* parent)
{
    void* block = m_NodeAllocator.Alloc(sizeof(CTickNode), 16);
    if (block == nullptr)
        return nullptr;
    CTickNode* node = new (block) CTickNode;
    node->m_ThreadId = KSystem::CThread::GetCurrentThreadId();
    node->m_ShownTickTotal = 0;
    node->m_ShownCallCount = 0;
    node->m_CallCount.store(0, std::memory_order_relaxed);
    node->m_TickTotal.store(0, std::memory_order_relaxed);
    node->m_StartTime = 0;
    node->m_Id = id;
    // Looked up once per node. An id without a declaration gives null; such a node still counts
    // but has no name to list.
    node->m_Declaration = FindDeclaration(id);
    node->m_Depth = 0;
    node->m_Parent = parent;
    node->m_FirstChild.store(nullptr, std::memory_order_relaxed);
    node->m_LastChild = nullptr;
    node->m_NextSibling.store(nullptr, std::memory_order_relaxed);
    // The node is linked only after its fields are set, so a reader on another thread never meets
    // a half-filled one. Only the owning thread appends, which is why m_LastChild need not be
    // atomic. Children stay in order of first use.
    if (parent != nullptr)
    {
        if (parent->m_LastChild != nullptr)
            parent->m_LastChild->m_NextSibling.store(node, std::memory_order_release);
        else
            parent->m_FirstChild.store(node, std::memory_order_release);
        parent->m_LastChild = node;
    }
    return node;
}

CProfiler::CTickNode* CProfiler::GetTickNode(u32 id)
{
    if (!EnsureAllocator())
        return nullptr;
    if (sCurrentGeneration != m_Generation.load(std::memory_order_acquire))
    {
        sCurrentTickNode = nullptr;
        sCurrentGeneration = m_Generation.load(std::memory_order_acquire);
    }
    CTickNode* current = sCurrentTickNode;
    if (current != nullptr)
    {
        // Direct recursion reuses the node. Only the current node and its children are searched,
        // so A inside B inside A gets a second node for A, below B.
        if (current->m_Id == id)
            return current;
        for (CTickNode* child = current->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            if (child->m_Id == id)
                return child;
    }
    else
    {
        if (sCurrentTickNode != nullptr)
            Check("sCurrentTickNode==KNULL");
        // A full buffer leaves the thread without a root: nothing is measured.
        CTickNode* root = NewNode(PROFILER_ROOT_ID, nullptr);
        if (root == nullptr)
            return nullptr;
        // The root becomes the current node and its call count becomes 1. Ticks below return to it
        // when they stop.
        root->Start();
        // Each thread claims its own slot, but the count rises before the slot is filled, so
        // readers must expect a null root. A 17th thread gets index 16 and no slot; its ticks
        // still work, but its tree is not listed.
        const u32 index = m_RootCount.fetch_add(1, std::memory_order_acq_rel);
        if (index >= PROFILER_MAX_THREAD_COUNT)
            Check("Index<MAX_THREAD_COUNT");
        else
            m_Roots[index].store(root, std::memory_order_release);
        current = root;
    }
    return NewNode(id, current);
}

u32 CProfiler::GetThreadRootCount() const
{
    const u32 n = m_RootCount.load(std::memory_order_acquire);
    // The counter goes on past the array, so 17 claimed roots are reported as 16.
    return n < PROFILER_MAX_THREAD_COUNT ? n : PROFILER_MAX_THREAD_COUNT;
}

CProfiler::CTickNode* CProfiler::GetThreadRoot(u32 index) const
{
    return index < PROFILER_MAX_THREAD_COUNT ? m_Roots[index].load(std::memory_order_acquire) : nullptr;
}

CProfiler::CTickNode* CProfiler::FindThreadRoot(u32 threadId) const
{
    for (u32 i = 0; i < GetThreadRootCount(); ++i)
    {
        CTickNode* root = GetThreadRoot(i);
        if (root != nullptr && root->m_ThreadId == threadId)
            return root;
    }
    return nullptr;
}

void CProfiler::LatchFrame()
{
    for (u32 i = 0; i < GetThreadRootCount(); ++i)
    {
        CTickNode* root = GetThreadRoot(i);
        if (root == nullptr)
            continue;
        // Copied without a restart: the root is started once, and its count must stay above zero
        // for the View All window to list the tree.
        root->m_ShownCallCount = root->GetCallCount();
        root->m_ShownTickTotal = root->GetTickTotal();
        // Depth first through the tree without recursion limits: the trees
        // are as deep as the ticks nest.
        CTickNode* node = root->GetFirstChild();
        while (node != nullptr)
        {
            // The exchange reads and clears in one step, so a tick added by the running thread is
            // not lost in between. Calls count at Start and time at Stop, so a tick open across a
            // latch puts its whole time into a later frame.
            node->m_ShownCallCount = node->m_CallCount.exchange(0, std::memory_order_relaxed);
            node->m_ShownTickTotal = node->m_TickTotal.exchange(0, std::memory_order_relaxed);
            if (CTickNode* child = node->GetFirstChild())
            {
                node = child;
                continue;
            }
            // Climbs to the nearest ancestor with a sibling. With A (child A1) and B under the
            // root, A1 climbs to A and goes on to B; B climbs to the root, which ends the walk.
            while (node != nullptr && node != root && node->GetNextSibling() == nullptr)
                node = node->GetParent();
            node = node != nullptr && node != root ? node->GetNextSibling() : nullptr;
        }
    }
}

void CProfiler::ResetNodes()
{
    for (auto& root : m_Roots)
        root.store(nullptr, std::memory_order_relaxed);
    m_RootCount.store(0, std::memory_order_release);
    // Other threads' current nodes cannot be cleared from here; they compare generations on their
    // next tick and start a new root. No scoped tick may be open across this call, as it would
    // stop a node whose memory is given out again.
    m_Generation.fetch_add(1, std::memory_order_acq_rel);
    sCurrentTickNode = nullptr;
    if (m_AllocatorReady.load(std::memory_order_acquire))
        m_NodeAllocator.Reset();
}

f32 CProfiler::TicksToMilliseconds(u32 ticks)
{
    // The reciprocal is seconds per counter tick: at 10,000,000 ticks a second, 25,000 ticks give
    // 2.5 ms. Computed in f64 because f32 cannot hold every u32 exactly.
    return f32(f64(ticks) * KSystem::GetTimerReciprocal() * 1000.0);
}

// ---------------------------------------------------------------------------
// Nodes and scoped ticks

void CProfiler::CTickNode::Start()
{
    sCurrentTickNode = this;
    m_CallCount.fetch_add(1, std::memory_order_relaxed);
    // Only the outermost entry takes the time. A tick that re-enters itself once counts two calls,
    // but its time is added once, when the depth is back at 0.
    if (++m_Depth == 1)
        m_StartTime = KSystem::GetTicks();
}

void CProfiler::CTickNode::Stop()
{
    if (m_Depth <= 0)
    {
        Check("m_Ref>0");
        return;
    }
    if (--m_Depth == 0)
    {
        m_TickTotal.fetch_add(u32(KSystem::GetTicks() - m_StartTime), std::memory_order_relaxed);
        // Correct only when ticks close in reverse order of opening, which scoped objects ensure.
        sCurrentTickNode = m_Parent;
    }
}

void CProfiler::CNodeAllocator::Reset()
{
    // Nodes are not freed one by one, so the count still holds them; it is cleared before the base
    // class resets.
    m_BlocksCount = 0;
    KMemory::CAllocatorThreadSafe<KMemory::CAllocatorBuffer>::Reset();
}

void CProfiler::CNodeAllocator::Release()
{
    m_BlocksCount = 0;
    KMemory::CAllocatorThreadSafe<KMemory::CAllocatorBuffer>::Release();
}

void CProfilerScopedTick::Open(u32 id)
{
    // The destructor looks at this pointer and not at the switch, so a tick opened before
    // profiling went off is still closed.
    m_Node = CProfiler::GetInstance()->GetTickNode(id);
    if (m_Node != nullptr)
        m_Node->Start();
}

const char* GetThreadName(u32 threadId, char* buffer)
{
    if (threadId == KSystem::CThread::GetMainThreadId())
        std::snprintf(buffer, THREAD_NAME_SIZE, "main");
    else if (!KSystem::CThread::FindThreadName(threadId, buffer, THREAD_NAME_SIZE))
        std::snprintf(buffer, THREAD_NAME_SIZE, "unknown");
    return buffer;
}

} // namespace KDebug
