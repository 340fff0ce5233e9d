/*
 * Forwards queued frame commands to the render interface and paces the game thread with two events
 * used in turn, each frame end queueing a signal on one and waiting for the other.
 */
#include "kavu/render/kavu_render_frame.h"

#include "jx_core/system/jx_time.h"
#include "kavu/render/kavu_render_interface.h"

namespace Kavu
{

void CDisplayRenderCommandBegin::Execute()
{
    CRenderInterface::GetInstance()->BeginFrame();
}

void CDisplayRenderCommandEnd::Execute()
{
    CRenderInterface::GetInstance()->EndFrame();
}

void CDisplayRenderCommandSyncGPU::Execute()
{
    CRenderInterface::GetInstance()->FlushGPU(true);
}

CFrameSync::CFrameSync() : m_Index(0)
{
    for (KSystem::CEvent& event : m_Events)
    {
        event.Create();
        event.Set();
    }
}

CFrameSync::~CFrameSync()
{
    for (KSystem::CEvent& event : m_Events)
    {
        event.Close();
    }
}

void CFrameSync::BeginFrame()
{
    SubmitRenderCommand<CDisplayRenderCommandBegin>();
}

s64 CFrameSync::EndFrame()
{
    SubmitRenderCommand<CDisplayRenderCommandEnd>();
    CRenderInterface* renderInterface = CRenderInterface::GetInstance();
    if (renderInterface == nullptr || !renderInterface->HasRenderThread())
    {
        return 0;
    }
    KSystem::CEvent& mine = m_Events[m_Index];
    // Reset has to precede the submit: afterwards it could erase a signal already given, and the
    // next frame end would wait for ever.
    mine.Reset();
    SubmitRenderCommand<CDisplayRenderCommandSyncEvent>(&mine);
    m_Index = 1 - m_Index;
    const s64 start = KSystem::GetTicks();
    // With m_Index 0 on entry, event 0 was queued and event 1 is awaited here.
    while (m_Events[m_Index].IsCreated() && !m_Events[m_Index].Wait(WAIT_STEP_MS))
    {
    }
    return KSystem::GetTicks() - start;
}

} // namespace Kavu
