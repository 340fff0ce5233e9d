// Critical sections: a lock that the thread holding it may enter again. The
// engine's one lock type, over the host's lock.
#pragma once

#include "jx_core/base/jx_types.h"

#include "host/thread/host_lock.h"

namespace KSystem
{

// One critical section. It exists between Create and Destroy; the calls on a
// mutex that was never created (or is destroyed) do nothing, and TryLock
// then answers false.
//
// A mutex constructed with CREATED exists from the start. It is
// constant-initialised and holds no resource, so one in static storage works
// before any constructor of the program has run and after every destructor:
// the memory manager, the name table and the console lock with it.
class CMutex
{
public:
    enum ECreated
    {
        CREATED
    };

    constexpr CMutex() = default;
    constexpr explicit CMutex(ECreated) : m_Created(true) {}
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Answers true when the mutex exists afterwards (also when it did before).
    bool Create();
    void Destroy();
    bool IsCreated() const { return m_Created; }

    void Lock();
    // True when entered (also when the caller already holds it).
    bool TryLock();
    void Unlock();

private:
    JxHost::Lock m_Lock;
    bool m_Created = false;
};

// Holds a mutex for the lifetime of the scope.
class CMutexScope
{
public:
    explicit CMutexScope(CMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
    ~CMutexScope() { m_Mutex.Unlock(); }
    CMutexScope(const CMutexScope&) = delete;
    CMutexScope& operator=(const CMutexScope&) = delete;

private:
    CMutex& m_Mutex;
};

} // namespace KSystem
