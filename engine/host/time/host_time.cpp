/*
 * Reads two system clocks: the monotonic one as a tick count, and the real-time one split into
 * local calendar fields.
 */
#include "host/time/host_time.h"

#include <ctime>

namespace JxHost
{

s64 GetTicks()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // 2 s and 345 ns give 20000000 + 3 ticks; the division drops what is below 100 ns.
    return s64(t.tv_sec) * kTicksPerSecond + t.tv_nsec / 100;
}

void GetLocalTime(LocalTime& out)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local;
    if (!localtime_r(&seconds, &local))
    {
        // If the conversion fails, out is still filled: Thursday (4), 1 January 1970, midnight.
        out = LocalTime{1970, 1, 4, 1, 0, 0, 0, 0};
        return;
    }
    out.m_Year = static_cast<u16>(local.tm_year + 1900);
    out.m_Month = static_cast<u16>(local.tm_mon + 1);
    out.m_DayOfWeek = static_cast<u16>(local.tm_wday);
    out.m_Day = static_cast<u16>(local.tm_mday);
    out.m_Hour = static_cast<u16>(local.tm_hour);
    out.m_Minute = static_cast<u16>(local.tm_min);
    out.m_Second = static_cast<u16>(local.tm_sec);
    out.m_Millisecond = static_cast<u16>(now.tv_nsec / 1000000);
}

} // namespace JxHost
