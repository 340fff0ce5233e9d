// The watchdog: a thread that samples two progress values once a second, the
// bytes waiting in the render interface's loading ring and the game object's
// frame counter, and ends its own loop once either stays unchanged for more
// than 30 seconds. It acts on nothing else.
#pragma once

#include "jx_core/base/jx_event.h"
#include "jx_core/system/jx_thread.h"
#include "kavu/resource/kavu_named.h"

#include <atomic>

namespace game
{

class CMonitorAllThread;

// Watches one value.
class CMonitor : public Kavu::CNamed
{
public:
    static constexpr s32 DEFAULT_LIMIT = 30000;
    static constexpr s32 SAMPLE_INTERVAL = 1000;

    CMonitor(const char* name, CMonitorAllThread* owner);
    // The value now; -1: nothing to watch at the moment.
    virtual s32 GetValue() = 0;
    // One sample: an unchanged value adds the interval, a changed one or -1
    // starts again; beyond the limit the owner's stop flag is set.
    void Sample();

    s32 GetUnchangedTime() const { return m_UnchangedTime; }
    s32 GetLastValue() const { return m_LastValue; }
    s32 m_Limit = DEFAULT_LIMIT;

private:
    CMonitorAllThread* m_Owner;
    s32 m_LastValue = 0;
    s32 m_UnchangedTime = 0;
};

// Bytes waiting in the loading ring: -1 when it is empty, else the distance
// from the read to the write position around the ring.
class CMonitorLoading : public CMonitor
{
public:
    explicit CMonitorLoading(CMonitorAllThread* owner) : CMonitor("loading", owner) {}
    s32 GetValue() override;
    static s32 RingFill(u32 read, u32 write, u32 capacity);
};

// Full updates of the game object.
class CMonitorGame : public CMonitor
{
public:
    explicit CMonitorGame(CMonitorAllThread* owner) : CMonitor("game", owner) {}
    s32 GetValue() override;
};

class CMonitorAllThread : public KSystem::CThread
{
public:
    static constexpr u32 PROCESSOR = 1; // affinity mask 2
    static constexpr const char* NAME = "CShutdownNetworkThread";

    CMonitorAllThread();
    ~CMonitorAllThread() override;

    bool Start();
    void Run(u32 argument) override;
    void OnStopRequest() override;
    // Sets the stop flags and waits until the thread no longer runs.
    void StopAndWait();

    void RequestStop() { m_Stop.store(1, std::memory_order_release); }
    bool IsStopFlagSet() const { return m_Stop.load(std::memory_order_acquire) != 0; }

private:
    std::atomic<u8> m_Stop{0};
    KSystem::CEvent m_Wake;
};

} // namespace game
