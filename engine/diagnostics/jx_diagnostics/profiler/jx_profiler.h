// The frame profiler: named tick declarations grouped by engine layer, and
// per thread a tree of tick nodes with call counts and elapsed counter ticks.
//
// Declarations are static objects registered at start-up. A measured place
// opens a scoped tick (KPROFILER_TICK) around its work; while the profiling
// switch is off that costs one byte test. With the switch on, each thread
// grows its own tree under a root node: a tick of an id under the current
// node reuses the child of that id (or the current node itself when it is
// the same id), else a new node is made from a fixed 16 KB buffer, so ticking
// never calls the general heap. A full buffer makes the site measure nothing.
//
// Every node has live counters, which the ticks add to, and shown ones,
// which the windows list: once per frame LatchFrame copies the live counters
// into the shown ones and restarts them.
#pragma once

#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/memory/jx_memory_buffer.h"

#include <atomic>

namespace KDebug
{

constexpr u32 PROFILER_MAX_THREAD_COUNT = 16;
constexpr u32 PROFILER_NODE_BUFFER_SIZE = 16384;
constexpr u32 PROFILER_NAME_SIZE = 32;
constexpr u32 PROFILER_MAX_GROUPS = 16;
constexpr u32 PROFILER_ROOT_ID = 'ROOT';
constexpr u32 THREAD_NAME_SIZE = 64;

class CProfiler
{
public:
    class CTickDeclaration;

    struct SGroup
    {
        char m_Name[PROFILER_NAME_SIZE];
        CTickDeclaration* m_First; // newest declaration first
        bool m_Shown;              // a group window is open
    };

    class CTickDeclaration
    {
    public:
        // Registers the declaration: in front of the global list and, with a
        // group name, in front of its group (made on first use).
        CTickDeclaration(u32 id, const char* group, const char* name);
        CTickDeclaration(const CTickDeclaration&) = delete;
        CTickDeclaration& operator=(const CTickDeclaration&) = delete;

        u32 GetId() const { return m_Id; }
        SGroup* GetGroup() const { return m_Group; }
        const char* GetName() const { return m_Name; }
        CTickDeclaration* GetNext() const { return m_Next; }
        CTickDeclaration* GetNextInGroup() const { return m_NextInGroup; }

        u32 m_CallCount = 0;
        u32 m_TickTotal = 0;

    private:
        friend class CProfiler;
        u32 m_Id;
        SGroup* m_Group;
        char m_Name[PROFILER_NAME_SIZE];
        CTickDeclaration* m_Next;
        CTickDeclaration* m_NextInGroup;
    };

    class CTickNode
    {
    public:
        void Start();
        void Stop();

        u32 GetId() const { return m_Id; }
        u32 GetThreadId() const { return m_ThreadId; }
        const CTickDeclaration* GetDeclaration() const { return m_Declaration; }
        CTickNode* GetParent() const { return m_Parent; }
        CTickNode* GetFirstChild() const { return m_FirstChild.load(std::memory_order_acquire); }
        CTickNode* GetNextSibling() const { return m_NextSibling.load(std::memory_order_acquire); }
        u32 GetCallCount() const { return m_CallCount.load(std::memory_order_relaxed); }
        u32 GetTickTotal() const { return m_TickTotal.load(std::memory_order_relaxed); }
        s32 GetDepth() const { return m_Depth; }

        u32 m_ThreadId;
        u32 m_ShownTickTotal;
        u32 m_ShownCallCount;

    private:
        friend class CProfiler;
        std::atomic<u32> m_CallCount;
        std::atomic<u32> m_TickTotal;
        s64 m_StartTime;
        u32 m_Id;
        const CTickDeclaration* m_Declaration;
        s32 m_Depth;
        CTickNode* m_Parent;
        std::atomic<CTickNode*> m_FirstChild;
        CTickNode* m_LastChild;
        std::atomic<CTickNode*> m_NextSibling;
    };

    // The thread-safe buffer allocator of the nodes; resetting it forgets the
    // nodes still in use.
    class CNodeAllocator : public KMemory::CAllocatorThreadSafe<KMemory::CAllocatorBuffer>
    {
    public:
        ~CNodeAllocator() override { Destroy(); }
        void Reset() override;
        void Release() override;
    };

    // The process's profiler, created on first use.
    static CProfiler* GetInstance();

    static bool IsProfiling() { return sProfiling != 0; }
    static void SetProfiling(bool on) { sProfiling = on ? 1 : 0; }

    // The node for a tick of this id under the calling thread's current node
    // (creating the thread's root first); null when the buffer is full.
    CTickNode* GetTickNode(u32 id);
    CTickNode* FindThreadRoot(u32 threadId) const;
    u32 GetThreadRootCount() const;
    CTickNode* GetThreadRoot(u32 index) const;

    // Copies every node's live counters into its shown ones and restarts
    // them (a thread root keeps counting).
    void LatchFrame();

    f32 GetFrameRate() const { return m_FrameRate; }
    void SetFrameRate(f32 rate) { m_FrameRate = rate; }

    SGroup* FindGroup(const char* name) const;
    // In map order.
    template <class F> void ForEachGroup(F&& visit) const
    {
        m_Groups.ForEach([&](u32, const SGroup& group) { visit(const_cast<SGroup&>(group)); });
    }
    u32 m_ShownGroups = 0;

    const CTickDeclaration& GetRootDeclaration() const { return m_RootDeclaration; }
    CNodeAllocator& GetNodeAllocator() { return m_NodeAllocator; }
    u32 GetNodeSize() const { return sizeof(CTickNode); }

    // The first declaration of the global list (newest first), and the first
    // with an id; null when none.
    static CTickDeclaration* GetFirstDeclaration();
    static CTickDeclaration* FindDeclaration(u32 id);

    // Milliseconds of a tick total.
    static f32 TicksToMilliseconds(u32 ticks);

    // Forgets every thread's tree and makes the node buffer empty. The calling
    // thread's current node is cleared; other threads must not be ticking.
    void ResetNodes();

    CProfiler();
    ~CProfiler();
    CProfiler(const CProfiler&) = delete;
    CProfiler& operator=(const CProfiler&) = delete;

private:
    friend class CTickDeclaration;
    SGroup* AddGroup(const char* name);
    CTickNode* NewNode(u32 id, CTickNode* parent);
    bool EnsureAllocator();

    static u8 sProfiling;

    f32 m_FrameRate = 0.0f;
    CTickDeclaration m_RootDeclaration;
    CKHashMap<u32, SGroup> m_Groups;
    std::atomic<CTickNode*> m_Roots[PROFILER_MAX_THREAD_COUNT];
    std::atomic<u32> m_RootCount{0};
    std::atomic<u32> m_Generation{0};
    alignas(16) u8 m_NodeBuffer[PROFILER_NODE_BUFFER_SIZE];
    CNodeAllocator m_NodeAllocator;
    KSystem::CMutex m_AllocatorLock{KSystem::CMutex::CREATED};
    std::atomic<bool> m_AllocatorReady{false};
};

// Opens a tick of a declaration's id for the scope (nothing while the
// profiling switch is off).
class CProfilerScopedTick
{
public:
    explicit CProfilerScopedTick(u32 id) : m_Node(nullptr)
    {
        if (CProfiler::IsProfiling())
            Open(id);
    }
    ~CProfilerScopedTick()
    {
        if (m_Node != nullptr)
            m_Node->Stop();
    }
    CProfilerScopedTick(const CProfilerScopedTick&) = delete;
    CProfilerScopedTick& operator=(const CProfilerScopedTick&) = delete;

private:
    void Open(u32 id);
    CProfiler::CTickNode* m_Node;
};

// "main" for the main thread, else the engine thread's name (at most 63
// characters), else "unknown". buffer holds THREAD_NAME_SIZE characters.
const char* GetThreadName(u32 threadId, char* buffer);

} // namespace KDebug

#define KPROFILER_TICK_JOIN2(a, b) a##b
#define KPROFILER_TICK_JOIN(a, b) KPROFILER_TICK_JOIN2(a, b)
#define KPROFILER_TICK(id) ::KDebug::CProfilerScopedTick KPROFILER_TICK_JOIN(profilerTick_, __LINE__)(id)
