// Manual-reset events.
#pragma once

#include "jx_core/base/jx_types.h"

namespace JxHost
{
class Event;
}

namespace KSystem
{

constexpr u32 WAIT_INFINITE = 0xFFFFFFFFu;

// A manual-reset event: once set it stays set, releasing every thread that
// waits, until it is reset. Nothing exists before Create or after Close;
// then Wait answers false and Set and Reset do nothing.
class CEvent
{
public:
    CEvent();
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Manual reset, initially not signalled. True when the event exists
    // afterwards (an event created before is kept as it is).
    bool Create();
    // True when signalled within the time (WAIT_INFINITE waits for ever;
    // 0 only tests).
    bool Wait(u32 milliseconds);
    void Set();
    void Reset();
    bool IsCreated() const { return m_Handle != nullptr; }
    // Threads blocked in Wait right now (0 without an event); each is
    // released by the next Set. Tests wait on it to know their waiters block.
    u32 GetWaiterCount() const;
    void Close();

private:
    JxHost::Event* m_Handle;
    alignas(16) unsigned char m_Storage[128];
};

} // namespace KSystem
