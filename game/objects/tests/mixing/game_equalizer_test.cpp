// The equalizer, its platforms and buttons and the level's equalizer system
// in a small level at 120 bpm (500 ms beats, 10 ms frames), with the game's
// own descriptions and models (data/packages/scenes/equalizer written as
// the packages' build writes them). Bars are moved by setting their nodes
// and running the equalizer's frame by hand; the levers are held as the
// player holds them, one Hold a frame.
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/remaining/game_death_zone.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_equalizer_models.h"

#include "jx_app/resources/game_3d_resource_manager.h"
#include "jx_app/sequence/game_animation_sequence.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

constexpr f32 kPi = 3.14159265f;

// Looks the animation up through a sequence made on the model for this one call. A null model
// gives null, which the caller asserts against before it uses the result.
Kavu::CAnimation* ModelAnimationOf(Kavu::CActor* model, const char* name)
{
    CActorSequenceModel sequence(model);
    return model != nullptr ? sequence.FindAnimation(name) : nullptr;
}

std::string SceneText(const std::string& name)
{
    return EqualizerSceneText(JX_EQUALIZER_SCENES_DIR, name);
}

// Holds what the equalizer's models need besides the level, and helpers that load the objects, set
// bar heights and hold a lever. A test calls LoadEqualizer before Equalizer(), System() or Bar(),
// since these look the objects up in the loaded level by id.
class Equalizers : public ClubRockLevel
{
protected:
    Equalizers()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("equalizer_objects.xml"));
        EXPECT_TRUE(WriteEqualizerModels(m_World, JX_EQUALIZER_SCENES_DIR, JX_PACKAGE_DATA_DIR));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    // The level belongs to the base class, so left alone it would be destroyed after this class's
    // members. Dropping it first, then the resources, lets both go while the managers still stand;
    // those follow in the reverse order of their declaration.
    ~Equalizers() override
    {
        m_Level.reset();
        m_Resources.reset();
    }
    void WriteModel(const std::string& name, const std::string& text)
    {
        EXPECT_TRUE(WriteEqualizerModel(m_World, name, text));
    }

    // The equalizer "50:1" at x 10, the system "50:2" with stems EQ<b><l>,
    // and the buttons given as (id, settings).
    void LoadEqualizer(const std::vector<std::pair<const char*, std::string>>& buttons = {},
                       const std::string& equalizerSettings = "")
    {
        // Bands and levels both count from 1: band 2 at level 3 is the setting id_sfx_equa_2_3
        // with the value EQ23. The nine codes differ, so a test can tell from the playing stem
        // which band and level set it.
        std::string stems;
        for (u32 b = 1; b <= 3; ++b)
        {
            for (u32 l = 1; l <= 3; ++l)
            {
                const std::string n = std::to_string(b) + "_" + std::to_string(l);
                stems +=
                    ClubSetting(("id_sfx_equa_" + n).c_str(), "string", "EQ" + std::to_string(b) + std::to_string(l));
            }
        }
        std::string objects = ClubAsset("CAssetEqualizer", "50:1", 10.0f, 0.0f, equalizerSettings) +
                              ClubAsset("CAssetEqualizerSystem", "50:2", 0.0f, 0.0f, stems);
        f32 x = -5.0f;
        for (const auto& button : buttons)
        {
            objects += ClubAsset("CAssetEqualizerButton", button.first, x, 0.0f, button.second);
            x -= 3.0f;
        }
        Load(objects);
    }
    CAssetEqualizer& Equalizer() const { return Get<CAssetEqualizer>("50:1"); }
    CAssetEqualizerSystem& System() const { return Get<CAssetEqualizerSystem>("50:2"); }
    static std::string Bands(std::initializer_list<const char*> keys, const char* system = "50:2")
    {
        std::string text = ClubSetting("equalizer", "asset", system) + ClubSetting("id_sfx", "string", "EQCL");
        for (const char* key : keys)
        {
            text += ClubSetting(key, "bool", "true");
        }
        return text;
    }
    // Found by the CRC of its name without regard to case; null when the model has no such node.
    // SetBar asserts against that, while BarHeight needs the node to exist.
    Kavu::CNode* Bar(const char* name) const { return Equalizer().GetActor()->FindModelNode(KCRC32StringNoCase(name)); }
    void SetBar(const char* name, f32 height) const
    {
        ASSERT_NE(Bar(name), nullptr) << name;
        Bar(name)->SetPosition(CKVector3(0.0f, 0.0f, height));
    }
    f32 BarHeight(const char* name) const { return Bar(name)->GetPosition().z; }
    // Frames with the lever held up until it clicks; the time held.
    u32 HoldUntilClick(CAssetEqualizerButton& button, bool up, u32 limitMs = 5000)
    {
        // The count marks the click, not m_Clicked: that flag can still be set from the click
        // before when a new push starts.
        const u32 clicks = button.m_Clicks;
        u32 held = 0;
        // A lever that does not click ends the loop at the limit, and the 5000 ms returned then
        // fail a caller's time check.
        while (button.m_Clicks == clicks && held < limitMs)
        {
            button.Hold(up);
            Frame();
            held += kFrameMs;
        }
        return held;
    }
    bool HasStem(const char* code) const
    {
        u32 value = 0;
        for (const char* c = code; *c != 0; ++c)
        {
            // Packs the characters as the sound codes are, first one highest: EQ11 becomes
            // 0x45513131. The u8 cast keeps a negative char from spreading its sign into the upper
            // bytes.
            value = (value << 8) | u32(u8(*c));
        }
        return m_Level->GetRuntime()->GetAmbient().FindAmbient(value) != 0;
    }

    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// ---- the system ------------------------------------------------------------------------

TEST_F(Equalizers, ALeverClicksAfterAbout2300MsOfHoldingAndAReleaseBeforeReturnsItToRest)
{
    LoadEqualizer({{"60:1", Bands({"change_equa_1"})}});
    auto& button = Get<CAssetEqualizerButton>("60:1");
    ASSERT_EQ(button.m_System, &System());
    EXPECT_FLOAT_EQ(button.m_Value, 0.5f);
    // 200 frames are 2000 ms, so the value rises by 0.22 * 2 to about 0.94, near the click at 1
    // but short of it.
    for (int i = 0; i < 200; ++i)
    {
        button.Hold(true);
        Frame();
    }
    EXPECT_GT(button.m_Value, 0.9f);
    // A release before the click drops the whole push: the next frame finds the value at rest,
    // with no click counted and the band unmoved.
    button.Release();
    Frame();
    EXPECT_FLOAT_EQ(button.m_Value, 0.5f);
    EXPECT_EQ(button.m_Clicks, 0u);
    EXPECT_EQ(System().m_Level[0], 0u);

    // From rest to 1 takes 0.5 / 0.22 = 2.27 s, which is reached in the 228th frame of 10 ms, at
    // 2280 ms. A push begun right after a click takes the 300 ms flash more, about 2580.
    const u32 held = HoldUntilClick(button, true);
    EXPECT_NEAR(held, 2280u, 20u) << "0.5 at 0.22 a second";
    EXPECT_EQ(System().m_Level[0], 1u);
    EXPECT_EQ(Equalizer().m_BandLevel[0], 1u);
    EXPECT_TRUE(HasStem("EQ11"));
    EXPECT_EQ(m_Host.m_Sounds.back(), "EQCL");
    EXPECT_TRUE(button.m_Clicked);
    EXPECT_FALSE(button.m_Held);

    // Pushed down from rest it steps the band down, never under level 1.
    EXPECT_NEAR(HoldUntilClick(button, false), 2580u, 30u) << "the flash first, then the whole push";
    EXPECT_EQ(System().m_Level[0], 1u);
}

// A click starts a flash of 300 ms. What is pushed while it lasts moves the lever but is thrown
// away at its end, so two clicks are at least a flash and a full push apart.
TEST_F(Equalizers, HoldingOnThroughTheFlashMovesTheLeverThenRestartsItsPushFromRest)
{
    LoadEqualizer({{"60:1", Bands({"change_equa_2"})}});
    auto& button = Get<CAssetEqualizerButton>("60:1");
    HoldUntilClick(button, true);
    ASSERT_TRUE(button.m_Clicked);
    for (u32 ms = 0; ms < 200; ms += kFrameMs)
    {
        button.Hold(true);
        Frame();
    }
    EXPECT_TRUE(button.m_Clicked);
    // 200 ms at 0.22 a second are 0.044, so a lever moving from rest stands near 0.544; one kept
    // still by the flash would be at 0.5 and fail.
    EXPECT_GT(button.m_Value, 0.53f) << "the value keeps moving in the flash";
    while (button.m_Clicked)
    {
        button.Hold(true);
        Frame();
    }
    EXPECT_FLOAT_EQ(button.m_Value, 0.5f);
    EXPECT_EQ(System().m_Level[1], 1u);
    EXPECT_NEAR(HoldUntilClick(button, true), 2280u, 20u) << "a further click needs a full push";
    EXPECT_EQ(System().m_Level[1], 2u);
}

TEST_F(Equalizers, StepsStopAtTheTopAndAtLevelOneAndSwitchTheStems)
{
    LoadEqualizer();
    auto& system = System();
    // The rows run in order on band 3, each from the level the one before left. Down from 0 must
    // stay at 0 and start no stem, while down from 1 stays at 1 with its stem still playing: a
    // band once raised is not switched off by steps.
    const struct
    {
        const char* m_Name;
        bool m_Up;
        u8 m_Level;
        std::vector<const char*> m_Playing;
        std::vector<const char*> m_Silent;
    } steps[] = {
        {"down at 0", false, 0, {}, {"EQ31"}},       {"up from 0", true, 1, {"EQ31"}, {}},
        {"down at 1", false, 1, {"EQ31"}, {}},       {"up to 2", true, 2, {"EQ32"}, {"EQ31"}},
        {"up to 3", true, 3, {"EQ33"}, {"EQ32"}},    {"up at 3", true, 3, {"EQ33"}, {}},
        {"down to 2", false, 2, {"EQ32"}, {"EQ33"}},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.m_Name);
        const u32 ambient = m_Level->GetRuntime()->GetAmbient().GetCount();
        s.m_Up ? system.StepUp(3) : system.StepDown(3);
        EXPECT_EQ(system.m_Level[2], s.m_Level);
        EXPECT_EQ(Equalizer().m_BandLevel[2], s.m_Level);
        for (const char* code : s.m_Playing)
        {
            EXPECT_TRUE(HasStem(code)) << code;
        }
        for (const char* code : s.m_Silent)
        {
            EXPECT_FALSE(HasStem(code)) << code;
        }
        // A new level's stem replaces the old one, so a step adds one ambient sound at most, on
        // the first step up from 0.
        EXPECT_LE(m_Level->GetRuntime()->GetAmbient().GetCount(), ambient + 1) << "one stem a band";
    }
    // Bands outside 1 to 3 are ignored. Band 3 is still at level 2 from the last row, which its
    // layer shows: layer index 2 plays layer3_2.
    system.StepUp(0);
    system.StepUp(4);
    EXPECT_EQ(system.m_Level[0], 0u);
    EXPECT_EQ(Equalizer().GetActor()->GetLayerAnimation(2), KCRC32::Hash("layer3_2"));
}

TEST_F(Equalizers, BothFlagsOnOneBandStepItUpThenDownOnOneClick)
{
    LoadEqualizer({{"60:1", Bands({"change_equa_1", "change_equa_1_down"})}});
    // The start at level 1 shows the order: up then down goes 1, 2, 1, whereas down first would
    // stop at 1 and then end at 2.
    System().StepUp(1);
    auto& button = Get<CAssetEqualizerButton>("60:1");
    HoldUntilClick(button, true);
    EXPECT_EQ(button.m_Clicks, 1u);
    EXPECT_EQ(System().m_Level[0], 1u) << "up to 2, then back to 1";
    EXPECT_TRUE(HasStem("EQ11"));
    EXPECT_FALSE(HasStem("EQ12"));
}

TEST_F(Equalizers, TheTurningLoopIsAudibleOnlyInFramesALeverIsHeld)
{
    LoadEqualizer({{"60:1", Bands({"change_equa_1"})}});
    auto& system = System();
    auto& button = Get<CAssetEqualizerButton>("60:1");
    ASSERT_NE(system.m_TurnLoop, 0u);
    EXPECT_FALSE(system.m_LoopAudible);
    // With its closing space the handle is a whole word, so handle 1 does not match an entry of
    // handle 12.
    const std::string handle = std::to_string(system.m_TurnLoop) + " ";
    const std::string silent = std::to_string(system.m_TurnLoop) + " 0.000 0";
    auto& volumes = m_World.m_Services.m_VolumeLog;
    volumes.clear();
    Frame();
    EXPECT_TRUE(volumes.empty()) << "not held: left silent";
    button.Hold(true);
    Frame();
    EXPECT_TRUE(system.m_LoopAudible);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].rfind(handle, 0), 0u);
    EXPECT_NE(volumes[0], silent) << "at the effects' volume, at once";
    button.Hold(true);
    Frame();
    // The volume is written when the loop changes between silent and audible, not each frame, so a
    // second held frame adds no entry.
    EXPECT_EQ(volumes.size(), 1u) << "set once while it stays held";
    EXPECT_GT(Equalizer().m_WheelAngle[0], 0.0f);
    button.Release();
    Frame();
    EXPECT_FALSE(system.m_LoopAudible);
    EXPECT_EQ(volumes.back(), silent);

    HoldUntilClick(button, true);
    // The lever is held on here, so the silence comes from the flash and not from a release.
    button.Hold(true);
    Frame();
    EXPECT_TRUE(button.m_Clicked);
    EXPECT_FALSE(system.m_LoopAudible) << "nothing turns in the 300 ms after a click";
    EXPECT_EQ(volumes.back(), silent);
}

TEST_F(Equalizers, ALeverWithoutASystemStillClicksAndStepsNothing)
{
    // Id 9:9 names no object, and 50:1 names one of another class; both must leave the link null.
    // The lever's own push does not depend on it.
    LoadEqualizer({{"60:1", Bands({"change_equa_1"}, "9:9")}, {"60:2", Bands({"change_equa_1"}, "50:1")}});
    for (const char* id : {"60:1", "60:2"})
    {
        SCOPED_TRACE(id);
        auto& button = Get<CAssetEqualizerButton>(id);
        EXPECT_EQ(button.m_System, nullptr) << "an unknown id, an equalizer";
        EXPECT_NEAR(HoldUntilClick(button, true), 2280u, 20u);
        CContactInfo contact = PlayerContact();
        button.NotifyTriggerEnter(contact);
        EXPECT_EQ(Equalizer().m_FrontButton, nullptr);
    }
    EXPECT_EQ(System().m_Level[0], 0u);
    EXPECT_FALSE(System().m_LoopAudible);
}

// ---- the equalizer -----------------------------------------------------------------------

TEST_F(Equalizers, SideBarsLeanTowardsTheirNeighboursWithinFiveOfTheirCentre)
{
    // Negative centres count as 0. Each inner side bar leans a third of the way to the next
    // centre, and the outer two half way to the start or end height, unless their band is at level
    // 0. In the second row 02_R is 2 + 12 / 3 = 6 and 01_L the middle of 2 and 6. In the third
    // 01_R would be 2 + 18 / 3 = 8 and is held at 2 + 5 = 7.
    const struct
    {
        const char* m_Name;
        u8 m_Level1, m_Level3;
        f32 m_Start, m_End;
        f32 m_H1, m_H2, m_H3;
        f32 m_Expected[6]; // 01_L, 01_R, 02_L, 02_R, 03_L, 03_R
    } cases[] = {
        {"band 1 at level 0", 0, 0, 20.0f, 0.0f, 2.0f, 2.0f, 2.0f, {2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f}},
        {"halfway to the ends", 1, 2, 6.0f, 10.0f, 2.0f, 2.0f, 14.0f, {4.0f, 2.0f, 2.0f, 6.0f, 10.0f, 12.0f}},
        {"never more than 5 off", 1, 1, 30.0f, -40.0f, 2.0f, 20.0f, 14.0f, {7.0f, 7.0f, 15.0f, 18.0f, 16.0f, 9.0f}},
        {"a negative centre as 0", 0, 0, 0.0f, 0.0f, -3.0f, 6.0f, 6.0f, {0.0f, 2.0f, 4.0f, 6.0f, 6.0f, 6.0f}},
    };
    LoadEqualizer();
    auto& equalizer = Equalizer();
    const char* sides[6] = {"equa01_L", "equa01_R", "equa02_L", "equa02_R", "equa03_L", "equa03_R"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        equalizer.m_BandLevel[0] = c.m_Level1;
        equalizer.m_BandLevel[2] = c.m_Level3;
        equalizer.m_StartHeight = c.m_Start;
        equalizer.m_EndHeight = c.m_End;
        SetBar("equa01", c.m_H1);
        SetBar("equa02", c.m_H2);
        SetBar("equa03", c.m_H3);
        equalizer.Update(0);
        for (u32 i = 0; i < 6; ++i)
        {
            EXPECT_NEAR(BarHeight(sides[i]), c.m_Expected[i], 1e-4f) << sides[i];
        }
    }
}

TEST_F(Equalizers, AReleasedWheelSnapsToTheNearestQuarterTurn)
{
    // A quarter turn takes a beat of 500 ms, so 750 ms are one and a half quarters and snap to
    // two. Halves go away from zero in both directions: 250 ms up gives a quarter, 250 ms down a
    // quarter the other way, and 240 ms, 0.48 of a quarter, falls back to 0.
    const struct
    {
        const char* m_Name;
        bool m_Up;
        u32 m_TurnedMs;
        f32 m_Snapped;
    } cases[] = {
        {"a beat and a half up", true, 750, kPi},     {"under half a beat", true, 240, 0.0f},
        {"half a beat", true, 250, kPi / 2.0f},       {"half a beat down", false, 250, -kPi / 2.0f},
        {"a beat and a half down", false, 750, -kPi},
    };
    LoadEqualizer();
    auto& equalizer = Equalizer();
    ASSERT_NE(equalizer.m_Wheels[1], nullptr);
    Kavu::CNode* mask = equalizer.m_Wheels[1]->FindNodeByCrc(KCRC32StringNoCase("wheel_mask01"));
    ASSERT_NE(mask, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        equalizer.m_WheelAngle[1] = 0.0f;
        for (u32 ms = 0; ms < c.m_TurnedMs; ms += 10)
        {
            // The mark lasts for one Update, so it is set again before each; the first Update
            // without it, after the loop, is the release that snaps the wheel.
            equalizer.MarkChanging(1, c.m_Up);
            equalizer.Update(ms + 10 <= c.m_TurnedMs ? 10 : c.m_TurnedMs - ms);
        }
        EXPECT_NEAR(equalizer.m_WheelAngle[1], f32(c.m_TurnedMs) / 500.0f * kPi / 2.0f * (c.m_Up ? 1.0f : -1.0f), 1e-4f)
            << "a quarter turn a beat";
        equalizer.Update(10);
        EXPECT_NEAR(equalizer.m_WheelAngle[1], c.m_Snapped, 1e-5f);
        EXPECT_FLOAT_EQ(equalizer.m_WheelAngle[0], 0.0f) << "only the marked band turns";
        CKQuaternion expected;
        expected.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), c.m_Snapped);
        CKQuaternion turned;
        mask->GetBaseTransformer().GetRotation(turned);
        // A quaternion and its negative are the same turn, so the sign of the dot product is
        // dropped; 1 means equal.
        EXPECT_NEAR(std::fabs(turned.Dot(expected)), 1.0f, 1e-4f);
    }
}

TEST_F(Equalizers, APlatformRisesWithItsBarAndWaits700MsBeforeSinkingToIt)
{
    LoadEqualizer();
    // Platforms stand in the order of the bars, left, centre and right of each band, so index 4 is
    // the centre of band 2. Bars are 4 apart from x 12, which puts it at 12 + 4 * 4 = 28.
    auto* platform = AssetAs<CAssetEqualizerCluster>(Equalizer().m_Clusters[4]);
    ASSERT_NE(platform, nullptr);
    ASSERT_EQ(platform->m_Bar, Bar("equa02"));
    EXPECT_NEAR(platform->GetWorldPosition().x, 28.0f, 1e-4f);
    SetBar("equa02", 12.0f);
    platform->PreUpdate(10);
    EXPECT_NEAR(platform->GetWorldPosition().z, 12.0f, 1e-4f) << "at once";
    EXPECT_NEAR(platform->m_FollowDelta.z, 12.0f, 1e-4f);
    EXPECT_NEAR(platform->GetCarryHeight(), 13.51f, 1e-4f);

    SetBar("equa02", 2.0f);
    u32 waited = 0;
    while (platform->GetWorldPosition().z > 11.9999f && waited < 2000)
    {
        platform->PreUpdate(10);
        waited += 10;
    }
    // 70 frames use up the 700 ms with the platform still at 12; the 71st is the first that moves
    // it, and the loop counts that frame too.
    EXPECT_EQ(waited, 710u) << "it sinks once 700 ms have passed";
    // Starts at 10 because the frame that ended the wait already sank by one step. At 20 units a
    // second a step of 10 ms is 0.2, so the 10 units take 50 frames.
    u32 sinking = 10;
    while (platform->GetWorldPosition().z > 2.0001f && sinking < 2000)
    {
        EXPECT_NEAR(platform->m_FollowDelta.z, -0.2f, 1e-3f);
        platform->PreUpdate(10);
        sinking += 10;
    }
    EXPECT_NEAR(sinking, 500u, 10u) << "10 units at 20 a second";
    EXPECT_NEAR(platform->GetWorldPosition().z, 2.0f, 1e-4f);
    platform->PreUpdate(10);
    EXPECT_NEAR(platform->m_FollowDelta.z, 0.0f, 1e-4f);
}

TEST_F(Equalizers, APlatformCarriesALivePlayerStandingOnIt)
{
    LoadEqualizer();
    auto* platform = AssetAs<CAssetEqualizerCluster>(Equalizer().m_Clusters[0]);
    ASSERT_NE(platform, nullptr);
    // A carry needs all three at once: a contact that is not ending, a normal that points up, and
    // a living player. A normal with z 0.5 counts as the side.
    const struct
    {
        const char* m_Name;
        s32 m_Kind;
        f32 m_NormalZ;
        bool m_Dead;
        bool m_Carried;
    } cases[] = {
        {"on top", eContactBegin, 1.0f, false, true},
        {"on its side", eContactBegin, 0.5f, false, false},
        {"leaving", eContactEnd, 1.0f, false, false},
        {"dead", eContactBegin, 1.0f, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // Cleared for each row, or the carrier set by the first would still be there in the rows
        // that expect none.
        Player().SetCarrierPlatform(nullptr);
        Player().SetState(c.m_Dead ? PlayerState::Dead : PlayerState::Idle);
        CContactInfo contact = PlayerContact(c.m_Kind);
        contact.m_PointCount = 1;
        contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, c.m_NormalZ);
        EXPECT_TRUE(platform->NotifyCollision(contact));
        EXPECT_EQ(Player().m_CarrierPlatform == platform, c.m_Carried);
    }
}

TEST_F(Equalizers, TheFrontButtonsBandsAreHighlightedAndTheBackOneTakesOverWhenItLeaves)
{
    LoadEqualizer({{"60:1", Bands({"change_equa_1"})},
                   {"60:2", Bands({"change_equa_2", "change_equa_3_down"})},
                   {"60:3", Bands({"change_equa_1", "change_equa_2", "change_equa_3"})}});
    auto& equalizer = Equalizer();
    auto& first = Get<CAssetEqualizerButton>("60:1");
    auto& second = Get<CAssetEqualizerButton>("60:2");
    auto& third = Get<CAssetEqualizerButton>("60:3");
    auto highlighted = [&] {
        return std::vector<bool>{equalizer.m_Highlighted[0], equalizer.m_Highlighted[1], equalizer.m_Highlighted[2]};
    };
    CContactInfo contact = PlayerContact();
    first.NotifyTriggerEnter(contact);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, false}));
    second.NotifyTriggerEnter(contact);
    EXPECT_EQ(equalizer.m_FrontButton, &second);
    EXPECT_EQ(equalizer.m_BackButton, &first);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, true, true}));
    Kavu::CAnimation* out = ModelAnimationOf(equalizer.m_Highlights[0], "highlight_L_out");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(IsModelAnimationRunning(out)) << "band 1 retracts";
    third.NotifyTriggerEnter(contact);
    EXPECT_EQ(equalizer.m_FrontButton, &second) << "a third is ignored";
    EXPECT_EQ(equalizer.m_BackButton, &first);
    // The back lever moves up and leaves its place empty. The third is not taken in, although it
    // never left: it was ignored on entering and is not remembered.
    second.NotifyTriggerExit(contact);
    EXPECT_EQ(equalizer.m_FrontButton, &first);
    EXPECT_EQ(equalizer.m_BackButton, nullptr);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, false}));
    first.NotifyTriggerExit(contact);
    EXPECT_EQ(equalizer.m_FrontButton, nullptr);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false}));
}

TEST_F(Equalizers, DeathZonesReachToTheTopOfTheirBarsAsTheFrameBeganThem)
{
    LoadEqualizer();
    auto& equalizer = Equalizer();
    for (u32 i = 0; i < CAssetEqualizer::BARS; ++i)
    {
        // The zone's box is 30 high and centred on its position, so to end at the top of its bar
        // it sits 15 below it: a bar at 10 gives -5.
        auto* zone = AssetAs<CAssetDeathZone>(equalizer.m_DeathZones[i]);
        ASSERT_NE(zone, nullptr) << i;
        EXPECT_FLOAT_EQ(zone->m_BoxHalfExtents.x, 1.9f);
        EXPECT_FLOAT_EQ(zone->m_BoxHalfExtents.z, 15.0f);
    }
    SetBar("equa01", 10.0f);
    SetBar("equa01_L", 0.0f);
    // The zones are placed before the side bars are worked out in the same frame. Zone 1 follows
    // its centre bar at once, while zone 0 uses the height 0 its side bar had at the start and
    // catches up in the next Update.
    equalizer.Update(10);
    auto zoneAt = [&](u32 i) { return equalizer.m_DeathZones[i]->GetWorldPosition(); };
    EXPECT_NEAR(zoneAt(1).z, -5.0f, 1e-4f);
    EXPECT_NEAR(zoneAt(1).x, 16.0f, 1e-4f);
    EXPECT_NEAR(zoneAt(0).z, -15.0f, 1e-4f) << "the side bar's height of the frame before";
    EXPECT_TRUE(equalizer.m_DeathZones[0]->m_TriggerPositionDirty);
    equalizer.Update(10);
    EXPECT_NEAR(zoneAt(0).z, BarHeight("equa01_L") - 15.0f, 1e-4f);
    EXPECT_NEAR(zoneAt(0).x, 12.0f, 1e-4f);
}

TEST_F(Equalizers, AModelWithoutSomeBarsOrWheelMaskSkipsThem)
{
    std::string equalizer = SceneText("equalizer");
    // The quotes are part of the search, so "equa02" does not match equa02_L or equa02_R.
    for (const char* missing : {"\"equa02\"", "\"equa03_R\""})
    {
        const size_t at = equalizer.find(std::string("name=") + missing);
        ASSERT_NE(at, std::string::npos) << missing;
        // 5 is the length of name= before the quoted name; the node stays in the model under a
        // name that nothing looks for.
        equalizer.replace(at, 5 + std::string(missing).size(), "name=\"gone\"");
    }
    WriteModel("equalizer", equalizer);
    std::string wheel = SceneText("wheel");
    wheel.replace(wheel.find("name=\"wheel_mask01\""), 19, "name=\"no_mask\"");
    WriteModel("wheel", wheel);
    LoadEqualizer();
    auto& eq = Equalizer();
    auto* orphan = AssetAs<CAssetEqualizerCluster>(eq.m_Clusters[4]);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->m_Bar, nullptr);
    const CKVector3 placed = orphan->GetWorldPosition();
    SetBar("equa01", 8.0f);
    for (int i = 0; i < 100; ++i)
    {
        eq.MarkChanging(0, true);
        Frame();
    }
    EXPECT_FLOAT_EQ(orphan->GetWorldPosition().z, placed.z) << "without its bar it stays";
    Kavu::CNode* centre = Bar("equa01");
    // Read back after the 100 frames rather than taken as the 8 set above, since the level's
    // frames may move the bar. The world matrix is refreshed first so that the position is
    // current.
    centre->UpdateWorldMatrix();
    const f32 h1 = std::max(0.0f, centre->GetWorldPosition().z);
    // With the centre of band 2 counted as 0, its left bar leans a third of the way to h1, held at
    // 5: h1 of 8 would give 2.67, h1 of 18 would give 5.
    EXPECT_NEAR(BarHeight("equa02_L"), std::min(h1 / 3.0f, 5.0f), 1e-3f) << "a missing centre counts as 0";
    EXPECT_NE(eq.m_WheelAngle[0], 0.0f) << "the wheel's angle still turns";
}

} // namespace
