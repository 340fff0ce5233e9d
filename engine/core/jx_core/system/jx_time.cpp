/*
 * Serves ticks, their frequency and its reciprocal from the host counter or an installed source,
 * and turns the host's local time into a record and text. Three atomics hold the source and its
 * rates; SetTickSource and InitTimer change the rates, and GetTicks picks the source on each call.
 */
#include "jx_core/system/jx_time.h"

#include "host/time/host_time.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace KSystem
{
namespace
{

std::atomic<TickSource> s_TickSource{nullptr};
std::atomic<s64> s_Frequency{JxHost::kTicksPerSecond};
std::atomic<f64> s_Reciprocal{1.0 / double(JxHost::kTicksPerSecond)};

// Bounded append: truncates silently and always terminates.
u32 Append(char* buffer, u32 size, u32 length, const char* format, ...)
{
    // No room for another character: the text so far is already terminated, so it stays as it is.
    if (length + 1 >= size)
        return length;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer + length, size - length, format, args);
    va_end(args);
    if (n < 0)
    {
        buffer[length] = 0;
        return length;
    }
    // vsnprintf answers the untruncated length, so it is clamped: 10 characters into an empty
    // buffer of 8 count as 7.
    u32 room = size - length - 1;
    return length + (u32(n) < room ? u32(n) : room);
}

} // namespace

void InitTimer()
{
    // An installed source keeps the frequency it came with.
    if (!s_TickSource.load(std::memory_order_acquire))
    {
        s_Frequency.store(JxHost::kTicksPerSecond, std::memory_order_relaxed);
        s_Reciprocal.store(1.0 / double(JxHost::kTicksPerSecond), std::memory_order_relaxed);
    }
}

s64 GetTicks()
{
    TickSource source = s_TickSource.load(std::memory_order_acquire);
    return source ? source() : JxHost::GetTicks();
}

s64 GetTimerFrequency()
{
    return s_Frequency.load(std::memory_order_relaxed);
}

f64 GetTimerReciprocal()
{
    return s_Reciprocal.load(std::memory_order_relaxed);
}

bool SetTickSource(TickSource source, s64 frequency)
{
    if (!source)
        frequency = JxHost::kTicksPerSecond;
    else if (frequency <= 0)
        return false;
    // The rates go first: the release store of the source pairs with the acquire in GetTicks, so a
    // thread that gets the new source there then reads rates at least as new.
    s_Frequency.store(frequency, std::memory_order_relaxed);
    s_Reciprocal.store(1.0 / double(frequency), std::memory_order_relaxed);
    s_TickSource.store(source, std::memory_order_release);
    return true;
}

s64 KMulDivTicks(s64 value, s64 numerator, s64 denominator)
{
    // (q * d + r) * n / d = q * n + r * n / d, with r < d.
    s64 q = value / denominator;
    s64 r = value % denominator;
    // 25,000,000 ticks at 10,000,000 per second, in milliseconds: q = 2, r = 5,000,000, so 2000 +
    // 500 = 2500.
    return q * numerator + r * numerator / denominator;
}

void GetLocalTime(SLocalTime* out)
{
    if (!out)
        return;
    JxHost::LocalTime t;
    JxHost::GetLocalTime(t);
    out->m_Year = t.m_Year;
    out->m_Month = t.m_Month;
    out->m_DayOfWeek = t.m_DayOfWeek;
    out->m_Day = t.m_Day;
    out->m_Hour = t.m_Hour;
    out->m_Minute = t.m_Minute;
    out->m_Second = t.m_Second;
    out->m_Millisecond = t.m_Millisecond;
}

u32 FormatLocalTime(const SLocalTime& time, char* buffer, u32 size, u32 flags)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    u32 length = 0;
    bool date = false;
    if (flags & LOCAL_TIME_DATE)
    {
        length = Append(buffer, size, length, "%.d-%.2d-%.2d", time.m_Year, time.m_Month, time.m_Day);
        date = true;
    }
    // Milliseconds bring the time with them, written once even when both flags are set.
    if (flags & (LOCAL_TIME_TIME | LOCAL_TIME_MILLISECONDS))
        length = Append(buffer, size, length, "%s%.2d:%.2d:%.2d", date ? " " : "", time.m_Hour, time.m_Minute,
                        time.m_Second);
    if (flags & LOCAL_TIME_MILLISECONDS)
        length = Append(buffer, size, length, ":%.3d", time.m_Millisecond);
    return length;
}

} // namespace KSystem
