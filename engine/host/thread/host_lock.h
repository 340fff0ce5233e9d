// A recursive lock (the thread that holds it may enter it again) and a
// manual-reset event, both over pthreads. Their system objects sit in opaque
// storage: nothing of the system's headers shows here.
#pragma once

#include "host/base/host_types.h"

#include <atomic>
#include <cstddef>

namespace JxHost
{

// Bytes of the system objects held in opaque storage (checked in the .cpp).
constexpr std::size_t kLockMutexSize = 40;
constexpr std::size_t kEventStorageSize = 96;

// A recursive lock. It needs no set-up and holds no resource: a lock is
// constant-initialised, so one in static storage works before the first
// constructor of the program runs and after the last destructor (the memory
// manager's and the console's locks rely on that).
class Lock
{
public:
    constexpr Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter();
    // True when entered (also when the caller holds it already).
    bool TryEnter();
    void Leave();

private:
    // The system mutex; all bytes zero is its static initialiser.
    alignas(8) unsigned char m_Mutex[kLockMutexSize] = {};
    // The holding thread (0: none) and how often it entered.
    std::atomic<uptr> m_Owner{0};
    u32 m_Depth = 0;
};

// Infinite wait for Event::Wait.
constexpr u32 kWaitInfinite = 0xFFFFFFFFu;

// Manual-reset event: once set it stays set, and releases every waiter,
// until it is reset.
class Event
{
public:
    explicit Event(bool signalled = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) signalled within the time.
    bool Wait(u32 milliseconds);
    // Threads blocked in Wait right now. A thread counted here is released
    // by the next Set (tests use it to know that their waiters block).
    u32 GetWaiterCount() const;

private:
    // The system mutex and condition variable.
    alignas(8) mutable unsigned char m_Storage[kEventStorageSize];
    bool m_Signalled;
    u32 m_Waiters;
    // Raised by every Set: a waiter present at a Set is released by it even
    // when a Reset follows before the waiter runs.
    u64 m_Generation;
};

} // namespace JxHost
