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
        const std::string report = RunDriftSchedule(s, mixer, clock,
                                                    [&](double dt)
                                                    {
                                                        mixer.m_RealSeconds += dt;
                                                        clock.AdvanceFrame(dt, u32(dt * 1000.0), false);
                                                        clock.Update();
                                                        clock.FinishFrame();
                                                    });
        ::testing::Test::RecordProperty(std::string("gap ") + s.m_Name, report);
        std::printf("%s\n", report.c_str());
    }
}

} // namespace
