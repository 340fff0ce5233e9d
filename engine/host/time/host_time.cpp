#include "host/time/host_time.h"

#include <ctime>

namespace JxHost
{

std::int64_t GetTicks()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * kTicksPerSecond + t.tv_nsec / 100;
}

void GetLocalTime(LocalTime& out)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local;
    if (!localtime_r(&seconds, &local))
    {
        out = LocalTime{1970, 1, 4, 1, 0, 0, 0, 0};
        return;
    }
    out.m_Year = static_cast<std::uint16_t>(local.tm_year + 1900);
    out.m_Month = static_cast<std::uint16_t>(local.tm_mon + 1);
    out.m_DayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    out.m_Day = static_cast<std::uint16_t>(local.tm_mday);
    out.m_Hour = static_cast<std::uint16_t>(local.tm_hour);
    out.m_Minute = static_cast<std::uint16_t>(local.tm_min);
    out.m_Second = static_cast<std::uint16_t>(local.tm_sec);
    out.m_Millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

} // namespace JxHost
