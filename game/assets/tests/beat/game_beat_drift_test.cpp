// The beat clock against the music it is meant to follow, over long runs:
// the frame times reach the clock through its frame input as the level's
// counter gives them, while a mixer model pulls the music loop in whole
// blocks as the same real time passes (its audio clock exact or 100 ppm
// off). Long frames restart the loop at the clock, as the sound world does
// for loops started in step with the music.
#include "jx_assets/beat/game_beat_clock.h"

#include "jx_platform/sound/jx_music_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

constexpr double kRate = 48000.0;
constexpr double kBlockFrames = 480.0; // one mixer pass
constexpr double kBlockMs = kBlockFrames / kRate * 1000.0;
constexpr double kLoopFrames = 16 * 22500.0; // 16 beats at 128 a minute

// The music as the mixer plays it: frames pulled in whole blocks since the
// loop started at some frame of itself.
struct SMixerModel : game::IBeatClockHost
{
    double m_Ppm = 0.0;
    double m_RealSeconds = 0.0;
    double m_PulledAtStart = 0.0;
    double m_StartFrame = 0.0;
    u32 m_Restarts = 0;

    double Pulled() const
    {
        return std::floor(m_RealSeconds * kRate * (1.0 + m_Ppm * 1e-6) / kBlockFrames) * kBlockFrames;
    }
    double PlayedMs() const
    {
        const double frames = std::fmod(m_StartFrame + Pulled() - m_PulledAtStart, kLoopFrames);
        return frames / kRate * 1000.0;
    }
    void StartLoopAtClock()
    {
        m_StartFrame = std::fmod(std::floor(game::MusicClock * kRate), kLoopFrames);
        m_PulledAtStart = Pulled();
    }
    void RestartLoopingSounds() override
    {
        ++m_Restarts;
        StartLoopAtClock();
    }
};

// The clock's beat position against the music's, in ms (how far the music
// is behind the counted beat, wrapped into one period).
double BeatGapMs(const game::CBeatClock& clock, const SMixerModel& mixer)
{
    const double period = clock.GetBeatPeriodMs();
    double gap = std::fmod(clock.GetBeatPositionMs() - std::fmod(mixer.PlayedMs(), period), period);
    if (gap > period / 2)
        gap -= period;
    if (gap < -period / 2)
        gap += period;
    return gap;
}

struct SSchedule
{
    const char* m_Name;
    double m_Ppm;
    bool m_Exact; // the gap is held to one block plus 1 ms
    double (*m_FrameSeconds)(u64 frame, double now);
};

double Frame60(u64, double)
{
    return 1.0 / 60.0;
}
double Frame144(u64, double)
{
    return 1.0 / 144.0;
}
double FrameJitter(u64 frame, double)
{
    // 8 to 40 ms from a fixed sequence.
    const u64 x = (frame * 6364136223846793005ull + 1442695040888963407ull) >> 33;
    return (8.0 + double(x % 3201) / 100.0) / 1000.0;
}
double FrameStalls(u64, double now)
{
    // 150 ms once every 30 s, 60 Hz otherwise.
    const double next = std::floor(now / 30.0 + 1.0) * 30.0;
    return now + 1.0 / 60.0 >= next && now < next ? 0.150 : 1.0 / 60.0;
}

TEST(BeatClockDrift, CountedBeatStaysWithTheMusicOverHalfAnHour)
{
    const SSchedule schedules[] = {
        {"60 Hz", 0.0, true, Frame60},
        {"144 Hz", 0.0, true, Frame144},
        {"jitter 8-40 ms", 0.0, true, FrameJitter},
        {"150 ms stalls", 0.0, true, FrameStalls},
        {"audio +100 ppm", 100.0, false, Frame60},
        {"audio -100 ppm", -100.0, false, Frame60},
    };
    const double checkpoints[] = {60.0, 300.0, 600.0, 1800.0};
    for (const SSchedule& s : schedules)
    {
        SCOPED_TRACE(s.m_Name);
        SMixerModel mixer;
        mixer.m_Ppm = s.m_Ppm;
        game::CBeatClock clock(&mixer);
        ASSERT_TRUE(clock.SetBeatsPerMinute(128));
        clock.SetBeatMargin(110);
        mixer.StartLoopAtClock();
        std::string report;
        double worstAfterStall = 0.0;
        size_t next = 0;
        for (u64 frame = 0; next < 4; ++frame)
        {
            const double dt = s.m_FrameSeconds(frame, mixer.m_RealSeconds);
            mixer.m_RealSeconds += dt;
            const u32 restarts = mixer.m_Restarts;
            clock.AdvanceFrame(dt, u32(dt * 1000.0), false);
            clock.Update();
            clock.FinishFrame();
            const double gap = BeatGapMs(clock, mixer);
            if (mixer.m_Restarts != restarts)
            {
                // The frame after a stall: the loop is back within a block.
                mixer.m_RealSeconds += 1.0 / 60.0;
                clock.AdvanceFrame(1.0 / 60.0, 16, false);
                clock.Update();
                clock.FinishFrame();
                worstAfterStall = std::max(worstAfterStall, std::fabs(BeatGapMs(clock, mixer)));
            }
            if (mixer.m_RealSeconds < checkpoints[next])
                continue;
            char line[96];
            std::snprintf(line, sizeof(line), "%s %.0f min: %.3f ms; ", s.m_Name, checkpoints[next] / 60.0, gap);
            report += line;
            if (s.m_Exact)
            {
                EXPECT_LE(std::fabs(gap), kBlockMs + 1.0) << line;
            }
            ++next;
        }
        EXPECT_LE(worstAfterStall, kBlockMs + 1.0);
        if (s.m_FrameSeconds == FrameStalls)
        {
            EXPECT_EQ(mixer.m_Restarts, 60u); // one per 30 s stall
        }
        ::testing::Test::RecordProperty(std::string("gap ") + s.m_Name, report);
        std::printf("%s\n", report.c_str());
    }
}

} // namespace
