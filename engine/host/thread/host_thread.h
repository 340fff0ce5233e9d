// Threads on POSIX: creation with a name, an affinity mask and a priority,
// the calling thread's id, sleeping and naming.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost
{

// Priorities in the classic -2..+2 scale (lowest .. highest). They map to
// per-thread nice values around the process's own; a refused change (no
// privilege to raise) is ignored.
enum
{
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
};

// The OS keeps at most this many characters of a thread name.
constexpr std::size_t kThreadNameMax = 15;

// The smallest stack a thread is given when a size is asked for.
#ifdef JX_SANITIZER_BUILD
constexpr std::size_t kThreadMinStackSize = 512 * 1024;
#else
constexpr std::size_t kThreadMinStackSize = 64 * 1024;
#endif

struct ThreadStartParams
{
    std::size_t m_StackSize = 0;  // 0: the system default; else at least kThreadMinStackSize
    const char* m_Name = nullptr; // cut to kThreadNameMax characters for the OS
    u64 m_AffinityMask = 0;       // 0: leave as inherited; best effort
    int m_Priority = kThreadPriorityNormal;
};

typedef void (*ThreadEntry)(void* argument);

// Starts a detached thread running entry(argument). The new thread names
// itself, applies affinity and priority (both best effort) and reports its
// id before this call returns, so *outId is valid at once. Answers false
// when the system cannot create the thread (entry then never runs).
bool ThreadStart(const ThreadStartParams& params, ThreadEntry entry, void* argument, u32* outId);

// System id of the calling thread (the kernel's thread id; the main
// thread's id equals the process id).
u32 ThreadCurrentId();

// Id of the process's main thread.
u32 ThreadMainId();

// Names a thread of this process by id (cut to kThreadNameMax characters).
bool ThreadSetName(u32 threadId, const char* name);

// Reads a thread's OS name into out (at least kThreadNameMax + 1 bytes).
bool ThreadGetName(u32 threadId, char* out, std::size_t outSize);

// Best-effort placement and priority of the calling thread.
bool ThreadSetAffinity(u64 mask);
bool ThreadSetPriority(int priority);

// Ends the calling thread (never returns).
[[noreturn]] void ThreadExitCurrent();

void SleepMs(u32 milliseconds);

// Gives the processor to another ready thread.
void ThreadYield();

// Asymmetric fences, for a pair of threads where one side runs often and the
// other rarely (a side about to block, say). Where the system can make every
// running thread of the process pass a full barrier on request, the frequent
// side needs only a compiler barrier and the rare side makes that request;
// elsewhere both are full fences. ThreadFenceLight on one thread paired with
// ThreadFenceHeavy on another orders their accesses as two full fences do.
// The answer of ThreadHasProcessBarrier never changes once given; callers may
// keep it.
bool ThreadHasProcessBarrier();
void ThreadFenceHeavy();
inline void ThreadFenceLight(bool hasProcessBarrier)
{
    if (hasProcessBarrier)
    {
        __atomic_signal_fence(__ATOMIC_SEQ_CST);
        return;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

} // namespace JxHost
