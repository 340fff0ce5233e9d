// Scripted runs through the chase demo A5, headless, as the runs through A1
// to A3: the level's lists from the game's data texts with the game's
// descriptions of the objects, the scroller's, its background's and its
// web's models written by the scene writer as the build writes them, and
// input recordings replayed through the input manager at fixed 10 ms
// frames: one jumps the web and outruns the scroller to the exit, one runs
// into the web, is caught there and restarts the level.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_boss_scroller.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera_objects.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"
#include "scene/scene.h"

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
using test_objects::SRunEvent;
using test_objects::SRunFrame;

// Shared by the input controls, the replay and the frame lookups, which have to agree on it; the
// second test also divides event times by it to get indices into the recorded frames.
constexpr u32 CHASE_RUN_FRAME_MS = 10;

// A file that does not parse is reported with its path and the parser's message, but the scene is
// still returned and the caller goes on writing it. EXPECT is used because gtest's ASSERT macros
// only work in functions that return void.
JxScene::SScene ChaseRunScene(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(test_objects::ReadRunFile(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// gtest builds a new fixture for each test, so both runs start from a freshly written data root.
// Members are destroyed in reverse order of declaration: the input manager first, then the models,
// the scene, the world and last the modes.
class ChaseRun : public ::testing::Test
{
protected:
    // The level lists and the model files are written into the world's root before the resources
    // are made and the level is selected. Keep new files ahead of those two steps.
    ChaseRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_chase", JX_CHASE_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "level_props.xml", "chase_objects.xml"});
        WriteChaseModels();
        m_Models.MakeResources();
        // The number is the zero-based place in the name list m_World is built with: demo_beat is
        // 0 and demo_chase is 5. Inserting a level before demo_chase changes it.
        m_World.Select('A', 5);
        // Also fills m_Devices, which is null until here and which Play dereferences.
        m_Input = test_objects::StartRunControls(m_World, CHASE_RUN_FRAME_MS, m_Devices);
    }
    ~ChaseRun() override
    {
        // Cleared while all members still exist, so the world's services hold no frame source
        // while the input manager and the models are taken down. The level itself is a local of
        // the test body and is already gone.
        m_World.m_Services.m_FrameSource = nullptr;
        m_Models.Release();
    }

    // The scroller with its layer table and animations, its background and
    // its web, where their descriptions load them.
    void WriteChaseModels()
    {
        const std::string data = JX_DATA_DIR;
        const std::string scenes = data + "/packages/scenes/props/boss_scroller/";
        // Each scene is parsed once and written in three formats under its own name, so
        // boss_scroller.xml gives boss_scroller.kwo, .geo and .ani in the same folder.
        for (const char* model : {"boss_scroller", "scroller_background", "lvl12_fix_web"})
        {
            const JxScene::SScene scene = ChaseRunScene(scenes + model + ".xml");
            const std::string out = std::string("common/assets/boss_scroller/") + model;
            m_World.m_Root.Write(out + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + ".geo", JxScene::WriteGeo(scene));
            m_World.m_Root.Write(out + ".ani", JxScene::WriteAni(scene));
        }
        for (const char* animation : {"anim_start", "anim_run", "anim_end"})
        {
            m_World.m_Root.Write(std::string("common/assets/boss_scroller/anims/") + animation + ".ani",
                                 JxScene::WriteAni(ChaseRunScene(scenes + "anims/" + animation + ".xml")));
        }
        // This XML is no scene: it comes from packages/data instead of packages/scenes and goes
        // through WriteCompiled, not the scene writers.
        m_World.WriteCompiled(
            "common/assets/boss_scroller/boss_scroller.xmc",
            test_objects::ReadRunFile(data + "/packages/data/common/assets/boss_scroller/boss_scroller.xml"));
        // The level camera's shake model, for the scroller's quake.
        const JxScene::SScene shake = ChaseRunScene(data + "/packages/scenes/camera_shake.xml");
        m_World.m_Root.Write("common/assets/camera/camera_shake.kwo", JxScene::WriteKwo(shake));
        m_World.m_Root.Write("common/assets/camera/camera_shake.geo", JxScene::WriteGeo(shake));
        // The shake model gets no .ani of its own; its movement comes from this separate animation
        // file, whose source lies in camera_shake_anims.
        m_World.m_Root.Write("common/assets/camera/anims/quake.ani",
                             JxScene::WriteAni(ChaseRunScene(data + "/packages/scenes/camera_shake_anims/quake.xml")));
        m_World.WriteCompiled("common/assets/camera/camera_shake.xmc",
                              test_objects::ReadRunFile(data + "/packages/data/common/assets/camera/camera_shake.xml"));
    }

    // Returns one record per frame and notes in events when each condition first held, so the
    // caller has to keep the list for ExpectRunBeats. tailMs adds frames after the last input, for
    // changes that follow it.
    std::vector<SRunFrame> Play(game::CLevel& level, const char* file, u32 tailMs, std::vector<SRunEvent>& events)
    {
        const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/" + file);
        EXPECT_FALSE(recording.empty()) << file;
        return test_objects::PlayRunRecording(level, recording, tailMs, CHASE_RUN_FRAME_MS, *m_Input, *m_Devices,
                                              events, "JX_CHASE_RUN_DUMP", 100);
    }

    // Records the mode changes the level asks for; the tests read the number of requests and the
    // factory of the requested state.
    test_objects::CRunModes m_Modes;
    CLevelWorld m_World{
        {{'A', {"demo_beat", "demo_electro", "demo_mixing", "demo_gates", "demo_sounds", "demo_chase"}}}};
    // Models loaded twice are clones of the scene's first, animations and all.
    Kavu::CScene m_Scene;
    test_objects::CRunScene m_Models{{false, true, 64}};
    // Not owned: set by StartRunControls and never deleted here.
    test_objects::CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(ChaseRun, OverTheWebAndAheadOfTheScrollerToTheExit)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    auto* scroller = test_objects::FindRunAsset<game::CAssetBossScroller>(level, "20:1");
    auto* background = test_objects::FindRunAsset<game::CAssetBossScrollerBackground>(level, "21:1");
    auto* web = test_objects::FindRunAsset<game::CAssetBossScrollerFixWeb>(level, "22:1");
    auto* follower = test_objects::FindRunAsset<game::CAssetFollowCamera>(level, "9:9");
    // The conditions below dereference these pointers on every check, so a wrong id has to end the
    // test here.
    ASSERT_TRUE(scroller != nullptr && background != nullptr && web != nullptr && follower != nullptr);
    // Compares the links the scroller and the level hold with the objects found by id, so a link
    // to a different object shows up before the replay.
    ASSERT_EQ(scroller->GetBackground(), background);
    ASSERT_EQ(scroller->GetFollower(), follower);
    ASSERT_EQ(level.GetBossScroller(), scroller);
    EXPECT_TRUE(player->m_InputBlocked);

    // The conditions capture by reference and run during the replay, so the level and these
    // pointers have to outlive Play. Reaching the exit needs both the position and the Idle state;
    // running past x 93 is not enough.
    std::vector<SRunEvent> events = {
        {"run", [&] { return scroller->GetPhase() == game::CAssetBossScroller::ePhaseRun; }},
        {"off", [&] { return player->GetWorldPosition().x > 10.5f; }},
        {"over the web", [&] { return player->GetWorldPosition().x > 41.0f; }},
        {"past the scroller's reach", [&] { return player->GetWorldPosition().x > 75.0f; }},
        {"at the exit",
         [&] { return player->GetWorldPosition().x > 93.0f && player->GetState() == game::PlayerState::Idle; }},
        {"end", [&] { return scroller->GetPhase() == game::CAssetBossScroller::ePhaseEnd; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    // The tail of 500 ms is 50 frames. It has to stay short enough for the level to be still
    // loaded, since the checks below read its objects.
    const std::vector<SRunFrame> frames = Play(level, "a5_chase_jump.rec", 500, events);
    ASSERT_FALSE(level.IsUnloaded()) << "the run ends before the level leaves";
    test_objects::ExpectRunBeats(events, {{"run", 2},
                                          {"off", 2},
                                          {"over the web", 7},
                                          {"past the scroller's reach", 13},
                                          {"at the exit", 16},
                                          {"end", 22},
                                          {"exit", 24}});
    EXPECT_EQ(0, player->m_WebCount) << "jumped clear of the web";
    EXPECT_FALSE(web->IsActive());
    EXPECT_FALSE(player->m_Pinned);
    EXPECT_EQ(0u, player->m_FailCount);
    EXPECT_TRUE(background->IsStarted());
    EXPECT_TRUE(follower->IsActive());
    EXPECT_EQ(0u, m_Modes.m_Requests) << "no restart";
    // Looks for the first Jump frame from 2000 ms on. A take-off before x 39, a web count of 0 and
    // the later passing of x 41 together show that the web was jumped and not touched.
    const SRunFrame& takeOff = test_objects::FirstRunFrameIn(frames, 2000, CHASE_RUN_FRAME_MS, game::PlayerState::Jump);
    EXPECT_LT(takeOff.m_X, 39.0f) << "the jump leaves the floor before the web";
}

TEST_F(ChaseRun, ThroughTheWebHeldCaughtAndRestarted)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    auto* scroller = test_objects::FindRunAsset<game::CAssetBossScroller>(level, "20:1");
    auto* web = test_objects::FindRunAsset<game::CAssetBossScrollerFixWeb>(level, "22:1");
    ASSERT_TRUE(scroller != nullptr && web != nullptr);

    f32 pinnedX = 0.0f;
    std::vector<SRunEvent> events = {
        {"in the web", [&] { return player->m_WebCount == 1; }},
        {"pinned",
         [&]
         {
             // The position is copied before the flag is returned, so the check that first finds
             // the player pinned has stored that frame's value too. The local copy stays usable
             // after the level has unloaded.
             pinnedX = player->m_PinPosition.x;
             return player->m_Pinned;
         }},
        {"caught", [&] { return player->m_FailCount == 1; }},
    };
    // A longer tail than in the other run, 400 frames, because this time the level has to be
    // unloaded by the end.
    const std::vector<SRunFrame> frames = Play(level, "a5_chase_web.rec", 4000, events);
    test_objects::ExpectRunBeats(events, {{"in the web", 7}, {"pinned", 7}, {"caught", 13}});
    EXPECT_TRUE(level.IsUnloaded()) << "a death in the chase leaves the level";
    EXPECT_EQ(1u, m_Modes.m_Requests);
    EXPECT_EQ(&game::CreateLevelState, m_Modes.m_Factory) << "for the same level again";
    EXPECT_GT(pinnedX, 40.0f);
    // Held on the far side of the web from the pin to the death.
    const size_t pinned = size_t(events[1].m_Ms) / CHASE_RUN_FRAME_MS;
    // Turns times into frame indices: at 10 ms a frame, 7340 ms would give index 734.
    const size_t caught = size_t(events[2].m_Ms) / CHASE_RUN_FRAME_MS;
    // Without this order the loop below would have no frames to look at and would pass without
    // checking anything.
    ASSERT_LT(pinned, caught);
    // Leaves out the frame of the pin and the frame of the death, where the position may still
    // change or already have changed. The second bound keeps the index inside the recorded frames.
    for (size_t i = pinned + 1; i < caught && i < frames.size(); ++i)
    {
        // ASSERT stops at the first frame that drifts, which gives one failure with its time and
        // not one for every later frame.
        ASSERT_NEAR(pinnedX, frames[i].m_X, 0.05f) << frames[i].m_Ms;
    }
}

} // namespace
