// A scripted run through the demo stage B0, headless, as the run through A0:
// the level's lists compiled from the game's data texts with the game's
// descriptions of the objects, every object linked, the player given a
// body, and an input recording replayed through the input manager at fixed
// 10 ms frames. Besides the player's state and position each frame, the
// run keeps the first frame on which each object's change shows.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/first/game_beat_objects.h"
#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/first/game_spot_objects.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;
using test_assets::CLevelWorld;
using test_objects::CRunInput;
using test_objects::SInputEvent;
using test_objects::SRunFrame;

constexpr u32 STAGE_FRAME_MS = 10;

using test_objects::SRunEvent;

class StageRun : public ::testing::Test
{
protected:
    StageRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'B', "demo_stage", JX_STAGE_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "beat_objects.xml", "floor_objects.xml", "spots.xml"});
        m_World.Select('B', 0);
        m_Input = test_objects::StartRunControls(m_World, STAGE_FRAME_MS, m_Devices);
    }
    ~StageRun() override { m_World.m_Services.m_FrameSource = nullptr; }

    // Plays the recording to its end plus tailMs; one entry a frame, and the
    // first frame of each event.
    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRunRecording(level, recording, tailMs, STAGE_FRAME_MS, *m_Input, *m_Devices, events,
                                              "JX_STAGE_RUN_DUMP", STAGE_FRAME_MS);
    }

    CLevelWorld m_World{{{'B', {"demo_stage"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(StageRun, CourseThroughTheLevelObjects)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    ASSERT_FLOAT_EQ(level.GetClock().GetBeatPeriodMs(), 500.0f);
    auto* bailer = test_objects::FindRunAsset<game::CAssetBailer>(level, "10:10");
    auto* ground = test_objects::FindRunAsset<game::CAssetDancingGround>(level, "50:50");
    auto* bar = test_objects::FindRunAsset<game::CAssetSpotBar>(level, "60:60");
    auto* bumper = test_objects::FindRunAsset<game::CAssetBumper>(level, "80:80");
    ASSERT_NE(bailer, nullptr);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bumper, nullptr);
    auto* machine = test_objects::FindRunAsset<game::CAssetSpotMachine>(level, "30:30");
    auto* machineSpot = test_objects::FindRunAsset<game::CAssetActivatingSpot>(level, "33:33");
    auto* loader = test_objects::FindRunAsset<game::CAssetLoaderActivatingSpot>(level, "40:40");
    auto* cameraman = test_objects::FindRunAsset<game::CAssetCameraman>(level, "44:44");
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(machineSpot, nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(cameraman, nullptr);
    std::vector<SRunEvent> events = {
        {"bailer opened", [&] { return bailer->IsOpened(); }},
        {"first death", [&] { return player->m_FailCount > 0; }},
        {"machine started", [&] { return machine->IsStarted(); }},
        {"machine spot lit", [&] { return machineSpot->IsActive(); }},
        {"refused", [&] { return cameraman->HasJustRefused(); }},
        {"loader spot 1", [&] { return loader->GetSpots().GetCount() > 0 && loader->GetSpots()[0]->IsActive(); }},
        {"loader won", [&] { return loader->IsDone(); }},
        {"cameraman moved", [&] { return cameraman->HasMoved(); }},
        {"ground bounced", [&] { return !ground->IsOnShown(); }},
        {"ground broken", [&] { return ground->IsGone(); }},
        {"bar down", [&] { return bar->m_StepsDone == 4; }},
        {"bumped", [&] { return bumper->m_BouncesInARow > 0; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/b0_course.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 200, events);
    // The exit ends the level later: the objects are still there.
    ASSERT_FALSE(level.IsUnloaded());
    ASSERT_EQ(frames.back().m_Ms, 44200u);

    // Each change on the beat the recording aims at (the beat counter of the
    // frame it showed on: a pulse pressed just before beat n counts n - 1).
    test_objects::ExpectRunBeats(events, {
                                             {"bailer opened", 4},
                                             {"first death", 16},
                                             {"machine started", 38},
                                             {"machine spot lit", 38},
                                             {"refused", 42},
                                             {"loader spot 1", 47},
                                             {"loader won", 52},
                                             {"cameraman moved", 52},
                                             {"ground bounced", 58},
                                             {"ground broken", 59},
                                             {"bar down", 74},
                                             {"bumped", 82},
                                             {"exit", 87},
                                         });

    // The player at given moments: state, x and z (within AT units).
    constexpr f32 AT = 0.3f;
    const struct
    {
        u32 m_Ms;
        PlayerState m_State;
        f32 m_X, m_Z;
        const char* m_What;
    } samples[] = {
        {2500, PlayerState::Run, 28.7f, 0.925f, "through the open bailer"},
        {3400, PlayerState::Run, 39.5f, 0.935f, "on the first platform, solid on beat 6"},
        {4800, PlayerState::Run, 55.3f, -1.065f, "on the second platform, solid on beat 9"},
        {7950, PlayerState::Idle, 69.9f, 0.925f, "on the floor's spot before it lights"},
        {8100, PlayerState::Dead, 0.0f, 1.0f, "back at the start, dead"},
        {8600, PlayerState::Idle, 0.0f, 0.925f, "alive again"},
        {16000, PlayerState::Jump, 46.31f, 7.0f, "in the air while the second platform's spot is lit"},
        {22000, PlayerState::Idle, 103.76f, 0.925f, "stepped back from the cameraman, in the loader's zone"},
        {29450, PlayerState::Fall, 120.43f, 8.68f, "bounced above the jump's top by the dancing ground"},
        {30000, PlayerState::Idle, 120.43f, -2.075f, "in the broken ground's hole"},
        {37450, PlayerState::Idle, 150.09f, -15.065f, "carried down by the spot bar"},
        {41450, PlayerState::Fall, 186.66f, -8.0f, "thrown up by the bumper"},
        {44200, PlayerState::Run, 220.76f, -15.075f, "held at the exit"},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, STAGE_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }

    // The oriented bumper up throws the player straight up, the one along +x
    // above it then throws him along +x.
    const SRunFrame& up = test_objects::FirstRunFrameIn(frames, 42000, STAGE_FRAME_MS, PlayerState::Fall);
    EXPECT_FLOAT_EQ(0.0f, up.m_Vx);
    EXPECT_GT(up.m_Vz, 30.0f);
    EXPECT_GT(test_objects::RunFrameAt(frames, 42650, STAGE_FRAME_MS).m_Vx, 30.0f);

    // The objects as the run left them: the bad loop never played, the
    // loops are locked, the platform's spot killed nobody the second time.
    auto* bad = test_objects::FindRunAsset<game::CAssetLoop>(level, "12:12");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->m_On);
    EXPECT_FALSE(bad->m_Pulsable);
    EXPECT_TRUE(bailer->IsOpened());
    EXPECT_EQ(1u, player->m_FailCount);
    EXPECT_TRUE(ground->IsGone());
    auto* secondGround = test_objects::FindRunAsset<game::CAssetDancingGround>(level, "51:51");
    ASSERT_NE(secondGround, nullptr);
    EXPECT_TRUE(secondGround->IsOnShown());
    EXPECT_TRUE(level.IsExitActive());
}

} // namespace
