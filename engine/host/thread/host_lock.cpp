/*
 * Implements a recursive lock and a manual-reset event on pthread objects kept in raw byte
 * storage. The lock adds an owner and a depth to a plain mutex: the owner only changes the depth
 * when it enters again, and the last Leave frees the mutex. Each Enter or successful TryEnter
 * needs one Leave on the same thread. The event guards its flag, waiter count and generation with
 * one mutex; Set changes flag and generation and wakes the waiters, which check both.
 */
#include "host/thread/host_lock.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

#ifndef __GLIBC__
#error "Lock relies on glibc: a zero-filled pthread_mutex_t is PTHREAD_MUTEX_INITIALIZER and needs no destruction"
#endif

namespace JxHost
{
namespace
{

static_assert(sizeof(pthread_mutex_t) <= kLockMutexSize && alignof(pthread_mutex_t) <= 8, "Lock storage too small");

struct EventObjects
{
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Cond;
};
static_assert(sizeof(EventObjects) <= kEventStorageSize && alignof(EventObjects) <= 8, "Event storage too small");

pthread_mutex_t* MutexOf(unsigned char* storage)
{
    return reinterpret_cast<pthread_mutex_t*>(storage);
}

EventObjects& ObjectsOf(unsigned char* storage)
{
    return *reinterpret_cast<EventObjects*>(storage);
}

// Under glibc this is a non-zero address, which leaves 0 free to mean "no owner".
uptr Self()
{
    return static_cast<uptr>(pthread_self());
}

// Holds an event's mutex for a scope.
class EventGuard
{
public:
    explicit EventGuard(EventObjects& objects) : m_Objects(objects) { pthread_mutex_lock(&m_Objects.m_Mutex); }
    ~EventGuard() { pthread_mutex_unlock(&m_Objects.m_Mutex); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;

private:
    EventObjects& m_Objects;
};

} // namespace

// The mutex is a default (non-recursive) one, all zero from the start; the
// recursion is counted here. Only the holder stores its own id in m_Owner,
// so a thread that reads its own id there holds the lock.
void Lock::Enter()
{
    const uptr self = Self();
    // Relaxed order is enough: only this thread ever stores this id, and the mutex orders the data
    // the lock protects.
    if (m_Owner.load(std::memory_order_relaxed) == self)
    {
        ++m_Depth;
        return;
    }
    pthread_mutex_lock(MutexOf(m_Mutex));
    m_Owner.store(self, std::memory_order_relaxed);
    m_Depth = 1;
}

bool Lock::TryEnter()
{
    const uptr self = Self();
    if (m_Owner.load(std::memory_order_relaxed) == self)
    {
        ++m_Depth;
        return true;
    }
    if (pthread_mutex_trylock(MutexOf(m_Mutex)) != 0)
        return false;
    m_Owner.store(self, std::memory_order_relaxed);
    m_Depth = 1;
    return true;
}

void Lock::Leave()
{
    if (--m_Depth == 0)
    {
        // Cleared before the unlock. Afterwards another thread may already have stored its id, and
        // a late 0 would erase it, so that thread's next nested Enter would block on its own
        // mutex.
        m_Owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(MutexOf(m_Mutex));
    }
}

Event::Event(bool signalled) : m_Storage{}, m_Signalled(signalled), m_Waiters(0), m_Generation(0)
{
    EventObjects* objects = new (m_Storage) EventObjects;
    pthread_mutex_init(&objects->m_Mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock Wait builds its deadline from; changes to the wall clock then do not
    // affect timeouts.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&objects->m_Cond, &attr);
    pthread_condattr_destroy(&attr);
}

// No thread may still be in Wait: destroying a condition variable that has waiters is undefined.
Event::~Event()
{
    EventObjects& objects = ObjectsOf(m_Storage);
    pthread_cond_destroy(&objects.m_Cond);
    pthread_mutex_destroy(&objects.m_Mutex);
}

void Event::Set()
{
    EventObjects& objects = ObjectsOf(m_Storage);
    EventGuard guard(objects);
    m_Signalled = true;
    ++m_Generation;
    pthread_cond_broadcast(&objects.m_Cond);
}

void Event::Reset()
{
    EventGuard guard(ObjectsOf(m_Storage));
    m_Signalled = false;
}

bool Event::IsSet() const
{
    EventGuard guard(ObjectsOf(m_Storage));
    return m_Signalled;
}

u32 Event::GetWaiterCount() const
{
    EventGuard guard(ObjectsOf(m_Storage));
    return m_Waiters;
}

bool Event::Wait(u32 milliseconds)
{
    EventObjects& objects = ObjectsOf(m_Storage);
    EventGuard guard(objects);
    // If Set raises the generation from 5 to 6 and Reset clears the flag before this thread runs,
    // 6 != 5 still releases it.
    const u64 generation = m_Generation;
    bool signalled = m_Signalled;
    if (milliseconds == kWaitInfinite)
    {
        ++m_Waiters;
        while (!m_Signalled && m_Generation == generation)
            pthread_cond_wait(&objects.m_Cond, &objects.m_Mutex);
        --m_Waiters;
        signalled = true;
    }
    else if (!signalled && milliseconds > 0)
    {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        // pthread_cond_timedwait refuses nanoseconds of a full second or more. For example, 1500
        // ms from 10.7 s gives 11 s and 1200000000 ns, carried to 12.2 s.
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        ++m_Waiters;
        // Repeats after spurious wake-ups. The deadline is absolute, so waiting again does not
        // lengthen the timeout.
        for (;;)
        {
            if (m_Signalled || m_Generation != generation)
            {
                signalled = true;
                break;
            }
            if (pthread_cond_timedwait(&objects.m_Cond, &objects.m_Mutex, &deadline) == ETIMEDOUT)
            {
                // A Set may come between the timeout and getting the mutex back, so the state is
                // checked once more.
                signalled = m_Signalled || m_Generation != generation;
                break;
            }
        }
        --m_Waiters;
    }
    return signalled;
}

} // namespace JxHost
