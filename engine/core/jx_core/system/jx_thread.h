// Engine threads, the registry of running engine threads, sleeping.
//
// Every thread the engine starts derives from KSystem::CThread: it carries a
// name (127 characters in the engine, cut to 15 for the OS), a state and a
// stop flag, starts on a chosen processor with one of five priorities (both
// best effort: a refusal never fails the start), starts with the allocator
// that was current on the thread that started it, is kept in the registry
// while it runs, and has its faults reported by the crash report (exit code
// -1).
#pragma once

#include "jx_core/base/jx_types.h"

#include <atomic>

namespace KMemory
{
class CAllocator;
}

namespace KSystem
{

class CThread
{
public:
    enum EState : u32
    {
        STATE_IDLE = 0,
        STATE_RUNNING = 1,
        STATE_FAILED = 2,
        STATE_FINISHED = 3,
        STATE_STOPPED = 4, // finished after a stop request
        STATE_EXITED = 5,  // ended itself with ExitCurrent
    };

    // Indices of the priority table (lowest .. highest).
    enum EPriority : u32
    {
        PRIORITY_LOWEST = 0,
        PRIORITY_BELOW_NORMAL = 1,
        PRIORITY_NORMAL = 2,
        PRIORITY_ABOVE_NORMAL = 3,
        PRIORITY_HIGHEST = 4,
    };

    static constexpr u32 NAME_SIZE = 128;     // 127 characters and the terminator
    static constexpr u32 MAX_REGISTERED = 32; // running engine threads at a time

    CThread();
    // A thread object must not be destroyed while it runs: a subclass stops
    // its thread in its own destructor. As a last resort the base destructor
    // raises the stop flag and waits for the thread to leave the running state.
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread's body.
    virtual void Run(u32 argument) = 0;
    // Called (on the requesting thread) when a stop is requested.
    virtual void OnStopRequest() {}

    // Starts the thread on the processor (affinity mask 1 << processor for
    // 0..5, else 1) with the priority index (0..4; others mean normal) and
    // the stack size (0 = default). The thread is registered and running
    // when this answers true, and its id is known. False (state failed) when
    // the system cannot create the thread or 32 engine threads are running;
    // false without a change when this object's thread still runs.
    bool Start(u32 processor, const char* name, u32 stackSize, u32 priority);

    // Raises the stop flag and calls OnStopRequest; with wait, sleeps 10 ms
    // at a time while the state is running.
    void Stop(bool wait);
    // Sleeps 10 ms at a time while the state is running.
    void Wait();

    bool IsRunning() const { return GetState() == STATE_RUNNING; }
    bool IsStopRequested() const { return m_StopRequested.load(std::memory_order_acquire) != 0; }
    u32 GetState() const { return m_State.load(std::memory_order_acquire); }
    u32 GetThreadId() const { return m_ThreadId.load(std::memory_order_acquire); }
    const char* GetName() const { return m_Name; }
    KMemory::CAllocator* GetOwnerAllocator() const { return m_OwnerAllocator; }
    // The system thread exists (cleared when the run function returns).
    bool HasHandle() const { return m_Handle.load(std::memory_order_acquire); }

    // On an engine thread that runs: returns its memory context, leaves the
    // registry, state exited, and ends the thread. Another thread is ended,
    // except the main thread, for which this returns.
    static void ExitCurrent();
    // Raises the stop flag of every registered thread and calls its
    // OnStopRequest (under the registry lock); with wait, sleeps 1 ms at a
    // time until no registered thread other than the caller remains.
    static void RequestStopAll(bool wait);

    // The main thread's id: the process id (the id of the thread that ran
    // the program's start-up), whoever asks first.
    static u32 GetMainThreadId();
    static bool IsMainThread();
    // The calling thread's system id.
    static u32 GetCurrentThreadId();

    // Registry queries (under its lock).
    static u32 GetRegisteredCount();
    // The engine name of a registered thread; false when no registered
    // thread has the id (out is then empty).
    static bool FindThreadName(u32 threadId, char* out, u32 outSize);

protected:
    std::atomic<u8> m_StopRequested;

private:
    static void StartRoutine(void* self);
    // Leaves the registry, the crash guard and the memory context, clears
    // the handle and sets the end state (0: finished or stopped).
    static void Finish(CThread* thread, bool guarded, u32 state);

    std::atomic<u32> m_State;
    std::atomic<u32> m_ThreadId;
    u32 m_RunArgument;
    KMemory::CAllocator* m_OwnerAllocator;
    char m_Name[NAME_SIZE];
    std::atomic<bool> m_Handle;
};

// Names a thread of this process for the OS (cut to 15 characters).
bool SetThreadName(u32 threadId, const char* name);

// Sleeps n milliseconds.
void Sleep(u32 milliseconds);
// Sleeps 1 ms.
void YieldThread();
// Hands the processor to another ready thread without sleeping.
void SwitchToOtherThread();

} // namespace KSystem
