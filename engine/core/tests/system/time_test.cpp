/*
 * Tests the tick counter, the frame timer built on it and the local time text. The frame timer
 * tests swap the engine's tick source for a variable they move by hand, so elapsed times are exact
 * and no test sleeps. A FakeClock must exist before the timer, whose start mark comes from the
 * installed source.
 */
#include "jx_core/system/jx_time.h"
#include "jx_core/system/jx_timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace
{

s64 g_Now = 0;
s64 FakeTicks()
{
    return g_Now;
}

// Installs a clock the test moves by hand.
class FakeClock
{
public:
    explicit FakeClock(s64 frequency, s64 start = 0)
    {
        // Set before the source is installed, so the first tick read through it is already the
        // start value.
        g_Now = start;
        KSystem::SetTickSource(&FakeTicks, frequency);
    }
    ~FakeClock() { KSystem::SetTickSource(nullptr, 0); }
    // Multiplies before dividing to keep precision: 33 ms at 1000000000 ticks per second is
    // 33000000 ticks.
    void AdvanceMs(s64 ms) { g_Now += ms * KSystem::GetTimerFrequency() / 1000; }
};

} // namespace

TEST(Time, SystemCounterRunsAtTenMegahertz)
{
    EXPECT_EQ(KSystem::GetTimerFrequency(), 10000000);
    EXPECT_DOUBLE_EQ(KSystem::GetTimerReciprocal(), 1e-7);
    s64 a = KSystem::GetTicks();
    s64 b = KSystem::GetTicks();
    EXPECT_GE(b, a);
    // A zero frequency is refused and the system counter stays in place.
    EXPECT_FALSE(KSystem::SetTickSource(&FakeTicks, 0));
    EXPECT_EQ(KSystem::GetTimerFrequency(), 10000000);
}

TEST(Time, FrameTimerAccumulatesUntilTheMinimumFrameTime)
{
    FakeClock clock(10000000);
    KSystem::CFrameTimer timer; // defaults: max 500, min 16, ready
    EXPECT_TRUE(timer.IsReady());
    EXPECT_EQ(timer.GetMaxStep(), 500u);
    EXPECT_EQ(timer.GetMinFrameTime(), 16u);

    clock.AdvanceMs(10);
    timer.Update();
    EXPECT_FALSE(timer.IsReady());
    EXPECT_EQ(timer.GetElapsed(), 10u);
    clock.AdvanceMs(10);
    timer.Update();
    // 10 + 10 = 20 ms reaches the minimum of 16. GetSeconds covers the last step alone, hence 0.01
    // and not 0.02.
    EXPECT_TRUE(timer.IsReady());
    EXPECT_EQ(timer.GetElapsed(), 20u);
    EXPECT_DOUBLE_EQ(timer.GetSeconds(), 0.01);
    // The next update starts a new accumulation.
    clock.AdvanceMs(10);
    timer.Update();
    EXPECT_FALSE(timer.IsReady());
    EXPECT_EQ(timer.GetElapsed(), 10u);
}

TEST(Time, FrameTimerCapsAStallAtTheMaximumStep)
{
    FakeClock clock(10000000);
    KSystem::CFrameTimer timer;
    timer.SetMaxStep(100); // the game's settings
    timer.SetMinFrameTime(1);
    clock.AdvanceMs(250);
    timer.Update();
    EXPECT_TRUE(timer.IsReady());
    EXPECT_EQ(timer.GetElapsed(), 100u);

    timer.SetMaxStep(0); // no cap
    clock.AdvanceMs(250);
    timer.Update();
    EXPECT_EQ(timer.GetElapsed(), 250u);
}

TEST(Time, FrameTimerCarriesFractionsOfAMillisecond)
{
    FakeClock clock(10000000);
    KSystem::CFrameTimer timer;
    timer.SetMinFrameTime(1000000); // never ready: elapsed keeps adding up
    u32 sum = 0;
    for (int i = 0; i < 10; ++i)
    {
        g_Now += 6000; // 0.6 ms
        timer.Update();
        sum = timer.GetElapsed();
    }
    // 6 ms in all, not 0: no drift from truncating each step.
    EXPECT_EQ(sum, 6u);
    // The mark advances by whole counted milliseconds: 6 ms at 10000 ticks each.
    EXPECT_EQ(timer.GetStartMark(), 60000);
}

TEST(Time, FrameTimerSurvivesANanosecondClockAfter200Days)
{
    const s64 day = 86400LL * 1000000000LL;
    const s64 start = 200 * day; // counter * 1000 would overflow 64 bits
    FakeClock clock(1000000000, start);
    KSystem::CFrameTimer timer;
    EXPECT_EQ(timer.GetStartMark(), start);
    clock.AdvanceMs(33);
    g_Now += 400000; // 0.4 ms carried
    timer.Update();
    EXPECT_EQ(timer.GetElapsed(), 33u);
    EXPECT_TRUE(timer.IsReady());
    // The mark stops at 33 ms, not 33.4, so the 0.4 ms stays pending; with the next 17 ms it makes
    // 17.4, reported as 17.
    EXPECT_EQ(timer.GetStartMark(), start + 33 * 1000000LL);
    // Now = 200 days and 33 ms in milliseconds, kept in 32 bits.
    const u64 nowMs = u64(200) * 86400000ULL + 33;
    // 17280000033 ms wraps to 100130849 in 32 bits.
    EXPECT_EQ(timer.GetNow(), u32(nowMs));
    clock.AdvanceMs(17);
    timer.Update();
    EXPECT_EQ(timer.GetElapsed(), 17u);

    timer.Reset();
    EXPECT_EQ(timer.GetNow(), 0u);
    EXPECT_EQ(timer.GetElapsed(), 0u);
    // Reset marks the raw counter, which drops the pending 0.4 ms.
    EXPECT_EQ(timer.GetStartMark(), g_Now);
}

TEST(Time, LocalTimeText)
{
    KSystem::SLocalTime t = {2026, 3, 1, 9, 7, 5, 4, 42};
    struct Case
    {
        u32 flags;
        u32 size;
        const char* text;
    } cases[] = {
        {7, 64, "2026-03-09 07:05:04:042"},
        {2, 64, "07:05:04"},
        {4, 64, "07:05:04:042"},
        {1, 64, "2026-03-09"},
        {3, 64, "2026-03-09 07:05:04"},
        {0, 64, ""},
        {7, 14, "2026-03-09 07"}, // cut to the buffer, terminated
        {7, 1, ""},
    };
    for (const Case& c : cases)
    {
        char buffer[64];
        // The filler makes a missing terminator show up as a text mismatch.
        std::memset(buffer, 'x', sizeof buffer);
        u32 n = KSystem::FormatLocalTime(t, buffer, c.size, c.flags);
        EXPECT_STREQ(buffer, c.text) << c.flags << "/" << c.size;
        // The return value is the length after cutting: size 14 yields 13 characters.
        EXPECT_EQ(n, std::strlen(c.text));
    }
}

TEST(Time, LocalTimeIsTodaysDate)
{
    KSystem::SLocalTime t;
    time_t now = time(nullptr);
    KSystem::GetLocalTime(&t);
    tm local;
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0.
    EXPECT_EQ(t.m_Year, local.tm_year + 1900);
    EXPECT_EQ(t.m_Month, local.tm_mon + 1);
    EXPECT_EQ(t.m_Day, local.tm_mday);
    EXPECT_LT(t.m_Millisecond, 1000);
}
