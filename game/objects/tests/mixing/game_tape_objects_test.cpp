// The tape dash and the tape slam in the mixing carriers' level with the
// game's descriptions and their own models and layer tables (written into
// the level's data root as the packages' build writes them): which contacts
// switch them on, the assets they activate once, the slam's carrying while
// its on animation runs, and the platforms' models with the nodes the
// classes use.
#include "jx_objects/mixing/game_movable_platforms.h"
#include "jx_objects/mixing/game_tape_objects.h"
#include "tests/support/game_mixing_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/actor/game_animation_layer.h"
#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

namespace game
{

// An activable that counts the calls it gets.
class CCountedActivable : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CCountedActivable, CAssetActivable)

public:
    // Counts first and then runs the base class, so the object still behaves as an ordinary
    // activable while the tests read how often it was called.
    void Activate() override
    {
        ++m_Activations;
        CAssetActivable::Activate();
    }
    u32 m_Activations = 0;
};

// Registration lets a level create the class from the name "CCountedActivable" in its object text.
// The fixture's constructor mentions the registration variable in a void cast, which has no effect
// beyond using it.
JX_REGISTER_ASSET_CLASS(CCountedActivable);

} // namespace game

namespace
{

using namespace game;
using namespace test_objects;

// Contact normals handed to the tapes. Up is z, so kTop is a touch from above, while the two
// horizontal ones are touches on opposite sides.
const CKVector3 kSide(1.0f, 0.0f, 0.0f);
const CKVector3 kOtherSide(-1.0f, 0.0f, 0.0f);
const CKVector3 kTop(0.0f, 0.0f, 1.0f);

class TapeSwitches : public MixingCarrierLevel
{
protected:
    TapeSwitches()
    {
        (void)s_RegisteredCCountedActivable;
        const std::string scenes = JX_PLATFORM_SCENES_DIR;
        // All model files have to lie in the data root before a level is loaded, and they are
        // written here before the resource manager is made.
        for (const char* rel : {"tape_dash/tape_dash", "tape_slam/tape_slam", "movable_platform/movable_platform",
                                "grid_platform/grid_platform"})
        {
            WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), std::string("common/assets/") + rel);
        }
        const struct
        {
            const char* m_Folder;
            const char* m_Prefix;
        } layered[] = {{"tape_dash", "tapedash"}, {"tape_slam", "tapeslam"}};
        // Folder and file names differ: tape_dash holds animations named tapedash_idle_off,
        // tapedash_on and tapedash_idle_on, so both spellings are kept side by side. The layer
        // table next to them is written in its compiled form with the extension xmc.
        for (const auto& model : layered)
        {
            const std::string folder = std::string("common/assets/") + model.m_Folder;
            for (const char* anim : {"_idle_off", "_on", "_idle_on"})
            {
                const std::string rel = std::string(model.m_Folder) + "/anims/" + model.m_Prefix + anim;
                WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), "common/assets/" + rel);
            }
            m_World.WriteCompiled(
                folder + "/" + model.m_Folder + ".xmc",
                ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + folder + "/" + model.m_Folder + ".xml"));
        }
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~TapeSwitches() override
    {
        // The level goes first, since its objects use the loaded models, and the resource manager
        // after it. The Kavu managers are plain members and are destroyed only once this body has
        // ended.
        m_Level.reset();
        m_Resources.reset();
    }
    void WriteScene(const std::string& text, const std::string& out)
    {
        // A fatal gtest check needs a function returning void, which a constructor is not. On
        // failure it leaves only this helper, so the constructor goes on with the next scene and
        // the test is still marked as failed.
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }
    // A tape "50:1" at (10, 0, 0) activating the list, beside two counted
    // activables (60:1, 60:2) and a movable platform (30:1).
    template <class T> T& LoadTape(const char* type, const char* list = "60:1")
    {
        // The second activable, 60:2, and the platform are in every level but not in the default
        // list, so a test can name them in its own list without loading anything else.
        Load(ClubAsset(type, "50:1", 10.0f, 0.0f, ClubSetting("activable_asset", "asset_list", list)) +
             ClubAsset("CCountedActivable", "60:1", 40.0f, 5.0f) + ClubAsset("CCountedActivable", "60:2", 45.0f, 5.0f) +
             ClubAsset("CAssetMovablePlatform", "30:1", 50.0f, 5.0f));
        return Get<T>("50:1");
    }
    u32 Activations(const char* id) const { return Get<CCountedActivable>(id).m_Activations; }
    // The player in that state touching the tape.
    template <class T>
    void Touch(T& tape, PlayerState state, std::initializer_list<CKVector3> normals, s32 kind = eContactBegin)
    {
        // The state is written straight into the player instead of being reached by a move, and it
        // stays set after the call. Tests that run frames afterwards put the player back to Idle
        // themselves where the state would matter.
        Player().m_State = state;
        CContactInfo contact = PlayerReport(normals, kind);
        EXPECT_TRUE(tape.NotifyCollision(contact)) << "a tape never vetoes a contact";
    }

    // These managers are declared before m_Resources, so they are constructed before it and
    // destroyed after it. Keep that order when adding a member.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(TapeSwitches, ATapeDashSwitchesOnOnlyAtADashIntoItsSide)
{
    // A dash counts both at the beginning of a contact and while it lasts, but not at its end.
    // With several points one side normal is enough, wherever it stands in the report, and two of
    // them still activate the list only once.
    const struct
    {
        const char* m_Name;
        PlayerState m_State;
        std::initializer_list<CKVector3> m_Normals;
        s32 m_Kind;
        bool m_On;
    } rows[] = {
        {"a dash into its side", PlayerState::Dash, {kSide}, eContactBegin, true},
        {"a dash into its other side", PlayerState::Dash, {kOtherSide}, eContactStay, true},
        {"running into its side", PlayerState::Run, {kSide}, eContactBegin, false},
        {"a dash onto its top", PlayerState::Dash, {kTop}, eContactBegin, false},
        {"the end of a dash contact", PlayerState::Dash, {kSide}, eContactEnd, false},
        {"a point on top, then one on its side", PlayerState::Dash, {kTop, kSide}, eContactBegin, true},
        {"two points on its side", PlayerState::Dash, {kSide, kSide}, eContactBegin, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        auto& tape = LoadTape<CAssetTapeDash>("CAssetTapeDash");
        // The animation checks below read layer 0, so a tape that loaded without its layer table
        // must stop the test here.
        ASSERT_TRUE(HasLayer0(tape));
        EXPECT_EQ(Layer0Animation(tape), CAssetTapeDash::IDLE_OFF);
        Touch(tape, row.m_State, row.m_Normals, row.m_Kind);
        EXPECT_EQ(tape.m_SwitchedOn, row.m_On);
        EXPECT_EQ(Activations("60:1"), row.m_On ? 1u : 0u);
        EXPECT_EQ(Layer0Animation(tape), row.m_On ? CAssetTapeDash::TURN_ON : CAssetTapeDash::IDLE_OFF);
        m_Level.reset();
    }
}

TEST_F(TapeSwitches, ASwitchedOnTapeDashTurnsToItsIdleOnLoopAndActivatesNothingMore)
{
    auto& tape = LoadTape<CAssetTapeDash>("CAssetTapeDash");
    Touch(tape, PlayerState::Dash, {kSide});
    // The turn-on animation must give way to the idle-on loop by itself, with no further contact.
    // The ten frames after it show that this one does not finish.
    ASSERT_TRUE(FramesUntil([&] { return Layer0Animation(tape) == CAssetTapeDash::IDLE_ON; }, 200));
    Frames(10);
    EXPECT_FALSE(IsLayer0Finished(tape)) << "looping";
    Touch(tape, PlayerState::Dash, {kSide});
    EXPECT_EQ(Activations("60:1"), 1u);
    EXPECT_EQ(Layer0Animation(tape), CAssetTapeDash::IDLE_ON);
}

TEST_F(TapeSwitches, OnlyTheActivableAssetsOfTheListAreActivatedWhateverElseItNames)
{
    // The entries that cannot be activated stand between 60:1 and 60:2. The count of 60:2
    // therefore shows that the tape goes on through the list after an entry it skips.
    auto& tape = LoadTape<CAssetTapeDash>("CAssetTapeDash", "60:1;99:9;2:2;30:1;60:2");
    const bool platformActive = Get<CAssetMovablePlatform>("30:1").IsA(CAssetActivable::CLASS_ID);
    Touch(tape, PlayerState::Dash, {kSide});
    EXPECT_EQ(Activations("60:1"), 1u);
    EXPECT_EQ(Activations("60:2"), 1u) << "an id naming no asset and assets that are no activables are skipped";
    EXPECT_FALSE(platformActive);
    EXPECT_EQ(Player().GetState(), PlayerState::Dash);
}

TEST_F(TapeSwitches, ATapeSlamSwitchesOnOnlyAtTheFirstReportOfAGroundPoundOnItsTop)
{
    // The slam is stricter than the dash: it needs the GroundPound state, a top normal and the
    // beginning of the contact. A contact that is already ongoing does not count, even with the
    // right state and normal.
    const struct
    {
        const char* m_Name;
        PlayerState m_State;
        std::initializer_list<CKVector3> m_Normals;
        s32 m_Kind;
        bool m_On;
    } rows[] = {
        {"a slam onto its top", PlayerState::GroundPound, {kTop}, eContactBegin, true},
        {"a slam onto its side", PlayerState::GroundPound, {kSide}, eContactBegin, false},
        {"a slam in an ongoing contact", PlayerState::GroundPound, {kTop}, eContactStay, false},
        {"landing on it without a slam", PlayerState::Fall, {kTop}, eContactBegin, false},
        {"two points on its top", PlayerState::GroundPound, {kTop, kTop}, eContactBegin, true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Name);
        auto& tape = LoadTape<CAssetTapeSlam>("CAssetTapeSlam");
        EXPECT_FLOAT_EQ(tape.m_FollowDelta.y, 1.0f);
        Touch(tape, row.m_State, row.m_Normals, row.m_Kind);
        EXPECT_EQ(tape.m_TurningOn, row.m_On);
        EXPECT_EQ(tape.m_Carrying, row.m_On);
        EXPECT_EQ(Activations("60:1"), row.m_On ? 1u : 0u);
        m_Level.reset();
    }
}

TEST_F(TapeSwitches, ASlammedTapeCarriesThePlayerAtItsCassetteUntilItsOnAnimationEnds)
{
    auto& tape = LoadTape<CAssetTapeSlam>("CAssetTapeSlam");
    // The node is looked up by a hash that ignores case. It is the one whose height the tape
    // carries the player at, so without it this test has nothing to compare.
    Kavu::CNode* cassette = tape.GetActor()->FindModelNode(KCRC32StringNoCase(CAssetTapeSlam::CASSETTE));
    ASSERT_NE(cassette, nullptr);
    Touch(tape, PlayerState::GroundPound, {kTop});
    Player().m_State = PlayerState::Idle;
    // A second slam while it turns on switches nothing.
    Touch(tape, PlayerState::GroundPound, {kTop});
    Player().m_State = PlayerState::Idle;
    EXPECT_EQ(Activations("60:1"), 1u);
    u32 carried = 0;
    // Runs until the on animation has ended. The limit of 200 keeps a tape that never finishes
    // from hanging the test, and the assertion after the loop then reports it.
    while (!tape.m_Finished && carried < 200)
    {
        // Cleared in every turn, so that a carrier found after the update was set by that very
        // update and is not left from the turn before.
        Player().m_CarrierPlatform = nullptr;
        tape.Update(10);
        // The animation moves the node relative to its parent. Its world matrix has to be brought
        // up to date before its height can be compared with the one the tape used.
        cassette->UpdateWorldMatrix();
        // The update in which the animation ends no longer has to carry, so only the turns before
        // it are counted and compared.
        if (!tape.m_Finished)
        {
            ++carried;
            EXPECT_EQ(Player().m_CarrierPlatform, static_cast<IPlayerCarrier*>(&tape));
            EXPECT_NEAR(tape.m_FollowExtra, cassette->GetWorldPosition().z + CAssetTapeSlam::CARRY_LIFT, 1e-4f);
        }
        Frame();
    }
    ASSERT_TRUE(tape.m_Finished);
    EXPECT_GT(carried, 10u) << "carried while the on animation ran";
    EXPECT_FALSE(tape.m_Carrying);
    EXPECT_EQ(Layer0Animation(tape), CAssetTapeSlam::IDLE_ON);
    // Cleared once more after the end: five frames later it must still be null, which shows that a
    // finished tape leaves the player alone. A further slam then activates nothing.
    Player().m_CarrierPlatform = nullptr;
    Frames(5);
    EXPECT_EQ(Player().m_CarrierPlatform, nullptr) << "finished: it no longer carries";
    Touch(tape, PlayerState::GroundPound, {kTop});
    EXPECT_EQ(Activations("60:1"), 1u);
}

TEST_F(TapeSwitches, PausingATapeHoldsItsAnimationAndCullingHidesIt)
{
    auto& tape = LoadTape<CAssetTapeSlam>("CAssetTapeSlam");
    EXPECT_EQ(tape.m_CullingCategories, CAssetManager::CATEGORY_NEAR);
    // The playing instance is fetched once and kept, so the two states below are those of the same
    // animation, held by Pause and continued by Resume rather than replaced by a new one.
    const Kavu::CAnimation* idle = tape.GetActor()->GetLayer(0)->GetCurrentInstance();
    ASSERT_NE(idle, nullptr);
    tape.Pause();
    EXPECT_EQ(idle->GetState(), Kavu::CAnimation::STATE_PAUSED);
    tape.Resume();
    EXPECT_EQ(idle->GetState(), Kavu::CAnimation::STATE_PLAYING);
    // Culling takes away the picture and the updates but not the collision body, so a player
    // standing on the tape does not fall through it when it is culled.
    tape.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(tape.GetActor()->IsVisible());
    EXPECT_FALSE(tape.m_OnUpdateList);
    EXPECT_TRUE(BodyOn(tape)) << "culling leaves the block solid";
    tape.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(tape.GetActor()->IsVisible());
    EXPECT_TRUE(tape.m_OnUpdateList);
}

TEST_F(TapeSwitches, TheGridPlatformsModelPlacesItsIndicatorAndRidesItAlong)
{
    Load(ClubAsset("CAssetMovablePlatformAbs", "40:1", 10.0f, 5.0f, ClubSetting("width", "float", "4")));
    auto& grid = Get<CAssetMovablePlatformAbs>("40:1");
    ASSERT_NE(grid.m_Indicator, nullptr);
    ASSERT_TRUE(ToStep(15));
    // Activated in step 15, the last of the bar, and then followed through step 0 into step 3. The
    // expected x is the platform's 10 plus its width of 4.
    grid.Activate();
    ASSERT_TRUE(ToStep(0));
    ASSERT_TRUE(ToStep(3));
    EXPECT_NEAR(grid.m_Indicator->GetLocalPosition().x, 14.0f, 1e-4f);
}

} // namespace

namespace
{

using namespace game;
using namespace test_objects;

// Without their models: no "K7" node and no animation layers.
class BareTapes : public MixingCarrierLevel
{
};

TEST_F(BareTapes, ATapeSlamWithoutItsCassetteSwitchesOnceAndNeverCarriesThePlayer)
{
    Load(ClubAsset("CAssetTapeSlam", "50:1", 10.0f, 0.0f, ClubSetting("activable_asset", "asset_list", "60:1")) +
         ClubAsset("CCountedActivable", "60:1", 40.0f, 5.0f));
    auto& tape = Get<CAssetTapeSlam>("50:1");
    // Confirms that the tape has no animation layer, which the rest of the test depends on.
    ASSERT_FALSE(HasLayer0(tape));
    Player().m_State = PlayerState::GroundPound;
    CContactInfo contact = PlayerReport({kTop});
    tape.NotifyCollision(contact);
    Player().m_State = PlayerState::Idle;
    Player().m_CarrierPlatform = nullptr;
    // A single update has to be enough: with no animation to wait for the tape is finished at
    // once, and with no cassette node it must not offer itself as a carrier.
    tape.Update(10);
    // Its carry height would be 0, the player's body set into the floor.
    EXPECT_EQ(Player().m_CarrierPlatform, nullptr);
    EXPECT_TRUE(tape.m_Finished) << "an on animation that is not there has ended";
    EXPECT_EQ(Get<CCountedActivable>("60:1").m_Activations, 1u);
}

} // namespace
