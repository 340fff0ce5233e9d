// A scripted run through the mixing demo A2, headless, as the runs through
// A0 and B0: the level's lists compiled from the game's data texts with the
// game's descriptions of the objects, the player given a body, and an input
// recording replayed through the input manager at fixed 10 ms frames: one
// through the reels and speakers, one through the mixing section to the
// exit. The equalizer's models are written as the packages' build writes
// them, so that its bands raise its bars; the other objects stand in empty.
// The level's script runs with the game's classes. The electro hazards are
// run through in A1.
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "jx_objects/mixing/game_mixing_table.h"
#include "jx_objects/mixing/game_movable_platforms.h"
#include "jx_objects/mixing/game_tape_objects.h"
#include "jx_objects/mixing/game_universe_objects.h"
#include "jx_objects/remaining/game_activable_physic.h"
#include "jx_objects/remaining/game_lua_script.h"
#include "jx_script/binding/jx_script_registrar.h"
#include "jx_script_classes/registry/script_classes.h"

#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_factory.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_app/physics/game_physic_owner.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include "tests/support/game_equalizer_models.h"
#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// StartRunControls, PlayRunRecording and RunFrameAt are all given this one step, so a time in
// milliseconds finds the frame that was played at that time.
constexpr u32 MIXING_FRAME_MS = 10;

// gtest builds a fresh fixture for each test, so both runs start from a newly written level and
// their own input. Each test declares its own CLevel in its body, which puts the level's end
// before the fixture's destructor.
class MixingRun : public ::testing::Test
{
protected:
    MixingRun()
    {
        test_objects::LinkRunClasses();
        test_objects::WriteRunLevel(m_World, 'A', "demo_mixing", JX_MIXING_LEVEL_DIR, JX_DESCRIPTIONS_DIR,
                                    {"common.xml", "objects.xml", "hazard_objects.xml", "mixing_platforms.xml",
                                     "universe_objects.xml", "mixing_table.xml", "cursor_objects.xml",
                                     "tunable_objects.xml", "equalizer_objects.xml", "gate_objects.xml"});
        // The level's script, with the game's classes: its universes' stems
        // and the bass's tuning.
        KScript::InstallGameClasses();
        // Sorting comes after the install, so that the game's classes are already among the
        // registrars. ReleaseClassRegistrars in the destructor undoes the pair for the next test.
        KScript::SortClassRegistrars();
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_mixing", "script.lua"),
                          test_objects::ReadRunFile(std::string(JX_MIXING_LEVEL_DIR) + "/script.lua"));
        // An EXPECT, because gtest's fatal assertions cannot be used in a constructor. A model
        // that fails to write is reported and the test still runs on.
        EXPECT_TRUE(test_objects::WriteEqualizerModels(m_World, JX_EQUALIZER_SCENES_DIR, JX_PACKAGE_DATA_DIR));
        m_Models.MakeResources();
        // The index counts from 0 in the list that m_World is made with, where demo_mixing is the
        // single entry under 'A'.
        m_World.Select('A', 0);
        // This call also sets m_Devices, which is null until then. Play dereferences both results,
        // so no recording can be replayed before it.
        m_Input = test_objects::StartRunControls(m_World, MIXING_FRAME_MS, m_Devices);
    }
    ~MixingRun() override
    {
        // m_World is declared first and so destroyed last. A frame source left in its services
        // would still be set while m_Input, the last member, is already being destroyed.
        m_World.m_Services.m_FrameSource = nullptr;
        m_Models.Release();
        KScript::ReleaseClassRegistrars();
    }

    // The event list is passed by reference, as the replay leaves in it when each condition came
    // true. ExpectRunBeats then reads the same list, so a test has to keep it until after that
    // call.
    std::vector<SRunFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs,
                                std::vector<SRunEvent>& events)
    {
        return test_objects::PlayRunRecording(level, recording, tailMs, MIXING_FRAME_MS, *m_Input, *m_Devices, events,
                                              "JX_MIXING_RUN_DUMP", 100);
    }

    CLevelWorld m_World{{{'A', {"demo_mixing"}}}};
    test_objects::CRunScene m_Models{{true}};
    // A plain pointer that StartRunControls fills in. The fixture does not delete it.
    CRunInput* m_Devices = nullptr;
    // Declared last, so it is the first member destroyed, while the models' object and the world
    // are still there.
    std::unique_ptr<game::CInputManager> m_Input;
};

// One recording holds three attempts: the first ends at the reel, the second at a laser and the
// third gets through. The events check when this happens, and the samples after the replay check
// where the player was and in which state.
TEST_F(MixingRun, CourseThroughTheHazards)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    ASSERT_NE(player->GetPhysic()->GetMainBody(), nullptr);
    // The conditions read the live player through references. The fail count grows with each
    // death, so the first condition comes true at death one and the second only at death two. The
    // third needs x over 80, a little past the third speaker, under which the last sample finds
    // the player at 76.93.
    std::vector<SRunEvent> events = {
        {"death by the reel", [&] { return player->m_FailCount > 0; }},
        {"death by the laser", [&] { return player->m_FailCount > 1; }},
        {"past the speakers", [&] { return player->GetWorldPosition().x > 80.0f; }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a2_course.rec");
    // An empty text has no input to replay, so the test stops here instead of reporting every
    // later beat as missed.
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 2000, events);
    ASSERT_FALSE(level.IsUnloaded());

    // Each change on the beat the recording aims at.
    test_objects::ExpectRunBeats(events, {
                                             {"death by the reel", 4},
                                             {"death by the laser", 18},
                                             {"past the speakers", 45},
                                         });
    // The laser event asks only for more than one failure, so a third death would satisfy it too.
    // The exact count rules that out.
    EXPECT_EQ(player->m_FailCount, 2u) << "the third run passes the reels up and the lasers off";

    // The tolerance holds for x and z alike: 18.6 accepts 18.3 to 18.9. In z it is wider than the
    // gap between 0.925 and 1.0, so the state is what tells a standing player from a dead one
    // here.
    constexpr f32 AT = 0.3f;
    // Both Dead samples expect x 0 and not the place of the death: by then the player is already
    // back at the start while the state still reads Dead.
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
        // Names the sample in a failure message, since the checks below are the same lines for
        // every entry.
        SCOPED_TRACE(sample.m_What);
        const SRunFrame& frame = test_objects::RunFrameAt(frames, sample.m_Ms, MIXING_FRAME_MS);
        EXPECT_EQ(sample.m_State, frame.m_State);
        EXPECT_NEAR(sample.m_X, frame.m_X, AT);
        EXPECT_NEAR(sample.m_Z, frame.m_Z, AT);
    }
}

// Where the mixing section begins, past the speakers.
constexpr f32 MIXING_START_X = 100.0f;

// From x 100 (set down there, as the electro shaft run is) through every
// object of the mixing section to the exit, in universes 0, 1 and 2.
TEST_F(MixingRun, ThroughTheMixingSectionToTheExit)
{
    game::CLevel level;
    ASSERT_TRUE(test_objects::EnterRunLevel(level));
    auto* player = game::AsPlayer(level.GetPlayer());
    // The recording's input is made for this starting point, so the move has to come after the
    // level is entered and before the first replayed frame. The height of 1 is the one the player
    // has at the level's own start.
    player->SetPosition(CKVector3(MIXING_START_X, 0.0f, 1.0f));
    // Any of these lookups may come back null. The loop below them stops the test before the first
    // pointer is used, so a lookup added here belongs in that list too.
    auto* climb1 = test_objects::FindRunAsset<game::CAssetMovablePlatform>(level, "100:1");
    auto* climb2 = test_objects::FindRunAsset<game::CAssetMovablePlatform>(level, "100:2");
    auto* climb3 = test_objects::FindRunAsset<game::CAssetMovablePlatform>(level, "100:3");
    auto* grid = test_objects::FindRunAsset<game::CAssetMovablePlatformAbs>(level, "101:1");
    auto* bar = test_objects::FindRunAsset<game::CAssetLaserAbs>(level, "102:2");
    auto* ground = test_objects::FindRunAsset<game::CAssetSoundGround>(level, "107:1");
    auto* volume = test_objects::FindRunAsset<game::CAssetMixingVolume>(level, "110:1");
    auto* hswitch = test_objects::FindRunAsset<game::CAssetMixingHorizontalSwitch>(level, "111:1");
    auto* round = test_objects::FindRunAsset<game::CAssetMixingRoundSwitch>(level, "112:1");
    auto* roundFader = test_objects::FindRunAsset<game::CAssetMixingRoundFader>(level, "113:1");
    auto* fader = test_objects::FindRunAsset<game::CAssetCursor>(level, "114:1");
    auto* knob = test_objects::FindRunAsset<game::CAssetCursorPulsable>(level, "115:1");
    auto* synced = test_objects::FindRunAsset<game::CAssetCursorPulsable>(level, "115:2");
    auto* bass = test_objects::FindRunAsset<game::CAssetBass>(level, "117:1");
    auto* button = test_objects::FindRunAsset<game::CAssetRoundButton>(level, "118:1");
    auto* dash = test_objects::FindRunAsset<game::CAssetTapeDash>(level, "119:1");
    auto* slam = test_objects::FindRunAsset<game::CAssetTapeSlam>(level, "120:1");
    auto* dashGround = test_objects::FindRunAsset<game::CAssetFallingGround>(level, "121:1");
    auto* slamGround = test_objects::FindRunAsset<game::CAssetFallingGround>(level, "122:1");
    auto* lever = test_objects::FindRunAsset<game::CAssetEqualizerButton>(level, "124:1");
    auto* equalizer = test_objects::FindRunAsset<game::CAssetEqualizer>(level, "123:1");
    auto* door = test_objects::FindRunAsset<game::CAssetMixingDoor>(level, "116:1");
    auto* script = test_objects::FindRunAsset<game::CAssetLuaScript>(level, "125:1");
    // The assets have different types, so the list names their common base explicitly. Without it
    // no single element type could be deduced from the pointers.
    for (const game::CAsset* found : std::initializer_list<const game::CAsset*>{
             climb1, climb2, climb3, grid, bar,  ground,     volume,     hswitch, round, roundFader, fader, knob,
             synced, bass,   button, dash, slam, dashGround, slamGround, lever,   door,  equalizer,  script})
    {
        ASSERT_NE(found, nullptr);
    }
    // The platforms on the equalizer's bars, left to right.
    game::CAssetEqualizerCluster* bars[game::CAssetEqualizer::BARS] = {};
    for (u32 i = 0; i < game::CAssetEqualizer::BARS; ++i)
    {
        // The index is the bar's place from left to right. carriedBy and the table of heights at
        // the end count the same way, so the order of m_Clusters matters to both.
        bars[i] = game::AssetAs<game::CAssetEqualizerCluster>(equalizer->m_Clusters[i]);
        ASSERT_NE(bars[i], nullptr) << i;
    }
    // Both ends are included: (1, 4) accepts any of four bars, (0, 0) just the first. A carrier
    // alone is not enough, the player must be on the ground as well. The heights asked for beside
    // it lie a unit above the bars: over 5 on the bar at 4, over 9 on those at 8.
    const auto carriedBy = [&](u32 first, u32 last)
    {
        for (u32 i = first; i <= last; ++i)
        {
            if (player->m_CarrierPlatform == bars[i] && player->IsGrounded())
            {
                return true;
            }
        }
        return false;
    };
    const auto at = [&] { return player->GetWorldPosition(); };
    // The starting value matters later: the script has to move it to 0.5, and after that the
    // button has to take it over again.
    EXPECT_FLOAT_EQ(bass->GetCurrentLevel(), 0.3f) << "the round button's default";
    // The script must be off at the start, or the event that waits for it to be active would prove
    // nothing about its trigger.
    EXPECT_FALSE(script->m_Active);
    // Read again after the replay. The bass gives 0.7 of 50, so 35, and the accepted range is 33.5
    // to 36.5. The button's default level would give 0.54 of 50, so 27, which falls well outside
    // it.
    f32 launchSpeed = 0.0f;
    auto* box = test_objects::FindRunAsset<game::CAssetActivablePhysic>(level, "104:1");
    // The null test lets one assertion below cover both a missing box and a box without a body of
    // that name.
    const game::CPhysicBody* boxBody = box != nullptr ? box->GetPhysic()->FindBody("box") : nullptr;
    ASSERT_NE(boxBody, nullptr);
    auto* obstacle = test_objects::FindRunAsset<game::CAssetObstacleDestroyable>(level, "105:1");
    ASSERT_NE(obstacle, nullptr);
    // A handle of 0 stands for no ambient playing under that code, so any other value counts as
    // playing.
    const auto stemPlaying = [&](const char* code)
    { return level.GetRuntime()->GetAmbient().FindAmbient(game::StringToFourCC(code)) != 0; };
    // Kept outside the condition that finds it, because the log is searched for this very handle
    // after the run, when the stem itself has been stopped.
    u32 stemHandle = 0;
    // Some conditions carry a second test to pin them to one attempt: the music beam counts only
    // while the fail count is 0. The heights leave about half a unit of room: from z 1, a lift of
    // 3 ends near 4 and the event asks for 3.5, a lift of 6 ends near 7 and it asks for 6.5.
    std::vector<SRunEvent> events = {
        {"music beam crossed", [&] { return at().x > 107.0f && player->m_FailCount == 0; }},
        {"carried up 3", [&] { return climb1->m_Contacts.m_PlayerOnTop && at().z > 3.5f; }},
        {"carried up 6", [&] { return climb2->m_Contacts.m_PlayerOnTop && at().z > 6.5f; }},
        {"carried down", [&] { return climb3->m_Contacts.m_PlayerOnTop && at().z < 3.0f; }},
        {"on the grid platform", [&] { return grid->m_Contacts.m_PlayerOnTop; }},
        {"universe 1", [&] { return level.m_Universe == 1; }},
        {"death by the beam", [&] { return player->m_FailCount > 0; }},
        // The CD's stem of universe 0, back in universe 0 after the death.
        {"stem playing",
         [&]
         {
             // The handle is looked up on each call, but the event holds only after the death. The
             // stem of universe 0 from the first attempt, playing before the switch, therefore
             // does not count.
             stemHandle = level.GetRuntime()->GetAmbient().FindAmbient(game::StringToFourCC("LST0"));
             return player->m_FailCount > 0 && stemHandle != 0;
         }},
        // The box is a body the beams see: against its stop it cuts the
        // floor beam to the 4 units between its face and the laser, and the
        // CD's stem goes out.
        {"box in the beam", [&]
         { return boxBody->m_Body->GetPosition().x > 157.0f && bar->m_CurrentLength < 5.0f && !stemPlaying("LST0"); }},
        {"universe 2", [&] { return level.m_Universe == 2; }},
        {"on the physic bar",
         [&]
         {
             // With the box's face at 158 and the laser at 162 the bar is 4 long, so its half
             // length is 2 and passes the limit of 2.5. The player must be between those two x
             // values and above 1.3, higher than the 0.925 of standing on the floor, so that it is
             // the bar that carries him.
             return bar->HasBar() && bar->GetBarHalfLength() < 2.5f && at().x > 158.0f && at().x < 162.0f &&
                    at().z > 1.3f && player->IsGrounded();
         }},
        // Walked under, it shields the way from the death beam; armed by the
        // trigger past it, the beam breaks it, and the beam, whole, brings
        // the CD's stem of universe 2.
        {"obstacle broken", [&] { return obstacle->m_Active && !obstacle->m_Intact; }},
        {"stem back with the beam whole", [&] { return !obstacle->m_Intact && stemPlaying("LST2"); }},
        {"sound ground slammed", [&] { return ground->m_Breaking || ground->IsDestroyed(); }},
        {"volume ridden", [&] { return volume->m_PlayerOn; }},
        {"volume up", [&] { return volume->GetMixingLevel() > 0.99f; }},
        {"door open", [&] { return door->IsOpen(); }},
        {"switch dashed", [&] { return hswitch->m_Validations > 0; }},
        {"round switch turned", [&] { return round->m_Value > 0.1f; }},
        {"round fader turned", [&] { return roundFader->m_Value > 0.1f; }},
        {"fader down", [&] { return fader->m_Value > 0.99f; }},
        {"knobs slid", [&] { return knob->m_Value > 0.99f && synced->m_Value > 0.99f; }},
        // Past the trigger in front of the bass, its Lua object has the
        // level's script tune the bass over the round button's default.
        {"bass tuned by the script", [&] { return script->m_Active && bass->GetCurrentLevel() == 0.5f; }},
        {"bass launch",
         [&]
         {
             // Stored before the condition is tested, so that the frame in which the launch is
             // seen leaves its own speed behind. The state test and the limit of 10 keep an
             // ordinary jump near the bass from counting.
             launchSpeed = player->m_Velocity.z;
             return at().x > 271.0f && at().x < 277.0f && player->GetState() != game::PlayerState::Jump &&
                    player->m_Velocity.z > 10.0f;
         }},
        {"button tuned", [&] { return button->m_Value > 0.5f; }},
        {"tape dashed", [&] { return dash->m_SwitchedOn; }},
        {"tape slammed", [&] { return slam->m_TurningOn || slam->m_Finished; }},
        {"lever clicked", [&] { return lever->m_Clicks > 0; }},
        {"bands 1 and 2 up", [&] { return equalizer->m_BandLevel[0] == 1 && equalizer->m_BandLevel[1] == 1; }},
        // Bar by bar over their death zones, never along a bar's side.
        {"on the first bar", [&] { return carriedBy(0, 0) && at().z > 5.0f; }},
        {"on top of the bands", [&] { return carriedBy(1, 4) && at().z > 9.0f; }},
        {"down the far side", [&] { return carriedBy(8, 8) && at().z < 3.5f; }},
        {"exit", [&] { return level.IsExitActive(); }},
    };
    const std::string recording = test_objects::ReadRunFile(std::string(JX_RUN_DATA_DIR) + "/a2_mixing.rec");
    ASSERT_FALSE(recording.empty());
    const std::vector<SRunFrame> frames = Play(level, recording, 1000, events);
    // Everything below reads the level's assets through pointers taken before the run, so the
    // level must still be loaded.
    ASSERT_FALSE(level.IsUnloaded());

    // Each change on the beat the recording aims at.
    test_objects::ExpectRunBeats(events, {
                                             {"music beam crossed", 1},
                                             {"carried up 3", 8},
                                             {"carried up 6", 12},
                                             {"carried down", 16},
                                             {"on the grid platform", 17},
                                             {"universe 1", 19},
                                             {"death by the beam", 21},
                                             {"stem playing", 21},
                                             {"box in the beam", 29},
                                             {"universe 2", 33},
                                             {"on the physic bar", 35},
                                             {"obstacle broken", 40},
                                             {"stem back with the beam whole", 40},
                                             {"sound ground slammed", 43},
                                             {"volume ridden", 48},
                                             {"volume up", 51},
                                             {"door open", 51},
                                             {"switch dashed", 55},
                                             {"round switch turned", 57},
                                             {"round fader turned", 62},
                                             {"fader down", 79},
                                             {"knobs slid", 86},
                                             {"bass tuned by the script", 90},
                                             {"bass launch", 96},
                                             {"button tuned", 101},
                                             {"tape dashed", 107},
                                             {"tape slammed", 113},
                                             {"lever clicked", 123},
                                             {"bands 1 and 2 up", 123},
                                             {"on the first bar", 129},
                                             {"on top of the bands", 131},
                                             {"down the far side", 135},
                                             {"exit", 138},
                                         });
    EXPECT_EQ(player->m_FailCount, 1u) << "only the death beam after the switch";
    // At level 0.5 the bass throws at 0.7 of its top speed of 50; the
    // button's 0.3 would give 0.54 of it.
    EXPECT_NEAR(launchSpeed, 35.0f, 1.5f) << "thrown at the script's level";
    // The script had set 0.5 and the button has since been turned past that, so equal values here
    // mean that the bass follows the button and no longer the script.
    EXPECT_FLOAT_EQ(bass->GetCurrentLevel(), button->m_Value) << "the button tunes the bass again";
    // Half the box's width is added to its centre: a box resting at 157.5 has its face at 158,
    // which leaves the bar 162 - 158 = 4 units.
    const f32 boxFace = boxBody->m_Body->GetPosition().x + 0.5f;
    EXPECT_NEAR(bar->m_CurrentLength, 162.0f - boxFace, 0.05f) << "the bar ends at the box";
    const auto& log = m_World.m_Services.m_Log;
    // The whole entry is compared, so for a handle of 7 only "stop 7 200" counts. Exactly one
    // means the stem was stopped with this fade a single time.
    EXPECT_EQ(std::count(log.begin(), log.end(), "stop " + std::to_string(stemHandle) + " 200"), 1)
        << "the stem faded out over 200 ms behind the box";
    // Looked up after the replay, so the stem of universe 2 must still be playing at the end. The
    // assertion matters for the search below, which would otherwise look for entries of handle 0.
    const u32 backHandle = level.GetRuntime()->GetAmbient().FindAmbient(game::StringToFourCC("LST2"));
    ASSERT_NE(backHandle, 0u);
    const auto& volumes = m_World.m_Services.m_VolumeLog;
    EXPECT_NE(std::find_if(volumes.begin(), volumes.end(),
                           [&](const std::string& v) {
                               // rfind with position 0 is a test for the start of the string. The
                               // space after the handle keeps 1 from matching an entry of 12.
                               return v.rfind(std::to_string(backHandle) + " ", 0) == 0 &&
                                      v.find(" 200") != std::string::npos;
                           }),
              volumes.end())
        << "and back over 200 ms";
    // A broken obstacle is still an asset of the level, so the pointer stays usable. What must be
    // gone is its picture and, on the next line, its physics.
    EXPECT_FALSE(obstacle->m_Visible);
    EXPECT_FALSE(obstacle->GetPhysic()->IsEnabled());
    // No event watches the two falling grounds, so their end state is checked here.
    EXPECT_TRUE(dashGround->HasFallen());
    EXPECT_TRUE(slamGround->HasFallen());
    // The event accepts any number of clicks. Exactly one shows that a single hit raised both
    // bands.
    EXPECT_EQ(lever->m_Clicks, 1u);

    // The bands' centres at levels 1, 1 and 0 (8, 8 and 2 units up), their
    // side bars leaning towards their neighbours; each platform on its bar
    // and each death zone reaching up to the platform.
    EXPECT_EQ(equalizer->m_BandLevel[2], 0u);
    // The values fit band centres at bars 1, 4 and 7. Bars 2 and 3 lie between two centres at 8
    // and stay at 8. From bar 4 at 8 to bar 7 at 2 the drop is 6 over three steps, so bars 5 and 6
    // stand at 6 and 4.
    const f32 heights[game::CAssetEqualizer::BARS] = {4.0f, 8.0f, 8.0f, 8.0f, 8.0f, 6.0f, 4.0f, 2.0f, 2.0f};
    for (u32 i = 0; i < game::CAssetEqualizer::BARS; ++i)
    {
        SCOPED_TRACE(i);
        // The tolerance is a thousandth of a unit, so the bars must have stopped moving by the end
        // of the replay.
        EXPECT_NEAR(bars[i]->GetWorldPosition().z, heights[i], 1e-3f);
        const CKVector3 zone = equalizer->m_DeathZones[i]->GetWorldPosition();
        // The zone's position is its middle, so half its height is added to reach its top edge.
        // That edge must meet the platform's height, 2 for bar 7 and 8 for bar 4.
        EXPECT_NEAR(zone.z + game::CAssetEqualizer::ZONE_HALF_HEIGHT, heights[i], 1e-3f);
        EXPECT_NEAR(zone.x, bars[i]->GetWorldPosition().x, 1e-3f);
    }
}

} // namespace
