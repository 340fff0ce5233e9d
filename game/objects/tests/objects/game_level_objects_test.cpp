// The level objects the level, the player and the bosses call: each class
// comes out of the class registry by its name, is a kind of its base, and
// its named operation does what the level or the player expects of it.
#include "jx_objects/club/game_club_objects.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/electro/game_spider_objects.h"
#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/sound/game_sound_objects.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/settings/game_settings.h"

#include "tests/support/game_asset_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{

using namespace game;

// A contact whose other side is the asset.
CContactInfo ContactWith(CAsset& other)
{
    // The braces value-initialise the record, so the fields this helper does not set start at zero
    // or at their own default and not at stack garbage.
    CContactInfo contact{};
    contact.m_Kind = eContactBegin;
    // Only the address is stored, so the asset passed in has to outlive the contact. The rows
    // build contacts from the player or a local asset of the same check and drop them when it
    // returns.
    contact.m_OtherAsset = &other;
    return contact;
}

// GoogleTest builds a new fixture for each TEST_F, so assets, settings and player state do not
// carry over from one test to the next. Inside one test they do.
class LevelObjects : public ::testing::Test
{
protected:
    // Runs after the members below are constructed and before the test body, so the classes are
    // linked before any test asks the manager to create one by name.
    void SetUp() override { LinkObjectClasses(); }
    test_assets::CAssetDataScope m_Data;
    CAssetManager m_Manager;
    // Takes the address of m_Manager. Members are built in declaration order and destroyed in
    // reverse, so the manager has to stay declared above the runtime to exist for the whole of its
    // life.
    CLevelRuntime m_Runtime{&m_Manager, nullptr};
    CGameSettings m_Settings;
    // Used by the time attack test of the stick trigger. The table test gives each row a player of
    // its own instead.
    CAssetPlayer m_Player;
};

// An unchecked downcast: static_cast does not look at the real type, so T must be the class the
// asset was created as or one of its bases. Each row passes the class it names in its first
// column.
template <class T> T& As(CAsset& asset)
{
    return static_cast<T&>(asset);
}

// Table test: the loop at the end creates each row's class, compares its identity with the row and
// then runs the row's own check. An ASSERT inside a check is a return from that lambda only, so
// the loop goes on with the next row; an EXPECT lets even the same check go on.
TEST_F(LevelObjects, EachClassIsMadeByNameIsItsBaseAndDoesWhatItsCallersExpect)
{
    using Check = std::function<void(CAsset&, CAssetPlayer&, CLevelRuntime&)>;
    // A callable that does nothing, for rows where class and base are all there is to test.
    // Leaving the std::function empty would throw std::bad_function_call when the loop calls it.
    const Check none = [](CAsset&, CAssetPlayer&, CLevelRuntime&) {};
    const struct
    {
        // Serves three times in the loop: to create the asset, hashed as the expected class id,
        // and as the expected class name. It must match the registered name letter for letter.
        const char* m_Name;
        // Compared through IsA, so it may be any ancestor, not just the direct base.
        u32 m_Base;
        Check m_Check;
    } rows[] = {
        // ---- first families ----
        {"CAssetPianoKey", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& key = As<CAssetPianoKey>(a);
             // Reached through the role interface rather than the concrete class. The returned
             // pointer is used at once, so the class has to offer that role.
             LevelRoleOf<ILevelPendingSound>(&a)->PlayPendingSound();
             EXPECT_FALSE(key.IsPressedShown()) << "a key nobody armed stays up";
             // Arming is good for one sound: the next PlayPendingSound shows the key pressed and
             // takes the armed flag away again.
             key.SetArmed(true);
             LevelRoleOf<ILevelPendingSound>(&a)->PlayPendingSound();
             EXPECT_FALSE(key.IsArmed());
             EXPECT_TRUE(key.IsPressedShown());
         }},
        {"CAssetLoaderActivatingSpot", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Any value but 0 will do. Without it the final 0 could be the starting value and
             // would not prove a reset.
             As<CAssetLoaderActivatingSpot>(a).m_BeatCount = 3;
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(0u, As<CAssetLoaderActivatingSpot>(a).m_BeatCount);
         }},
        {"CAssetRockerOneshot", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& rocker = As<CAssetRockerOneshot>(a);
             // All three flags are raised so that the restore has something to clear. It ends the
             // activity and the attack but leaves m_Dead alone: a checkpoint does not bring a dead
             // rocker back.
             rocker.m_Active = rocker.m_Attacking = rocker.m_Dead = true;
             LevelRoleOf<ILevelCheckpointRestore>(&a)->OnLevelCheckpointRestore();
             EXPECT_FALSE(rocker.m_Active);
             EXPECT_FALSE(rocker.m_Attacking);
             EXPECT_TRUE(rocker.m_Dead);
         }},
        {"CAssetStepSequencer", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& sequencer = As<CAssetStepSequencer>(a);
             // A stopped sequencer in the middle of its run, at timer 40 and step 5. The restore
             // has to clear all three fields, so it starts again from step 0 and is no longer
             // stopped.
             sequencer.m_Stopped = true;
             sequencer.m_Timer = 40;
             sequencer.m_Step = 5;
             LevelRoleOf<ILevelCheckpointRestore>(&a)->OnLevelCheckpointRestore();
             EXPECT_FALSE(sequencer.m_Stopped);
             EXPECT_EQ(0u, sequencer.m_Timer);
             EXPECT_EQ(0u, sequencer.m_Step);
         }},
        {"CAssetGreenScreenMiniGame", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& game = As<CAssetGreenScreenMiniGame>(a);
             // The stage is hidden before the activation to show that the two states are separate:
             // Activate switches the game on without making a hidden stage visible.
             LevelRoleOf<ILevelGreenScreenStage>(&a)->SetStageVisible(false);
             game.Activate();
             EXPECT_FALSE(game.IsStageVisible());
             EXPECT_TRUE(game.IsActive());
             game.Deactivate();
             EXPECT_FALSE(game.IsActive());
         }},
        {"CAssetSnakeSystem", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // No level state: no pool to take from.
             EXPECT_EQ(nullptr, As<CAssetSnakeSystem>(a).TakeSquareSnake(CKVector3()));
             EXPECT_EQ(nullptr, As<CAssetSnakeSystem>(a).TakeSnakeDeathZone(CKVector3()));
         }},
        {"CAssetDiscoGirl", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // A non-zero idle time, so that the 0 checked below must come from BlockPlayer.
             // Blocking also hands its duration, 2500 here, to the player's block timer.
             player.m_IdleTime = 900;
             As<CAssetDiscoGirl>(a).BlockPlayer(player, 2500);
             EXPECT_TRUE(player.m_InputBlocked);
             EXPECT_EQ(2500, player.m_InputBlockTimer);
             EXPECT_EQ(0u, player.m_IdleTime);
         }},
        {"CAssetSpotBar", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& bar = As<CAssetSpotBar>(a);
             // The carry values are read back through the player's carrier pointer: GetCarryDelta
             // gives this frame delta (z 0.5) and GetCarryHeight gives the world height (3).
             bar.m_FrameDelta = CKVector3(0.25f, 0.0f, 0.5f);
             bar.m_WorldHeight = 3.0f;
             bar.CarryPlayer(player);
             // An ASSERT, because the next lines go through the pointer and a null one would crash
             // the test run. The cast compares both sides as the interface type the player stores.
             ASSERT_EQ(static_cast<IPlayerCarrier*>(&bar), player.m_CarrierSpotBar);
             EXPECT_FLOAT_EQ(0.5f, player.m_CarrierSpotBar->GetCarryDelta().z);
             EXPECT_FLOAT_EQ(3.0f, player.m_CarrierSpotBar->GetCarryHeight());
         }},
        {"CAssetBumper", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& bumper = As<CAssetBumper>(a);
             // Raised by hand so that the throw can be seen to clear it. The oriented bumper in
             // the next row leaves the same flag set after its throw.
             player.m_Launched = true;
             bumper.ThrowPlayer(player, CKVector3(3.0f, 0.0f, 9.0f));
             EXPECT_FALSE(player.m_Launched);
             EXPECT_EQ(PlayerState::Fall, player.GetState());
             EXPECT_FLOAT_EQ(9.0f, player.m_Velocity.z);
             // Five contacts with nothing in between add up to a count of 5, and the player
             // remembers this asset as the last bumper touched.
             for (u32 i = 0; i < 5; ++i)
             {
                 bumper.OnPlayerContact(player);
             }
             EXPECT_EQ(5u, bumper.m_BouncesInARow);
             EXPECT_EQ(&a, player.m_LastBumper);
             EXPECT_TRUE(player.m_BumperContact);
         }},
        {"CAssetOrientedBumper", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // The player is new for this row and m_Launched is not raised by hand. After this
             // throw the player is marked as launched and landing is suppressed, and the given
             // velocity reaches the player with its sign: x stays -4.
             As<CAssetOrientedBumper>(a).ThrowPlayer(player, CKVector3(-4.0f, 0.0f, 6.0f));
             EXPECT_TRUE(player.m_Launched);
             EXPECT_TRUE(player.m_LandingSuppressed);
             EXPECT_EQ(PlayerState::Fall, player.GetState());
             EXPECT_FLOAT_EQ(-4.0f, player.m_Velocity.x);
         }},
        {"CAssetCrowd", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             As<CAssetCrowd>(a).ThrowPlayer(player);
             EXPECT_EQ(PlayerState::Fall, player.GetState());
             // ThrowPlayer is given no velocity here, so the upward 15 is the crowd's own value.
             // Changing it in the class means changing it here.
             EXPECT_FLOAT_EQ(15.0f, player.m_Velocity.z);
         }},
        {"CAssetCameraman", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             As<CAssetCameraman>(a).ReleasePlayer(player);
             EXPECT_EQ(PlayerState::Run, player.GetState());
         }},
        {"CAssetRockPropulsorTrigger", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& wave = As<CAssetRockPropulsorTrigger>(a);
             // A plain asset stands for anything that is not the player. It goes first, while the
             // flag is still false, so the test can tell that its contact is ignored.
             CAsset other;
             CContactInfo notPlayer = ContactWith(other);
             a.OnTriggerEnter(notPlayer);
             EXPECT_FALSE(wave.m_PlayerInside);
             CContactInfo contact = ContactWith(player);
             a.OnTriggerEnter(contact);
             EXPECT_TRUE(wave.m_PlayerInside);
             // The same contact is used for the way out, with its kind still eContactBegin. The
             // method called decides between entering and leaving, not the kind in the record.
             a.OnTriggerExit(contact);
             EXPECT_FALSE(wave.m_PlayerInside);
         }},
        // ---- electro and mixing props ----
        {"CAssetMetronome", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& metronome = As<CAssetMetronome>(a);
             // The code is set before the restart because the restart picks the loop from the idle
             // sound; the expectation below finds the same four characters in m_LoopCode.
             metronome.m_IdleSound = StringToFourCC("HEA1");
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(StringToFourCC("HEA1"), metronome.m_LoopCode);
         }},
        {"CAssetCursorPulsable", CAssetTuner::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Checks one more level of the ancestry than the row's base column: a tuner is
             // rhythmic, so this class must be too.
             EXPECT_TRUE(a.IsA(CAssetRhythmic::CLASS_ID));
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(1u, As<CAssetCursorPulsable>(a).m_Loop.m_Restarts);
         }},
        {"CAssetMixingRoundFader", CAssetTuner::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& fader = As<CAssetMixingRoundFader>(a);
             // Disabled first, then enabled on the same object. The count goes 0, then 1, so the
             // call made while disabled left nothing behind to be caught up later.
             fader.m_FaderDisabled = true;
             fader.OnLevelMusicRestart();
             EXPECT_EQ(0u, fader.m_Loop.m_Restarts) << "a disabled fader keeps its loop";
             fader.m_FaderDisabled = false;
             fader.OnLevelMusicRestart();
             EXPECT_EQ(1u, fader.m_Loop.m_Restarts);
         }},
        {"CAssetSpawnerSpiderElectric", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         { EXPECT_FALSE(As<CAssetSpawnerSpiderElectric>(a).Spawn(nullptr)) << "no pool outside A1"; }},
        {"CAssetSpidersManager", CAssetActivable::CLASS_ID, none},
        {"CAssetSpiderWebModifier", CAssetPulse::CLASS_ID, none},
        {"CAssetMusicBoxNote", CAssetPulse::CLASS_ID, none},
        {"CAssetMusicNote", CAssetRhythmic::CLASS_ID, none},
        {"CAssetSpiderWeb", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& web = As<CAssetSpiderWeb>(a);
             // The new volume is read only after an Update. With a length of 0 even an Update(0)
             // has to reach the target, with no time passing.
             web.FadeVolume(0.4f, 0);
             web.Update(0);
             EXPECT_FLOAT_EQ(0.4f, web.GetNoteVolume()) << "a fade of 0 ms lands at once";
         }},
        {"CAssetElevator", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& elevator = As<CAssetElevator>(a);
             // Called first without contact, when it must leave the player's carrier null. The
             // same call attaches the player once m_PlayerOnTop is set.
             elevator.CarryPlayer(player);
             EXPECT_EQ(nullptr, player.m_CarrierElevator) << "carries only while the player touched its top";
             elevator.m_PlayerOnTop = true;
             elevator.CarryPlayer(player);
             EXPECT_EQ(static_cast<IPlayerCarrier*>(&elevator), player.m_CarrierElevator);
             // Set up as a ride in progress with the player still on top. The death has to clear
             // both flags: with m_PlayerOnTop left set, the next CarryPlayer would attach the
             // player again.
             elevator.m_Moving = true;
             LevelRoleOf<ILevelPlayerDeath>(&a)->OnLevelPlayerDeath();
             EXPECT_FALSE(elevator.m_Moving);
             EXPECT_FALSE(elevator.m_PlayerOnTop);
         }},
        {"CAssetCursor", CAssetNeedToFollow::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& cursor = As<CAssetCursor>(a);
             // The plain cursor is not rhythmic, unlike CAssetCursorPulsable above, whose name
             // suggests a closer relation than the class tree has.
             EXPECT_FALSE(cursor.IsA(CAssetRhythmic::CLASS_ID));
             // For a follower the carry delta comes from m_FollowDelta and the carry height from
             // m_FollowExtra. The player keeps it in m_CarrierPlatform, apart from the slots for
             // spot bars and elevators.
             cursor.m_FollowDelta = CKVector3(0.0f, 0.0f, 0.1f);
             cursor.m_FollowExtra = 1.5f;
             cursor.CarryPlayer(player);
             ASSERT_EQ(static_cast<IPlayerCarrier*>(&cursor), player.m_CarrierPlatform);
             EXPECT_FLOAT_EQ(0.1f, player.m_CarrierPlatform->GetCarryDelta().z);
             EXPECT_FLOAT_EQ(1.5f, player.m_CarrierPlatform->GetCarryHeight());
         }},
        {"CAssetTapeSlam", CAssetNeedToFollow::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             As<CAssetTapeSlam>(a).CarryPlayer(player);
             EXPECT_EQ(static_cast<IPlayerCarrier*>(&As<CAssetTapeSlam>(a)), player.m_CarrierPlatform);
         }},
        {"CAssetQuake", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& quake = As<CAssetQuake>(a);
             // A quake that moves down does not carry a jumping player.
             quake.m_FollowDelta = CKVector3(0.0f, 0.0f, -0.2f);
             // The state is written straight into the field to stage the case. The delta of -0.2
             // stays the same for both calls, so the state alone makes the difference: Jump leaves
             // the carrier null, Run sets it.
             player.m_State = PlayerState::Jump;
             quake.CarryPlayer(player);
             EXPECT_EQ(nullptr, player.m_CarrierPlatform);
             player.m_State = PlayerState::Run;
             quake.CarryPlayer(player);
             EXPECT_EQ(static_cast<IPlayerCarrier*>(&quake), player.m_CarrierPlatform);
         }},
        {"CAssetTunable", CAssetRhythmic::CLASS_ID, none},
        {"CAssetBass", CAssetTunable::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // A dash is the state to be interrupted, so the Fall below shows that the throw
             // replaced it.
             player.m_State = PlayerState::Dash;
             As<CAssetBass>(a).ThrowPlayer(player);
             EXPECT_EQ(PlayerState::Fall, player.GetState());
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(1u, As<CAssetBass>(a).m_Loop.m_Restarts);
         }},
        {"CAssetLvl1RtcEnd", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& end = As<CAssetLvl1RtcEnd>(a);
             // One pulse is counted but does not yet set m_Started, so counting and starting are
             // separate steps.
             end.OnPulse();
             EXPECT_EQ(end.m_PulseCount, 1u);
             EXPECT_FALSE(end.m_Started);
         }},
        {"CAssetLvl1_2RtcEnd", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             As<CAssetLvl1_2RtcEnd>(a).Activate();
             EXPECT_TRUE(As<CAssetLvl1_2RtcEnd>(a).IsActive());
         }},
        {"CAssetLvl1_2RtcPower", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& power = As<CAssetLvl1_2RtcPower>(a);
             power.Activate();
             EXPECT_TRUE(power.IsActive());
             // Activation puts the sequence in its intro phase. The enumerator is cast to u32
             // because the phase is compared as an unsigned number.
             EXPECT_EQ(power.m_Phase, u32(CAssetLvl1_2RtcPower::eIntro));
         }},
        {"CAssetLvl12FixWeb", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             CContactInfo contact = ContactWith(player);
             // Entered twice before one exit, so the count runs 1, 2, 1. It is a count and not a
             // flag: a player who is in two webs and leaves one is still in the other.
             a.OnTriggerEnter(contact);
             a.OnTriggerEnter(contact);
             EXPECT_EQ(2, player.m_WebCount);
             a.OnTriggerExit(contact);
             EXPECT_EQ(1, player.m_WebCount);
         }},
        {"CAssetLvl12PowerStation", CAssetPulse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             As<CAssetLvl12PowerStation>(a).m_Progress = 3;
             As<CAssetLvl12PowerStation>(a).Reset();
             EXPECT_EQ(0u, As<CAssetLvl12PowerStation>(a).m_Progress);
         }},
        {"CAssetBreakableWall", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Breaking is recorded in two fields at once: the wall stops being intact and a
             // pending break is noted for later work.
             As<CAssetBreakableWall>(a).Break();
             EXPECT_TRUE(As<CAssetBreakableWall>(a).m_BreakPending);
             EXPECT_FALSE(As<CAssetBreakableWall>(a).m_Intact);
         }},
        {"CAssetEqualizer", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Packs one character per byte with the first in the highest byte, giving 0x45513132.
             // GetSoundText must read from the high byte down to get "EQ12"; read the other way it
             // would be "21QE".
             As<CAssetEqualizer>(a).m_SoundCode = ('E' << 24) | ('Q' << 16) | ('1' << 8) | '2';
             EXPECT_STREQ("EQ12", As<CAssetEqualizer>(a).GetSoundText());
         }},
        // ---- remaining families ----
        {"CAssetTimeAttackSettings", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // No descriptions were added in this test, so these are the defaults of the class.
             // TimeAttackRulesComeFromTheSettings relies on some of them for the settings it
             // leaves out.
             auto& settings = As<CAssetTimeAttackSettings>(a);
             EXPECT_EQ(180000, settings.m_StartTime);
             EXPECT_EQ(10, settings.m_PulsePoints);
             EXPECT_EQ(1000, settings.m_KilledTime);
             EXPECT_EQ(4, settings.m_Combo2xStart);
             EXPECT_EQ(16, settings.m_Combo4xStart);
         }},
        {"CAssetTuner", CAssetRhythmic::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& tuner = As<CAssetTuner>(a);
             // The argument is the direction, not on or off: Hold(false) still holds the tuner,
             // with m_Up false. Only Release lets go.
             tuner.Hold(false);
             EXPECT_TRUE(tuner.m_Held);
             EXPECT_FALSE(tuner.m_Up);
             tuner.Release();
             EXPECT_FALSE(tuner.m_Held);
         }},
        {"CAssetActivableTuner", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             As<CAssetActivableTuner>(a).Hold(true);
             EXPECT_TRUE(As<CAssetActivableTuner>(a).m_Held);
         }},
        {"CAssetMixingVolume", CAssetActivableTuner::CLASS_ID, none},
        {"CAssetCheckpoint", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Without a model the switched-off look plays nothing.
             As<CAssetCheckpoint>(a).ShowDeactivation();
             EXPECT_EQ(Layer0Animation(a), 0u);
         }},
        {"CAssetActivableCheckpoint", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&) { As<CAssetActivableCheckpoint>(a).ShowDeactivation(); }},
        {"CAssetExit", CAssetActivable::CLASS_ID, none},
        {"CAssetActivableIndicator", CAsset::CLASS_ID, none},
        {"CAssetUniverse", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // The switch arrives through the level's role interface, and the universe stores the
             // index it was given.
             LevelRoleOf<ILevelUniverseSwitch>(&a)->OnLevelUniverseSwitch(2);
             EXPECT_EQ(2, As<CAssetUniverse>(a).m_Universe);
         }},
        {"CAssetUniverseChanger", CAssetUniverse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& changer = As<CAssetUniverseChanger>(a);
             // Start, current and target universe are all different (1, 2, 0) so the result can be
             // told apart. SwitchTo(2) is refused, SwitchTo(0) is accepted, and the restore
             // returns to 1, the initial one, not to the 2 held before the switch.
             changer.m_Initial = 1;
             changer.m_Current = 2;
             EXPECT_FALSE(changer.SwitchTo(2)) << "the level is in its universe already";
             EXPECT_TRUE(changer.SwitchTo(0));
             LevelRoleOf<ILevelCheckpointRestore>(&a)->OnLevelCheckpointRestore();
             EXPECT_EQ(1, changer.m_Current);
         }},
        {"CAssetObstacleDestroyable", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& obstacle = As<CAssetObstacleDestroyable>(a);
             obstacle.m_Visible = obstacle.m_Intact = false;
             // Takes the obstacle off the update list. The ASSERT after it confirms this, since
             // otherwise the last check could pass without the restore having put it back.
             obstacle.DisableAll();
             ASSERT_FALSE(obstacle.m_OnUpdateList);
             // One call must undo everything: visible, intact and on the update list again. An
             // obstacle restored but left off the list would look right and not be updated.
             LevelRoleOf<ILevelCheckpointRestore>(&a)->OnLevelCheckpointRestore();
             EXPECT_TRUE(obstacle.m_Visible);
             EXPECT_TRUE(obstacle.m_Intact);
             EXPECT_TRUE(obstacle.m_OnUpdateList);
         }},
        {"CAssetFlashPanel", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Without its movie the panel activates but has nothing to draw.
             EXPECT_FALSE(As<CAssetFlashPanel>(a).IsDrawn());
             // Being active and being drawn are separate questions: the first turns true here
             // while the second stays false.
             As<CAssetFlashPanel>(a).Activate();
             EXPECT_TRUE(As<CAssetFlashPanel>(a).IsActive());
             EXPECT_FALSE(As<CAssetFlashPanel>(a).IsDrawn());
         }},
        {"CAssetAmbientSound", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // The level restarts it with the music; an inactive one stays silent.
             ASSERT_NE(nullptr, LevelRoleOf<ILevelMusicRestart>(&a));
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(0u, As<CAssetAmbientSound>(a).m_Loop.m_Restarts);
         }},
        {"CAssetAmbientSoundUniverse", CAssetUniverse::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             ASSERT_NE(nullptr, LevelRoleOf<ILevelUniverseSwitch>(&a));
             LevelRoleOf<ILevelUniverseSwitch>(&a)->OnLevelUniverseSwitch(2);
             EXPECT_EQ(2, As<CAssetAmbientSoundUniverse>(a).m_Universe);
             // The asset was never activated, so the switch stores the new universe but must not
             // start any of the loops, including the one for the universe switched to.
             for (const SObjectLoop& loop : As<CAssetAmbientSoundUniverse>(a).m_Loops)
             {
                 EXPECT_EQ(0u, loop.m_Restarts);
             }
         }},
        {"CAssetStickPlayerSoundTrigger", CAssetRhythmic::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             auto& trigger = As<CAssetStickPlayerSoundTrigger>(a);
             EXPECT_FLOAT_EQ(0.25f, trigger.m_SpeedFactor);
             // The dash is staged so that the hold can be seen to end it. The hold also passes the
             // trigger's own factor on, taking the player's speed to 0.25.
             player.m_State = PlayerState::Dash;
             trigger.HoldPlayer(player);
             EXPECT_FLOAT_EQ(0.25f, player.m_SpeedFactor);
             EXPECT_EQ(PlayerState::Fall, player.GetState());
             // The release has to bring the speed factor back to 1; without it the player would
             // stay at a quarter of the speed after leaving.
             trigger.ReleasePlayer(player);
             EXPECT_FLOAT_EQ(1.0f, player.m_SpeedFactor);
             EXPECT_FLOAT_EQ(1.0f, player.m_FeverLevel);
             LevelRoleOf<ILevelMusicRestart>(&a)->OnLevelMusicRestart();
             EXPECT_EQ(1u, trigger.m_Loop.m_Restarts);
         }},
        {"CAssetPhysicsBallReceptacle", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // A duration of 0 still blocks the input; it does not mean no block.
             As<CAssetPhysicsBallReceptacle>(a).BlockPlayer(player, 0);
             EXPECT_TRUE(player.m_InputBlocked);
         }},
        {"CAssetBossScroller", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&) { EXPECT_TRUE(a.m_DrawsHud); }},
        {"CAssetBossScrollerFixWeb", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // The positions on entry and exit differ so the test can tell which one is used. The
             // pin lands on (5, 0, 1), where the player left, not on (4, 0, 2).
             player.SetPosition(CKVector3(4.0f, 0.0f, 2.0f));
             CContactInfo contact = ContactWith(player);
             a.OnTriggerEnter(contact);
             EXPECT_EQ(1, player.m_WebCount);
             EXPECT_FALSE(player.m_Pinned) << "held inside, pinned only on the way out";
             player.SetPosition(CKVector3(5.0f, 0.0f, 1.0f));
             a.OnTriggerExit(contact);
             // The count stays at 1 after the exit, where CAssetLvl12FixWeb lowers it. This web
             // keeps hold of the player and pins them instead of letting go.
             EXPECT_EQ(1, player.m_WebCount);
             EXPECT_TRUE(player.m_Pinned);
             EXPECT_FLOAT_EQ(5.0f, player.m_PinPosition.x);
             EXPECT_FLOAT_EQ(1.0f, player.m_PinPosition.z);
         }},
        {"CAssetMusicRoad", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer& player, CLevelRuntime&)
         {
             // A ride is a pair of calls: the start attaches the player, and the end leaves them
             // idle rather than running or falling.
             As<CAssetMusicRoad>(a).StartRide(player);
             EXPECT_EQ(PlayerState::Attached, player.GetState());
             As<CAssetMusicRoad>(a).EndRide(player);
             EXPECT_EQ(PlayerState::Idle, player.GetState());
         }},
        {"CAssetPhysicBall", CAsset::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&) { EXPECT_NE(nullptr, a.GetPhysic()); }},
        {"CAssetSpawnerPhysicBalls", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             As<CAssetSpawnerPhysicBalls>(a).OnGroundPoundLanding();
             EXPECT_EQ(1u, As<CAssetSpawnerPhysicBalls>(a).m_PoundLandings);
         }},
        {"CAssetSoundsPlayerChanger", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Outside a level state it only switches.
             As<CAssetSoundsPlayerChanger>(a).Activate();
             EXPECT_TRUE(As<CAssetSoundsPlayerChanger>(a).IsActive());
             As<CAssetSoundsPlayerChanger>(a).Deactivate();
             EXPECT_FALSE(As<CAssetSoundsPlayerChanger>(a).IsActive());
         }},
        {"CAssetDoor", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             auto& door = As<CAssetDoor>(a);
             // Opening needs no activator: with a null one the door still becomes active and its
             // physics is switched off.
             door.ActivatedBy(nullptr);
             EXPECT_TRUE(door.IsActive());
             ASSERT_NE(door.GetPhysic(), nullptr);
             EXPECT_FALSE(door.GetPhysic()->IsEnabled()) << "an open door lets the player through";
         }},
        {"CAssetLuaScript", CAssetActivable::CLASS_ID,
         [](CAsset& a, CAssetPlayer&, CLevelRuntime&)
         {
             // Outside a level state nothing runs; the flag changes all the same.
             auto& script = As<CAssetLuaScript>(a);
             // The two calls are a pair, the result of the first going straight into the second.
             // With no script running, EndSnippet has to accept whatever BeginSnippet returned.
             script.EndSnippet(script.BeginSnippet());
             script.Activate();
             EXPECT_TRUE(script.IsActive());
             script.Deactivate();
             EXPECT_FALSE(script.IsActive());
         }},
    };
    // All rows share one manager, and nothing in the loop destroys an asset, so a check should not
    // count on being alone in it.
    for (const auto& row : rows)
    {
        // Adds the class name to any failure in this pass, also to one inside the check. The lines
        // below are the same for every row, so a line number alone would not tell which class
        // failed.
        SCOPED_TRACE(row.m_Name);
        CAsset* asset = m_Manager.CreateAsset(row.m_Name, CKVector3(), CKQuaternion(), true);
        // Here an ASSERT leaves the whole test: if one class cannot be created, the rows after it
        // do not run.
        ASSERT_NE(nullptr, asset);
        // The id is the CRC32 of the class name, so renaming a class changes its id as well, along
        // with whatever refers to it by that id.
        EXPECT_EQ(KCRC32::Hash(row.m_Name), asset->GetClassId());
        EXPECT_STREQ(row.m_Name, asset->GetClassName());
        EXPECT_TRUE(asset->IsA(row.m_Base));
        EXPECT_TRUE(asset->IsA(CAsset::CLASS_ID));
        // Tests both directions: a class below CAssetActivable must report itself activable, even
        // through a base in between as with CAssetMixingVolume, and any other class must not.
        EXPECT_EQ(asset->IsA(CAssetActivable::CLASS_ID), asset->IsActivable());
        // A new player for each pass, because the checks leave blocks, states, counters and
        // carrier pointers behind that would spoil the next row.
        CAssetPlayer player;
        row.m_Check(*asset, player, m_Runtime);
    }
}

TEST_F(LevelObjects, TimeAttackRulesComeFromTheSettings)
{
    // The description has to be in place before the asset is created below. It names three
    // settings and leaves the others out, to test both the override and the fallback.
    m_Data.AddDescriptions("<root><asset type=\"CAssetTimeAttackSettings\"><settings>"
                           "<setting name=\"start_time\" type=\"int\" value=\"90000\"/>"
                           "<setting name=\"slam_fail_time_to_remove\" type=\"int\" value=\"2500\"/>"
                           "<setting name=\"combo_4x_start\" type=\"int\" value=\"12\"/>"
                           "</settings></asset></root>");
    auto* settings = static_cast<CAssetTimeAttackSettings*>(
        m_Manager.CreateAsset("CAssetTimeAttackSettings", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(nullptr, settings);
    EXPECT_EQ(90000, settings->m_StartTime);
    EXPECT_EQ(2500, settings->m_SlamFailTime);
    // Not in the description, so it keeps its default, as does the 2x start of 4 below. The 4x
    // start was given and moves from 16 to 12.
    EXPECT_EQ(1000, settings->m_DashFailTime);
    EXPECT_EQ(12, settings->m_Combo4xStart);
    EXPECT_EQ(4, settings->m_Combo2xStart);
}

TEST_F(LevelObjects, StickTriggerKeepsThePlayersSpeedInTimeAttack)
{
    auto* trigger = static_cast<CAssetStickPlayerSoundTrigger*>(
        m_Manager.CreateAsset("CAssetStickPlayerSoundTrigger", CKVector3(), CKQuaternion(), true));
    ASSERT_NE(nullptr, trigger);
    // The trigger is never handed the settings, yet its result follows this field: HoldPlayer
    // finds the fixture's settings object by itself, so one has to exist while it runs.
    m_Settings.m_GameMode = eGameModeTimeAttack;
    // Time attack goes first because there is no release between the two holds. The speed is still
    // 1 here, and the story hold then lowers it to 0.25; in the other order the 0.25 would remain
    // and hide the result.
    trigger->HoldPlayer(m_Player);
    EXPECT_FLOAT_EQ(1.0f, m_Player.m_SpeedFactor);
    m_Settings.m_GameMode = eGameModeStory;
    trigger->HoldPlayer(m_Player);
    EXPECT_FLOAT_EQ(0.25f, m_Player.m_SpeedFactor);
}

} // namespace
