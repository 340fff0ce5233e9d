// The fader cursor and the slider knob in a small level at 120 bpm with
// 10 ms frames and the game's descriptions of them: where a knob stands
// frame by frame while the player stands on it (the player's contact is
// delivered before each frame, as the physics step leaves it for the next
// one), the level sounds they cross-fade, the knob's loop, synced knobs and
// the respawn return.
#include "jx_objects/electro/game_electro_objects.h"
#include "tests/support/game_club_rock_fixture.h"

#include "jx_assets/level/game_level_runtime.h"

#include <cmath>
#include <cstdio>

namespace
{

using namespace game;
using namespace test_objects;

constexpr f32 kCursorX = 10.0f;
constexpr f32 kCursorZ = 5.0f;

class CursorLevel : public ClubRockLevel
{
protected:
    // The descriptions must be in the world's data before a test calls Load, because the assets
    // take defaults such as the knob's loop from them.
    CursorLevel() { m_World.m_Data.AddDescriptions(ReadDescriptions("cursor_objects.xml")); }

    static std::string Setting(const char* name, const char* type, const std::string& value)
    {
        return ClubSetting(name, type, value);
    }
    static std::string Float(const char* name, f32 value) { return Setting(name, "float", std::to_string(value)); }
    static std::string Text(const char* name, const char* value) { return Setting(name, "string", value); }

    // The player touching the asset as the physics reports it, with one
    // point a normal (its z given; straight up by default).
    void StandOn(CAsset& asset, std::initializer_list<f32> normalsZ = {1.0f}, s32 kind = eContactStay)
    {
        CContactInfo contact = PlayerContact(kind);
        // The point count is cleared first so that the list alone decides the points: an empty
        // list gives a contact with no point at all. Nothing checks the list against the size of
        // m_Points, so keep it short.
        contact.m_PointCount = 0;
        for (f32 z : normalsZ)
        {
            contact.m_Points[contact.m_PointCount++].m_Normal = CKVector3(0.0f, 0.0f, z);
        }
        asset.OnCollision(contact);
    }
    // Frames with the player standing on the asset, holding a tune key
    // (none for 0: +1 up, -1 down) on the knob when it is one.
    void Ride(CAsset& asset, u32 frames, s32 tune = 0)
    {
        // The order within a pass matters: the contact decides whether the knob may be tuned, then
        // the key is set, then the frame acts on both.
        for (u32 i = 0; i < frames; ++i)
        {
            StandOn(asset);
            Tune(asset, tune);
            Frame();
        }
    }
    static void Tune(CAsset& asset, s32 tune)
    {
        // The cast gives null for any asset that is not a knob, so Ride works for the fader too
        // and the tune value is ignored there. For a knob, 0 is an explicit release: Ride(knob, 1)
        // after Ride(knob, 50, +1) lets the key go instead of leaving it held.
        auto* knob = AssetAs<CAssetCursorPulsable>(&asset);
        if (knob != nullptr && tune != 0)
        {
            knob->Hold(tune > 0);
        }
        else if (knob != nullptr)
        {
            knob->Release();
        }
    }
    void Frames(u32 n)
    {
        // No contact is delivered here, so for the assets the player is away. A key held earlier
        // is not released either.
        for (u32 i = 0; i < n; ++i)
        {
            Frame();
        }
    }

    // A level ambient sound started at volume 1.
    u32 StartSound(const char* code)
    {
        // The handle is found by code after the sound was added, so a test should start a given
        // code only once.
        m_Level->AddAmbientSound(StringToFourCC(code), 0, 1.0f);
        return SoundHandle(code);
    }
    u32 SoundHandle(const char* code) const
    {
        return m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC(code));
    }
    // The volume last set on the sound's instance, -1 when none was.
    f32 Volume(u32 handle) const
    {
        f32 volume = -1.0f;
        // The log is read to its end and the last match wins: after "7 0.8" and "7 0.4" the volume
        // of handle 7 is 0.4. Entries that do not parse as a handle and a number are passed over.
        for (const std::string& entry : m_World.m_Services.m_VolumeLog)
        {
            unsigned h = 0;
            float v = 0.0f;
            if (std::sscanf(entry.c_str(), "%u %f", &h, &v) == 2 && h == handle)
            {
                volume = v;
            }
        }
        return volume;
    }
    // Counting entries also reveals a write that repeats the old volume, which Volume could not
    // show.
    size_t VolumeEntries() const { return m_World.m_Services.m_VolumeLog.size(); }

    static f32 Z(CAsset& asset) { return asset.GetWorldPosition().z; }
    static f32 X(CAsset& asset) { return asset.GetWorldPosition().x; }
};

// ---- fader cursor ----------------------------------------------------------------------

class FaderCursor : public CursorLevel
{
protected:
    // The reference points into the loaded level and is good only as long as that level exists.
    CAssetCursor& LoadFader(const std::string& settings)
    {
        Load(ClubAsset("CAssetCursor", "30:30", kCursorX, kCursorZ, settings));
        return Get<CAssetCursor>("30:30");
    }
};

TEST_F(FaderCursor, SinksUnderThePlayerInTwoThirdsOfASecondAndRisesBackInTwo)
{
    // The top sound is capped at 0.8; the bottom one has no maximum set and so reaches 1. The
    // bottom setting carries a numbered suffix, which must be accepted like the plain name used in
    // other tests.
    auto& fader = LoadFader(Float("offset_z", -2.0f) + Text("id_sfx_top", "TOPA") +
                            Float("top_sound_max_volume", 0.8f) + Text("id_sfx_bottom_3", "BOTA"));
    const u32 top = StartSound("TOPA");
    const u32 bottom = StartSound("BOTA");
    // Start sets the first volumes, so both sounds have to be playing by now. At value 0 the top
    // has its full 0.8 and the bottom 0.
    fader.Start();
    EXPECT_NEAR(Volume(top), 0.8f, 1e-3f);
    EXPECT_NEAR(Volume(bottom), 0.0f, 1e-3f);

    // 3 units a second: 0.03 a frame, on the bottom after 67 frames.
    Ride(fader, 33);
    // 33 frames of 0.03 make 0.99 of the 2 units, hence the value 0.495; the top sound is then at
    // 0.8 * 0.505 = 0.404.
    EXPECT_NEAR(Z(fader), kCursorZ - 0.99f, 1e-3f);
    EXPECT_NEAR(fader.m_Value, 0.495f, 1e-3f);
    EXPECT_NEAR(Volume(top), 0.8f * (1.0f - 0.495f), 1e-3f);
    EXPECT_NEAR(Volume(bottom), 0.495f, 1e-3f);
    EXPECT_NEAR(fader.m_Velocity.y, -3.0f, 1e-4f) << "Box2D y is the world's z";
    EXPECT_NEAR(fader.m_FollowDelta.z, -0.03f, 1e-4f);
    // m_FollowDelta is the step of this frame, while m_FollowExtra is an absolute height, the one
    // the player is held at.
    EXPECT_NEAR(fader.m_FollowExtra, Z(fader) + CAssetCursor::CARRY_LIFT, 1e-4f);
    EXPECT_NEAR(Player().GetWorldPosition().z, fader.m_FollowExtra, 0.05f) << "the player is carried";
    // 66 frames make 1.98, so the fader is just short of its end. The 67th has only 0.02 left to
    // go and must stop exactly on the end instead of passing it.
    Ride(fader, 33);
    EXPECT_LT(fader.m_Value, 1.0f);
    Ride(fader, 1);
    EXPECT_FLOAT_EQ(Z(fader), kCursorZ - 2.0f);
    EXPECT_FLOAT_EQ(fader.m_Value, 1.0f);
    EXPECT_NEAR(Volume(top), 0.0f, 1e-3f);
    EXPECT_NEAR(Volume(bottom), 1.0f, 1e-3f);
    // The number of entries is taken after the arrival, so anything logged in the next ten frames
    // would be a needless write at rest.
    const size_t entries = VolumeEntries();
    Ride(fader, 10);
    EXPECT_FLOAT_EQ(Z(fader), kCursorZ - 2.0f);
    EXPECT_EQ(VolumeEntries(), entries) << "at rest the sounds are left alone";
    EXPECT_FLOAT_EQ(fader.m_FollowDelta.z, 0.0f);

    // Stepped off: 1 unit a second, 200 frames to the top.
    Frames(199);
    // 199 frames of 0.01 leave 0.01 of the 2 units, so the value is still about 0.005.
    EXPECT_GT(fader.m_Value, 0.0f);
    EXPECT_NEAR(Z(fader), kCursorZ - 0.01f, 1e-3f);
    Frame();
    EXPECT_FLOAT_EQ(Z(fader), kCursorZ);
    EXPECT_FLOAT_EQ(fader.m_Value, 0.0f);
    EXPECT_NEAR(Volume(top), 0.8f, 1e-3f);
    // On the frame of arrival the body still has the speed of the step that brought it there; it
    // is not yet 0.
    EXPECT_NEAR(fader.m_Velocity.y, 1.0f, 1e-2f) << "the last step's";
}

// The player with its body, as the game describes it.
class FaderWithPlayerBody : public FaderCursor
{
protected:
    // This adds to the descriptions the base class has loaded, so the fader keeps its own.
    FaderWithPlayerBody() { m_World.m_Data.AddDescriptions(ReadDescriptions("players.xml")); }
};

// StandOn is not used here: if the physics step failed to report the contact, the fader would
// never sink.
TEST_F(FaderWithPlayerBody, APlayerDroppedOnItsBodySinksItAndRidesItDown)
{
    // The physics world's own contacts: the player falls onto the knob's
    // top, 2.115 above its node, and stays on it all the way down.
    auto& fader = LoadFader(Float("offset_z", -2.0f));
    Player().SetPosition(CKVector3(kCursorX, 0.0f, kCursorZ + 4.0f));
    Player().Launch(0.0f, -5.0f);
    // The 300 frames are a limit of three seconds, well over the 67 the trip takes once the player
    // has landed. If the player misses, the loop ends and the check below fails.
    for (int i = 0; i < 300 && fader.m_Value < 1.0f; ++i)
    {
        Frame();
    }
    EXPECT_FLOAT_EQ(fader.m_Value, 1.0f);
    Frames(20);
    // Twenty frames without contact would let the fader rise 0.2 and bring the value to 0.9, so a
    // value of 1 shows that the contact was kept throughout.
    EXPECT_FLOAT_EQ(fader.m_Value, 1.0f) << "the player stays on it";
    const f32 feet = Player().GetWorldPosition().z;
    EXPECT_NEAR(feet, Z(fader) + CAssetCursor::CARRY_LIFT, 0.1f);
}

TEST_F(FaderCursor, ADashingPlayerFreezesItAndGroundUnderThePlayerKeepsItsWay)
{
    // With a positive offset the slot runs from z 5 up to 7. Left alone, the fader heads for the
    // higher end, whether that is its home, as in the first test, or the far end, as here.
    auto& fader = LoadFader(Float("offset_z", 2.0f));
    Ride(fader, 10);
    const f32 z = Z(fader);
    for (int i = 0; i < 20; ++i)
    {
        // The state is set before each frame so that the fader meets a dash whatever the player's
        // own update makes of the state.
        Player().m_State = PlayerState::Dash;
        Ride(fader, 1);
    }
    EXPECT_FLOAT_EQ(Z(fader), z) << "a dash freezes it";
    // The dash has to be over before the free frames, or they could not tell stepping off from
    // being frozen.
    Player().m_State = PlayerState::Fall;
    Frames(5);
    EXPECT_GT(Z(fader), z) << "stepped off, it rises";
    // Standing on it while also on the level's ground: it goes on rising,
    // at the sinking speed since the player is on it.
    const f32 rising = Z(fader);
    for (int i = 0; i < 5; ++i)
    {
        // This too is set anew for each frame. Five frames at the faster speed give 0.15; at the
        // speed without a player they would give only 0.05.
        Player().m_GroundSpecial = true;
        Ride(fader, 1);
    }
    EXPECT_NEAR(Z(fader), rising + 5 * 0.03f, 1e-4f);
}

TEST_F(CursorLevel, OnlyALivePlayerStandingOnTopCounts)
{
    Load(ClubAsset("CAssetCursor", "30:30", kCursorX, kCursorZ, Float("offset_z", 2.0f)) +
         ClubAsset("CAssetCursorPulsable", "31:31", kCursorX + 20.0f, kCursorZ, Float("offset_x", 4.0f)));
    auto& fader = Get<CAssetCursor>("30:30");
    auto& knob = Get<CAssetCursorPulsable>("31:31");
    const struct
    {
        const char* m_Name;
        // An initializer_list does not own its elements, so the lists must be written in place in
        // the table, where they live as long as it does.
        std::initializer_list<f32> m_NormalsZ;
        s32 m_Kind;
        bool m_Dead;
        bool m_FaderOnTop;
        bool m_KnobOnTop;
    } cases[] = {
        {"on top", {1.0f}, eContactBegin, false, true, true},
        {"on top, ongoing", {0.95f}, eContactStay, false, true, true},
        {"on a side", {0.5f}, eContactStay, false, false, false},
        {"underneath", {-1.0f}, eContactStay, false, false, false},
        // The fader takes the first point that points up, the knob only
        // the first point.
        {"on top by the second point", {0.0f, 1.0f}, eContactStay, false, true, false},
        {"the contact ending", {1.0f}, eContactEnd, false, false, false},
        {"dead", {1.0f}, eContactStay, true, false, false},
        {"no point", {}, eContactStay, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Player().m_State = c.m_Dead ? PlayerState::Dead : PlayerState::Fall;
        // No frame runs between the cases, so the flags are reset by hand. m_Tunable starts as
        // true because the interesting result is a contact taking it away.
        fader.m_PlayerOnTop = knob.m_PlayerOnTop = false;
        knob.m_Tunable = true;
        StandOn(fader, c.m_NormalsZ, c.m_Kind);
        StandOn(knob, c.m_NormalsZ, c.m_Kind);
        EXPECT_EQ(fader.m_PlayerOnTop, c.m_FaderOnTop);
        EXPECT_EQ(knob.m_PlayerOnTop, c.m_KnobOnTop);
        // Only the player on top may tune the knob; an ending contact
        // changes nothing.
        EXPECT_EQ(knob.m_Tunable, c.m_KnobOnTop || c.m_Kind == eContactEnd);
    }
    Player().m_State = PlayerState::Fall;
    fader.m_PlayerOnTop = false;
    CContactInfo other = PlayerContact(eContactBegin);
    // The camera brings an otherwise perfect contact, beginning and with its normal straight up,
    // so only the identity of the other asset can be the reason for refusing it.
    other.m_OtherAsset = m_Level->GetCamera();
    other.m_PointCount = 1;
    other.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, 1.0f);
    fader.OnCollision(other);
    EXPECT_FALSE(fader.m_PlayerOnTop) << "only the player";
}

TEST_F(FaderCursor, AMixingCodeFollowsTheLoopOfTheVolumeItNamesScaledByThatLoopsVolume)
{
    // Two channels, each with its round fader; "M2_1" and "M2_2" are the dry
    // and effect loops of the second volume of the level's list.
    auto channel = [](int n)
    {
        const std::string id = std::to_string(n);
        const std::string group = Setting("group_id", "int", id);
        return ClubAsset("CAssetMixingVolume", ("40:" + id).c_str(), 50.0f + 10.0f * n, 0.0f,
                         group + Text("id_sfx_left", ("L" + id + "_A").c_str()) +
                             Text("id_sfx_left_fx", ("L" + id + "_C").c_str()) + Float("offset_z", 4.0f)) +
               ClubAsset("CAssetMixingRoundFader", ("43:" + id).c_str(), 50.0f + 10.0f * n, 5.0f, group);
    };
    Load(channel(1) + channel(2) +
             ClubAsset("CAssetCursor", "30:30", kCursorX, kCursorZ,
                       Float("offset_z", -2.0f) + Text("id_sfx_top", "M2_1") + Float("top_sound_max_volume", 0.5f) +
                           Text("id_sfx_bottom", "M2_2")),
         ReadDescriptions("mixing_table.xml"));
    auto& fader = Get<CAssetCursor>("30:30");
    for (int n = 1; n <= 2; ++n)
    {
        auto& volume = Get<CAssetMixingVolume>(("40:" + std::to_string(n)).c_str());
        volume.Activate();
        // The channels get different values, 0.3 and 0.6, so that following the wrong channel
        // would show in the volumes.
        volume.m_Value = 0.3f * f32(n);
        Get<CAssetMixingRoundFader>(("43:" + std::to_string(n)).c_str()).m_Value = 0.25f;
    }
    // The loop handlers need a frame to work out their volumes from the values just set; reading
    // them earlier would give stale ones.
    Frame();
    // The number in the code counts from one and the list from zero, so "M2_1" belongs to index 1.
    const CMixingTableLoopHandler* handler =
        AssetAs<CAssetMixingVolume>(m_Level->GetList(CLevel::eMixingVolumes)[1])->GetLoopHandler();
    ASSERT_NE(handler, nullptr);
    const f32 left = handler->GetLeftVolume();
    const f32 right = handler->GetRightVolume();
    // These two guard the test itself: with a left volume of 1 the scaling could not be seen, and
    // with a right volume of 0 the second check would hold for any t.
    ASSERT_LT(left, 1.0f) << "the loops play at their channel's volumes";
    ASSERT_GT(right, 0.0f);
    // Four characters and the terminating zero.
    char dry[5];
    char fx[5];
    FourCCToText(handler->GetDryCode(), dry);
    FourCCToText(handler->GetFxCode(), fx);
    for (int i = 0; i < 30; ++i)
    {
        Ride(fader, 1);
        const f32 t = fader.m_Value;
        // The fader's own maximum and the loop's volume multiply: at t = 0.45 the dry loop is at
        // 0.55 * 0.5 = 0.275 of its channel's left volume.
        ASSERT_NEAR(Volume(SoundHandle(dry)), (1.0f - t) * 0.5f * left, 1e-3f) << i;
        ASSERT_NEAR(Volume(SoundHandle(fx)), t * right, 1e-3f) << i;
    }
    // 30 frames of 0.03 over a slot of 2 give 0.45. This makes sure the comparisons above covered
    // a moving fader.
    EXPECT_GT(fader.m_Value, 0.4f);
}

TEST_F(FaderCursor, AMixingCodeOfAVolumeTheLevelLacksIsSkipped)
{
    // No mixing volume in the level: "M3_1" names none, even though an
    // ambient sound of that very code plays.
    auto& fader = LoadFader(Float("offset_z", -2.0f) + Text("id_sfx_top", "M3_1") + Text("id_sfx_bottom", "BOTA"));
    const u32 mixing = StartSound("M3_1");
    const u32 bottom = StartSound("BOTA");
    // Whatever the log holds now, even -1 for no entry, has to be the same after the ride.
    const f32 mixingBefore = Volume(mixing);
    Ride(fader, 70);
    EXPECT_FLOAT_EQ(fader.m_Value, 1.0f);
    // A code of 0 marks the slot as having no sound, so the cross-fade passes over it and still
    // handles the others.
    EXPECT_EQ(fader.m_Sounds.m_Codes[CCursorCrossFade::eFading][0], 0u);
    EXPECT_FLOAT_EQ(Volume(mixing), mixingBefore) << "that sound is left alone";
    EXPECT_NEAR(Volume(bottom), 1.0f, 1e-3f) << "the other sounds follow";
}

TEST_F(CursorLevel, ATripOfNoLengthEndsOnItsTargetWithoutVelocity)
{
    // No offsets: both ends are one point. Moved off it, a knob goes
    // straight back, its value and its body's velocity 0.
    Load(ClubAsset("CAssetCursor", "30:30", kCursorX, kCursorZ) +
         ClubAsset("CAssetCursorPulsable", "31:31", kCursorX + 20.0f, kCursorZ));
    auto& fader = Get<CAssetCursor>("30:30");
    auto& knob = Get<CAssetCursorPulsable>("31:31");
    // One unit away would take 100 frames at the fader's speed without a player, yet a slot of no
    // length must bring it back within one.
    fader.SetPosition(CKVector3(kCursorX, 0.0f, kCursorZ + 1.0f));
    knob.SetPosition(CKVector3(kCursorX + 21.0f, 0.0f, kCursorZ));
    // The knob moves only with the player on it and a key given, so it gets both; the fader needs
    // neither.
    StandOn(knob);
    knob.Hold(true);
    Frame();
    EXPECT_FLOAT_EQ(Z(fader), kCursorZ);
    EXPECT_FLOAT_EQ(X(fader), kCursorX);
    // A value computed as distance over length would be 0 / 0 here. The comparison fails for a
    // NaN, so this also shows that the division is avoided.
    EXPECT_FLOAT_EQ(fader.m_Value, 0.0f);
    EXPECT_FLOAT_EQ(X(knob), kCursorX + 20.0f);
    EXPECT_FLOAT_EQ(knob.m_Value, 0.0f);
    // The first frame may still carry the velocity of the jump back; the second one starts at
    // rest.
    Frame();
    for (const CKVector2& velocity : {fader.m_Velocity, knob.m_Velocity})
    {
        EXPECT_FLOAT_EQ(velocity.x, 0.0f);
        EXPECT_FLOAT_EQ(velocity.y, 0.0f);
    }
}

// ---- slider knob -----------------------------------------------------------------------

class SliderKnob : public CursorLevel
{
protected:
    // Further assets go in the second argument, since they have to be part of the same Load. The
    // knob returned is the one with id 30:30.
    CAssetCursorPulsable& LoadKnob(const std::string& settings, const std::string& more = "")
    {
        Load(ClubAsset("CAssetCursorPulsable", "30:30", kCursorX, kCursorZ, settings) + more);
        return Get<CAssetCursorPulsable>("30:30");
    }
    static std::string Sounds()
    {
        // The end sound has no maximum set, so it goes up to 1 while the start sound begins at
        // 0.5.
        return Text("id_sfx_start", "STRA") + Float("start_sound_max_volume", 0.5f) + Text("id_sfx_end_8", "ENDA");
    }
};

TEST_F(SliderKnob, HeldUpItSlidesToItsFarEndInOneSecondWithItsLoopAndSounds)
{
    auto& knob = LoadKnob(Float("offset_x", 4.0f) + Sounds());
    EXPECT_EQ(knob.m_Loop.m_Code, StringToFourCC("KNB1")) << "the description's loop";
    const u32 start = StartSound("STRA");
    const u32 end = StartSound("ENDA");
    knob.Start();
    EXPECT_NEAR(Volume(start), 0.5f, 1e-3f);
    EXPECT_NEAR(Volume(end), 0.0f, 1e-3f);

    Ride(knob, 1, +1);
    EXPECT_FLOAT_EQ(knob.m_LoopVolume, 1.0f) << "the sound-effect volume";
    EXPECT_EQ(knob.m_LoopFadeMs, CAssetCursorPulsable::LOOP_IN_MS);
    Ride(knob, 49, +1);
    // The knob covers its slot in one second whatever its length, here 0.04 a frame. After 50
    // frames the value is 0.5, so the start sound is at 0.5 * 0.5 = 0.25 and the end sound at 0.5.
    EXPECT_NEAR(X(knob), kCursorX + 2.0f, 1e-3f);
    EXPECT_NEAR(Volume(start), 0.25f, 1e-3f);
    EXPECT_NEAR(Volume(end), 0.5f, 1e-3f);
    EXPECT_NEAR(knob.m_Velocity.x, 4.0f, 1e-4f);
    EXPECT_NEAR(Player().GetWorldPosition().z, knob.m_FollowExtra, 0.05f) << "the player is carried";
    EXPECT_NEAR(knob.m_FollowExtra, Z(knob) + CAssetCursorPulsable::CARRY_LIFT, 1e-4f);
    Ride(knob, 50, +1);
    // A hundred added steps may end a rounding error short of the end, so the position is compared
    // loosely and the loop is still on. The next frame settles both, which is why full trips
    // elsewhere ride 101 frames.
    EXPECT_NEAR(X(knob), kCursorX + 4.0f, 1e-4f) << "a second";
    EXPECT_FLOAT_EQ(knob.m_LoopVolume, 1.0f);
    Ride(knob, 1, +1);
    EXPECT_FLOAT_EQ(X(knob), kCursorX + 4.0f);
    EXPECT_FLOAT_EQ(knob.m_Value, 1.0f);
    EXPECT_NEAR(Volume(start), 0.0f, 1e-3f);
    EXPECT_NEAR(Volume(end), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(knob.m_LoopVolume, 0.0f) << "the arrival fades the loop out";
    EXPECT_EQ(knob.m_LoopFadeMs, CAssetCursorPulsable::LOOP_OUT_MS);
    Ride(knob, 20, +1);
    EXPECT_FLOAT_EQ(X(knob), kCursorX + 4.0f);
    EXPECT_FLOAT_EQ(knob.m_LoopVolume, 0.0f) << "held at its end it stays silent";
}

TEST_F(SliderKnob, LetGoHalfwayItGoesOnSilentSteppedOffItStops)
{
    auto& knob = LoadKnob(Float("offset_x", 4.0f));
    Ride(knob, 50, +1);
    // Ride without a tune value releases the key but keeps the player on the knob. The loop
    // follows the key, while the movement needs only the player.
    Ride(knob, 1);
    EXPECT_FLOAT_EQ(knob.m_LoopVolume, 0.0f) << "let go: the loop fades out at once";
    EXPECT_EQ(knob.m_LoopFadeMs, CAssetCursorPulsable::LOOP_OUT_MS);
    Ride(knob, 49);
    EXPECT_FLOAT_EQ(X(knob), kCursorX + 4.0f) << "it went on to its end";

    // Back down halfway, then the player steps off while still holding.
    Ride(knob, 50, -1);
    const f32 x = X(knob);
    EXPECT_NEAR(x, kCursorX + 2.0f, 1e-3f);
    for (int i = 0; i < 30; ++i)
    {
        // Hold(false) is the down key, not a release. It is called without a contact, so the
        // missing player is the only thing that can stop the knob.
        knob.Hold(false);
        Frame();
    }
    EXPECT_FLOAT_EQ(X(knob), x) << "stepped off, it stays where it is";
}

TEST_F(SliderKnob, ATuneKeySendsItToTheEndOnThatSideOfItsAxis)
{
    // Up picks the end with the larger coordinate on the tested axis, down the smaller. With an x
    // offset of -4 home is at 10 and the far end at 6, so up means home. In the last row both ends
    // have the same x; the far end is not larger, and up again gives home.
    const struct
    {
        const char* m_Name;
        f32 m_OffsetX;
        f32 m_OffsetZ;
        bool m_Horizontal;
        s32 m_Tune;
        bool m_ToFar;
    } cases[] = {
        {"right, up", 4.0f, 0.0f, true, +1, true},
        {"right, down", 4.0f, 0.0f, true, -1, false},
        {"left, up: home is the larger x", -4.0f, 0.0f, true, +1, false},
        {"left, down", -4.0f, 0.0f, true, -1, true},
        {"vertical, up", 0.0f, 4.0f, false, +1, true},
        {"vertical, down", 0.0f, 4.0f, false, -1, false},
        {"vertical slot, horizontal test", 0.0f, 4.0f, true, +1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        auto& knob = LoadKnob(Float("offset_x", c.m_OffsetX) + Float("offset_z", c.m_OffsetZ) +
                              Setting("use_horizontal_tune", "bool", c.m_Horizontal ? "true" : "false"));
        // Where home is the target the knob is there from the start, and the ride checks that it
        // does not leave.
        Ride(knob, 101, c.m_Tune);
        const CKVector3 end = c.m_ToFar ? knob.m_Far : knob.m_Home;
        EXPECT_FLOAT_EQ(X(knob), end.x);
        EXPECT_FLOAT_EQ(Z(knob), end.z);
        EXPECT_FLOAT_EQ(knob.m_Value, c.m_ToFar ? 1.0f : 0.0f);
        // Each case loads a level of its own. The knob reference is dead after this, so it has to
        // stay the last step of the pass.
        m_Level.reset();
    }
}

TEST_F(SliderKnob, SyncedKnobsTakeItsPlaceEveryFrameAndOnlyKnobsAreSynced)
{
    // The list names two knobs, the player (no knob) and an id no asset has;
    // the third knob has no slot at all.
    auto& knob =
        LoadKnob(Float("offset_x", 4.0f) + Setting("cursors_to_sync", "asset_list", "31:31;2:2;99:99;32:32;33:33"),
                 ClubAsset("CAssetCursorPulsable", "31:31", 40.0f, kCursorZ, Float("offset_x", -2.0f)) +
                     ClubAsset("CAssetCursorPulsable", "32:32", 60.0f, kCursorZ, Float("offset_z", 3.0f)) +
                     ClubAsset("CAssetCursorPulsable", "33:33", 80.0f, kCursorZ));
    auto& left = Get<CAssetCursorPulsable>("31:31");
    auto& up = Get<CAssetCursorPulsable>("32:32");
    auto& still = Get<CAssetCursorPulsable>("33:33");
    const CKVector3 player = Player().GetWorldPosition();
    for (int i = 0; i < 101; ++i)
    {
        Ride(knob, 1, +1);
        ASSERT_FLOAT_EQ(left.m_Value, knob.m_Value) << i;
        ASSERT_FLOAT_EQ(up.m_Value, knob.m_Value) << i;
        // What is shared is the value, not the distance: at 0.5 the held knob has moved 2 to the
        // right, this one 1 to the left and the vertical one 1.5 up.
        ASSERT_NEAR(X(left), 40.0f - 2.0f * knob.m_Value, 1e-4f) << i;
        ASSERT_NEAR(Z(up), kCursorZ + 3.0f * knob.m_Value, 1e-4f) << i;
    }
    EXPECT_FLOAT_EQ(knob.m_Value, 1.0f);
    EXPECT_FLOAT_EQ(X(left), 38.0f);
    EXPECT_FLOAT_EQ(Z(up), kCursorZ + 3.0f);
    EXPECT_FLOAT_EQ(X(still), 80.0f) << "a slot of no length keeps it home";
    EXPECT_FLOAT_EQ(Z(still), kCursorZ);
    EXPECT_NEAR(Player().GetWorldPosition().x, player.x + 4.0f, 0.1f)
        << "the player (no knob) is moved only by the knob carrying it";
}

TEST_F(SliderKnob, AfterARespawnOnlyAKnobMovedSinceTheCheckpointReturnsHome)
{
    auto& never =
        LoadKnob(Float("offset_x", 4.0f),
                 ClubAsset("CAssetCursorPulsable", "31:31", 40.0f, kCursorZ, Float("offset_x", 4.0f)) +
                     ClubAsset("CAssetCursorPulsable", "32:32", 60.0f, kCursorZ, Float("offset_x", 4.0f) + Sounds()));
    auto& before = Get<CAssetCursorPulsable>("31:31");
    auto& after = Get<CAssetCursorPulsable>("32:32");
    // No checkpoint yet, never held: it stays, still tunable.
    never.ResetOnRespawn();
    // This knob was never held, so the respawn leaves it alone even without a checkpoint to
    // compare with.
    EXPECT_FALSE(never.m_AutoReturn);
    EXPECT_TRUE(never.m_Tunable);

    Ride(before, 50, +1);
    // The camera merely serves as an asset to set the checkpoint with. What counts is the moment:
    // one knob was held before it, the other is held after it.
    m_Level->SetCheckpoint(m_Level->GetCamera());
    Ride(after, 100, +1);
    // The extra frame lets the key go and settles the knob on its end, so nothing is held when the
    // state is restored.
    Ride(after, 1);
    // Started only after the knob has arrived, so the volume checked below must have been set
    // during the return.
    const u32 end = StartSound("ENDA");
    ASSERT_FLOAT_EQ(X(after), 64.0f);
    m_Level->RestoreCheckpointState();
    EXPECT_TRUE(after.m_AutoReturn);
    // The player cannot tune the knob while it is on its way home.
    EXPECT_FALSE(after.m_Tunable);
    EXPECT_FALSE(before.m_AutoReturn) << "held before the checkpoint";
    Frames(50);
    // 50 frames of 0.04 take it from 64 to 62, with no contact delivered.
    EXPECT_NEAR(X(after), 62.0f, 1e-3f) << "one slot length a second, without the player";
    EXPECT_NEAR(after.m_Value, 0.5f, 1e-3f);
    EXPECT_NEAR(Volume(end), 0.5f, 1e-3f) << "its sounds follow";
    Frames(50);
    EXPECT_FLOAT_EQ(X(after), 60.0f);
    // The return ends by itself on arrival.
    EXPECT_FALSE(after.m_AutoReturn);
    // Left halfway by its 50 frames, this knob stayed there through the whole return of the other.
    EXPECT_NEAR(X(before), 42.0f, 1e-3f);
    EXPECT_FLOAT_EQ(X(never), kCursorX);
}

} // namespace
