// Frame statistics measured at every frame end, whether or not the overlay
// shows them: frames per second, the game thread's update time (the frame
// interval without the time it spent blocked on the render thread) and the
// render thread's busy time and the GPU's time of a frame, averaged over
// windows of at least one second.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CFrameStatistics
{
public:
    // now: performance-counter ticks; waitedTicks: the game thread's blocked
    // time of this frame end; renderFrameTime: the render interface's busy
    // milliseconds of its last frame; gpuFrameTime: the GPU's milliseconds
    // of the last frame timed (0 without timer queries).
    void Update(s64 now, s64 waitedTicks, f32 renderFrameTime, f32 gpuFrameTime = 0.0f);

    u32 GetTotalFrames() const { return m_TotalFrames; }
    s32 GetWindowFrames() const { return m_WindowFrames; }
    f32 GetFramesPerSecond() const { return m_FramesPerSecond; }
    f32 GetUpdateTime() const { return m_UpdateTime; }
    f32 GetRenderTime() const { return m_RenderTime; }
    f32 GetGpuTime() const { return m_GpuTime; }
    f32 GetAverageFrameTime() const { return m_AverageFrameTime; }

private:
    u32 m_TotalFrames = 0;
    f32 m_FramesPerSecond = 0.0f;
    s32 m_WindowFrames = -1;
    s64 m_WindowStart = 0;
    s64 m_WaitedTicks = 0;
    f32 m_UpdateTime = 0.0f;
    f32 m_RenderTime = 0.0f;
    f32 m_FrameTimeSum = 0.0f;
    f32 m_RenderTimeSum = 0.0f;
    f32 m_GpuTime = 0.0f;
    f32 m_GpuTimeSum = 0.0f;
    f32 m_AverageFrameTime = 0.0f;
};

} // namespace Kavu
