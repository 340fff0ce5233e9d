/*
 * Checks the tick counter against the monotonic clock and the local time against localtime_r.
 */
#include "host/thread/host_thread.h"
#include "host/time/host_time.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(HostTime, CounterRunsInHundredNanosecondTicks)
{
    s64 t0 = JxHost::GetTicks();
    timespec m0;
    clock_gettime(CLOCK_MONOTONIC, &m0);
    JxHost::SleepMs(20);
    s64 t1 = JxHost::GetTicks();
    timespec m1;
    clock_gettime(CLOCK_MONOTONIC, &m1);
    s64 ns = (m1.tv_sec - m0.tv_sec) * 1000000000LL + (m1.tv_nsec - m0.tv_nsec);
    // 20 ms are 200000 ticks; the sleep may last longer but not less.
    EXPECT_GE(t1 - t0, 20 * JxHost::kTicksPerSecond / 1000);
    // Each tick reading comes just before its clock reading, so the two spans differ only by the
    // gaps between those calls.
    EXPECT_NEAR(double(t1 - t0), double(ns) / 100.0, 2000.0); // within 0.2 ms
}

TEST(HostTime, LocalTimeMatchesTheCLibrary)
{
    JxHost::LocalTime t;
    time_t before = time(nullptr);
    JxHost::GetLocalTime(t);
    tm local;
    localtime_r(&before, &local);
    EXPECT_EQ(t.m_Year, local.tm_year + 1900);
    EXPECT_EQ(t.m_Month, local.tm_mon + 1);
    EXPECT_EQ(t.m_Day, local.tm_mday);
    EXPECT_EQ(t.m_DayOfWeek, local.tm_wday);
    EXPECT_EQ(t.m_Hour, local.tm_hour);
    // Minutes and seconds are not compared, since they can move on between the two readings.
    EXPECT_LT(t.m_Millisecond, 1000);
}
