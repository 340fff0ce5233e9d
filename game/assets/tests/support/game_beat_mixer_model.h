// A model of the mixer playing the level music: it pulls the loop in whole
// blocks of 480 frames at 48 kHz as real time passes (its audio clock exact
// or some ppm off), and a loop started or restarted "at the clock" starts at
// the music clock's frame, as the sound world does for loops started in step
// with the music. With the frame schedules the drift tests run.
#pragma once

#include "jx_assets/beat/game_beat_clock.h"

#include "jx_core/base/jx_types.h"
#include "jx_platform/sound/jx_music_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace test_assets
{

constexpr double kRate = 48000.0;
constexpr double kBlockFrames = 480.0; // one mixer pass
constexpr double kBlockMs = kBlockFrames / kRate * 1000.0;
constexpr double kLoopFrames = 16 * 22500.0; // 16 beats at 128 a minute

// The music as the mixer plays it: frames pulled in whole blocks since the
// loop started at some frame of itself.
struct SMixerModel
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
    void RestartLoopingSounds()
    {
        ++m_Restarts;
        StartLoopAtClock();
    }
};

// The clock's beat position against the music's, in ms (how far the music
// is behind the counted beat, wrapped into one period).
inline double BeatGapMs(const game::CBeatClock& clock, const SMixerModel& mixer)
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

inline double Frame60(u64, double)
{
    return 1.0 / 60.0;
}
inline double Frame144(u64, double)
{
    return 1.0 / 144.0;
}
inline double FrameJitter(u64 frame, double)
{
    // 8 to 40 ms from a fixed sequence.
    const u64 x = (frame * 6364136223846793005ull + 1442695040888963407ull) >> 33;
    return (8.0 + double(x % 3201) / 100.0) / 1000.0;
}
inline double FrameStalls(u64, double now)
{
    // 150 ms once every 30 s, 60 Hz otherwise.
    const double next = std::floor(now / 30.0 + 1.0) * 30.0;
    return now + 1.0 / 60.0 >= next && now < next ? 0.150 : 1.0 / 60.0;
}

// The frame schedules of the drift runs, and the times at which the gap is
// taken (seconds).
inline const SSchedule kDriftSchedules[] = {
    {"60 Hz", 0.0, true, Frame60},
    {"144 Hz", 0.0, true, Frame144},
    {"jitter 8-40 ms", 0.0, true, FrameJitter},
    {"150 ms stalls", 0.0, true, FrameStalls},
    {"audio +100 ppm", 100.0, false, Frame60},
    {"audio -100 ppm", -100.0, false, Frame60},
};
inline const double kDriftCheckpoints[] = {60.0, 300.0, 600.0, 1800.0};

// Runs one schedule to the last checkpoint, one frame per step(seconds)
// (which moves the mixer's real time and the clock on); after a frame that
// restarted the loop, one more 60 Hz frame. The exact schedules hold the gap
// to one block plus 1 ms at every checkpoint, every schedule the frame after
// a stall. Returns the gaps at the checkpoints as text.
template <class FStep>
std::string RunDriftSchedule(const SSchedule& s, SMixerModel& mixer, const game::CBeatClock& clock, FStep step)
{
    std::string report;
    double worstAfterStall = 0.0;
    size_t next = 0;
    for (u64 frame = 0; next < 4; ++frame)
    {
        const u32 restarts = mixer.m_Restarts;
        step(s.m_FrameSeconds(frame, mixer.m_RealSeconds));
        const double gap = BeatGapMs(clock, mixer);
        if (mixer.m_Restarts != restarts)
        {
            step(1.0 / 60.0);
            worstAfterStall = std::max(worstAfterStall, std::fabs(BeatGapMs(clock, mixer)));
        }
        if (mixer.m_RealSeconds < kDriftCheckpoints[next])
            continue;
        char line[96];
        std::snprintf(line, sizeof(line), "%s %.0f min: %.3f ms; ", s.m_Name, kDriftCheckpoints[next] / 60.0, gap);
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
    return report;
}

} // namespace test_assets
