// The high-resolution counter and the local time of day.
#pragma once

#include <cstdint>

namespace JxHost
{

// The counter runs in 100 ns ticks from an arbitrary origin (the monotonic
// clock), so tick * 1000 / frequency stays far from overflow.
constexpr std::int64_t kTicksPerSecond = 10000000;

std::int64_t GetTicks();

struct LocalTime
{
    std::uint16_t m_Year;
    std::uint16_t m_Month;     // 1..12
    std::uint16_t m_DayOfWeek; // 0 = Sunday
    std::uint16_t m_Day;       // 1..31
    std::uint16_t m_Hour;
    std::uint16_t m_Minute;
    std::uint16_t m_Second;
    std::uint16_t m_Millisecond;
};

void GetLocalTime(LocalTime& out);

} // namespace JxHost
