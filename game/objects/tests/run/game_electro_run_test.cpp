// A scripted run through the electro demo level A1, headless: its lists
// compiled from the game's data texts, the spiders' and the hazards'
// descriptions, an input recording replayed over scripted pads at fixed
// 16 ms frames.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_player/movement/game_player_movement.h"
#include "jx_player/tuning/game_player_tuning.h"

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
using test_objects::SInputEvent;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

constexpr u32 ELECTRO_FRAME_MS = 16;

// The counter the objects draw from (spider speeds, hunter waits), fixed so
// that the run plays the same every time.
u64 ElectroRunCounter()
{
    return 0x0001000200030004ull;
}

class ElectroRun : public ::testing::Test
{
protected:
    ElectroRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_electro", JX_ELECTRO_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "spider_objects.xml", "hazard_objects.xml"});
        m_World.Select('A', 1);
        game::CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        m_World.m_Services.m_FrameSource = [] { return ELECTRO_FRAME_MS / 1000.0; };
        game::SetPlayerCounterSource(&ElectroRunCounter);
    }
    ~ElectroRun() override
    {
        m_World.m_Services.m_FrameSource = nullptr;
        game::SetPlayerCounterSource(nullptr);
    }

    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRun(
            level, test_objects::ParseRecording(recording), tailMs, ELECTRO_FRAME_MS, *m_Input,
            [this](const SInputEvent& e) { test_objects::ApplyRunInput(e, *m_Devices, *m_Input); }, events,
            std::getenv("JX_ELECTRO_RUN_DUMP") != nullptr ? 16 * 16 : 0);
    }

    CLevelWorld m_World{{{'A', {"demo_beat", "demo_electro"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(ElectroRun, ThroughTheSpidersTheCameraTheHuntersAndTheHazards)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(level.GetSpiderElectricPool().GetCount(), game::CLevel::kSpiderPoolCount);
    auto* manager = test_objects::FindRunAsset<game::CAssetSpidersManager>(level, "10:10");
    auto* camera = test_objects::FindRunAsset<game::CAssetSpiderCamera>(level, "50:1");
    auto* hunter = test_objects::FindRunAsset<game::CAssetSpiderHunter>(level, "30:1");
    auto* nested = test_objects::FindRunAsset<game::CAssetSpiderHunter>(level, "31:1");
    auto* nest = test_objects::FindRunAsset<game::CAssetSpiderHunterNest>(level, "40:1");
    auto* corridor = test_objects::FindRunAsset<game::CAssetSpidersManager>(level, "10:11");
    auto* ground = test_objects::FindRunAsset<game::CAssetFallingGround>(level, "62:1");
    auto* quake = test_objects::FindRunAsset<game::CAssetQuake>(level, "64:1");
    auto* platform = test_objects::FindRunAsset<game::CAssetBreakable>(level, "65:1");
    auto* wall = test_objects::FindRunAsset<game::CAssetBreakableWall>(level, "66:1");
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(quake, nullptr);
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(wall, nullptr);
    ASSERT_NE(corridor, nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(hunter, nullptr);
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(nest->m_Hunter, nested);
    // The quake's hand-overs of the player up to the frame before, for the
    // ride: the player carried while the quake runs.
    u32 carriesBefore = 0;
    std::vector<SRunEvent> events = {
        {"spiders woken", [&] { return manager->IsActive(); }},
        {"first spider", [&] { return manager->m_LiveSpiders > 0; }},
        {"first death", [&] { return player->m_FailCount > 0; }},
        {"seen by the camera", [&] { return camera->m_State == game::CAssetSpiderCamera::STATE_LOCKED; }},
        {"hunter alerted", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_ALERTED; }},
        {"hunter stunned", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_STUNNED; }},
        {"hunter killed", [&] { return hunter->m_State == game::CAssetSpiderHunter::STATE_DYING; }},
        {"corridor spider", [&] { return corridor->m_LiveSpiders > 0; }},
        {"nest released", [&] { return nest->m_Released; }},
        {"second death", [&] { return player->m_FailCount > 1; }},
        {"ground fallen", [&] { return ground->HasFallen(); }},
        {"quake started", [&] { return quake->m_Stage > 0; }},
        {"quake ride", [&] { return quake->m_Stage > 0 && quake->m_Carries > carriesBefore; }},
        {"platform cracked", [&] { return platform->m_HitsLeft == 1; }},
        {"platform broken", [&] { return !platform->IsIntact(); }},
        {"wall broken", [&] { return !wall->m_Intact; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a1_spiders.rec");
    ASSERT_FALSE(recording.empty());
    // The camera's state each frame, to see the player hidden behind the
    // wall, and the quake's hand-overs of the player, to see him ridden.
    std::vector<s32> cameraStates;
    std::vector<u32> carries;
    events.push_back({"sample", [&]
                      {
                          cameraStates.push_back(camera->m_State);
                          carries.push_back(quake->m_Carries);
                          carriesBefore = quake->m_Carries;
                          return false;
                      }});
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    events.pop_back();
    ASSERT_EQ(frames.back().m_Ms, 45024u);

    // Each change on the beat the recording aims at.
    const struct
    {
        const char* m_Name;
        s32 m_Beat;
    } expected[] = {
        {"spiders woken", 4},   {"first spider", 4},      {"first death", 4},      {"seen by the camera", 24},
        {"hunter alerted", 13}, {"hunter stunned", 14},   {"hunter killed", 16},   {"corridor spider", 24},
        {"nest released", 32},  {"second death", 32},     {"ground fallen", 67},   {"quake started", 72},
        {"quake ride", 72},     {"platform cracked", 78}, {"platform broken", 80}, {"wall broken", 86},
        {"exit", 88},
    };
    ASSERT_EQ(std::size(expected), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(expected[i].m_Name, events[i].m_Name);
        EXPECT_EQ(expected[i].m_Beat, events[i].m_Beat);
    }
    // Respawned at the start and running again.
    const SRunFrame& back = test_objects::RunFrameAt(frames, 3072, ELECTRO_FRAME_MS);
    EXPECT_EQ(back.m_State, game::PlayerState::Run);
    EXPECT_LT(back.m_X, 1.0f);
    // Behind the wall from 8.7 s to the jump: the camera never locks on.
    const SRunFrame& hidden = test_objects::RunFrameAt(frames, 9728, ELECTRO_FRAME_MS);
    EXPECT_NEAR(hidden.m_X, 65.585f, 0.05f);
    ASSERT_GT(cameraStates.size(), 11000u / ELECTRO_FRAME_MS);
    for (u32 ms = 8704; ms < 11000; ms += ELECTRO_FRAME_MS)
    {
        ASSERT_NE(cameraStates[ms / ELECTRO_FRAME_MS], game::CAssetSpiderCamera::STATE_LOCKED) << ms;
    }
    EXPECT_EQ(hunter->m_State, game::CAssetSpiderHunter::STATE_DYING);
    // The nest's hunter, let out onto the player, kills him and is killed
    // with him (a hunter that meets a dead player dies).
    EXPECT_EQ(nested->m_State, game::CAssetSpiderHunter::STATE_DYING);
    EXPECT_EQ(level.m_Mode.m_KilledHunters, 2u);
    EXPECT_EQ(nested->m_Home.x, nest->GetWorldPosition().x) << "let out of the nest";

    // Respawned once more: the spiders' room spent, over the wall, past the
    // nest; the falling ground falls behind the player, who stops on the
    // quake's top before it starts and is carried every frame of its first
    // stage until he runs on. Its body follows its model, which the run does
    // not load: the ride holds him where he stands.
    EXPECT_EQ(player->m_FailCount, 2u) << "the third run reaches the exit";
    EXPECT_EQ(quake->m_Stage, 1u);
    for (u32 ms = 36000; ms < 37000; ms += ELECTRO_FRAME_MS)
    {
        const size_t at = ms / ELECTRO_FRAME_MS;
        ASSERT_GT(carries[at], carries[at - 1]) << ms;
    }
    EXPECT_EQ(carries[38000 / ELECTRO_FRAME_MS], carries.back()) << "not carried once off the top";

    constexpr f32 AT = 0.3f;
    const struct
    {
        u32 m_Ms;
        game::PlayerState m_State;
        f32 m_X, m_Z;
        const char* m_What;
    } samples[] = {
        {35072, game::PlayerState::Idle, 211.37f, 0.935f, "stopped on the quake's top"},
        {36608, game::PlayerState::Idle, 211.37f, 0.935f, "riding the running quake"},
        {39168, game::PlayerState::Idle, 226.57f, 0.915f, "back on the cracked platform"},
        {40192, game::PlayerState::Idle, 226.57f, -7.075f, "through the broken platform onto the lower floor"},
        {43008, game::PlayerState::Dash, 236.74f, -7.075f, "dashing at the wall on beat 86"},
        {43776, game::PlayerState::Run, 246.35f, -7.075f, "past the broken wall"},
    };
    for (const auto& sample : samples)
    {
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, ELECTRO_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }
}

} // namespace
