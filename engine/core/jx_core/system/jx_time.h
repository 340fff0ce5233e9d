// The high-resolution counter and the local time of day.
//
// The counter runs in 100 ns ticks (frequency 10,000,000) unless a test
// installs its own tick source. Frequency and reciprocal are latched at
// start-up and by InitTimer.
#pragma once

#include "jx_core/base/jx_types.h"

namespace KSystem
{

void InitTimer();
s64 GetTicks();
s64 GetTimerFrequency();
// Seconds per tick.
f64 GetTimerReciprocal();

// Replaces the counter (tests inject clocks this way). A null source
// restores the system counter and its frequency. A frequency <= 0 is refused.
typedef s64 (*TickSource)();
bool SetTickSource(TickSource source, s64 frequency);

// value * numerator / denominator, truncated, without overflowing in the
// product for non-negative value (denominator > 0, numerator >= 0).
s64 KMulDivTicks(s64 value, s64 numerator, s64 denominator);

// The 16-byte local date and time record.
struct SLocalTime
{
    u16 m_Year;
    u16 m_Month;
    u16 m_DayOfWeek;
    u16 m_Day;
    u16 m_Hour;
    u16 m_Minute;
    u16 m_Second;
    u16 m_Millisecond;
};
static_assert(sizeof(SLocalTime) == 16, "local time record is 16 bytes");

void GetLocalTime(SLocalTime* out);

enum : u32
{
    LOCAL_TIME_DATE = 0x1,         // "year-mm-dd"
    LOCAL_TIME_TIME = 0x2,         // "hh:mm:ss"
    LOCAL_TIME_MILLISECONDS = 0x4, // "hh:mm:ss:mmm"
};

// Writes the parts asked by flags into buffer (which starts empty); every
// part is cut to what is left of the buffer, and the text always ends in a
// terminator. Answers the length written.
u32 FormatLocalTime(const SLocalTime& time, char* buffer, u32 size, u32 flags);

} // namespace KSystem
