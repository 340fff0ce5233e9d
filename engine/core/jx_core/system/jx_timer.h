// Frame timer: whole-millisecond frame steps with a minimum frame time and
// a maximum step, measured on the high-resolution counter.
#pragma once

#include "jx_core/base/jx_types.h"

namespace KSystem
{

class CFrameTimer
{
public:
    static constexpr u32 DEFAULT_MAX_STEP = 500;
    static constexpr u32 DEFAULT_MIN_FRAME_TIME = 16;

    // Maximum step 500 ms, minimum frame time 16 ms, ready, start mark = now.
    CFrameTimer();

    // Measures the time since the last update at the counter's current value.
    void Update();
    // The same at a given counter value (ticks of GetTimerFrequency).
    void UpdateAt(s64 counter);
    // Zeroes now, elapsed and seconds; the start mark becomes the counter.
    void Reset();
    void ResetAt(s64 counter);

    // Milliseconds accumulated for the coming frame (the frame's time step).
    u32 GetElapsed() const { return m_Elapsed; }
    // Time of the last update in milliseconds since the counter's origin
    // (wraps after 49.7 days of uptime).
    u32 GetNow() const { return m_Now; }
    // A frame is due.
    bool IsReady() const { return m_Ready; }
    // Seconds between the last update and the previous start mark.
    f64 GetSeconds() const { return m_Seconds; }
    s64 GetStartMark() const { return m_StartMark; }

    u32 GetMaxStep() const { return m_MaxStep; }
    // 0 = no cap.
    void SetMaxStep(u32 milliseconds) { m_MaxStep = milliseconds; }
    u32 GetMinFrameTime() const { return m_MinFrameTime; }
    void SetMinFrameTime(u32 milliseconds) { m_MinFrameTime = milliseconds; }

private:
    u32 m_Now;
    u32 m_Elapsed;
    u32 m_MaxStep;
    u32 m_MinFrameTime;
    f64 m_Seconds;
    s64 m_StartMark;
    bool m_Ready;
};

// The program's frame timer, built on first use with the defaults.
CFrameTimer& GetGlobalFrameTimer();

} // namespace KSystem
