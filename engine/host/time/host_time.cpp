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
    out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    out.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    out.day = static_cast<std::uint16_t>(local.tm_mday);
    out.hour = static_cast<std::uint16_t>(local.tm_hour);
    out.minute = static_cast<std::uint16_t>(local.tm_min);
    out.second = static_cast<std::uint16_t>(local.tm_sec);
    out.millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
}

} // namespace JxHost
