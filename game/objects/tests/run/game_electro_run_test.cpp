// A scripted run through the electro demo level A1, headless: its lists
// compiled from the game's data texts, the spiders' descriptions, an input
// recording replayed over scripted pads at fixed 10 ms frames.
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
                                    {"common.xml", "spider_objects.xml"});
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

    template <class T> T* Find(game::CLevel& level, const char* id) const
    {
        game::CAsset* asset = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId(id), 0);
        return asset != nullptr && asset->IsA(T::CLASS_ID) ? static_cast<T*>(asset) : nullptr;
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

TEST_F(ElectroRun, ThroughTheSpidersTheCameraAndTheHunters)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(level.GetSpiderElectricPool().GetCount(), game::CLevel::kSpiderPoolCount);
    auto* manager = Find<game::CAssetSpidersManager>(level, "10:10");
    auto* camera = Find<game::CAssetSpiderCamera>(level, "50:1");
    auto* hunter = Find<game::CAssetSpiderHunter>(level, "30:1");
    auto* nested = Find<game::CAssetSpiderHunter>(level, "31:1");
    auto* nest = Find<game::CAssetSpiderHunterNest>(level, "40:1");
    auto* corridor = Find<game::CAssetSpidersManager>(level, "10:11");
    ASSERT_NE(corridor, nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(hunter, nullptr);
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(nest->m_Hunter, nested);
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
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a1_spiders.rec");
    ASSERT_FALSE(recording.empty());
    // The camera's state each frame, to see the player hidden behind the wall.
    std::vector<s32> cameraStates;
    events.push_back({"camera sample", [&]
                      {
                          cameraStates.push_back(camera->m_State);
                          return false;
                      }});
    const std::vector<SRunFrame> frames = Play(level, recording, 4000, events);
    events.pop_back();
    ASSERT_EQ(frames.back().m_Ms, 20000u);

    // Each change on the beat the recording aims at.
    const struct
    {
        const char* m_Name;
        s32 m_Beat;
    } expected[] = {
        {"spiders woken", 4},   {"first spider", 4},    {"first death", 4},    {"seen by the camera", 24},
        {"hunter alerted", 13}, {"hunter stunned", 14}, {"hunter killed", 16}, {"corridor spider", 24},
        {"nest released", 32},  {"second death", 32},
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
}

} // namespace
