/*
 * Gathers per-frame times into sums and turns them into published averages once a window has
 * lasted a second; between windows the getters keep the previous results.
 */
#include "kavu/display/kavu_frame_statistics.h"

#include "jx_core/system/jx_time.h"

namespace Kavu
{

void CFrameStatistics::Update(s64 now, s64 waitedTicks, f32 renderFrameTime, f32 gpuFrameTime)
{
    m_TotalFrames += 1;
    // The initial -1 marks that no window is open: the first call sets the start time and drops
    // its own timings.
    if (m_WindowFrames < 0)
    {
        m_WindowStart = now;
        m_WindowFrames = 0;
        return;
    }
    m_WindowFrames += 1;
    // The render interface keeps one busy time; both sums take it.
    m_FrameTimeSum += renderFrameTime;
    m_RenderTimeSum += renderFrameTime;
    m_GpuTimeSum += gpuFrameTime;
    m_WaitedTicks += waitedTicks;

    const f64 secondsPerTick = 1.0 / f64(KSystem::GetTimerFrequency());
    const f64 elapsed = f64(now - m_WindowStart) * secondsPerTick;
    if (elapsed < 1.0)
    {
        return;
    }
    const f64 frames = f64(m_WindowFrames);
    m_FramesPerSecond = f32(frames / elapsed);
    // With 60 frames in 1.2 s, 0.6 s of it waited, this gives 10 ms and the rate above 50.
    m_UpdateTime = f32(f64(now - m_WindowStart - m_WaitedTicks) * secondsPerTick * 1000.0 / frames);
    m_RenderTime = f32(m_RenderTimeSum / frames);
    m_GpuTime = f32(m_GpuTimeSum / frames);
    m_AverageFrameTime = f32(m_FrameTimeSum / frames);
    m_WindowStart = now;
    m_WindowFrames = 0;
    m_WaitedTicks = 0;
    m_FrameTimeSum = 0.0f;
    m_RenderTimeSum = 0.0f;
    m_GpuTimeSum = 0.0f;
}

} // namespace Kavu
