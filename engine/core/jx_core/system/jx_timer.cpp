#include "jx_core/system/jx_timer.h"

#include "jx_core/system/jx_time.h"

namespace KSystem
{

CFrameTimer::CFrameTimer()
    : m_Now(0), m_Elapsed(0), m_MaxStep(DEFAULT_MAX_STEP), m_MinFrameTime(DEFAULT_MIN_FRAME_TIME), m_Seconds(0.0),
      m_StartMark(GetTicks()), m_Ready(true)
{
}

void CFrameTimer::Update()
{
    UpdateAt(GetTicks());
}

void CFrameTimer::UpdateAt(s64 counter)
{
    const s64 frequency = GetTimerFrequency();
    s64 delta = counter - m_StartMark;
    if (delta < 0)
        delta = 0; // a counter that went back (another source) starts afresh
    m_Seconds = f64(delta) * GetTimerReciprocal();

    // Whole milliseconds, truncated; the products are split so that neither
    // a nanosecond counter nor a machine up for months overflows them.
    s64 ms64 = KMulDivTicks(delta, 1000, frequency);
    if (ms64 > s64(0xFFFFFFFFu))
        ms64 = s64(0xFFFFFFFFu);
    const u32 ms = u32(ms64);

    // Carry the fraction of a millisecond into the next interval.
    m_StartMark += KMulDivTicks(ms, frequency, 1000);

    if (m_Ready)
        m_Elapsed = ms;
    else
        m_Elapsed = (m_Elapsed > 0xFFFFFFFFu - ms) ? 0xFFFFFFFFu : m_Elapsed + ms;

    m_Now = u32(u64(KMulDivTicks(counter < 0 ? 0 : counter, 1000, frequency)));

    if (m_MaxStep != 0 && m_MaxStep < m_Elapsed)
        m_Elapsed = m_MaxStep;
    m_Ready = m_Elapsed >= m_MinFrameTime;
}

void CFrameTimer::Reset()
{
    ResetAt(GetTicks());
}

void CFrameTimer::ResetAt(s64 counter)
{
    m_Now = 0;
    m_Elapsed = 0;
    m_Seconds = 0.0;
    m_StartMark = counter;
}

CFrameTimer& GetGlobalFrameTimer()
{
    static CFrameTimer timer;
    return timer;
}

} // namespace KSystem
