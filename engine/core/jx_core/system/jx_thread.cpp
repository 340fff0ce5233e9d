#include "jx_core/system/jx_thread.h"

#include "jx_core/base/jx_crash.h"
#include "jx_core/memory/jx_memory.h"

#include "jx_core/base/jx_critical_section.h"

#include "host/crash/crash_handler.h"
#include "host/thread/host_thread.h"

namespace KSystem
{
namespace
{

// Win32 thread-priority values of the five priority indices.
const int kPriorityTable[5] = {-2, -1, 0, 1, 2};

// Set by ExitCurrent on the engine thread that ends itself.
thread_local bool t_Exiting = false;

// The registry of running engine threads.
struct Registry
{
    CMutex lock{CMutex::CREATED};
    CThread* threads[CThread::MAX_REGISTERED];
    u32 count = 0;

    bool Add(CThread* thread)
    {
        if (count >= CThread::MAX_REGISTERED)
            return false;
        threads[count++] = thread;
        return true;
    }

    void Remove(CThread* thread)
    {
        for (u32 i = 0; i < count; ++i)
            if (threads[i] == thread)
            {
                threads[i] = threads[--count]; // the last entry takes its place
                return;
            }
    }
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

class RegistryScope
{
public:
    RegistryScope() : m_Registry(GetRegistry()) { m_Registry.lock.Lock(); }
    ~RegistryScope() { m_Registry.lock.Unlock(); }
    Registry* operator->() { return &m_Registry; }

private:
    Registry& m_Registry;
};

void CopyName(char* out, u32 size, const char* name)
{
    u32 n = 0;
    if (name)
        while (n + 1 < size && name[n])
        {
            out[n] = name[n];
            ++n;
        }
    out[n] = 0;
}

} // namespace

CThread::CThread()
    : m_StopRequested(0), m_State(STATE_IDLE), m_ThreadId(0), m_RunArgument(0), m_OwnerAllocator(nullptr),
      m_Handle(false)
{
    m_Name[0] = 0;
}

CThread::~CThread()
{
    if (IsRunning())
    {
        m_StopRequested.store(1, std::memory_order_release);
        Wait();
    }
}

bool CThread::Start(u32 processor, const char* name, u32 stackSize, u32 priority)
{
    if (IsRunning())
        return false;

    m_RunArgument = 0;
    m_StopRequested.store(0, std::memory_order_release);
    m_OwnerAllocator = KMemory::GetCurrentAllocator();
    CopyName(m_Name, NAME_SIZE, name);
    m_ThreadId.store(0, std::memory_order_release);

    // Registered before it is marked running, and both before the thread
    // exists: a stop request made right after Start reaches it.
    {
        RegistryScope registry;
        if (!registry->Add(this))
        {
            m_State.store(STATE_FAILED, std::memory_order_release);
            return false;
        }
        m_State.store(STATE_RUNNING, std::memory_order_release);
    }
    m_Handle.store(true, std::memory_order_release);

    JxHost::ThreadStartParams params;
    params.m_StackSize = stackSize;
    params.m_Name = m_Name;
    params.m_AffinityMask = processor <= 5 ? (u64(1) << processor) : 1;
    params.m_Priority = kPriorityTable[priority < 5 ? priority : PRIORITY_NORMAL];

    u32 id = 0;
    if (!JxHost::ThreadStart(params, &CThread::StartRoutine, this, &id))
    {
        {
            RegistryScope registry;
            registry->Remove(this);
        }
        m_Handle.store(false, std::memory_order_release);
        m_State.store(STATE_FAILED, std::memory_order_release);
        return false;
    }
    // The host reports the id once the thread runs, but the thread may not
    // yet have stored it itself: store it here too (the same value), so the
    // id is valid as soon as Start returns.
    u32 expected = 0;
    m_ThreadId.compare_exchange_strong(expected, id, std::memory_order_acq_rel);
    return true;
}

void CThread::StartRoutine(void* self)
{
    CThread* thread = static_cast<CThread*>(self);
    thread->m_ThreadId.store(JxHost::ThreadCurrentId(), std::memory_order_release);

    // The allocator current on the creator becomes this thread's current one.
    KMemory::EnterThread(thread->m_OwnerAllocator);

    // With a debugger attached the fault goes to the debugger instead.
    bool guarded = !JxHost::IsDebuggerPresent() && BeginCrashGuard();

    t_Exiting = false;
    // Finishes on return and also when the thread ends inside Run
    // (ExitCurrent, or the C library's thread exit): that unwinds Run's
    // frames first, so their destructors run while the object still counts
    // as running and the thread still has its memory context; only then may
    // the owner see it ended. (An exception nobody catches ends the process
    // before any unwinding, with the crash report at the throw.)
    struct Finisher
    {
        CThread* thread;
        bool guarded;
        ~Finisher() { Finish(thread, guarded, t_Exiting ? u32(STATE_EXITED) : 0u); }
    } finisher{thread, guarded};
    thread->Run(thread->m_RunArgument);
}

void CThread::Finish(CThread* thread, bool guarded, u32 state)
{
    {
        RegistryScope registry;
        registry->Remove(thread);
    }
    if (guarded)
        EndCrashGuard();
    if (KMemory::HasThreadContext())
        KMemory::LeaveThread();
    thread->m_Handle.store(false, std::memory_order_release);
    if (state == 0)
        state = thread->IsStopRequested() ? STATE_STOPPED : STATE_FINISHED;
    // Last touch of the object: its owner may delete it from here on.
    thread->m_State.store(state, std::memory_order_release);
}

void CThread::Stop(bool wait)
{
    m_StopRequested.store(1, std::memory_order_release);
    OnStopRequest();
    if (wait)
        Wait();
}

void CThread::Wait()
{
    while (IsRunning())
        JxHost::SleepMs(10);
}

void CThread::ExitCurrent()
{
    const u32 self = JxHost::ThreadCurrentId();
    CThread* thread = nullptr;
    {
        RegistryScope registry;
        for (u32 i = 0; i < registry->count; ++i)
            if (registry->threads[i]->GetThreadId() == self && registry->threads[i]->IsRunning())
            {
                thread = registry->threads[i];
                registry->Remove(thread);
                break;
            }
    }
    if (!thread)
    {
        if (self == GetMainThreadId())
            return;
        JxHost::ThreadExitCurrent();
    }
    // Ending the thread unwinds Run; the start routine then returns the
    // memory context, clears the handle and sets the state exited, so
    // nothing of Run touches the object after its owner sees it ended.
    t_Exiting = true;
    JxHost::ThreadExitCurrent();
}

void CThread::RequestStopAll(bool wait)
{
    const u32 self = JxHost::ThreadCurrentId();
    {
        RegistryScope registry;
        for (u32 i = 0; i < registry->count; ++i)
        {
            CThread* thread = registry->threads[i];
            thread->m_StopRequested.store(1, std::memory_order_release);
            thread->OnStopRequest();
        }
    }
    if (!wait)
        return;
    // A caller that is itself an engine thread does not wait for itself.
    for (;;)
    {
        u32 others = 0;
        {
            RegistryScope registry;
            for (u32 i = 0; i < registry->count; ++i)
                if (registry->threads[i]->GetThreadId() != self)
                    ++others;
        }
        if (others == 0)
            return;
        JxHost::SleepMs(1);
    }
}

u32 CThread::GetMainThreadId()
{
    return JxHost::ThreadMainId();
}

bool CThread::IsMainThread()
{
    return JxHost::ThreadCurrentId() == JxHost::ThreadMainId();
}

u32 CThread::GetCurrentThreadId()
{
    return JxHost::ThreadCurrentId();
}

u32 CThread::GetRegisteredCount()
{
    RegistryScope registry;
    return registry->count;
}

bool CThread::FindThreadName(u32 threadId, char* out, u32 outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    RegistryScope registry;
    for (u32 i = 0; i < registry->count; ++i)
        if (registry->threads[i]->GetThreadId() == threadId)
        {
            CopyName(out, outSize, registry->threads[i]->m_Name);
            return true;
        }
    return false;
}

bool SetThreadName(u32 threadId, const char* name)
{
    return JxHost::ThreadSetName(threadId, name);
}

void Sleep(u32 milliseconds)
{
    JxHost::SleepMs(milliseconds);
}

void YieldThread()
{
    JxHost::SleepMs(1);
}

void SwitchToOtherThread()
{
    JxHost::ThreadYield();
}

} // namespace KSystem
