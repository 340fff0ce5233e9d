// The metronome and the elevator in a small level at 120 bpm (500 ms
// beats, 10 ms frames): the charge over pulses and pulse ticks with its
// sounds, the full charge's lists, achievement and loop, the rumble by the
// player's distance, the heart beat, culling, the level's music restart,
// and the elevator's rise, return, pulses, carried player and script reset.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_elevator.h"
#include "jx_objects/electro/game_metronome.h"
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/level/game_level_registries.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/input/game_input_manager.h"

#include "jx_script_classes/registry/script_classes.h"

#include "jx_script/binding/jx_script_binding.h"
#include "jx_script/state/jx_script_state.h"

namespace
{

using namespace game;
using namespace test_objects;

// The first code is the loop heard while charging, the second the one started by the pulse that
// fills the metronome. Extra settings are appended behind them.
std::string MetronomeSettings(const std::string& extra = "")
{
    return ClubSetting("sound_id", "string", "HEA1") + ClubSetting("sound_id_activated", "string", "HEA2") + extra;
}

class Metronome : public ClubRockLevel
{
protected:
    // The metronome 12:1 at x 10 with the falling ground 12:2 and 12:3 to
    // activate (a missing id and the player between them), and the activable
    // 12:4 to deactivate.
    CAssetMetronome& LoadMetronome(const std::string& extra = "", f32 playerX = -200.0f)
    {
        // The player stands 210 units away by default, well out of the 20 units at which the
        // rumble ends, so tests that need the player near have to move it themselves.
        Load(ClubAsset("CAssetFallingGround", "12:2", 30.0f, 0.0f) +
                 ClubAsset("CAssetFallingGround", "12:3", 32.0f, 0.0f) +
                 ClubAsset("CAssetActivable", "12:4", 34.0f, 0.0f) +
                 ClubAsset("CAssetMetronome", "12:1", 10.0f, 0.0f,
                           MetronomeSettings(ClubSetting("activable_asset", "asset_list", "12:2;99:9;2:2;12:3") +
                                             ClubSetting("assets_to_deactivate", "asset_list", "12:4;2:2") + extra)),
             "", playerX);
        // Switched on by hand so that the deactivation at full charge has something to change;
        // otherwise the check for inactive would prove nothing.
        Get<CAssetActivable>("12:4").m_Active = true;
        return Get<CAssetMetronome>("12:1");
    }
    // Returns the log and leaves it empty, so each call gives only the sounds since the previous
    // one. Tests call it once after loading to drop the loop started there.
    std::vector<std::string> TakeSounds() { return std::exchange(m_Sounds.m_Calls, {}); }
    // Counts entries instead of asking whether there is one, so a double registration shows up as
    // 2. The cast matters: the registry holds interface pointers, and the address of a base inside
    // an object can differ from that of the object.
    u32 PulseEntries(CAssetPulse& asset) const
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetPulseCount(); ++i)
        {
            n += Clock().GetPulse(i) == static_cast<IPulseReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }
    // The same count for the beat registry, which an asset joins and leaves separately from the
    // pulse registry.
    u32 BeatEntries(CAssetRhythmic& asset) const
    {
        u32 n = 0;
        for (u32 i = 0; i < Clock().GetRhythmicCount(); ++i)
        {
            n += Clock().GetRhythmic(i) == static_cast<IBeatReceiver*>(&asset) ? 1 : 0;
        }
        return n;
    }

    // Built with the fixture, so it is there before a test body loads its level. The rumble test
    // reads the motor values back from its slots.
    CInputManager m_Input{nullptr};
};

// The index is the charge divided by 25: 50 points show kLoader[2].
constexpr u32 kLoader[5] = {KCRC32::Hash("electric_loader_0"), KCRC32::Hash("electric_loader_1"),
                            KCRC32::Hash("electric_loader_2"), KCRC32::Hash("electric_loader_3"),
                            KCRC32::Hash("electric_loader_4")};

TEST_F(Metronome, FourPulsesChargeItWithRisingBandsThenTheFullChargeSwitchesOnce)
{
    auto& metronome = LoadMetronome();
    EXPECT_EQ(kLoader[0], metronome.m_Animation);
    EXPECT_FLOAT_EQ(0.05f, metronome.m_HeartAmplitude);
    ASSERT_EQ(4u, metronome.m_ToActivate.GetCount()) << "a missing id keeps its slot";
    // Index 1 is the missing 99:9. Whoever walks the list has to expect null entries.
    EXPECT_EQ(nullptr, metronome.m_ToActivate[1]);
    TakeSounds();
    // The numbers after "stop" are sound handles, counted over loops and single sounds alike.
    // Loading starts loop 1; the first pulse stops it, starts loop 2 and plays HEB1 as 3; the
    // second stops 2 and starts 4 and 5. The last pulse starts loop 8, stops it at once and starts
    // the activated loop, with no HEB sound.
    const struct
    {
        u32 m_Charge;
        u32 m_Animation;
        f32 m_Amplitude;
        std::vector<std::string> m_Sounds;
    } pulses[] = {
        {25, kLoader[1], 0.1f, {"stop 1", "loop3d HEA1 10 0", "play HEB1"}},
        {50, kLoader[2], 0.2f, {"stop 2", "loop3d HEA1 10 0", "play HEB2"}},
        {75, kLoader[3], 0.3f, {"stop 4", "loop3d HEA1 10 0", "play HEB3"}},
        {100, kLoader[4], 0.4f, {"stop 6", "loop3d HEA1 10 0", "stop 8", "loop3d HEA2 10 0"}},
    };
    for (const auto& row : pulses)
    {
        SCOPED_TRACE(row.m_Charge);
        // Asked before every pulse, the fourth included, so that activation is pinned to the pulse
        // that reaches 100 and not to 75.
        EXPECT_FALSE(metronome.IsActivated());
        metronome.OnPulse();
        EXPECT_EQ(row.m_Charge, metronome.m_Charge);
        EXPECT_EQ(row.m_Animation, metronome.m_Animation);
        EXPECT_FLOAT_EQ(row.m_Amplitude, metronome.m_HeartAmplitude);
        EXPECT_EQ(row.m_Sounds, TakeSounds());
    }
    EXPECT_TRUE(metronome.IsActivated());
    EXPECT_FALSE(metronome.m_Pulsable);
    EXPECT_EQ(0u, PulseEntries(metronome)) << "it left the pulse registry";
    EXPECT_EQ(std::vector<s32>{CAssetMetronome::ACHIEVEMENT}, m_Host.m_Unlocks);
    EXPECT_TRUE(Get<CAssetFallingGround>("12:2").HasFallen());
    EXPECT_TRUE(Get<CAssetFallingGround>("12:3").HasFallen()) << "after a missing id and a non-activable entry";
    EXPECT_FALSE(Get<CAssetActivable>("12:4").IsActive());

    // Later pulses and ticks change nothing: full for good.
    for (int i = 0; i < 5; ++i)
    {
        metronome.OnPulse();
        metronome.OnPulseTick();
    }
    EXPECT_EQ(100u, metronome.m_Charge);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(1u, m_Host.m_Unlocks.size());
}

TEST_F(Metronome, TheAchievementAlreadyUnlockedIsNotUnlockedAgain)
{
    auto& metronome = LoadMetronome();
    m_Host.m_Unlocked.insert(CAssetMetronome::ACHIEVEMENT);
    // Writing 75 directly stands in for three pulses; the next one adds 25 and reaches 100. The
    // unlocked mark has to be set before that pulse, since it is the one that would unlock.
    metronome.m_Charge = 75;
    metronome.OnPulse();
    EXPECT_TRUE(metronome.IsActivated()) << "a pulse at 75 fills it at once";
    EXPECT_TRUE(m_Host.m_Unlocks.empty());
}

TEST_F(Metronome, TwoSilentTicksAfterAPulseThenItDrainsByTwentyFivePerTick)
{
    auto& metronome = LoadMetronome();
    metronome.OnPulse();
    metronome.OnPulse();
    metronome.OnPulse();
    TakeSounds();
    // Three pulses give 75. The first two ticks only raise the counter to 1 and 2; the third
    // brings it to 3 and costs 25 points, and it stays at 3 so that every later tick costs 25
    // again. The last row shows that the charge stops at 0.
    const struct
    {
        u32 m_Charge;
        u32 m_Animation;
    } ticks[] = {{75, kLoader[3]}, {75, kLoader[3]}, {50, kLoader[2]},
                 {25, kLoader[1]}, {0, kLoader[0]},  {0, kLoader[0]}};
    for (const auto& row : ticks)
    {
        metronome.OnPulseTick();
        EXPECT_EQ(row.m_Charge, metronome.m_Charge);
        EXPECT_EQ(row.m_Animation, metronome.m_Animation);
    }
    EXPECT_FLOAT_EQ(0.05f, metronome.m_HeartAmplitude);
    EXPECT_TRUE(TakeSounds().empty()) << "draining is silent";
    EXPECT_EQ(3u, metronome.m_TicksWithoutPulse) << "saturates";

    // A pulse starts the count again: two more free ticks.
    metronome.OnPulse();
    metronome.OnPulseTick();
    metronome.OnPulseTick();
    EXPECT_EQ(25u, metronome.m_Charge);
    metronome.OnPulseTick();
    EXPECT_EQ(0u, metronome.m_Charge);
}

TEST_F(Metronome, TheLevelsOwnPulseTicksDrainItAfterAThreeBeatPause)
{
    auto& metronome = LoadMetronome();
    ToBarStart();
    metronome.OnPulse();
    metronome.OnPulse();
    EXPECT_EQ(50u, metronome.m_Charge);
    // The beat of the pulses ticks first; then two free beats and a loss on
    // the third.
    std::vector<u32> charges;
    // Two free ticks and two losses of 25 empty the 50 points, so five beats are enough. The
    // checks fix the first and last value and ask that 25 was passed, without fixing the beat on
    // which it happens.
    for (int beat = 0; beat < 5; ++beat)
    {
        NextBeat();
        // The tick may still be pending when the beat begins, so frames run until it has been
        // delivered; otherwise the charge of the beat before would be recorded. The limit of 100
        // frames, one second, keeps a tick that never arrives from hanging the test.
        for (int i = 0; i < 100 && Clock().IsPulseTickPending(); ++i)
        {
            Frame();
        }
        charges.push_back(metronome.m_Charge);
    }
    EXPECT_EQ(0u, charges.back());
    EXPECT_EQ(50u, charges.front());
    EXPECT_NE(std::find(charges.begin(), charges.end(), 25u), charges.end());
}

TEST_F(Metronome, TheRumbleFollowsThePlayersDistanceAndSideUntilItIsFull)
{
    auto& metronome = LoadMetronome();
    const CKVector3 at = metronome.GetWorldPosition();
    // At 10 units the motors share 0.5 in total, and from 20 units on they get nothing. Directly
    // to one side they split 3 to 1, 0.375 and 0.125, with motor 0 the stronger on the positive x
    // side; along z both get 0.25.
    const struct
    {
        CKVector3 m_Offset;
        f32 m_Motor0;
        f32 m_Motor1;
    } rows[] = {
        {CKVector3(10.0f, 0.0f, 0.0f), 0.375f, 0.125f}, {CKVector3(-10.0f, 0.0f, 0.0f), 0.125f, 0.375f},
        {CKVector3(0.0f, 0.0f, 10.0f), 0.25f, 0.25f},   {CKVector3(20.0f, 0.0f, 0.0f), 0.0f, 0.0f},
        {CKVector3(40.0f, 0.0f, 0.0f), 0.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Offset.x);
        // Clears what the previous row left, so that this row's vibration lands in slot 0, the one
        // read below. Stopping goes by an id that starts at 1, reading by an index that starts at
        // 0.
        for (u32 s = 0; s < CInputManager::RUMBLE_SLOTS; ++s)
        {
            m_Input.StopVibration(0, s + 1);
        }
        Player().SetPosition(at + row.m_Offset);
        metronome.OnBeat(3);
        const SRumbleSlot& slot = m_Input.GetRumbleSlot(0, 0);
        // Holds for the far rows too: beyond the range a vibration is still started, only with
        // both motors at 0.
        EXPECT_EQ(CAssetMetronome::RUMBLE_MS, slot.m_Duration);
        EXPECT_NEAR(row.m_Motor0, slot.m_Motor0, 1e-5f);
        EXPECT_NEAR(row.m_Motor1, slot.m_Motor1, 1e-5f);
    }

    // Full: every beat throws the effect instead.
    metronome.m_Charge = 75;
    metronome.OnPulse();
    // The last row left a vibration in slot 0, so it is stopped before the check that a full
    // metronome starts none. The player is put right at the metronome, so distance cannot be the
    // reason for the empty slot.
    m_Input.StopVibration(0, 1);
    Player().SetPosition(at);
    m_Effects.m_Created.clear();
    metronome.OnBeat(0);
    metronome.OnBeat(1);
    EXPECT_EQ(0u, m_Input.GetRumbleSlot(0, 0).m_Duration);
    EXPECT_EQ((std::vector<std::string>{CAssetMetronome::BEAT_EFFECT, CAssetMetronome::BEAT_EFFECT}),
              m_Effects.m_Created);
    // The metronome keeps the id of the effect it created last, here the second of the two.
    EXPECT_EQ(m_Effects.m_NextId, metronome.m_BeatEffect);
}

TEST_F(Metronome, TheHeartBeatsAroundTheBeatWithTheBandsAmplitude)
{
    // The scale leaves 1 only within 50 ms of a beat. After the beat the swelling falls as 1 -
    // t/50: at 25 ms half of 0.2 gives 1.1. Before it, it rises as (t - 450)/49, so that 499, the
    // last millisecond of the beat, reaches the full amplitude: 0.1 gives 1.1.
    const struct
    {
        u32 m_BeatMs;
        f32 m_Amplitude;
        f32 m_Scale;
    } rows[] = {
        {475, 0.2f, 1.0f + 0.2f * 25.0f / 49.0f},
        {25, 0.2f, 1.1f},
        {0, 0.4f, 1.4f},
        {50, 0.2f, 1.0f},
        {250, 0.3f, 1.0f},
        {450, 0.2f, 1.0f},
        {499, 0.1f, 1.1f},
    };
    for (const auto& row : rows)
    {
        EXPECT_NEAR(row.m_Scale, CAssetMetronome::HeartScale(row.m_BeatMs, row.m_Amplitude), 1e-5f) << row.m_BeatMs;
    }
    // The right artery's scale for the first row: 2.4 less about 1.102.
    EXPECT_NEAR(1.298f, 2.4f - CAssetMetronome::HeartScale(475, 0.2f), 1e-3f);

    // In the level the update reads the beat position of the running clock.
    auto& metronome = LoadMetronome();
    ToBarStart();
    metronome.OnPulse();
    metronome.OnPulse();
    ToBeatPosition(200.0f);
    // A step of 0 ms leaves the clock where it is, so the result depends on the beat position
    // alone. At 200 ms, between beats, the heart is at rest.
    metronome.Update(0);
    EXPECT_FLOAT_EQ(1.0f, metronome.m_HeartScale);
    ToBeatPosition(460.0f);
    metronome.Update(0);
    const u32 t = Clock().GetBeatPosition();
    // Frames may carry the clock somewhat past the 460 asked for. Had it wrapped into the next
    // beat, the check for a scale above 1 could fail for no fault of the heart, so the position is
    // confirmed first.
    ASSERT_GT(t, 450u);
    EXPECT_NEAR(CAssetMetronome::HeartScale(t, 0.2f), metronome.m_HeartScale, 1e-5f);
    EXPECT_GT(metronome.m_HeartScale, 1.0f);
}

TEST_F(Metronome, TheDisplayedChargeFollowsAtAHundredPointsASecond)
{
    auto& metronome = LoadMetronome();
    metronome.m_Charge = 50;
    // A point takes 10 ms, and only whole points show: 9 ms leaves the display at 0, 100 ms gives
    // 10 and 250 ms another 25. The last step would add 100 but stops at the charge of 50.
    const struct
    {
        u32 m_Dt;
        u32 m_Displayed;
    } rise[] = {{9, 0}, {100, 10}, {250, 35}, {1000, 50}};
    for (const auto& row : rise)
    {
        metronome.Update(row.m_Dt);
        EXPECT_EQ(row.m_Displayed, metronome.m_DisplayedCharge) << row.m_Dt;
    }
    metronome.m_Charge = 25;
    // Falling runs at the same speed, from 50 to 40 in 100 ms. The next step would go 100 points
    // down and is held at 25, and the last would go 200 down and ends at 0.
    metronome.Update(100);
    EXPECT_EQ(40u, metronome.m_DisplayedCharge);
    metronome.Update(1000);
    EXPECT_EQ(25u, metronome.m_DisplayedCharge) << "raised back to the charge";
    metronome.m_Charge = 0;
    metronome.Update(2000);
    EXPECT_EQ(0u, metronome.m_DisplayedCharge);
}

TEST_F(Metronome, ACulledUnchargedOneComesBackSilentUntilItsNextPulseOrTheMusicRestart)
{
    auto& metronome = LoadMetronome();
    EXPECT_EQ(1u, PulseEntries(metronome));
    EXPECT_EQ(1u, BeatEntries(metronome));
    metronome.OnPulse();
    TakeSounds();
    metronome.Disable(CAssetManager::CATEGORY_NEAR);
    // Handle 2 is the loop started by the pulse above; the one from loading was stopped by that
    // same pulse.
    EXPECT_EQ(std::vector<std::string>{"stop 2"}, TakeSounds());
    EXPECT_EQ(0u, metronome.m_LoopHandle);
    EXPECT_EQ(0u, PulseEntries(metronome));
    EXPECT_EQ(0u, BeatEntries(metronome));
    EXPECT_FALSE(metronome.m_OnUpdateList);
    // Disabling and enabling are each called twice in a row to show that the second call changes
    // nothing: no sound, and no second entry in either registry.
    metronome.Disable(CAssetManager::CATEGORY_NEAR);
    metronome.Enable(CAssetManager::CATEGORY_NEAR);
    metronome.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(TakeSounds().empty()) << "silent after Enable";
    EXPECT_EQ(1u, PulseEntries(metronome)) << "once, however often it is enabled";
    EXPECT_EQ(1u, BeatEntries(metronome));
    metronome.OnPulse();
    // There is no "stop" in front because the handle was cleared when it was culled. The charge
    // outlived the culling: this pulse takes it from 25 to 50, hence HEB2.
    EXPECT_EQ((std::vector<std::string>{"loop3d HEA1 10 0", "play HEB2"}), TakeSounds());

    metronome.Disable(CAssetManager::CATEGORY_NEAR);
    metronome.Enable(CAssetManager::CATEGORY_NEAR);
    TakeSounds();
    LevelRoleOf<ILevelMusicRestart>(&metronome)->OnLevelMusicRestart();
    EXPECT_EQ(std::vector<std::string>{"loop3d HEA1 10 0"}, TakeSounds());

    // A full one comes back with its loop and never rejoins the pulses.
    metronome.m_Charge = 75;
    metronome.OnPulse();
    metronome.Disable(CAssetManager::CATEGORY_NEAR);
    TakeSounds();
    metronome.Enable(CAssetManager::CATEGORY_NEAR);
    // It returns with the first loop, not with the one that the filling pulse started.
    EXPECT_EQ(std::vector<std::string>{"loop3d HEA1 10 0"}, TakeSounds());
    EXPECT_EQ(0u, PulseEntries(metronome));
}

TEST_F(Metronome, TheSoundRangeAndCullingBoxCoverTheListenerHeight)
{
    // The listener height has to be set before loading, because the sound radius is already worked
    // out when the level is loaded.
    m_Sounds.m_ListenerHeight = 8.0f;
    auto& metronome = LoadMetronome(ClubSetting("radius", "float", "6"));
    // The radius and the height are the two short sides of a right triangle: 6 and 8 give 10. The
    // box takes that 10 along x and z and keeps a half extent of 1 along y.
    EXPECT_FLOAT_EQ(10.0f, metronome.m_SoundRadius);
    metronome.ComputeBounds();
    EXPECT_FLOAT_EQ(10.0f, metronome.m_BoxHalfExtents.x);
    EXPECT_FLOAT_EQ(1.0f, metronome.m_BoxHalfExtents.y);
    EXPECT_FLOAT_EQ(10.0f, metronome.m_BoxHalfExtents.z);
    EXPECT_EQ(CAssetManager::CATEGORY_NEAR | CAssetManager::CATEGORY_MIDDLE, metronome.m_CullingCategories);
    EXPECT_FALSE(metronome.m_NeverCulled);
}

TEST_F(Metronome, WithoutSoundCodesNothingPlaysAndTheListsMayBeEmpty)
{
    Load(ClubAsset("CAssetMetronome", "12:1", 10.0f, 0.0f));
    auto& metronome = Get<CAssetMetronome>("12:1");
    for (int i = 0; i < 4; ++i)
    {
        metronome.OnPulse();
    }
    EXPECT_TRUE(metronome.IsActivated());
    // Only the two loops come from settings, so the three HEB sounds remain. The fourth pulse has
    // none, and no "stop" appears since no loop was ever started.
    EXPECT_EQ((std::vector<std::string>{"play HEB1", "play HEB2", "play HEB3"}), m_Sounds.m_Calls);
    EXPECT_EQ(0u, metronome.m_ToActivate.GetCount());
}

TEST_F(Metronome, TheLevelsMetronomeRegistryListsIt)
{
    auto& metronome = LoadMetronome();
    CMetronomeManager* metronomes = CMetronomeManager::GetInstance();
    ASSERT_NE(nullptr, metronomes);
    ASSERT_EQ(1u, metronomes->GetCount());
    EXPECT_EQ(&metronome, metronomes->Get(0));
}

// ---- the metronome from Lua -----------------------------------------------------------------

// The level's own script state, with the game's classes, runs script.lua.
class MetronomeScript : public Metronome
{
protected:
    // The classes are installed and the script written before any level loads, since it is the
    // level that creates the script state and runs the file. SendBack names 13:1, which only the
    // elevator tests below load; defining the function without it does no harm.
    MetronomeScript()
    {
        KScript::InstallGameClasses();
        KScript::SortClassRegistrars();
        m_World.WriteText(
            test_assets::CLevelWorld::MapFile('C', "rock", "script.lua"),
            "function Full() return game.CMetronomeManager.GetInstance():GetMetronome(0):IsActivated() end\n"
            "function SendBack() game.CLevel.GetInstance():ResetElevator('13:1') end\n");
    }
    // Runs the text in the level's own state, so a level must be loaded first. The functions of
    // script.lua are visible to it, and whatever the text returns comes back as the value.
    KScript::CScriptValue Run(const std::string& text)
    {
        KScript::CScriptValue out;
        KScript::RunScriptString(text.c_str(), m_Level->GetScript(), out);
        return out;
    }
};

TEST_F(MetronomeScript, IsActivatedAnswersFalseUntilThePulseThatFillsItThenTrueWithOrWithoutArguments)
{
    auto& metronome = LoadMetronome();
    ASSERT_NE(nullptr, m_Level->GetScript());
    const struct
    {
        const char* m_Call;
        bool m_Boolean;
    } calls[] = {
        {"return Full()", true},
        {"return game.CMetronomeManager.GetInstance():GetMetronome('12:1'):IsActivated(1, 'x')", true},
        {"return type(game.CMetronomeManager.GetInstance():GetMetronome(0):IsActivated())", false},
    };
    for (int pulse = 0; pulse < 4; ++pulse)
    {
        // The type is checked apart from the value, so that a nil or a number cannot pass for
        // false.
        EXPECT_EQ(KScript::CScriptValue::eBoolean, Run(calls[0].m_Call).GetType());
        EXPECT_FALSE(Run(calls[0].m_Call).GetBoolean()) << pulse;
        metronome.OnPulse();
    }
    EXPECT_TRUE(Run(calls[0].m_Call).GetBoolean());
    EXPECT_TRUE(Run(calls[1].m_Call).GetBoolean()) << "arguments are not looked at";
    EXPECT_STREQ("boolean", Run(calls[2].m_Call).GetString());
    metronome.OnPulseTick();
    EXPECT_TRUE(Run(calls[0].m_Call).GetBoolean()) << "it stays full";
    // Through the parent chain, and the class table as registered.
    EXPECT_EQ(metronome.GetAssetId(),
              u32(Run("return game.CMetronomeManager.GetInstance():GetMetronome(0):GetAssetID()").GetNumber()));
    EXPECT_STREQ("game__CAssetPulse", Run("return game__CAssetMetronome.__ParentName").GetString());
    // rawget does not follow the metatable, so this shows that the method sits in the class's own
    // table and is not found through the parent. The second half checks that both names lead to
    // the same table.
    EXPECT_TRUE(Run("return rawget(game__CAssetMetronome, 'IsActivated') ~= nil and game.CAssetMetronome == "
                    "game__CAssetMetronome")
                    .GetBoolean());
    // The value written is not what comes back: after assigning 5, reading the field still gives
    // the text "__dummy".
    EXPECT_STREQ("__dummy", Run("local m = game.CMetronomeManager.GetInstance():GetMetronome(0) m.__dummy = 5 "
                                "return m.__dummy")
                                .GetString());
}

TEST_F(MetronomeScript, IsActivatedOnAnAssetOfAnotherClassIsRefused)
{
    LoadMetronome();
    // The registry's reference getter hands out any asset: a falling ground
    // viewed as a metronome answers false and is not read as one.
    Get<CAssetFallingGround>("12:2").m_Active = true;
    // The ground was made active just before, so an answer taken from its active state would be
    // true. False shows that the class is checked before anything is read.
    EXPECT_FALSE(Run("return game.CMetronomeManager.GetInstance():GetMetronome('12:2'):IsActivated()").GetBoolean());
}

// ---- elevator ------------------------------------------------------------------------------

class Elevator : public MetronomeScript
{
protected:
    // The elevator starts at z 2, the height that the tests below measure from and expect it to
    // return to.
    CAssetElevator& LoadElevator(const std::string& settings = "")
    {
        Load(ClubAsset("CAssetElevator", "13:1", 10.0f, 2.0f, settings));
        return Get<CAssetElevator>("13:1");
    }
    bool AmbientPlays(const char* code) const
    {
        return m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC(code)) != 0;
    }
    // Frames until the elevator stands at z (at most n); the frames taken.
    u32 FramesTo(CAssetElevator& elevator, f32 z, u32 n = 2000)
    {
        // If the height is never reached the result is n, 2000 by default, far from the counts the
        // tests expect, so a stuck elevator fails the check instead of hanging the test.
        u32 frames = 0;
        while (frames < n && std::fabs(elevator.GetWorldPosition().z - z) > 1e-4f)
        {
            Frame();
            ++frames;
        }
        return frames;
    }
    void Frames(u32 n)
    {
        for (u32 i = 0; i < n; ++i)
        {
            Frame();
        }
    }
    // A stay contact of the player with one point, of which only the vertical part of the normal
    // varies: 0.95 counts as standing on top, 0.5 as touching the side.
    CContactInfo TopContact(f32 normalZ) const
    {
        CContactInfo contact = PlayerContact(eContactStay);
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, normalZ);
        return contact;
    }
};

TEST_F(Elevator, APulseLiftsItFiftyUnitsInFiveSecondsAndAResetBringsItBackInOneAndAQuarter)
{
    auto& elevator = LoadElevator();
    EXPECT_FLOAT_EQ(52.0f, elevator.m_Top.z);
    EXPECT_EQ(0u, BeatEntries(elevator)) << "no beats";
    Frames(3);
    EXPECT_FLOAT_EQ(2.0f, elevator.GetWorldPosition().z) << "still before a pulse";
    elevator.OnPulse();
    EXPECT_TRUE(elevator.m_Moving);
    EXPECT_FALSE(elevator.m_Pulsable);
    EXPECT_TRUE(AmbientPlays("ASS9"));
    // 50 units at 10 a second take 5 seconds, which is 500 frames of 10 ms. One frame of tolerance
    // allows for rounding at the arrival.
    const u32 up = FramesTo(elevator, 52.0f);
    EXPECT_NEAR(500.0, up, 1.0) << "10 units a second in 10 ms frames";
    EXPECT_FLOAT_EQ(10.0f, elevator.m_Velocity.y);
    // At the top the sound fades out on the next beat; pulses stay ignored.
    elevator.m_Pulsable = true;
    // The flag was forced on so that the pulse is not turned away by it alone; standing at the top
    // must be enough to ignore it. It is put back further down, before the reset.
    elevator.OnPulse();
    NextBeat();
    Frame();
    EXPECT_FALSE(AmbientPlays("ASS9"));
    EXPECT_FLOAT_EQ(52.0f, elevator.GetWorldPosition().z);
    elevator.m_Pulsable = false;

    Run("SendBack()");
    EXPECT_FALSE(elevator.m_Moving) << "the level script reached the elevator";
    Frame();
    EXPECT_FALSE(elevator.m_Pulsable) << "not while it returns";
    elevator.OnPulse();
    EXPECT_FALSE(elevator.m_Moving) << "a pulse while returning is ignored";
    // The 1 is the frame already run after SendBack. Together they cover 50 units at 40 a second,
    // 1.25 seconds or 125 frames.
    const u32 down = 1 + FramesTo(elevator, 2.0f);
    EXPECT_NEAR(125.0, down, 1.0) << "40 units a second";
    // The y of this two-part velocity is the vertical speed, negative on the way down. It keeps
    // its last value after the arrival; that the elevator stands still shows in m_Movement.
    EXPECT_FLOAT_EQ(-40.0f, elevator.m_Velocity.y);
    EXPECT_TRUE(elevator.m_Pulsable);
    const CKVector3 rest = elevator.GetWorldPosition();
    Frames(10);
    EXPECT_FLOAT_EQ(rest.z, elevator.GetWorldPosition().z) << "it rests at its start";
    EXPECT_FLOAT_EQ(0.0f, elevator.m_Movement.Length());
}

TEST_F(Elevator, TheResetStopsTheLoopOnceAndClearsTheLevelsStemMarks)
{
    auto& elevator = LoadElevator();
    elevator.OnPulse();
    m_Level->m_ScriptState.m_ColumnsStarted[0] = true;
    // Only the difference is compared, since the log may already hold other stops.
    const size_t stops = m_World.m_Services.Of("stop ").size();
    Run("SendBack()");
    EXPECT_FALSE(AmbientPlays("ASS9"));
    EXPECT_FALSE(m_Level->m_ScriptState.m_ColumnsStarted[0]);
    EXPECT_EQ(stops + 1, m_World.m_Services.Of("stop ").size()) << "one stop of the loop";
    // Another asset's reference, or none, reaches no elevator.
    elevator.m_Moving = true;
    Run("game.CLevel.GetInstance():ResetElevator('2:2') game.CLevel.GetInstance():ResetElevator('77:7')");
    EXPECT_TRUE(elevator.m_Moving);
}

TEST_F(Elevator, AFrameOfNoTimeMovesNothingButSetsTheVelocity)
{
    auto& elevator = LoadElevator(ClubSetting("speed", "float", "4"));
    elevator.OnPulse();
    // Zeroed first so that the 4 can only come from this call. It is the speed setting itself and
    // not distance over time, so a step of 0 ms gives a proper value.
    elevator.m_Velocity = CKVector2(0.0f, 0.0f);
    elevator.PreUpdate(0);
    EXPECT_FLOAT_EQ(2.0f, elevator.GetWorldPosition().z);
    EXPECT_FLOAT_EQ(4.0f, elevator.m_Velocity.y);
    EXPECT_FLOAT_EQ(0.0f, elevator.m_Movement.Length());
}

TEST_F(Elevator, ADistanceOfZeroNeverMovesAndKeepsItsSoundUntilTheReset)
{
    auto& elevator = LoadElevator(ClubSetting("distance", "float", "0"));
    // Start and top are the same point here, yet the elevator counts as moving and does not go
    // through an arrival, so the beat that fades the sound at the top in the test of the full lift
    // has no effect.
    elevator.OnPulse();
    EXPECT_TRUE(elevator.m_Moving);
    Frames(100);
    NextBeat();
    Frame();
    EXPECT_TRUE(AmbientPlays("ASS9"));
    EXPECT_FLOAT_EQ(2.0f, elevator.GetWorldPosition().z);
    elevator.Reset();
    EXPECT_FALSE(AmbientPlays("ASS9"));
}

TEST_F(Elevator, ThePlayerOnTopIsLinkedOnlyWhileItMoves)
{
    auto& elevator = LoadElevator();
    CContactInfo onTop = TopContact(0.95f);
    // The contact is reported as handled even though no link is made; the two answers are
    // separate.
    EXPECT_TRUE(elevator.OnCollision(onTop));
    EXPECT_FALSE(elevator.m_PlayerOnTop) << "standing on it before the pulse";
    elevator.OnPulse();
    CContactInfo side = TopContact(0.5f);
    elevator.OnCollision(side);
    EXPECT_FALSE(elevator.m_PlayerOnTop) << "a side contact";
    CContactInfo notPlayer = TopContact(0.95f);
    notPlayer.m_OtherAsset = nullptr;
    elevator.OnCollision(notPlayer);
    EXPECT_FALSE(elevator.m_PlayerOnTop);
    elevator.OnCollision(onTop);
    EXPECT_TRUE(elevator.m_PlayerOnTop);
    Player().m_CarrierElevator = nullptr;
    // The contact has to come before the update, which hands the elevator to the player as carrier
    // and then clears the mark. A player who stays on top must therefore be reported again every
    // frame; the second update, without a contact, sets no carrier.
    elevator.PreUpdate(10);
    EXPECT_EQ(static_cast<IPlayerCarrier*>(&elevator), Player().m_CarrierElevator);
    EXPECT_FALSE(elevator.m_PlayerOnTop) << "cleared every frame";
    // 10 units a second over 10 ms is 0.1, the distance the player is carried in this frame.
    EXPECT_NEAR(0.1f, elevator.GetCarryDelta().z, 1e-5f);
    Player().m_CarrierElevator = nullptr;
    elevator.PreUpdate(10);
    EXPECT_EQ(nullptr, Player().m_CarrierElevator) << "no touch, no link";
}

} // namespace
