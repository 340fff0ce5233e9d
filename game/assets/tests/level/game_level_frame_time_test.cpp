// The level's frame time, what its music clock counts: on the game's fixed
// frame time (a replayed test run) the clock counts those frames, not the
// real time between them, so that each replay meets the beats on the same
// frames.
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/level/game_level_services.h"

#include "jx_app/game/game.h"
#include "jx_platform/sound/jx_music_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(LevelFrameTime, FixedFrameTimeOfTheGameDrivesTheMusicClock)
{
    auto owner = std::make_unique<game::CGame>();
    owner->SetFixedFrameTime(16);
    game::CLevelServices services;
    game::CBeatClock clock(nullptr);
    ASSERT_TRUE(clock.SetBeatsPerMinute(128));
    // Two frames' worth of real time would not be 16 ms each; 250 read
    // frames are exactly 4 s of music, as the game's frames are.
    for (int frame = 0; frame < 250; ++frame)
    {
        const double seconds = services.ReadFrameSeconds();
        ASSERT_DOUBLE_EQ(0.016, seconds) << frame;
        clock.AdvanceFrame(seconds, 16, false);
    }
    EXPECT_NEAR(4.0, game::MusicClock, 1e-9);
    clock.Update();
    // 4 s at 128 bpm: 250 ms into the ninth beat.
    EXPECT_NEAR(250.0f, clock.GetBeatPositionMs(), 0.01f);
}

} // namespace
