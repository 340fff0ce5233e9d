// A scripted run through the universes demo A6, headless, as the runs
// through A2 to A5: the level's lists from the game's data texts with the
// game's descriptions of the objects, the set pieces' and the ball puzzle's
// models written by the scene writer as the packages' build writes them,
// the lasers casting through the renderer's lights, and an input recording
// replayed through the input manager at fixed 10 ms frames: a pulse at the
// well for universe 1, past the lasers and over the pit on that universe's
// path, through the shower into universe 2 and a dash through the wall, and
// the pipe's balls kept rolling into the receptacle until it opens the exit
// and the level ends.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_movable_laser.h"
#include "jx_objects/remaining/game_physic_balls.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/universe/game_universe_set_pieces.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/frontend/game_front_states.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

using test_assets::CLevelWorld;
using test_objects::SRunEvent;
using test_objects::SRunFrame;

// The same step goes to StartRunControls and to PlayRunRecording, so the input manager and the
// replay advance together. The recording's timing and the expected beats below hold for this step,
// so changing it means checking them again.
constexpr u32 UNIVERSES_RUN_FRAME_MS = 10;

// The counter the pipe's kicks draw from: a fixed sequence from the
// fixture's start, so that the balls fall the same ways every run.
u64 g_UniversesRunTicks = 0;

// Each call adds a fixed odd step, so the first call gives 0x0001000300050007 and the second
// 0x00020006000A000E. The sum is unsigned and wraps without harm. The draws depend only on how
// many calls came before, so an extra caller during the run shifts all later ones.
u64 UniversesRunCounter()
{
    g_UniversesRunTicks += 0x0001000300050007ull;
    return g_UniversesRunTicks;
}

class UniversesRun : public ::testing::Test
{
protected:
    // Files come first: the level and the models are written into m_World before the resources are
    // made and the level is selected.
    UniversesRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_universes", JX_UNIVERSES_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "gate_objects.xml", "universe_objects.xml",
                                     "universe_set_pieces.xml", "physic_ball_objects.xml"});
        WriteModels();
        m_Models.MakeResources();
        // The index counts from 0 in the list given to m_World, so 6 is "demo_universes", the
        // seventh name. Adding or removing a name before it means changing this number.
        m_World.Select('A', 6);
        // Also sets m_Devices, which is null until here and which Play dereferences.
        m_Input = test_objects::StartRunControls(m_World, UNIVERSES_RUN_FRAME_MS, m_Devices);
        // The counter is a global and outlives the fixture, so it is reset for each test.
        // Otherwise a second test in the same process would go on from the first one's sum.
        g_UniversesRunTicks = 0;
        game::SetPlayerCounterSource(&UniversesRunCounter);
    }
    // Both sources are set outside the fixture's own lifetime and would still be in place for the
    // next test. The body runs before the members are destroyed, so the models are released while
    // m_World still exists.
    ~UniversesRun() override
    {
        m_World.m_Services.m_FrameSource = nullptr;
        game::SetPlayerCounterSource(nullptr);
        m_Models.Release();
    }

    // The set pieces' models and the ball puzzle's, with the animation
    // tables of the wall and the receptacle.
    void WriteModels()
    {
        const std::string data = JX_DATA_DIR;
        const std::string scenes = data + "/packages/scenes/";
        // The subfolder in a name is kept on both sides: "sound_wall_anims/idle_open" is read from
        // under universe/universe/ and written under common/assets/universe/.
        for (const char* name : {"sound_path_system", "sound_shower", "sound_wall", "well",
                                 "sound_wall_anims/idle_open", "sound_wall_anims/idle_close"})
        {
            WriteScene(scenes + "universe/universe/" + name + ".xml", std::string("common/assets/universe/") + name);
        }
        // Here the folder repeats the file's name, as in props/physic_ball/physic_ball.xml. The
        // spelling differs between "physic_ball" and "physics_ball_receptacle", and the paths need
        // it exactly so.
        for (const char* model : {"physic_ball", "physic_ball_spawner", "physics_ball_receptacle"})
        {
            WriteScene(scenes + "props/" + model + "/" + model + ".xml",
                       std::string("common/assets/") + model + "/" + model);
        }
        for (const char* anim : {"idle", "explosion"})
        {
            WriteScene(scenes + "props/physics_ball_receptacle/anims/" + anim + ".xml",
                       std::string("common/assets/physics_ball_receptacle/anims/") + anim);
        }
        // A table has the same relative path in the data folder and in the test's world; only the
        // ending changes, from .xml to .xmc.
        for (const char* table : {"universe/sound_wall", "physics_ball_receptacle/physics_ball_receptacle"})
        {
            const std::string path = std::string("common/assets/") + table;
            m_World.WriteCompiled(path + ".xmc", test_objects::ReadRunFile(data + "/packages/data/" + path + ".xml"));
        }
    }
    // A failed model is reported without stopping the setup, so one run shows all that fail.
    void WriteScene(const std::string& source, const std::string& out)
    {
        EXPECT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, test_objects::ReadRunFile(source), out));
    }

    // EXPECT is used because a fatal assertion can't return from a function with a result. With an
    // empty recording the test is marked failed but still goes on to the replay.
    std::vector<SRunFrame> Play(game::CLevel& level, const char* file, u32 tailMs, std::vector<SRunEvent>& events)
    {
        const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/" + file);
        EXPECT_FALSE(recording.empty()) << file;
        return test_objects::PlayRunRecording(level, recording, tailMs, UNIVERSES_RUN_FRAME_MS, *m_Input, *m_Devices,
                                              events, "JX_UNIVERSES_RUN_DUMP", 100);
    }

    // Members are destroyed in reverse order, so the input manager goes first, then the models and
    // the world, and this one last.
    test_objects::CRunModes m_Modes;
    CLevelWorld m_World{
        {{'A',
          {"demo_beat", "demo_electro", "demo_mixing", "demo_gates", "demo_sounds", "demo_chase", "demo_universes"}}}};
    test_objects::CRunScene m_Models{{true}};
    test_objects::CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(UniversesRun, ThroughTheUniversesToTheBallPuzzleAndTheLevelsEnd)
{
    // Local to the test body, so the level is destroyed before the fixture's destructor releases
    // the models.
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    using test_objects::FindRunAsset;
    auto* well = FindRunAsset<game::CAssetWellAbs>(level, "60:1");
    auto* slider = FindRunAsset<game::CAssetMovableLaser>(level, "61:1");
    auto* swinger = FindRunAsset<game::CAssetMovableLaser>(level, "61:2");
    auto* obstacle = FindRunAsset<game::CAssetObstacleDestroyable>(level, "62:1");
    auto* paths = FindRunAsset<game::CAssetSoundPathSystem>(level, "64:1");
    auto* shower = FindRunAsset<game::CAssetSoundShower>(level, "66:1");
    auto* wall = FindRunAsset<game::CAssetSoundWall>(level, "67:1");
    auto* spawner = FindRunAsset<game::CAssetSpawnerPhysicBalls>(level, "69:1");
    auto* receptacle = FindRunAsset<game::CAssetPhysicsBallReceptacle>(level, "70:1");
    // The shared base pointer type lets one loop check nine objects of different classes before
    // any of them is dereferenced.
    for (const game::CAsset* found : std::initializer_list<const game::CAsset*>{well, slider, swinger, obstacle, paths,
                                                                                shower, wall, spawner, receptacle})
    {
        ASSERT_NE(found, nullptr);
    }
    // Checked first, as two null pointers would pass the comparison that follows.
    ASSERT_NE(slider->m_CD, nullptr);
    EXPECT_EQ(slider->m_CD, swinger->m_CD) << "one CD for both lasers";
    EXPECT_EQ(receptacle->m_Spawner, spawner);
    for (u32 u = 0; u < 3; ++u)
    {
        ASSERT_NE(paths->m_Paths[u], nullptr) << u;
    }
    // The starting state that the events are measured against: path 1 must not be solid yet, or
    // its later solidity would prove nothing about the universe change.
    EXPECT_TRUE(paths->m_Paths[0]->IsSolid());
    EXPECT_FALSE(paths->m_Paths[1]->IsSolid());
    EXPECT_TRUE(wall->m_Closed) << "closed outside its universe";
    const auto at = [&] { return player->GetWorldPosition(); };
    const auto stemPlaying = [&](const char* code)
    { return level.GetRuntime()->GetAmbient().FindAmbient(game::StringToFourCC(code)) != 0; };
    // The wall's body entry is looked up once, but its m_Body is read on each call, since it may
    // be gone or disabled after the break. Either case counts as not solid.
    const game::CPhysicBody* wallBody = wall->GetPhysic()->FindBody("wall");
    ASSERT_NE(wallBody, nullptr);
    const auto wallSolid = [&] { return wallBody->m_Body != nullptr && wallBody->m_Body->IsEnabled(); };
    bool wallSolidAtBreak = false;
    // The conditions capture the locals above by reference and are tried as the frames play. The
    // list is not in order of time: "slid to B" is expected on beat 2, before "universe 1" on beat
    // 4.
    std::vector<SRunEvent> events = {
        {"universe 1", [&] { return level.m_Universe == 1; }},
        {"well puffed", [&] { return well->m_Puffs > 0; }},
        {"blue stem", [&] { return level.m_Universe == 1 && stemPlaying("LST1") && !stemPlaying("LST0"); }},
        {"slid to B", [&] { return slider->m_Phase == game::CAssetMovableLaser::PHASE_B; }},
        {"obstacle broken", [&] { return !obstacle->m_Intact; }},
        {"over the pit on the blue path",
         [&] {
             // All four conditions must hold on one frame, so jumping over the pit fails on the
             // grounded check, and falling into it fails once z is at or below -0.1.
             return at().x > 46.5f && at().x < 49.5f && at().z > -0.1f && player->IsGrounded() &&
                    paths->m_Paths[1]->IsSolid();
         }},
        {"universe 2", [&] { return level.m_Universe == 2; }},
        {"wall open", [&] { return !wall->m_Closed && wall->m_Breakable; }},
        {"wall broken",
         [&]
         {
             // Stored before the result is returned, so it keeps the wall's state on the very
             // frame the break shows. This relies on the condition not being called again once it
             // has been true: a later call would overwrite the value after the body has gone.
             wallSolidAtBreak = wallSolid();
             return wall->m_Broken;
         }},
        {"wall's body gone", [&] { return wall->m_Broken && !wallSolid(); }},
        {"past the wall", [&] { return at().x > 63.0f; }},
        {"pipe on", [&] { return spawner->m_Active; }},
        {"first ball in", [&] { return receptacle->m_Gauge > 0.0f; }},
        {"over 25", [&] { return receptacle->m_Stage == 1; }},
        // Kicked back up the slope, a ball rolls against the player standing
        // at its top, who sends it back down.
        {"a ball held back by the player",
         [&]
         {
             for (game::CAssetPhysicBall* ball : spawner->m_Balls)
             {
                 // With the player at x = 70, a ball at 70.9 counts and one at 71 does not. There
                 // is no lower bound, so a ball anywhere behind the player counts too.
                 if (ball->GetWorldPosition().x < at().x + 0.95f)
                 {
                     return true;
                 }
             }
             return false;
         }},
        {"over 50", [&] { return receptacle->m_Stage == 2; }},
        {"over 75", [&] { return receptacle->m_Stage == 3; }},
        {"receptacle full", [&] { return receptacle->m_Full; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    // The tail adds 600 frames after the recording's end, with the level's end checked once they
    // have played.
    const std::vector<SRunFrame> frames = Play(level, "a6_universes.rec", 6000, events);
    ASSERT_FALSE(frames.empty());
    // Beats are too coarse to order the break and the loss of the body, both on 13;
    // wallSolidAtBreak tells them apart.
    test_objects::ExpectRunBeats(events, {
                                             {"universe 1", 4},
                                             {"well puffed", 3},
                                             {"blue stem", 4},
                                             {"slid to B", 2},
                                             {"obstacle broken", 4},
                                             {"over the pit on the blue path", 11},
                                             {"universe 2", 12},
                                             {"wall open", 12},
                                             {"wall broken", 13},
                                             {"wall's body gone", 13},
                                             {"past the wall", 14},
                                             {"pipe on", 16},
                                             {"first ball in", 19},
                                             {"over 25", 39},
                                             {"a ball held back by the player", 36},
                                             {"over 50", 51},
                                             {"over 75", 72},
                                             {"receptacle full", 81},
                                             {"exit", 85},
                                         });
    EXPECT_TRUE(wallSolidAtBreak) << "the bodies go one update after the hit";
    // The fatal assertion stops at the first dead frame, so its time is reported once and not
    // again for each frame the state lasts.
    for (const SRunFrame& frame : frames)
    {
        ASSERT_NE(frame.m_State, game::PlayerState::Dead) << "no death on the way, " << frame.m_Ms;
    }
    // The level's end: left for the next state once the exit's delay is over.
    EXPECT_TRUE(level.IsUnloaded());
    // Exactly one request, so a repeated one during the tail would fail here.
    EXPECT_EQ(1u, m_Modes.m_Requests);
    // Only the factory's address is compared; the state itself is not created by this check.
    EXPECT_EQ(&game::CreateOutroVideoState, m_Modes.m_Factory) << "the last level of the run's story";
}

} // namespace
