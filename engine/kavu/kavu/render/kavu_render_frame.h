// The display's frame commands and the game thread's side of the frame
// synchronisation: the game thread prepares frame N+1 while the render thread
// draws frame N, and never runs further ahead than that.
#pragma once

#include "jx_core/base/jx_event.h"
#include "jx_core/base/jx_types.h"
#include "kavu/render/kavu_render_command.h"

namespace Kavu
{

class CDisplayRenderCommandBegin final : public CRenderCommand
{
public:
    CDisplayRenderCommandBegin() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandBegin"; }
};

class CDisplayRenderCommandEnd final : public CRenderCommand
{
public:
    CDisplayRenderCommandEnd() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandEnd"; }
};

// Signals an event when the render thread reaches it.
class CDisplayRenderCommandSyncEvent final : public CRenderCommand
{
public:
    explicit CDisplayRenderCommandSyncEvent(KSystem::CEvent* event)
        : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Event(event)
    {
    }
    void Execute() override { m_Event->Set(); }
    const char* GetName() const override { return "CDisplayRenderCommandSyncEvent"; }

private:
    KSystem::CEvent* m_Event;
};

// A GPU flush that also releases every deferred object.
class CDisplayRenderCommandSyncGPU final : public CRenderCommand
{
public:
    CDisplayRenderCommandSyncGPU() : CRenderCommand(RENDER_COMMAND_DISPLAY) {}
    void Execute() override;
    const char* GetName() const override { return "CDisplayRenderCommandSyncGPU"; }
};

// The two manual-reset events of the display and the index of the one the
// next frame end uses. Both start signalled, so the first frame end does not
// wait.
class CFrameSync
{
public:
    static constexpr u32 WAIT_STEP_MS = 1000;

    CFrameSync();
    ~CFrameSync();
    CFrameSync(const CFrameSync&) = delete;
    CFrameSync& operator=(const CFrameSync&) = delete;

    // Game thread: queues the display's frame begin.
    void BeginFrame();
    // Game thread: queues the frame end and, while a render thread runs, the
    // sync event of this frame, then waits for the previous frame's event.
    // Answers the ticks spent waiting.
    s64 EndFrame();

    u32 GetIndex() const { return m_Index; }

private:
    KSystem::CEvent m_Events[2];
    u32 m_Index;
};

} // namespace Kavu
