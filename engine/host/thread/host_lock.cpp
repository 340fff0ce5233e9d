#include "host/thread/host_lock.h"

#include <cerrno>
#include <ctime>

namespace JxHost
{

Lock::Lock()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

Lock::~Lock()
{
    pthread_mutex_destroy(&m_Mutex);
}

void Lock::Enter()
{
    pthread_mutex_lock(&m_Mutex);
}

bool Lock::TryEnter()
{
    return pthread_mutex_trylock(&m_Mutex) == 0;
}

void Lock::Leave()
{
    pthread_mutex_unlock(&m_Mutex);
}

Event::Event(bool signalled) : m_Signalled(signalled), m_Generation(0)
{
    pthread_mutex_init(&m_Mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_Cond, &attr);
    pthread_condattr_destroy(&attr);
}

Event::~Event()
{
    pthread_cond_destroy(&m_Cond);
    pthread_mutex_destroy(&m_Mutex);
}

void Event::Set()
{
    pthread_mutex_lock(&m_Mutex);
    m_Signalled = true;
    ++m_Generation;
    pthread_cond_broadcast(&m_Cond);
    pthread_mutex_unlock(&m_Mutex);
}

void Event::Reset()
{
    pthread_mutex_lock(&m_Mutex);
    m_Signalled = false;
    pthread_mutex_unlock(&m_Mutex);
}

bool Event::IsSet()
{
    pthread_mutex_lock(&m_Mutex);
    bool signalled = m_Signalled;
    pthread_mutex_unlock(&m_Mutex);
    return signalled;
}

bool Event::Wait(std::uint32_t milliseconds)
{
    pthread_mutex_lock(&m_Mutex);
    const std::uint64_t generation = m_Generation;
    bool signalled = m_Signalled;
    if (milliseconds == kWaitInfinite)
    {
        while (!m_Signalled && m_Generation == generation)
            pthread_cond_wait(&m_Cond, &m_Mutex);
        signalled = true;
    }
    else if (!signalled && milliseconds > 0)
    {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        for (;;)
        {
            if (m_Signalled || m_Generation != generation)
            {
                signalled = true;
                break;
            }
            if (pthread_cond_timedwait(&m_Cond, &m_Mutex, &deadline) == ETIMEDOUT)
            {
                signalled = m_Signalled || m_Generation != generation;
                break;
            }
        }
    }
    pthread_mutex_unlock(&m_Mutex);
    return signalled;
}

} // namespace JxHost
