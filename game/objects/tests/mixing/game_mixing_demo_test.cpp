// The demo levels' beat hazards as their level lists hold them, loaded into
// the test level with the game's own descriptions of their classes: every
// class and setting arrives, A1's triggers set off the ground and the quake,
// and a few bars of beats run A2's reels and lasers and A1's grid; A3's gate
// objects arrive and its triggers open its doors and bridge.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/gates/game_gate_objects.h"
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "jx_objects/mixing/game_mixing_table.h"
#include "jx_objects/mixing/game_movable_platforms.h"
#include "jx_objects/mixing/game_tape_objects.h"
#include "jx_objects/mixing/game_universe_objects.h"
#include "jx_objects/remaining/game_activable_dae.h"
#include "jx_objects/remaining/game_activable_physic.h"
#include "jx_objects/remaining/game_alternative_death_zone.h"
#include "jx_objects/remaining/game_death_zone.h"
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_fx_activable.h"
#include "jx_objects/remaining/game_level_configurators.h"
#include "jx_objects/remaining/game_lua_script.h"
#include "jx_objects/remaining/game_remaining_triggers.h"
#include "jx_objects/remaining/game_wall_no_wall_jump.h"
#include "tests/support/game_club_rock_fixture.h"

#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

// Reads in binary, so the text arrives byte for byte. A missing or empty file fails the test
// through the check but still returns an empty string, so the caller goes on without the text it
// asked for.
std::string ReadMixingText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A demo level list's elements, each whole: those the filter keeps of all
// but the background and the player.
template <class F> std::string DemoObjects(const char* map, F&& keep)
{
    const std::string all = ReadMixingText(std::string(JX_THEMES_DIR) + "/theme_A/maps/" + map + "/level.xml");
    std::string objects;
    // Steps from one opening tag to the next by plain text search. The space in the pattern keeps
    // it from matching a longer tag name, and the first closing tag after the opening one is taken
    // as its end, so the elements must not be nested.
    for (size_t open = all.find("<asset "); open != std::string::npos; open = all.find("<asset ", open + 1))
    {
        const size_t tagEnd = all.find('>', open);
        if (tagEnd == std::string::npos)
        {
            break;
        }
        // An element without settings closes itself with a slash before the bracket, and then ends
        // right after its own tag instead of at a closing one.
        const bool empty = all[tagEnd - 1] == '/';
        const size_t close = empty ? tagEnd + 1 : all.find("</asset>", tagEnd);
        // An element cut off by the end of the text ends the search; those already collected are
        // kept.
        if (close == std::string::npos)
        {
            break;
        }
        // The filter sees the opening tag alone, with its class and id, not the settings inside
        // the element.
        const std::string tag = all.substr(open, tagEnd - open);
        if (tag.find("CAssetBackgroundPhysic") == std::string::npos && tag.find("CAssetPlayer") == std::string::npos &&
            keep(tag))
        {
            // 8 is the length of the closing tag, whose start close holds; for a self-closing
            // element close is already past the end.
            objects += all.substr(open, (empty ? close : close + 8) - open);
        }
    }
    return objects;
}

// A2's reels and speakers, at the start of its course.
std::string MixingDemoObjects()
{
    return DemoObjects("demo_mixing",
                       [](const std::string& tag) {
                           // Part of a class name is enough to match, so the long and corrupt
                           // reels and the speakers of types A, B and C all come through.
                           return tag.find("Bobine") != std::string::npos || tag.find("Parasite") != std::string::npos;
                       });
}

// A1's electro hazards and their triggers (ids 60:1 to 66:1), without the
// spiders, which only A1's own pool runs.
std::string ElectroDemoHazards()
{
    // Without a closing quote the pattern matches every id that begins with 6, which takes in the
    // whole range.
    return DemoObjects("demo_electro", [](const std::string& tag) { return tag.find("ID=\"6") != std::string::npos; });
}

class MixingDemo : public ClubRockLevel
{
};

TEST_F(MixingDemo, TheMixingDemosReelsAndLasersArriveWithTheirSettingsAndRunOnTheBeat)
{
    Load(MixingDemoObjects(), ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/hazard_objects.xml"));
    auto& reel = Get<CAssetBobine>("20:20");
    Get<CAssetBobineLong>("21:21");
    auto& corrupt = Get<CAssetBobineCorrupt15x5>("22:22");
    EXPECT_FLOAT_EQ(reel.m_OffsetZ, -5.0f);
    EXPECT_EQ(corrupt.m_EffectName, "yolo");
    auto& laserA = Get<CAssetParasiteSpeakerTypeA>("30:30");
    auto& laserC = Get<CAssetParasiteSpeakerTypeC>("32:32");
    Get<CAssetParasiteSpeakerTypeB>("31:31");
    for (CAsset* asset : {static_cast<CAsset*>(&reel), static_cast<CAsset*>(&laserA)})
    {
        EXPECT_NE(asset->GetTrigger(), nullptr);
    }
    ToBarStart();
    EXPECT_TRUE(laserA.IsLaserOn());
    EXPECT_FALSE(laserC.IsLaserOn());
    // Taken at the bar start, so runs begun before it do not count. The 16 beats that follow pass
    // each of the 16 steps once, and with them steps 0 and 8, which makes two arrivals.
    const u32 arrivals = corrupt.m_Arrivals;
    for (u32 beat = 0; beat < 16; ++beat)
    {
        NextBeat();
    }
    EXPECT_EQ(corrupt.m_Arrivals, arrivals + 2) << "steps 0 and 8 start its runs of set steps";
}

TEST_F(MixingDemo, TheElectroDemosHazardsArriveWithTheirSettingsAndTheTriggersSetThemOff)
{
    Load(ElectroDemoHazards(), ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/hazard_objects.xml"));
    auto& grid = Get<CAssetElectricGrid>("60:1");
    auto& ground = Get<CAssetFallingGround>("62:1");
    auto& quake = Get<CAssetQuake>("64:1");
    auto& platform = Get<CAssetBreakable>("65:1");
    auto& wall = Get<CAssetBreakableWall>("66:1");
    EXPECT_EQ(ground.m_Delay, 500u);
    EXPECT_EQ(platform.m_HitsLeft, 2u);
    EXPECT_EQ(wall.m_SoundCode, 0x57414C4Cu);
    // All four start solid, so the ground's later loss of its body is the trigger's doing.
    for (CAsset* asset : {static_cast<CAsset*>(&ground), static_cast<CAsset*>(&quake), static_cast<CAsset*>(&platform),
                          static_cast<CAsset*>(&wall)})
    {
        ASSERT_NE(asset->GetPhysic(), nullptr);
        EXPECT_TRUE(BodyOn(*asset)) << asset->GetClassName();
    }
    // The player entering the two triggers.
    for (const char* id : {"61:1", "63:1"})
    {
        const STriggerTargets& targets = Get<CAssetGenericTrigger>(id).m_ToActivate;
        ASSERT_EQ(targets.m_Assets.GetCount(), 1u) << id;
        // The targets are set off directly in place of moving the player into the trigger, which
        // checks the links as loaded from the level list and what they start.
        targets.ActivateAll();
    }
    EXPECT_EQ(Get<CAssetGenericTrigger>("61:1").m_ToActivate.m_Assets[0], &ground);
    // The trigger only arms the quake; its first stage comes with the next bar.
    EXPECT_TRUE(quake.m_Pending);
    // One wait serves both: the bar start lets the armed quake begin, and the ground's 500 ms run
    // out on the way there.
    ToBarStart();
    EXPECT_EQ(quake.m_Stage, 1u);
    EXPECT_FALSE(BodyOn(ground)) << "500 ms after its trigger";
    // 16 beats lead round the whole pattern back to the step of the bar start, where the grid's
    // step 0 is set.
    for (u32 beat = 0; beat < 16; ++beat)
    {
        NextBeat();
    }
    EXPECT_EQ(grid.m_Look, CAssetElectricGrid::ON) << "step 0 is set";
}

// Goes through the course in order, so each block depends on the state the one before left: doors
// shut, first trigger, timer and bridge, then the timer's end.
TEST_F(MixingDemo, TheGatesDemosObjectsArriveWithTheirSettingsAndItsTriggersOpenTheWay)
{
    for (const char* file : {"gate_objects.xml", "passage_objects.xml", "level_props.xml"})
    {
        m_World.m_Data.AddDescriptions(ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/" + file));
    }
    Load(DemoObjects("demo_gates", [](const std::string&) { return true; }));
    for (const char* id : {"50:50", "50:51"})
    {
        EXPECT_NE(Get<CAssetCheckpoint>(id).GetTrigger(), nullptr) << id;
    }
    auto& first = Get<CAssetActivableCheckpoint>("51:50");
    auto& second = Get<CAssetActivableCheckpoint>("51:51");
    EXPECT_EQ(Get<CAssetUniverseChanger>("40:40").m_Current, 1);
    EXPECT_TRUE(Get<CAssetAlternativeDeathZone>("80:80").m_BeatMask[0]);
    EXPECT_NE(Get<CAssetTuner>("90:90").GetTrigger(), nullptr) << "the player finds a tuner by its trigger";
    EXPECT_FLOAT_EQ(Get<CAssetActivableTuner>("91:91").m_SpeedTune, 0.5f);
    auto& timer = Get<CAssetTimerActivable>("71:71");
    EXPECT_EQ(timer.m_Time, 1500u);
    // The timer's two targets are the second checkpoint and, as the end of the test shows, the
    // second door.
    ASSERT_EQ(timer.m_Targets.GetCount(), 2u);
    EXPECT_EQ(timer.m_Targets[1], &second);
    auto& bridge = Get<CAssetActivablePhysic>("100:100");
    auto& wall = Get<CAssetWallNoWallJump>("101:101");
    EXPECT_TRUE(wall.IsEnablePending()) << "active at start, switched on at its first update";
    Get<CAssetDeathZoneMesh>("82:82");
    Get<CAssetDeathZone>("81:81");
    EXPECT_EQ(Get<CAssetActivableDae>("110:110").GetDelay(), 1000u);
    Get<CAssetFxActivable>("111:111");
    Get<CAssetDummyActor>("112:112");
    Get<CAssetFxBloom>("113:113");
    for (const char* id : {"3:1", "3:2"})
    {
        EXPECT_TRUE(BodyOn(Get<CAssetGroundTile>(id))) << id;
    }
    auto& door1 = Get<CAssetDoor>("60:60");
    auto& door2 = Get<CAssetDoor>("61:61");
    // Pointers, because a braced list of the doors themselves would copy them.
    for (CAssetDoor* door : {&door1, &door2, &Get<CAssetDoor>("62:62")})
    {
        // An inactive door is solid, and activating it takes its body away. The bridge is the
        // opposite, with no body until it is switched on.
        EXPECT_FALSE(door->IsActive());
        EXPECT_TRUE(BodyOn(*door));
    }
    EXPECT_FALSE(BodyOn(bridge));

    // The player entering the triggers in turn.
    Get<CAssetGenericTrigger>("70:70").m_ToActivate.ActivateAll();
    // This one trigger opens the first door and sets the first checkpoint, both without a frame in
    // between.
    EXPECT_TRUE(door1.IsActive());
    EXPECT_FALSE(BodyOn(door1));
    EXPECT_EQ(m_Level->m_Checkpoint, &first);
    Get<CAssetGenericTrigger>("72:72").m_ToActivate.ActivateAll();
    Get<CAssetGenericTrigger>("73:73").m_ToActivate.ActivateAll();
    // The bridge switches its body and the wall clears its pending switch in their own updates, so
    // one frame is needed before either shows.
    Frame();
    EXPECT_TRUE(BodyOn(bridge)) << "at its next update";
    EXPECT_FALSE(wall.IsEnablePending());
    // The timer counted one frame already; 1500 ms are reached, not passed.
    for (u32 ms = 2 * m_FrameMs; ms <= 1500; ms += m_FrameMs)
    {
        // With frames of 10 ms this loop runs from the second frame to the 150th, which puts the
        // timer at exactly 1500 ms.
        Frame();
    }
    EXPECT_FALSE(door2.IsActive()) << "1500 ms are not over";
    // The 151st frame takes the timer past its limit, and the door and the checkpoint are
    // activated together.
    Frame();
    EXPECT_TRUE(door2.IsActive());
    EXPECT_FALSE(BodyOn(door2));
    EXPECT_EQ(m_Level->m_Checkpoint, &second);
}

TEST_F(MixingDemo, TheMixingDemosTableTunablesLasersAndEqualizerArriveLinkedAsLaidOut)
{
    for (const char* file : {"hazard_objects.xml", "mixing_platforms.xml", "universe_objects.xml", "mixing_table.xml",
                             "cursor_objects.xml", "tunable_objects.xml", "equalizer_objects.xml", "gate_objects.xml"})
    {
        m_World.m_Data.AddDescriptions(ReadMixingText(std::string(JX_DESCRIPTIONS_DIR) + "/" + file));
    }
    Load(DemoObjects("demo_mixing", [](const std::string&) { return true; }));
    for (const char* id : {"100:1", "100:2", "100:3"})
    {
        EXPECT_NE(Get<CAssetMovablePlatform>(id).GetPhysic(), nullptr) << id;
    }
    auto& grid = Get<CAssetMovablePlatformAbs>("101:1");
    EXPECT_FLOAT_EQ(grid.m_Width, 4.0f);
    EXPECT_FLOAT_EQ(grid.m_Height, 2.0f);
    // Switched on by the triggers in front of them, and kept on.
    const STriggerTargets& gridOn = Get<CAssetGenericTrigger>("101:2").m_ToActivate;
    ASSERT_EQ(gridOn.m_Assets.GetCount(), 1u);
    EXPECT_EQ(gridOn.m_Assets[0], &grid);
    const STriggerTargets& tableOn = Get<CAssetGenericTrigger>("110:9").m_ToActivate;
    // One trigger switches on four objects; the count is asserted first, as index 3 needs it.
    ASSERT_EQ(tableOn.m_Assets.GetCount(), 4u);
    EXPECT_EQ(tableOn.m_Assets[3], &Get<CAssetMixingVolume>("110:4"));
    for (const char* id : {"101:2", "110:9"})
    {
        EXPECT_FALSE(Get<CAssetGenericTrigger>(id).m_DeactivateOnExit) << id;
    }

    // Every laser guards the one CD, the obstacle's beam too; the three of
    // the course are music, death and physic in universes 0, 1 and 2.
    auto& cd = Get<CAssetCD>("103:1");
    for (const char* id : {"102:1", "102:2", "102:3", "102:4"})
    {
        // Compared by address: the lasers must hold the very object loaded as 103:1, not just one
        // of its class.
        EXPECT_EQ(Get<CAssetLaserAbs>(id).m_CD, &cd) << id;
    }
    EXPECT_EQ(Get<CAssetLaserAbs>("102:1").m_Direction, CAssetLaserAbs::eMinusZ);
    EXPECT_EQ(Get<CAssetLaserAbs>("102:2").m_Direction, CAssetLaserAbs::eMinusX);
    // The obstacle waits for the trigger past it to be armed.
    auto& obstacle = Get<CAssetObstacleDestroyable>("105:1");
    EXPECT_FALSE(obstacle.m_Active);
    const STriggerTargets& arm = Get<CAssetGenericTrigger>("105:2").m_ToActivate;
    ASSERT_EQ(arm.m_Assets.GetCount(), 1u);
    EXPECT_EQ(arm.m_Assets[0], &obstacle);
    Get<CAssetSoundEmitterAbs>("106:1");
    EXPECT_FALSE(Get<CAssetSoundGround>("107:1").IsDestroyed());

    // Each channel's volume finds the controls of its group and no other.
    for (int n = 1; n <= 4; ++n)
    {
        SCOPED_TRACE(n);
        // The group is the number after the colon: volume 110:2 must find switch 111:2, round
        // switch 112:2 and fader 113:2, so a handler that took the first control of a class would
        // fail from the second turn on.
        const std::string id = std::to_string(n);
        CMixingTableLoopHandler* handler = Get<CAssetMixingVolume>(("110:" + id).c_str()).GetLoopHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->GetSwitch(), &Get<CAssetMixingHorizontalSwitch>(("111:" + id).c_str()));
        EXPECT_EQ(handler->GetRoundSwitch(), &Get<CAssetMixingRoundSwitch>(("112:" + id).c_str()));
        EXPECT_EQ(handler->GetFader(), &Get<CAssetMixingRoundFader>(("113:" + id).c_str()));
    }
    EXPECT_FLOAT_EQ(Get<CAssetMixingDoor>("116:1").m_VolumeNeeded, 0.9f);
    EXPECT_FALSE(Get<CAssetMixingDoor>("116:1").IsOpen()) << "a silent table";

    Get<CAssetCursor>("114:1");
    auto& knob = Get<CAssetCursorPulsable>("115:1");
    // The first knob lists the second; the count of one shows that it does not list itself.
    ASSERT_EQ(knob.m_Synced.GetCount(), 1u);
    EXPECT_EQ(knob.m_Synced.Get(0), &Get<CAssetCursorPulsable>("115:2"));
    auto& button = Get<CAssetRoundButton>("118:1");
    ASSERT_EQ(button.m_Tunables.GetCount(), 1u);
    EXPECT_EQ(button.m_Tunables.Get(0), &Get<CAssetBass>("117:1"));
    // The trigger in front of the bass has the level's script tune it.
    const STriggerTargets& tune = Get<CAssetGenericTrigger>("125:2").m_ToActivate;
    ASSERT_EQ(tune.m_Assets.GetCount(), 1u);
    EXPECT_EQ(tune.m_Assets[0], &Get<CAssetLuaScript>("125:1"));
    EXPECT_EQ(Get<CAssetLuaScript>("125:1").m_ActivateScript, "TuneBass(0.5)");

    const auto& dash = Get<CAssetTapeDash>("119:1");
    const auto& slam = Get<CAssetTapeSlam>("120:1");
    ASSERT_EQ(dash.m_Activables.GetCount(), 1u);
    ASSERT_EQ(slam.m_Activables.GetCount(), 1u);
    EXPECT_EQ(dash.m_Activables.Get(0), &Get<CAssetFallingGround>("121:1"));
    EXPECT_EQ(slam.m_Activables.Get(0), &Get<CAssetFallingGround>("122:1"));

    auto& system = Get<CAssetEqualizerSystem>("123:2");
    // On the floor, its bars' platforms over their death zones in the way.
    EXPECT_FLOAT_EQ(Get<CAssetEqualizer>("123:1").GetWorldPosition().z, 0.0f);
    for (const char* id : {"124:1", "124:2"})
    {
        EXPECT_EQ(Get<CAssetEqualizerButton>(id).m_System, &system) << id;
    }
    // The flags count bands from 0: index 0 is band 1, raised by the first lever, and index 2 is
    // band 3, lowered by the second.
    EXPECT_TRUE(Get<CAssetEqualizerButton>("124:1").m_ChangeUp[0]);
    EXPECT_TRUE(Get<CAssetEqualizerButton>("124:2").m_ChangeDown[2]);
    // GetStem counts band and level from 1, unlike the flag arrays above. The code packs one
    // character to a byte: E is 0x45, Q is 0x51 and each 3 is 0x33.
    EXPECT_EQ(system.GetStem(3, 3), 0x45513333u) << "EQ33";
}

} // namespace
