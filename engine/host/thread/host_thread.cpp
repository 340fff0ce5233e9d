#include "host/thread/host_thread.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace JxHost
{
namespace
{

struct StartBlock
{
    ThreadEntry m_Entry;
    void* m_Argument;
    char m_Name[kThreadNameMax + 1];
    u64 m_AffinityMask;
    int m_Priority;
    u32 m_Id;
    sem_t m_Started;
};

void CopyName(char* out, const char* name)
{
    std::size_t n = 0;
    if (name)
        while (n < kThreadNameMax && name[n])
        {
            out[n] = name[n];
            ++n;
        }
    out[n] = 0;
}

void* StartRoutine(void* p)
{
    StartBlock* block = static_cast<StartBlock*>(p);
    ThreadEntry entry = block->m_Entry;
    void* argument = block->m_Argument;

    block->m_Id = ThreadCurrentId();
    if (block->m_Name[0])
        pthread_setname_np(pthread_self(), block->m_Name);
    if (block->m_AffinityMask)
        ThreadSetAffinity(block->m_AffinityMask);
    ThreadSetPriority(block->m_Priority);

    // The block lives on the creator's stack: it is gone once posted.
    sem_post(&block->m_Started);
    entry(argument);
    return nullptr;
}

// Nice value of the main thread (the process's base priority).
int BaseNice()
{
    errno = 0;
    int value = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno ? 0 : value;
}

} // namespace

bool ThreadStart(const ThreadStartParams& params, ThreadEntry entry, void* argument, u32* outId)
{
    if (!entry)
        return false;

    StartBlock block;
    block.m_Entry = entry;
    block.m_Argument = argument;
    CopyName(block.m_Name, params.m_Name);
    block.m_AffinityMask = params.m_AffinityMask;
    block.m_Priority = params.m_Priority;
    block.m_Id = 0;
    if (sem_init(&block.m_Started, 0, 0) != 0)
        return false;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (params.m_StackSize)
    {
        // Stack sizes chosen for a 32-bit program are too small for 64-bit
        // frames (and for a sanitizer's red zones): they are raised to a floor.
        std::size_t size = params.m_StackSize;
        if (size < kThreadMinStackSize)
            size = kThreadMinStackSize;
        if (size < static_cast<std::size_t>(PTHREAD_STACK_MIN))
            size = PTHREAD_STACK_MIN;
        // A size the system refuses falls back to the default stack.
        pthread_attr_setstacksize(&attr, size);
    }

    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &StartRoutine, &block);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        sem_destroy(&block.m_Started);
        return false;
    }
    while (sem_wait(&block.m_Started) != 0 && errno == EINTR)
    {
    }
    sem_destroy(&block.m_Started);
    if (outId)
        *outId = block.m_Id;
    return true;
}

u32 ThreadCurrentId()
{
    // Not cached: a forked child's thread gets a new id.
    return static_cast<u32>(syscall(SYS_gettid));
}

u32 ThreadMainId()
{
    return static_cast<u32>(getpid());
}

bool ThreadSetName(u32 threadId, const char* name)
{
    char cut[kThreadNameMax + 1];
    CopyName(cut, name);
    if (threadId == ThreadCurrentId())
        return pthread_setname_np(pthread_self(), cut) == 0;

    char file[64];
    std::snprintf(file, sizeof file, "/proc/self/task/%u/comm", threadId);
    int fd = open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t len = std::strlen(cut);
    bool ok = write(fd, cut, len) == static_cast<ssize_t>(len);
    close(fd);
    return ok;
}

bool ThreadGetName(u32 threadId, char* out, std::size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    char file[64];
    std::snprintf(file, sizeof file, "/proc/self/task/%u/comm", threadId);
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, out, outSize - 1);
    close(fd);
    if (n < 0)
        return false;
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == 0))
        --n;
    out[n] = 0;
    return true;
}

bool ThreadSetAffinity(u64 mask)
{
    if (!mask)
        return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (u64(1) << cpu))
            CPU_SET(cpu, &set);
    // Refused on machines without that processor or inside a restricted
    // cpuset: the thread then keeps its inherited placement.
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool ThreadSetPriority(int priority)
{
    if (priority < kThreadPriorityLowest)
        priority = kThreadPriorityLowest;
    if (priority > kThreadPriorityHighest)
        priority = kThreadPriorityHighest;
    int nice = BaseNice() - priority * 5;
    if (nice < -20)
        nice = -20;
    if (nice > 19)
        nice = 19;
    // On Linux the nice value of PRIO_PROCESS with an id of 0 is the calling
    // thread's own. Raising it needs a privilege; a refusal is ignored.
    return setpriority(PRIO_PROCESS, 0, nice) == 0;
}

void ThreadExitCurrent()
{
    pthread_exit(nullptr);
}

void SleepMs(u32 milliseconds)
{
    timespec t;
    t.tv_sec = milliseconds / 1000;
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&t, &t) != 0 && errno == EINTR)
    {
    }
}

void ThreadYield()
{
    sched_yield();
}

namespace
{
bool RegisterProcessBarrier()
{
    const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
    {
        return false;
    }
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}
} // namespace

bool ThreadHasProcessBarrier()
{
    static const bool registered = RegisterProcessBarrier();
    return registered;
}

void ThreadFenceHeavy()
{
    if (ThreadHasProcessBarrier() && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
    {
        return;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

} // namespace JxHost
