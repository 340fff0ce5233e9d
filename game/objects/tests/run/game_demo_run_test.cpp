// A scripted run through the demo level A0, headless: the level's lists
// compiled from the game's data texts, every object linked, the player
// given a body, and an input recording (text: time, action or stick, value)
// replayed through the input manager over scripted devices, at fixed 10 ms
// frames with the frame timer replaced.
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_app/input/game_input_manager.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;
using test_assets::CLevelWorld;
using test_objects::CAssetRunPlayer;
using test_objects::CRunInput;
using test_objects::SInputEvent;

constexpr u32 kDemoFrameMs = 10;

std::string ReadDemoFile(const char* name)
{
    std::ifstream in(std::string(JX_DEMO_LEVEL_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using SFrame = test_objects::SRunFrame;

class DemoRun : public ::testing::Test
{
protected:
    DemoRun()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        if (game::CClassRegistry::Get().Find(CAssetRunPlayer::CLASS_ID) == nullptr)
            game::CClassRegistry::Get().Insert(CAssetRunPlayer::CLASS_ID, &CAssetRunPlayer::Create);
        for (const char* list : {"level", "cameras", "sound"})
        {
            std::string text = ReadDemoFile((std::string(list) + ".xml").c_str());
            if (std::string(list) == "level")
                text = test_objects::WithRunPlayer(text);
            EXPECT_FALSE(text.empty()) << list;
            m_World.WriteCompiled(CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"), text);
        }
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_beat", "script.lua"), ReadDemoFile("script.lua"));
        // The player's body as the variants describe it: the "player" shape.
        m_World.m_Data.AddDescriptions(test_objects::RUN_PLAYER_DESCRIPTION);
        m_World.Select('A', 0);
        m_Input = test_objects::StartRunControls(m_World, kDemoFrameMs, m_Devices);
    }
    ~DemoRun() override { m_World.m_Services.m_FrameSource = nullptr; }

    void Apply(const SInputEvent& e) { test_objects::ApplyRunInput(e, *m_Devices, *m_Input); }

    static std::string ReadRecording(const char* name)
    {
        std::ifstream in(std::string(JX_RUN_DATA_DIR) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    }

    // Plays the recording to its end plus tailMs; one entry a frame.
    std::vector<SFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs)
    {
        const std::vector<SInputEvent> events = test_objects::ParseRecording(recording);
        std::vector<SFrame> frames;
        const u32 endMs = (events.empty() ? 0 : events.back().m_Ms) + tailMs;
        size_t next = 0;
        auto* player = game::AsPlayer(level.GetPlayer());
        for (u32 t = 0; t <= endMs; t += kDemoFrameMs)
        {
            while (next < events.size() && events[next].m_Ms <= t)
                Apply(events[next++]);
            m_Input->Update(kDemoFrameMs);
            level.Update(kDemoFrameMs);
            level.PostUpdate(kDemoFrameMs);
            const CKVector3 at = player->GetWorldPosition();
            const game::CBeatClock& clock = level.GetClock();
            frames.push_back({t, player->GetState(), at.x, at.z, player->m_Velocity.x, player->m_Velocity.z,
                              clock.GetExpectedBeat(), clock.IsInMidBeat(), player->m_JumpPhase});
        }
        return frames;
    }

    CLevelWorld m_World{{{'A', {"demo_beat"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

const SFrame& At(const std::vector<SFrame>& frames, u32 ms)
{
    return test_objects::RunFrameAt(frames, ms, kDemoFrameMs);
}

const SFrame& FirstIn(const std::vector<SFrame>& frames, u32 fromMs, PlayerState state)
{
    return test_objects::FirstRunFrameIn(frames, fromMs, kDemoFrameMs, state);
}

TEST_F(DemoRun, CourseFromStartToExitOnTheBeat)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    const f32 period = level.GetClock().GetBeatPeriodMs();
    ASSERT_FLOAT_EQ(period, 468.75f);
    const std::vector<SFrame> frames = Play(level, ReadRecording("a0_course.rec"), 200);
    constexpr f32 AT = 0.3f; // position tolerance, units

    // Running from the start: the top speed of 12 units/s after 12 / 64 s.
    EXPECT_EQ(At(frames, 100).m_State, PlayerState::Run);
    EXPECT_FLOAT_EQ(At(frames, 250).m_Vx, 12.0f);
    EXPECT_NEAR(At(frames, 2000).m_X, 12.0f * 2.0f - 1.125f, AT);

    // The jump on beat 5 rises "jump_height" in 0.4 periods, then lands on
    // the ledge (z 2) holding right: Run.
    const SFrame& takeOff = FirstIn(frames, 2300, PlayerState::Jump);
    EXPECT_EQ(takeOff.m_Ms, 2340u);
    u32 topMs = takeOff.m_Ms;
    while (At(frames, topMs).m_JumpPhase == 2)
        topMs += kDemoFrameMs;
    EXPECT_NEAR(f32(topMs - takeOff.m_Ms), 0.4f * period, kDemoFrameMs + 1.0f);
    EXPECT_NEAR(At(frames, topMs - kDemoFrameMs).m_Z - At(frames, takeOff.m_Ms - kDemoFrameMs).m_Z, 5.25f, 0.1f);
    const SFrame& onLedge = FirstIn(frames, topMs, PlayerState::Run);
    EXPECT_NEAR(onLedge.m_Z, 2.925f, 0.05f);
    EXPECT_GT(onLedge.m_X, 30.4f);

    // The dash on beat 8 covers 8 units in one period over the pit; the
    // press on beat 9 is dropped, and the player lands running on floor B.
    const SFrame& dash = FirstIn(frames, 3700, PlayerState::Dash);
    EXPECT_EQ(dash.m_Ms, 3750u);
    const SFrame& dashEnd = FirstIn(frames, dash.m_Ms, PlayerState::Run);
    EXPECT_NEAR(f32(dashEnd.m_Ms - dash.m_Ms), period, 2.0f * kDemoFrameMs);
    EXPECT_NEAR(At(frames, dashEnd.m_Ms - kDemoFrameMs).m_X - At(frames, dash.m_Ms - kDemoFrameMs).m_X, 8.0f, AT);
    EXPECT_NEAR(dashEnd.m_Z, 2.925f, 0.05f);
    EXPECT_NE(At(frames, 4300).m_State, PlayerState::Dash);

    // The slam on the ground on beat 11 jumps at once and pounds on beat 12,
    // landing on floor B with nothing held: Idle.
    EXPECT_EQ(At(frames, 5160).m_State, PlayerState::Jump);
    const SFrame& pound = FirstIn(frames, 5160, PlayerState::GroundPound);
    EXPECT_NEAR(f32(pound.m_Ms), 12.0f * period, 0.25f * period);
    const SFrame& idle = FirstIn(frames, pound.m_Ms, PlayerState::Idle);
    EXPECT_NEAR(idle.m_Z, 2.925f, 0.05f);
    EXPECT_NEAR(idle.m_X, pound.m_X, 0.05f);

    // Against the block's face the jump sticks until the next beat; the wall
    // jump on beat 14 leaves it upwards and away, then clears the block and
    // lands on floor C running.
    const SFrame& stuck = At(frames, 6550);
    EXPECT_EQ(stuck.m_State, PlayerState::Jump);
    EXPECT_NEAR(stuck.m_X, 72.0f - 0.4f, 0.05f);
    const SFrame& wallJump = At(frames, 6570);
    EXPECT_EQ(wallJump.m_JumpPhase, 2u);
    EXPECT_LT(wallJump.m_Vx, 0.0f);
    EXPECT_GT(wallJump.m_Vz, 0.0f);
    const SFrame& onFloorC = FirstIn(frames, 7000, PlayerState::Run);
    EXPECT_GT(onFloorC.m_X, 78.4f);
    EXPECT_NEAR(onFloorC.m_Z, 2.925f, 0.05f);

    // Every move was on the beat.
    EXPECT_EQ(player->m_FailCount, 0u);
    // Into the exit's trigger (x 87..89) on floor C: the exit is active and
    // the level holds the player there.
    EXPECT_GT(At(frames, 8600).m_X, 86.5f);
    EXPECT_LT(At(frames, 8600).m_X, 89.0f);
    EXPECT_TRUE(level.IsExitActive());
    EXPECT_NEAR(At(frames, 8600).m_X, frames.back().m_X, 0.05f);
}

TEST_F(DemoRun, StickOfTheFirstPadPastTheXInputSlotsSteers)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    // Pad 0 stays centred: the stick of pad 4 moves the player, both ways;
    // within the dead zone it stops.
    const std::vector<SFrame> frames = Play(level,
                                            "0 PAD4_STICK_X 1\n"
                                            "600 PAD4_STICK_X -1\n"
                                            "1400 PAD4_STICK_X 0.05\n",
                                            800);
    EXPECT_EQ(At(frames, 500).m_State, PlayerState::Run);
    EXPECT_FLOAT_EQ(At(frames, 500).m_Vx, 12.0f);
    EXPECT_FLOAT_EQ(At(frames, 1300).m_Vx, -12.0f);
    EXPECT_EQ(player->m_Facing, -1);
    EXPECT_EQ(At(frames, 1500).m_State, PlayerState::Idle);
}

} // namespace
