// A scripted run through the mixing demo A2, headless, as the runs through
// A0 and B0: the level's lists compiled from the game's data texts with the
// game's descriptions of the objects, the player given a body, and an input
// recording replayed through the input manager at fixed 10 ms frames. The
// electro hazards are run through in A1.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "jx_objects/mixing/game_mixing_table.h"
#include "jx_objects/mixing/game_movable_platforms.h"
#include "jx_objects/mixing/game_tape_objects.h"
#include "jx_objects/mixing/game_universe_objects.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_assets::CLevelWorld;
using test_objects::CRunInput;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

constexpr u32 MIXING_FRAME_MS = 10;

class MixingRun : public ::testing::Test
{
protected:
    MixingRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_mixing", JX_MIXING_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "objects.xml", "hazard_objects.xml", "mixing_platforms.xml",
                                     "universe_objects.xml", "mixing_table.xml", "cursor_objects.xml",
                                     "tunable_objects.xml", "equalizer_objects.xml"});
        m_World.Select('A', 0);
        game::CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        m_World.m_Services.m_FrameSource = [] { return MIXING_FRAME_MS / 1000.0; };
    }
    ~MixingRun() override { m_World.m_Services.m_FrameSource = nullptr; }

    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRun(
            level, test_objects::ParseRecording(recording), tailMs, MIXING_FRAME_MS, *m_Input,
            [this](const test_objects::SInputEvent& e) { test_objects::ApplyRunInput(e, *m_Devices, *m_Input); },
            events, std::getenv("JX_MIXING_RUN_DUMP") != nullptr ? 100 : 0);
    }

    CLevelWorld m_World{{{'A', {"demo_mixing"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(MixingRun, CourseThroughTheHazards)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    std::vector<SRunEvent> events = {
        {"death by the reel", [&] { return player->m_FailCount > 0; }},
        {"death by the laser", [&] { return player->m_FailCount > 1; }},
        {"past the speakers", [&] { return player->GetWorldPosition().x > 80.0f; }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a2_course.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    ASSERT_FALSE(level.IsUnloaded());

    // Each change on the beat the recording aims at.
    const struct
    {
        const char* m_Name;
        s32 m_Beat;
    } expected[] = {
        {"death by the reel", 4},
        {"death by the laser", 18},
        {"past the speakers", 45},
    };
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(expected[i].m_Name, events[i].m_Name);
        EXPECT_EQ(expected[i].m_Beat, events[i].m_Beat);
    }
    EXPECT_EQ(player->m_FailCount, 2u) << "the third run passes the reels up and the lasers off";

    constexpr f32 AT = 0.3f;
    const struct
    {
        u32 m_Ms;
        game::PlayerState m_State;
        f32 m_X, m_Z;
        const char* m_What;
    } samples[] = {
        {2000, game::PlayerState::Idle, 18.6f, 0.925f, "waiting under the plain reel"},
        {2500, game::PlayerState::Dead, 0.0f, 1.0f, "back at the start, dead"},
        {9500, game::PlayerState::Dead, 0.0f, 1.0f, "killed by the first laser on step 2"},
        {22500, game::PlayerState::Run, 76.93f, 0.925f, "under the third speaker, its laser off on step 13"},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, MIXING_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }
}

// Where the mixing section begins, past the speakers.
constexpr f32 MIXING_START_X = 100.0f;

TEST_F(MixingRun, ThroughTheMixingSection)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player, nullptr);
    player->SetPosition(CKVector3(MIXING_START_X, 0.0f, 1.0f));
    auto* grid = test_objects::FindRunAsset<game::CAssetMovablePlatformAbs>(level, "101:1");
    ASSERT_NE(grid, nullptr);
    std::vector<SRunEvent> events = {
        {"grid ridden", [&] { return grid->m_Contacts.m_PlayerOnTop; }},
        {"death", [&] { return player->m_FailCount > 0; }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a2_mixing.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 1000, events);
    ASSERT_FALSE(level.IsUnloaded());

    EXPECT_EQ(events[0].m_Beat, 5) << "the grid platform at x 132";
    EXPECT_EQ(events[1].m_Beat, -1) << "the beams are music and the obstacle hangs over the head in universe 0";
    constexpr f32 AT = 0.3f;
    const struct
    {
        u32 m_Ms;
        f32 m_X, m_Z;
        const char* m_What;
    } samples[] = {
        {2700, 130.67f, 0.925f, "on the grid platform, flush with the floor"},
        {8000, 171.57f, 0.925f, "against the sound emitter's base"},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, MIXING_FRAME_MS);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }
}

} // namespace
