// The beat clock against the music it is meant to follow, over long runs:
// the frame times reach the clock through its frame input as the level's
// counter gives them, while a mixer model pulls the music loop in whole
// blocks as the same real time passes (its audio clock exact or 100 ppm
// off). Long frames restart the loop at the clock, as the sound world does
// for loops started in step with the music.
#include "jx_assets/beat/game_beat_clock.h"
#include "tests/support/game_beat_mixer_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

using namespace test_assets;

// The clock asks the mixer to restart its loop after a long frame.
struct SMixerHost : game::IBeatClockHost
{
    SMixerModel* m_Mixer;
    void RestartLoopingSounds() override { m_Mixer->RestartLoopingSounds(); }
};

TEST(BeatClockDrift, CountedBeatStaysWithTheMusicOverHalfAnHour)
{
    for (const SSchedule& s : kDriftSchedules)
    {
        SCOPED_TRACE(s.m_Name);
        SMixerModel mixer;
        mixer.m_Ppm = s.m_Ppm;
        SMixerHost host;
        host.m_Mixer = &mixer;
        game::CBeatClock clock(&host);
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
        ::testing::Test::RecordProperty(std::string("gap ") + s.m_Name, report);
        std::printf("%s\n", report.c_str());
    }
}

} // namespace
