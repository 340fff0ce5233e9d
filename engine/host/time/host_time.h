// The high-resolution counter and the local time of day.
#pragma once

#include "host/base/host_types.h"

namespace JxHost
{

// The counter runs in 100 ns ticks from an arbitrary origin (the monotonic
// clock), so tick * 1000 / frequency stays far from overflow.
constexpr s64 kTicksPerSecond = 10000000;

s64 GetTicks();

struct LocalTime
{
    u16 m_Year;
    u16 m_Month;     // 1..12
    u16 m_DayOfWeek; // 0 = Sunday
    u16 m_Day;       // 1..31
    u16 m_Hour;
    u16 m_Minute;
    u16 m_Second;
    u16 m_Millisecond;
};

void GetLocalTime(LocalTime& out);

} // namespace JxHost
