/*
 * Runs a thread whose loop samples two monitors and ends when either asks for it. Run keeps the
 * monitors on its own stack, and each reports back through the owner's RequestStop, which the loop
 * checks before every round. StopAndWait sets the same flag and is also called by the destructor.
 */
#include "jx_app/watchdog/game_watchdog.h"

#include "jx_app/game/game.h"

#include "kavu/render/kavu_render_interface.h"

namespace game
{

CMonitor::CMonitor(const char* name, CMonitorAllThread* owner) : m_Owner(owner)
{
    SetName(name);
}

void CMonitor::Sample()
{
    const s32 value = GetValue();
    if (value == -1)
    {
        // m_LastValue is kept, so the same value after a pause counts as unchanged.
        m_UnchangedTime = 0;
        return;
    }
    if (value == m_LastValue)
    {
        m_UnchangedTime += SAMPLE_INTERVAL;
        // With the default limit, 30 unchanged samples reach 30000, which is not yet beyond it;
        // the 31st sets the flag.
        if (m_UnchangedTime > m_Limit && m_Owner != nullptr)
        {
            m_Owner->RequestStop();
        }
        return;
    }
    m_UnchangedTime = 0;
    m_LastValue = value;
}

s32 CMonitorLoading::RingFill(u32 read, u32 write, u32 capacity)
{
    if (read == write)
    {
        return -1;
    }
    // Wrapped case: read 900, write 100 and capacity 1000 give 200.
    return s32(write > read ? write - read : capacity - read + write);
}

s32 CMonitorLoading::GetValue()
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    if (ri == nullptr)
    {
        return -1;
    }
    CKRingBuffer& ring = ri->GetLoadingRing();
    return RingFill(ring.GetReadOffset(), ring.GetWriteOffset(), ring.GetCapacity());
}

s32 CMonitorGame::GetValue()
{
    CGame* game = CGame::GetInstance();
    return game != nullptr ? s32(game->GetFrameCounter()) : -1;
}

CMonitorAllThread::CMonitorAllThread()
{
    m_Wake.Create();
}

CMonitorAllThread::~CMonitorAllThread()
{
    StopAndWait();
}

bool CMonitorAllThread::Start()
{
    return KSystem::CThread::Start(PROCESSOR, NAME, 0, PRIORITY_NORMAL);
}

void CMonitorAllThread::Run(u32)
{
    m_Stop.store(0, std::memory_order_release);
    CMonitorLoading loading(this);
    CMonitorGame game(this);
    CMonitor* monitors[] = {&loading, &game};
    while (!IsStopFlagSet() && !IsStopRequested())
    {
        for (CMonitor* monitor : monitors)
        {
            monitor->Sample();
        }
        // The sample interval, cut short by a stop request.
        m_Wake.Wait(CMonitor::SAMPLE_INTERVAL);
    }
}

void CMonitorAllThread::OnStopRequest()
{
    // Ends the wait in Run early.
    m_Wake.Set();
}

void CMonitorAllThread::StopAndWait()
{
    RequestStop();
    Stop(true);
}

} // namespace game
