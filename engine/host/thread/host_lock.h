// A recursive lock (the thread that holds it may enter it again) and a
// manual-reset event, both over pthreads.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace JxHost
{

class Lock
{
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Enter();
    bool TryEnter();
    void Leave();

private:
    pthread_mutex_t m_Mutex;
};

// Infinite wait for Event::Wait.
constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFFu;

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
    bool IsSet();
    // True when the event is (or becomes) signalled within the time.
    bool Wait(std::uint32_t milliseconds);

private:
    pthread_mutex_t m_Mutex;
    pthread_cond_t m_Cond;
    bool m_Signalled;
    // Raised by every Set: a waiter present at a Set is released by it even
    // when a Reset follows before the waiter runs.
    std::uint64_t m_Generation;
};

} // namespace JxHost
