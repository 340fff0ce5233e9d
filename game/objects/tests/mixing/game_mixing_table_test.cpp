// The mixing table in a small level with the game's own descriptions, 10 ms
// frames: the slider platform ridden and tuned, its carrier choice, the loop
// handler's pair of loops and their volumes from the slider, the fader and
// the two switches, the level's "M" codes, the horizontal switch dashed, the
// round switch's validation sounds, the bouncer door opening on the table's
// sum and throwing the player back, and the achievement of a table whose
// every control was used.
#include "jx_objects/mixing/game_mixing_table.h"
#include "jx_objects/mixing/game_movable_platforms.h"
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_script_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

using namespace game;
using namespace test_objects;

// The start of a volume built with the default x. The expected positions below are counted from
// here, such as kZ + 2 for half of a 4 unit travel.
constexpr f32 kX = 10.0f;
constexpr f32 kZ = 2.0f;

std::string Sfx(const char* key, const char* code)
{
    return ClubSetting(key, "string", code);
}

// Channel n's eight loops: "L<n>" + one letter each.
std::string ChannelLoops(int n)
{
    // Keys and letters run in parallel: A to D are the left source's dry, electro, effect and
    // electro effect loops, and E to H the same four for the right. A dry loop and its effect loop
    // are therefore two letters apart: A with C, B with D, F with H.
    const char* keys[] = {"id_sfx_left",  "id_sfx_left_elec",  "id_sfx_left_fx",  "id_sfx_left_elec_fx",
                          "id_sfx_right", "id_sfx_right_elec", "id_sfx_right_fx", "id_sfx_right_elec_fx"};
    const char letters[] = "ABCDEFGH";
    std::string settings;
    for (int i = 0; i < 8; ++i)
    {
        // The code must have four characters, and n is written as a single digit, so n has to stay
        // within 0 to 9. Channel 1 with i = 2 gives "L1_C".
        const std::string code = std::string("L") + char('0' + n) + "_" + letters[i];
        settings += Sfx(keys[i], code.substr(0, 4).c_str());
    }
    return settings;
}

// Volume(n) and Controls(n) both pass their n here. The shared number is what joins a slider to
// its switches and its fader.
std::string Group(int id)
{
    return ClubSetting("group_id", "int", std::to_string(id));
}

class MixingTable : public ClubRockLevel
{
protected:
    CLevel& LoadTable(const std::string& objects) { return Load(objects, ReadDescriptions("mixing_table.xml")); }
    // A volume "40:<n>" of group n with its loops and offsets.
    static std::string Volume(int n, f32 offsetX, f32 offsetZ, f32 x = kX)
    {
        return ClubAsset("CAssetMixingVolume", ("40:" + std::to_string(n)).c_str(), x, kZ,
                         Group(n) + ChannelLoops(n) + ClubSetting("offset_x", "float", std::to_string(offsetX)) +
                             ClubSetting("offset_z", "float", std::to_string(offsetZ)));
    }
    // The three controls of channel n stand at x = 40 + 10n, five units apart in height, so
    // channel 1 is at x = 50, clear of a volume at kX. Their sound codes are the same for each n,
    // so with several sets the log would count them together.
    static std::string Controls(int n)
    {
        const std::string id = std::to_string(n);
        return ClubAsset("CAssetMixingHorizontalSwitch", ("41:" + id).c_str(), 40.0f + 10.0f * n, 0.0f,
                         Group(n) + Sfx("id_sfx_validation", "VHS1")) +
               ClubAsset("CAssetMixingRoundSwitch", ("42:" + id).c_str(), 40.0f + 10.0f * n, 5.0f,
                         Group(n) + Sfx("id_sfx_validation", "VRS1")) +
               ClubAsset("CAssetMixingRoundFader", ("43:" + id).c_str(), 40.0f + 10.0f * n, 10.0f,
                         Group(n) + Sfx("id_loop_sfx", "FADL"));
    }
    static std::string Door(f32 needed = 2.2f)
    {
        return ClubAsset("CAssetMixingDoor", "44:1", 100.0f, 0.0f,
                         ClubSetting("cumulated_volume_needed", "float", std::to_string(needed)));
    }
    CAssetMixingVolume& VolumeN(int n) const { return Get<CAssetMixingVolume>(("40:" + std::to_string(n)).c_str()); }
    CAssetMixingHorizontalSwitch& SwitchN(int n) const
    {
        return Get<CAssetMixingHorizontalSwitch>(("41:" + std::to_string(n)).c_str());
    }
    CAssetMixingRoundSwitch& RoundN(int n) const
    {
        return Get<CAssetMixingRoundSwitch>(("42:" + std::to_string(n)).c_str());
    }
    CAssetMixingRoundFader& FaderN(int n) const
    {
        return Get<CAssetMixingRoundFader>(("43:" + std::to_string(n)).c_str());
    }

    // The player touching it with one contact point of that normal.
    CContactInfo Touch(const CKVector3& normal, s32 kind = eContactBegin) const
    {
        // One contact point is enough for these tests, since what they vary is its normal and the
        // kind of contact.
        CContactInfo contact = PlayerContact(kind);
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = normal;
        return contact;
    }
    CContactInfo OnTop() const { return Touch(CKVector3(0.0f, 0.0f, 1.0f), eContactStay); }
    // Frames with the player standing on the volume.
    void Ride(CAssetMixingVolume& volume, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The contact is given before the frame runs, so the update in that frame already
            // knows that the player stands there. With 10 ms frames, Ride(volume, 50) is half a
            // second of standing.
            CContactInfo contact = OnTop();
            volume.OnCollision(contact);
            Frame();
        }
    }
    // The tests need the handle because volume and stop entries in the log carry it, not the four
    // letter code. They check it against 0 before relying on it.
    u32 Handle(const char* code) const
    {
        return CLevelRuntime::GetInstance()->GetAmbient().FindAmbient(StringToFourCC(code));
    }
    // The last volume the level gave the sound of that handle ("-1" when none).
    f32 LastVolume(u32 handle) const
    {
        f32 last = -1.0f;
        // The whole log is read and each match overwrites the one before, so the newest volume
        // wins. An entry counts only if all three numbers parse: "7 0.5 0" gives 0.5 for handle 7.
        // Handle 0 is refused, so a loop that was not found yields -1 and cannot pass for a silent
        // one.
        for (const std::string& entry : m_World.m_Services.m_VolumeLog)
        {
            unsigned h = 0;
            float v = 0.0f;
            unsigned fade = 0;
            if (std::sscanf(entry.c_str(), "%u %f %u", &h, &v, &fade) == 3 && h == handle && handle != 0)
            {
                last = v;
            }
        }
        return last;
    }
    size_t Logged(const std::string& entry) const { return m_World.m_Services.Count(entry); }
};

// ---- the slider platform -----------------------------------------------------------------

TEST_F(MixingTable, AVolumeHeldUpWithThePlayerOnItRisesItsOffsetInOneSecondAndStopsAtValueOne)
{
    // The travel is 4 units in one second, so a 10 ms frame moves it 0.04. After 50 frames it is 2
    // units up with a value of 0.5.
    LoadTable(Volume(1, 0.0f, 4.0f));
    CAssetMixingVolume& volume = VolumeN(1);
    volume.Activate();
    volume.Hold(true);
    Ride(volume, 50);
    EXPECT_NEAR(volume.GetWorldPosition().z, kZ + 2.0f, 1e-3f);
    EXPECT_NEAR(volume.m_Value, 0.5f, 1e-3f);
    EXPECT_NEAR(volume.GetCarryDelta().z, 0.04f, 1e-4f) << "the carried player follows this frame's move";
    EXPECT_NEAR(volume.GetCarryHeight(), kZ + 2.0f + CAssetMixingVolume::CARRY_LIFT, 1e-3f);
    // That makes 110 frames where 100 cover the travel. The ten to spare show that it stops at the
    // end without overshooting.
    Ride(volume, 60);
    EXPECT_FLOAT_EQ(volume.GetWorldPosition().z, kZ + 4.0f) << "exactly at the end";
    EXPECT_FLOAT_EQ(volume.m_Value, 1.0f);
    EXPECT_TRUE(volume.m_UsedSlider);
    // Hold(false) pulls the slider down, which is different from Release(). 25 frames take 0.25
    // off the value of 1.
    volume.Hold(false);
    Ride(volume, 25);
    EXPECT_NEAR(volume.m_Value, 0.75f, 1e-3f) << "held down it comes back at the same speed";
}

TEST_F(MixingTable, AVolumeMovesOnlyWhileHeldWithThePlayerOnItAndNeverWithoutOffsets)
{
    const struct
    {
        const char* m_Case;
        f32 m_OffsetZ;
        bool m_Hold;
        bool m_PlayerOn;
        // Where it stands off its start (as a body's float placement may
        // leave it).
        f32 m_Nudge;
    } cases[] = {
        {"nobody holds it, the player stands on it", 4.0f, false, true, 0.0f},
        {"held with nobody on it", 4.0f, true, false, 0.0f},
        // The defaults: a slider of no length, whose travel would divide 0 by 0.
        {"no offsets, held and ridden", 0.0f, true, true, 0.0f},
        {"no offsets, held and ridden off its start", 0.0f, true, true, 0.001f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Case);
        // Each case loads a new level, so the volume has to be looked up again inside the loop.
        LoadTable(Volume(1, 0.0f, c.m_OffsetZ));
        CAssetMixingVolume& volume = VolumeN(1);
        volume.Activate();
        // The nudge comes after activation, so the volume stands 0.001 away from the start it
        // already has. Even then a slider without length must stay where it was put.
        volume.SetPosition(CKVector3(kX + c.m_Nudge, 0.0f, kZ));
        // Without m_Hold the call is left out altogether. Hold(false) would mean held downwards,
        // not left alone.
        if (c.m_Hold)
        {
            volume.Hold(true);
        }
        for (int i = 0; i < 50; ++i)
        {
            if (c.m_PlayerOn)
            {
                CContactInfo contact = OnTop();
                volume.OnCollision(contact);
            }
            Frame();
        }
        const CKVector3 at = volume.GetWorldPosition();
        EXPECT_NEAR(at.x, kX + c.m_Nudge, 1e-5f);
        EXPECT_FLOAT_EQ(at.z, kZ);
        // The comparison is exact and also fails on NaN, which equals nothing. The carry delta
        // below gets its own check because a NaN there would be handed on to the carried player.
        EXPECT_EQ(volume.m_Value, 0.0f);
        EXPECT_FALSE(std::isnan(volume.GetCarryDelta().x));
        EXPECT_FALSE(volume.m_UsedSlider);
    }
}

TEST_F(MixingTable, ADeadPlayerOrAContactFromTheSideOrAnEndingContactDoesNotCountAsStandingOnIt)
{
    LoadTable(Volume(1, 4.0f, 0.0f));
    CAssetMixingVolume& volume = VolumeN(1);
    volume.Activate();
    // It stays held up for the whole test, so a valid standing contact is the only thing missing
    // in both halves.
    volume.Hold(true);
    CContactInfo side = Touch(CKVector3(1.0f, 0.0f, 0.0f));
    CContactInfo ended = Touch(CKVector3(0.0f, 0.0f, 1.0f), eContactEnd);
    for (int i = 0; i < 10; ++i)
    {
        // Both contacts are still answered with true. Not counting as standing does not mean that
        // the collision is refused.
        EXPECT_TRUE(volume.OnCollision(side));
        EXPECT_TRUE(volume.OnCollision(ended));
        Frame();
    }
    Player().SetState(PlayerState::Dead);
    // Ride gives proper contacts from above here, so only the dead state can keep the volume
    // still. A living player would have moved it 0.4 units along x in these ten frames.
    Ride(volume, 10);
    EXPECT_FLOAT_EQ(volume.GetWorldPosition().x, kX);
}

TEST_F(MixingTable, AVolumeUnderThePlayerTakesItOrLeavesItAsTheCarrierChoiceSays)
{
    // The platform is parked far away at x = -50. Only its travel counts here, as the speed the
    // volume is compared with.
    LoadTable(Volume(1, 0.0f, 4.0f) + ClubAsset("CAssetMovablePlatform", "45:1", -50.0f, 0.0f));
    CAssetMixingVolume& volume = VolumeN(1);
    auto& platform = Get<CAssetMovablePlatform>("45:1");
    volume.Activate();
    CAssetPlayer& player = Player();
    const struct
    {
        const char* m_Case;
        bool m_Up;
        bool m_OnGround;
        // The player's current carrier: none, or the platform rising so much.
        bool m_Platform;
        f32 m_PlatformRise;
        bool m_Takes;
    } cases[] = {
        {"rising", true, false, false, 0.0f, true},
        {"rising over ground", true, true, false, 0.0f, true},
        {"going down", false, false, false, 0.0f, true},
        {"going down while on ground", false, true, false, 0.0f, false},
        {"rising over a descending platform", true, false, true, -1.0f, true},
        {"rising faster than the platform", true, false, true, 1.0f, true},
        {"rising slower than the platform", true, false, true, 8.0f, false},
        {"going down slower than the platform", false, false, true, -8.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Case);
        volume.Hold(c.m_Up);
        platform.m_TravelStart = CKVector3();
        // The rise is target minus start and is weighed against the volume's 4 units a second. A
        // rise of 1 is slower than the volume and 8 is faster, while -8 sinks faster than the
        // volume's -4.
        platform.m_TravelTarget = CKVector3(0.0f, 0.0f, c.m_PlatformRise);
        player.SetCarrierPlatform(c.m_Platform ? static_cast<IPlayerCarrier*>(&platform) : nullptr);
        player.m_GroundSpecial = c.m_OnGround;
        // Halfway, so that both ways are open.
        volume.SetPosition(CKVector3(kX, 0.0f, kZ + 2.0f));
        CContactInfo contact = OnTop();
        volume.OnCollision(contact);
        // PreUpdate is called alone, so the carrier is read right after the choice, before the
        // rest of a frame can change it.
        volume.PreUpdate(10);
        // When the volume does not take the player, the carrier set before must be left in place,
        // be it the platform or none.
        const IPlayerCarrier* expected =
            c.m_Takes ? &volume : (c.m_Platform ? static_cast<IPlayerCarrier*>(&platform) : nullptr);
        EXPECT_EQ(player.m_CarrierPlatform, expected);
    }
}

// ---- the loop handler ---------------------------------------------------------------------

TEST_F(MixingTable, TheFaderSharesTheSlidersVolumeBetweenTheDryAndTheEffectLoop)
{
    LoadTable(Volume(1, 0.0f, 4.0f) + Controls(1));
    CAssetMixingVolume& volume = VolumeN(1);
    CAssetMixingRoundFader& fader = FaderN(1);
    volume.Activate();
    Frame();
    EXPECT_EQ(Logged("loop L1_A"), 1u) << "the dry loop of the left source starts";
    EXPECT_EQ(Logged("loop L1_C"), 1u) << "and its effect loop";
    const u32 dry = Handle("L1_A");
    const u32 fx = Handle("L1_C");
    ASSERT_NE(dry, 0u);
    ASSERT_NE(fx, 0u);
    // The false argument asks for the dry loop and true for the effect loop, here and in
    // GetLoopVolume.
    EXPECT_EQ(volume.GetLoopHandle(false), dry);
    EXPECT_EQ(volume.GetLoopHandle(true), fx);
    volume.Hold(true);
    Ride(volume, 50);
    // The dry loop gets value * (1 - fader) and the effect loop value * fader. With 0.5 and 0 that
    // is 0.5 and 0, and with the fader at 1 the two change places.
    EXPECT_NEAR(LastVolume(dry), 0.5f, 1e-3f) << "fader at 0: the dry loop alone, at the slider's value";
    EXPECT_EQ(LastVolume(fx), 0.0f);
    // Releasing the slider keeps its value at 0.5, so the volumes below change through the fader
    // alone.
    volume.Release();
    fader.m_Value = 1.0f;
    fader.Hold(true);
    // Two frames are run so that the result does not hang on whether the fader or the loop handler
    // updates first.
    Frame();
    Frame();
    EXPECT_EQ(LastVolume(dry), 0.0f) << "fader at 1: the effect loop alone";
    EXPECT_NEAR(LastVolume(fx), 0.5f, 1e-3f);
    EXPECT_TRUE(volume.m_UsedFader);
    EXPECT_NEAR(volume.GetLoopVolume(false), 0.0f, 1e-6f);
    EXPECT_NEAR(volume.GetLoopVolume(true), 0.5f, 1e-3f);
}

TEST_F(MixingTable, TheSwitchesSwapThePairToTheirLoopsFromSilenceAndSetTheirVolumesInTheSameFrame)
{
    LoadTable(Volume(1, 0.0f, 4.0f) + Controls(1));
    CAssetMixingVolume& volume = VolumeN(1);
    CAssetMixingRoundSwitch& round = RoundN(1);
    CAssetMixingHorizontalSwitch& side = SwitchN(1);
    volume.Activate();
    volume.Hold(true);
    Ride(volume, 50);
    FaderN(1).m_Value = 0.25f;
    // The handles of the old pair are taken before the switch turns, as the stop entries expected
    // below are written with them.
    const u32 oldDry = Handle("L1_A");
    const u32 oldFx = Handle("L1_C");
    round.m_Value = 1.0f;
    round.Hold(true);
    // The volume is still held but no contact is given any more, so its value stays at 0.5 while
    // waiting. The wait ends after three frames at most, and the assertion then reports a switch
    // that had no effect.
    for (int i = 0; i < 3 && !volume.m_UsedRoundSwitch; ++i)
    {
        Frame();
    }
    ASSERT_TRUE(volume.m_UsedRoundSwitch);
    const u32 dry = Handle("L1_B");
    const u32 fx = Handle("L1_D");
    ASSERT_NE(dry, 0u) << "electro on: the left source's electro pair";
    ASSERT_NE(fx, 0u);
    EXPECT_EQ(Logged("stop " + std::to_string(oldDry) + " 100"), 1u) << "the old pair fades out in 100 ms";
    EXPECT_EQ(Logged("stop " + std::to_string(oldFx) + " 100"), 1u);
    // The new pair takes over the same shares at once: 0.5 * 0.75 = 0.375 for the dry loop and 0.5
    // * 0.25 = 0.125 for the effect loop.
    EXPECT_NEAR(LastVolume(dry), 0.5f * 0.75f, 1e-3f);
    EXPECT_NEAR(LastVolume(fx), 0.5f * 0.25f, 1e-3f);
    EXPECT_EQ(volume.GetLoopHandle(false), dry);

    round.Release();
    // The side is set by hand instead of by a dash. Since m_Changed lasts for one frame only, the
    // handler is updated directly: a full frame would also update the switch, which could clear
    // the flag first.
    side.m_Side = 1;
    side.m_Changed = true;
    volume.m_Moved = true;
    volume.GetLoopHandler()->Update(10);
    EXPECT_NE(Handle("L1_F"), 0u) << "right source, electro on";
    EXPECT_NE(Handle("L1_H"), 0u);
    EXPECT_TRUE(volume.m_UsedSwitch);
    // The electro setting outlives the release of the round switch, so the right source starts on
    // F and H and not on E and G.
    EXPECT_EQ(volume.GetLoopHandler()->GetDryCode(), StringToFourCC("L1_F"));
    EXPECT_EQ(volume.GetLoopHandler()->GetFxCode(), StringToFourCC("L1_H"));
}

TEST_F(MixingTable, AChannelWithoutControlsPlaysItsDryLeftLoopAtTheSlidersValue)
{
    // This slider travels along x, and its value grows just as it does for a vertical one: 25
    // frames give 0.25.
    LoadTable(Volume(1, 4.0f, 0.0f));
    CAssetMixingVolume& volume = VolumeN(1);
    volume.Activate();
    volume.Hold(true);
    Ride(volume, 25);
    EXPECT_NEAR(LastVolume(Handle("L1_A")), 0.25f, 1e-3f);
    EXPECT_EQ(LastVolume(Handle("L1_C")), 0.0f);
    // Without a fader GetLoopVolume gives the bare shares 1 and 0, not multiplied by the slider's
    // 0.25, while the volume sent to the level is.
    EXPECT_FLOAT_EQ(volume.GetLoopVolume(false), 1.0f);
    EXPECT_FLOAT_EQ(volume.GetLoopVolume(true), 0.0f);
}

TEST_F(MixingTable, TheLevelsMixingCodesScaleTheLoopsOfTheVolumeTheyName)
{
    CLevel& level = LoadTable(Volume(1, 0.0f, 4.0f) + Controls(1));
    CAssetMixingVolume& volume = VolumeN(1);
    volume.Activate();
    Frame();
    FaderN(1).m_Value = 0.25f;
    // The level's codes act only on a volume below 0.1, so the value is set to 0.05.
    volume.m_Value = 0.05f;
    const size_t before = m_World.m_Services.m_VolumeLog.size();
    level.ChangeAmbientVolume("M1_1", 8.0f, 0);
    level.ChangeAmbientVolume("M1_2", 8.0f, 0);
    // "M2_1" names a volume the level lacks: nothing happens.
    level.ChangeAmbientVolume("M2_1", 8.0f, 0);
    // Three calls must leave two entries, which shows that the code for channel 2 was dropped
    // without a trace.
    ASSERT_EQ(m_World.m_Services.m_VolumeLog.size(), before + 2);
    // The fader's share enters twice, once in the loop's volume and once as a factor: 8 * 0.0375 *
    // 0.75 = 0.225. The effect loop gets 8 * 0.0125 * 0.25 = 0.025.
    EXPECT_NEAR(LastVolume(Handle("L1_A")), 8.0f * (0.05f * 0.75f) * 0.75f, 1e-3f);
    EXPECT_NEAR(LastVolume(Handle("L1_C")), 8.0f * (0.25f * 0.05f) * 0.25f, 1e-3f);
    volume.m_Value = 0.5f;
    level.ChangeAmbientVolume("M1_1", 8.0f, 0);
    EXPECT_EQ(m_World.m_Services.m_VolumeLog.size(), before + 2) << "a volume at 0.1 or more is left alone";
}

// ---- the controls -----------------------------------------------------------------------

TEST_F(MixingTable, OnlyARunOrADashFacingTheSwitchSlidesItFiveUnitsInAQuarterSecond)
{
    LoadTable(Volume(1, 0.0f, 4.0f) + Controls(1));
    CAssetMixingHorizontalSwitch& side = SwitchN(1);
    const f32 startX = side.GetWorldPosition().x;
    CAssetPlayer& player = Player();
    // A player coming from the left touches with a normal towards -x and must face +x, which is 1,
    // to push the switch.
    const CKVector3 fromLeft(-1.0f, 0.0f, 0.0f);
    const struct
    {
        const char* m_Case;
        PlayerState m_State;
        s8 m_Facing;
        CKVector3 m_Normal;
    } still[] = {
        {"walking in", PlayerState::Idle, 1, fromLeft},
        {"falling in", PlayerState::Fall, 1, fromLeft},
        {"dashing away from it", PlayerState::Dash, -1, fromLeft},
        {"dashing onto its top", PlayerState::Dash, 1, CKVector3(0.0f, 0.0f, 1.0f)},
    };
    for (const auto& c : still)
    {
        SCOPED_TRACE(c.m_Case);
        player.SetState(c.m_State);
        player.m_Facing = c.m_Facing;
        CContactInfo contact = Touch(c.m_Normal);
        EXPECT_TRUE(side.OnCollision(contact));
        // 30 frames are longer than the 25 that a slide takes, so a wrongly started one would show
        // in the position.
        for (int i = 0; i < 30; ++i)
        {
            Frame();
        }
        EXPECT_FLOAT_EQ(side.GetWorldPosition().x, startX);
    }
    player.SetState(PlayerState::Dash);
    player.m_Facing = 1;
    CContactInfo dash = Touch(fromLeft);
    side.OnCollision(dash);
    int frames = 0;
    bool changed = false;
    // The count includes the frame of arrival: 25 frames of 0.2 units make the 5 units. The limit
    // of 60 ends the loop if the switch never arrives.
    for (; frames < 60 && !changed; ++frames)
    {
        Frame();
        changed = side.m_Changed;
    }
    EXPECT_EQ(frames, 25) << "20 units a second";
    EXPECT_FLOAT_EQ(side.GetWorldPosition().x, startX + 5.0f);
    EXPECT_EQ(side.m_Side, 1u);
    EXPECT_EQ(Logged("sfx VHS1"), 1u) << "the validation sound once, on arrival";
    Frame();
    EXPECT_FALSE(side.m_Changed) << "changed for the frame of the arrival only";

    // State and facing are set again because frames have run since the first dash. The way back
    // needs both the normal and the facing turned round.
    player.SetState(PlayerState::Dash);
    player.m_Facing = -1;
    CContactInfo back = Touch(CKVector3(1.0f, 0.0f, 0.0f));
    side.OnCollision(back);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
    }
    EXPECT_FLOAT_EQ(side.GetWorldPosition().x, startX);
    EXPECT_EQ(side.m_Side, 0u);
    EXPECT_EQ(Logged("sfx VHS1"), 2u);
}

TEST_F(MixingTable, ASwitchOfNoChannelStillSlides)
{
    // No volume of group 7 is loaded, so the switch has to slide and sound without a channel to
    // report to. This also covers the run, the other state that pushes it.
    LoadTable(Controls(7));
    CAssetMixingHorizontalSwitch& side = SwitchN(7);
    Player().SetState(PlayerState::Run);
    Player().m_Facing = 1;
    CContactInfo run = Touch(CKVector3(-1.0f, 0.0f, 0.0f));
    side.OnCollision(run);
    for (int i = 0; i < 30; ++i)
    {
        Frame();
    }
    EXPECT_EQ(side.m_Side, 1u);
    EXPECT_EQ(Logged("sfx VHS1"), 1u);
}

TEST_F(MixingTable, TheRoundSwitchSoundsWhenTurnedFullyOnThenFullyOffButNotOffBeforeItWasEverOn)
{
    // The test models carry no "on_button": showing and hiding it is skipped.
    LoadTable(Controls(1));
    CAssetMixingRoundSwitch& round = RoundN(1);
    const auto turn = [&](bool up)
    {
        round.Hold(up);
        // 600 frames are six seconds, enough to reach either end from the other. The frame after
        // the release lets the switch update once with nobody holding it.
        for (int i = 0; i < 600; ++i)
        {
            Frame();
        }
        round.Release();
        Frame();
    };
    // The downward turn has to come first, as the silent case exists only while the switch has
    // never been on.
    turn(false);
    EXPECT_FALSE(round.m_On);
    EXPECT_EQ(Logged("sfx VRS1"), 0u) << "off before it was ever on is silent";
    turn(true);
    EXPECT_TRUE(round.m_On);
    EXPECT_EQ(Logged("sfx VRS1"), 1u);
    turn(true);
    EXPECT_EQ(Logged("sfx VRS1"), 1u) << "held on at the end: once";
    turn(false);
    EXPECT_FALSE(round.m_On);
    EXPECT_EQ(Logged("sfx VRS1"), 2u);
}

TEST_F(MixingTable, TheFadersLoopSoundsOnlyWhileItTurnsBetweenItsEnds)
{
    LoadTable(Controls(1));
    CAssetMixingRoundFader& fader = FaderN(1);
    ASSERT_EQ(Logged("loop FADL"), 1u) << "started silent when the fader comes in";
    // The loop plays from the start at no volume, so the changes of its volume show when it is
    // heard, not further loop entries.
    const u32 loop = fader.m_Loop.m_Handle;
    ASSERT_NE(loop, 0u);
    fader.Hold(true);
    Frame();
    EXPECT_EQ(LastVolume(loop), 1.0f);
    EXPECT_TRUE(fader.m_Moving);
    // Still held, the fader comes to its end well within these 500 frames. The silence is
    // therefore due to the end, not to a release.
    for (int i = 0; i < 500; ++i)
    {
        Frame();
    }
    EXPECT_FLOAT_EQ(fader.m_Value, 1.0f);
    EXPECT_EQ(LastVolume(loop), 0.0f) << "at its end it falls silent";
    fader.Release();
    Frame();
    EXPECT_FALSE(fader.m_Moving);
    // The loop is stopped with a fade of 0 when the fader is disabled, unlike the 100 ms used when
    // a pair is swapped.
    fader.Disable(1);
    EXPECT_EQ(Logged("stop " + std::to_string(loop) + " 0"), 1u);
}

// ---- the door and the achievement --------------------------------------------------------

TEST_F(MixingTable, TheDoorOpensOnFourChannelsAtPointSixAndClosesWhenOneDropsToPointThree)
{
    LoadTable(Volume(1, 0.0f, 4.0f, 10.0f) + Volume(2, 0.0f, 4.0f, 20.0f) + Volume(3, 0.0f, 4.0f, 30.0f) +
              Volume(4, 0.0f, 4.0f, 40.0f) + Door());
    auto& door = Get<CAssetMixingDoor>("44:1");
    Frame();
    EXPECT_FALSE(door.IsOpen());
    for (int n = 1; n <= 4; ++n)
    {
        // The values are written directly and no slider is held, so they stay as set when the door
        // adds them up: 4 * 0.6 = 2.4.
        VolumeN(n).m_Value = 0.6f;
    }
    Frame();
    EXPECT_TRUE(door.IsOpen()) << "2.4 reaches 2.2";
    EXPECT_TRUE(door.m_Opening);
    // Now 3 * 0.6 + 0.3 = 2.1, just under the 2.2 needed. An open door goes on comparing the sum
    // and does not stay open for good.
    VolumeN(2).m_Value = 0.3f;
    Frame();
    EXPECT_FALSE(door.IsOpen()) << "2.1 closes it again";
    EXPECT_TRUE(door.m_Closing);
}

TEST_F(MixingTable, TheClosedDoorThrowsThePlayerBackOncePerContact)
{
    LoadTable(Door());
    auto& door = Get<CAssetMixingDoor>("44:1");
    // The staying contact is tried first, with the same normal, so only its kind can be the reason
    // that no throw is counted.
    CContactInfo stay = Touch(CKVector3(-1.0f, 0.0f, 0.0f), eContactStay);
    door.OnCollision(stay);
    EXPECT_EQ(door.m_Throws, 0u) << "only a beginning contact";
    CContactInfo begin = Touch(CKVector3(-1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(door.OnCollision(begin));
    EXPECT_EQ(door.m_Throws, 1u);
    EXPECT_FLOAT_EQ(Player().m_Velocity.x, CAssetMixingDoor::THROW_X);
    EXPECT_FLOAT_EQ(Player().m_Velocity.z, CAssetMixingDoor::THROW_Z);
}

TEST_F(MixingTable, TheSoundEngineerAchievementComesOnceEveryChannelUsedAllItsControls)
{
    LoadTable(Volume(1, 0.0f, 4.0f) + Controls(1) + Door());
    CAssetMixingVolume& volume = VolumeN(1);
    volume.Activate();
    volume.Hold(true);
    // Ten ridden frames move the slider by a tenth, and that already counts as used. It does not
    // have to reach its end.
    Ride(volume, 10);
    volume.Release();
    FaderN(1).Hold(true);
    Frame();
    FaderN(1).Release();
    RoundN(1).m_Value = 1.0f;
    RoundN(1).Hold(true);
    Frame();
    Frame();
    RoundN(1).Release();
    // Slider, fader and round switch are used by now, so this check shows that three of the four
    // are not enough.
    EXPECT_EQ(Logged("achievement 5"), 0u) << "the horizontal switch was never used";
    Player().SetState(PlayerState::Dash);
    Player().m_Facing = 1;
    CContactInfo dash = Touch(CKVector3(-1.0f, 0.0f, 0.0f));
    SwitchN(1).OnCollision(dash);
    // The slide needs 25 frames to arrive, and only the arrival changes the side. The last frames
    // leave time for the volume and the door to notice.
    for (int i = 0; i < 30; ++i)
    {
        Frame();
    }
    EXPECT_TRUE(volume.HasAllTargets());
    // At least one entry is asked for, so a repeated report passes too.
    EXPECT_GE(Logged("achievement 5"), 1u);
}

} // namespace
