// Critical sections: a lock that the thread holding it may enter again.
#pragma once

#include "jx_core/jx_types.h"

namespace JxHost
{
class Lock;
}

namespace KSystem
{

// One critical section. It exists between Create and Destroy; the calls on a
// mutex that was never created (or is destroyed) do nothing, and TryLock
// then answers false.
class CMutex
{
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Answers true when the mutex exists afterwards (also when it did before).
    bool Create();
    void Destroy();
    bool IsCreated() const { return m_Lock != nullptr; }

    void Lock();
    // True when entered (also when the caller already holds it).
    bool TryLock();
    void Unlock();

private:
    JxHost::Lock* m_Lock;
    alignas(16) unsigned char m_Storage[48];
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
