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
    std::uint16_t year;
    std::uint16_t month;      // 1..12
    std::uint16_t dayOfWeek;  // 0 = Sunday
    std::uint16_t day;        // 1..31
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t millisecond;
};

void GetLocalTime(LocalTime& out);

} // namespace JxHost
