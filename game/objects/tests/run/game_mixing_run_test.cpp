// A scripted run through the mixing demo A2, headless, as the runs through
// A0 and B0: the level's lists compiled from the game's data texts with the
// game's descriptions of the objects, the player given a body, and an input
// recording replayed through the input manager at fixed 10 ms frames.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_mixing_objects.h"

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
                                    {"common.xml", "objects.xml", "hazard_objects.xml"});
        m_World.Select('A', 0);
        game::CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        m_World.m_Services.m_FrameSource = [] { return MIXING_FRAME_MS / 1000.0; };
    }
    ~MixingRun() override { m_World.m_Services.m_FrameSource = nullptr; }

    template <class T> T* Find(game::CLevel& level, const char* id) const
    {
        game::CAsset* asset = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId(id), 0);
        return asset != nullptr && asset->IsA(T::CLASS_ID) ? static_cast<T*>(asset) : nullptr;
    }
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
    auto* ground = Find<game::CAssetFallingGround>(level, "42:42");
    auto* quake = Find<game::CAssetQuake>(level, "44:44");
    auto* platform = Find<game::CAssetBreakable>(level, "45:45");
    auto* wall = Find<game::CAssetBreakableWall>(level, "46:46");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(quake, nullptr);
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(wall, nullptr);
    std::vector<SRunEvent> events = {
        {"death by the reel", [&] { return player->m_FailCount > 0; }},
        {"death by the laser", [&] { return player->m_FailCount > 1; }},
        {"ground fallen", [&] { return ground->HasFallen(); }},
        {"quake started", [&] { return quake->m_Stage > 0; }},
        {"platform cracked", [&] { return platform->m_HitsLeft == 1; }},
        {"platform broken", [&] { return !platform->IsIntact(); }},
        {"wall broken", [&] { return !wall->m_Intact; }},
        {"exit", [&] { return level.IsExitActive(); }},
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
        {"death by the reel", 4}, {"death by the laser", 18}, {"ground fallen", 50}, {"quake started", 56},
        {"platform cracked", 56}, {"platform broken", 58},    {"wall broken", 64},   {"exit", 66},
    };
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(expected[i].m_Name, events[i].m_Name);
        EXPECT_EQ(expected[i].m_Beat, events[i].m_Beat);
    }
    EXPECT_EQ(player->m_FailCount, 2u) << "the third run passes the reels up and the lasers off";
    EXPECT_EQ(quake->m_Stage, 1u);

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
        {27300, game::PlayerState::Idle, 134.46f, 0.915f, "stopped on the breakable platform"},
        {29100, game::PlayerState::Idle, 135.24f, -7.075f, "through the broken platform onto the lower floor"},
        {32000, game::PlayerState::Dash, 145.65f, -7.075f, "dashing at the wall on beat 64"},
        {32500, game::PlayerState::Run, 153.25f, -7.075f, "past the broken wall"},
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

} // namespace
