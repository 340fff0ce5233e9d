// The universe set pieces in the spiders' small level (16 ms frames from an
// injected frame source, a real Box2D world) with their own descriptions
// and, where their nodes, entities and animations are what is tested, their
// models written into the level's data root by the scene writer as the
// build writes them: the sound paths' boxes and the system's one solid path
// a universe, the shower's switch at the next update, the wall's bounce and
// break, the wells' puff cycle and their blend after the changer's.
#include "jx_objects/universe/game_universe_set_pieces.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using namespace test_objects;

// Asset ids are "a:b" text. The same string goes into the level's asset element and into Get, so
// the two uses have to stay equal.
constexpr const char* kSystem = "50:1";
// Index i is the path expected solid in universe i, although the settings that name the paths
// count from 1: kPathIds[0] goes into universe_1_sound_path and belongs to universe 0.
constexpr const char* kPathIds[3] = {"51:1", "51:2", "51:3"};

// The references are written as given and not checked here, so a test can also pass the id of
// another class or one that no asset has.
std::string SetPieceIds(const char* a, const char* b, const char* c)
{
    return ClubSetting("universe_1_sound_path", "asset", a) + ClubSetting("universe_2_sound_path", "asset", b) +
           ClubSetting("universe_3_sound_path", "asset", c);
}

// A path element at (x, z) with its segments given as (start, end) pairs in
// the level's (x, z).
std::string PathAsset(const char* id, f32 x, f32 z, const std::vector<std::array<f32, 4>>& segments)
{
    std::ostringstream out;
    out << "<asset type=\"CAssetSoundPath\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\"><path><mesh2D>";
    for (const auto& s : segments)
    {
        // The vertex attribute y carries the level's z. The points are relative to the path's own
        // position: with the path at (10, 3), the segment {0, 0, 4, 0} runs from (10, 3) to (14,
        // 3).
        out << "<shape><vertex x=\"" << s[0] << "\" y=\"" << s[1] << "\"/><vertex x=\"" << s[2] << "\" y=\"" << s[3]
            << "\"/></shape>";
    }
    out << "</mesh2D></path></asset>";
    return out.str();
}

// A test that needs nodes or animations calls WriteModels before Load, because the level looks the
// files up while it loads. A test that skips WriteModels runs the same objects without a model,
// which is a case of its own in several tests below.
class UniverseSetPieces : public SpiderLevel
{
protected:
    UniverseSetPieces()
    {
        // Added before a test can call Load, since the assets take the values their level elements
        // leave out from these class descriptions.
        m_World.m_Data.AddDescriptions(ReadDescriptions("universe_set_pieces.xml"));
        m_World.m_Data.AddDescriptions(ReadDescriptions("gate_objects.xml"));
    }

    // The models of the set pieces, for the tests of their nodes.
    void WriteModels()
    {
        // The two wall animations keep their subfolder, so the same relative name serves as the
        // source below packages/scenes and as the target below common/assets.
        for (const char* name : {"sound_path_system", "sound_shower", "sound_wall", "well",
                                 "sound_wall_anims/idle_open", "sound_wall_anims/idle_close"})
        {
            // ASSERT_TRUE needs a function that returns void, which is why this is a helper and
            // not part of the constructor. On failure it leaves this helper, not the calling test.
            ASSERT_TRUE(WriteObjectTestScene(
                m_World.m_Root,
                ReadObjectTestFile(std::string(JX_DATA_DIR) + "/packages/scenes/universe/universe/" + name + ".xml"),
                std::string("common/assets/universe/") + name));
        }
        m_World.WriteCompiled(
            "common/assets/universe/sound_wall.xmc",
            ReadObjectTestFile(std::string(JX_DATA_DIR) + "/packages/data/common/assets/universe/sound_wall.xml"));
        // Created once the files are in the data root. It stays null in the tests that do not call
        // WriteModels.
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~UniverseSetPieces() override
    {
        // m_Level belongs to a base class, so left alone it would be destroyed after the managers
        // declared below. Resetting it here lets its assets go while the resources, buffers and
        // meshes they may refer to still exist; the resource manager follows for the same reason.
        m_Level.reset();
        m_Resources.reset();
    }

    // Goes straight to the level with the player as the one who switches, so no shower or well
    // takes part and the change has taken effect when the call returns.
    void Switch(u8 universe) { m_Level->ChangeUniverse(&Player(), universe); }
    // An asset without a physic component counts as not solid. A CAssetSoundPath argument picks
    // the overload below instead, which also looks at the single boxes.
    static bool Solid(const CAsset& asset) { return asset.GetPhysic() != nullptr && asset.GetPhysic()->IsEnabled(); }
    // Every box of the path in the world (and the component's flag with them).
    static bool Solid(const CAssetSoundPath& path)
    {
        const CComponentPhysic* physic = path.GetPhysic();
        bool on = path.IsSolid();
        for (u32 i = 0; i < physic->GetBodyCount(); ++i)
        {
            const b2Body* body = physic->GetPhysicBody(i)->m_Body;
            // A box that disagrees with the path's flag fails the test here, so a caller's check
            // of the returned value also covers a path that is switched only in part.
            EXPECT_EQ(body != nullptr && body->IsEnabled(), on) << path.GetClassName() << " box " << i;
        }
        // A path without boxes is reported as not solid whatever its flag says; otherwise the loop
        // above would have nothing to compare and an empty path would pass.
        return on && physic->GetBodyCount() > 0;
    }
    CContactInfo PlayerContact(s32 kind = eContactBegin) const
    {
        // Value-initialised, so the fields that are not set below are zero or null and not
        // leftovers from the stack.
        CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_OtherAsset = m_Level->GetPlayer();
        return contact;
    }
    u32 Effects(const std::string& path) const
    {
        // Counts exact matches of the path among the effects created since the fixture began. The
        // count does not go down when an effect ends, so the tests compare totals.
        return u32(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), path));
    }
    // The world box of a body's only fixture (x, z).
    static b2AABB FixtureBox(const CPhysicBody* record)
    {
        b2AABB box{};
        if (record != nullptr && record->m_Body != nullptr && record->m_Body->GetFixtureList() != nullptr)
        {
            // The Box2D world is flat: its x is the level's x and its y is the level's z. Child
            // index 0 is the one child a polygon shape has.
            record->m_Body->GetFixtureList()->GetShape()->ComputeAABB(&box, record->m_Body->GetTransform(), 0);
        }
        return box;
    }

    // The managers the models' nodes, animations, buffers and meshes go into. They are declared
    // before m_Resources, so they are constructed earlier and destroyed later than it.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// ---- sound paths ----------------------------------------------------------------------

TEST_F(UniverseSetPieces, ASegmentsBoxCoversItPlusAQuarterBeyondBothEndsWhicheverWayItRuns)
{
    // The half size along the segment is half its length plus 0.25; across it is 0.25 and in
    // height 1. From z 2 to z 8 the length is 6, so the half size is 3 + 0.25 = 3.25 and the
    // centre is z 5. The reversed rows guard against a negative size.
    const struct
    {
        CKVector3 m_Start, m_End, m_Centre, m_Half;
    } cases[] = {
        {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}, {2.25f, 1, 0.25f}},
        {{4, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2.25f, 1, 0.25f}},
        {{1, 0, 2}, {1, 0, 8}, {1, 0, 5}, {0.25f, 1, 3.25f}},
        {{1, 0, 8}, {1, 0, 2}, {1, 0, 5}, {0.25f, 1, 3.25f}},
        // Along neither axis by more than the tolerance: taken along z.
        {{0, 0, 0}, {0.000001f, 0, 2}, {0, 0, 1}, {0.25f, 1, 1.25f}},
    };
    for (const auto& c : cases)
    {
        const CAssetSoundPath::SBox box = CAssetSoundPath::SegmentBox({c.m_Start, c.m_End});
        for (int i = 0; i < 3; ++i)
        {
            // The tolerance is wider than the 0.000001 by which the last case's ends differ in x,
            // so that case tests which axis is chosen and not the rounding of its centre.
            EXPECT_NEAR(box.m_Centre[i], c.m_Centre[i], 1e-5f) << c.m_Start.x << "," << c.m_Start.z << " axis " << i;
            EXPECT_NEAR(box.m_HalfSize[i], c.m_Half[i], 1e-5f) << c.m_Start.x << "," << c.m_Start.z << " axis " << i;
        }
    }
}

TEST_F(UniverseSetPieces, APathOfNSegmentsHasNBoxesNamedInOrderWhereItsSegmentsAre)
{
    // The third segment runs backwards, from x 8 to x 4, and both neighbours meet the second at a
    // corner, so the boxes overlap there by their quarter margins.
    Load(PathAsset(kPathIds[0], 10.0f, 3.0f, {{0, 0, 4, 0}, {4, 0, 4, 2}, {8, 2, 4, 2}}));
    auto& path = Get<CAssetSoundPath>(kPathIds[0]);
    Frame();
    ASSERT_EQ(path.m_BoxCount, 3u);
    CComponentPhysic* physic = path.GetPhysic();
    ASSERT_EQ(physic->GetBodyCount(), 3u);
    const struct
    {
        const char* m_Name;
        // Limits in world coordinates. The second segment runs from (4, 0) to (4, 2); moved by
        // (10, 3) it stands at x 14 from z 3 to z 5, which with 0.25 on every side gives 13.75 to
        // 14.25 and 2.75 to 5.25.
        f32 m_MinX, m_MaxX, m_MinZ, m_MaxZ;
    } boxes[] = {{"soundpath_0", 9.75f, 14.25f, 2.75f, 3.25f},
                 {"soundpath_1", 13.75f, 14.25f, 2.75f, 5.25f},
                 {"soundpath_2", 13.75f, 18.25f, 4.75f, 5.25f}};
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(boxes[i].m_Name);
        ASSERT_EQ(physic->GetPhysicBody(i)->m_Name, boxes[i].m_Name);
        // Box2D adds a polygon's small skin radius to its bounding box, so the limits are compared
        // with a tolerance of 0.02 and not exactly.
        const b2AABB box = FixtureBox(physic->GetPhysicBody(i));
        EXPECT_NEAR(box.lowerBound.x, boxes[i].m_MinX, 0.02f);
        EXPECT_NEAR(box.upperBound.x, boxes[i].m_MaxX, 0.02f);
        EXPECT_NEAR(box.lowerBound.y, boxes[i].m_MinZ, 0.02f);
        EXPECT_NEAR(box.upperBound.y, boxes[i].m_MaxZ, 0.02f);
    }
    EXPECT_NEAR(path.GetWorldPosition().x, 10.0f, 1e-4f) << "the synchronisation leaves the path where it stands";
}

TEST_F(UniverseSetPieces, TheSystemKeepsOnePathSolidAndOneLayerShownAUniverseAndCarriesItsPathsAlong)
{
    WriteModels();
    // The paths are written at the origin and the system at (20, 1), so a box found near x 20 can
    // only have got there by the system moving its paths.
    Load(ClubAsset("CAssetSoundPathSystem", kSystem, 20.0f, 1.0f, SetPieceIds(kPathIds[0], kPathIds[1], kPathIds[2])) +
         PathAsset(kPathIds[0], 0.0f, 0.0f, {{0, 0, 4, 0}}) + PathAsset(kPathIds[1], 0.0f, 0.0f, {{0, 2, 4, 2}}) +
         PathAsset(kPathIds[2], 0.0f, 0.0f, {{0, 4, 4, 4}}));
    auto& system = Get<CAssetSoundPathSystem>(kSystem);
    CComponentActor* actor = system.GetActor();
    ASSERT_NE(actor->GetModel(), nullptr);
    // Moved to the system with every one of their boxes.
    const b2AABB moved = FixtureBox(Get<CAssetSoundPath>(kPathIds[1]).GetPhysic()->GetPhysicBody(0));
    // The second path's segment runs from (0, 2) to (4, 2). Moved by (20, 1) it begins at (20, 3),
    // and the quarter margin puts the box's lower corner at (19.75, 2.75).
    EXPECT_NEAR(moved.lowerBound.x, 19.75f, 0.02f);
    EXPECT_NEAR(moved.lowerBound.y, 2.75f, 0.02f);
    // Starts with the universe the level is already in, then goes up, back and across two at once.
    // The last entry is 2, and the checks after the loop rely on that.
    for (const u8 universe : {0, 1, 2, 1, 0, 2})
    {
        SCOPED_TRACE(int(universe));
        Switch(universe);
        for (u32 u = 0; u < 3; ++u)
        {
            EXPECT_EQ(Solid(Get<CAssetSoundPath>(kPathIds[u])), u == universe) << u;
            EXPECT_EQ(actor->IsNodeHidden(CAssetSoundPathSystem::LAYERS[u]), u != universe) << u;
        }
    }
    // A universe that does not exist switches nothing.
    system.SetUniverse(5);
    // Path and layer of universe 2, the last one in the loop, stay as they were: a number out of
    // range must neither index the paths nor switch the current one off.
    EXPECT_TRUE(Solid(Get<CAssetSoundPath>(kPathIds[2])));
    EXPECT_FALSE(actor->IsNodeHidden(CAssetSoundPathSystem::LAYERS[2]));
}

TEST_F(UniverseSetPieces, PathIdsOfAnotherClassOrOfNothingAreNotKeptAndAModelWithoutLayersIsLeftAlone)
{
    // The second slot names a shower, the third an id no asset has, and the model's file is not
    // written. Loading has to get through all three.
    Load(ClubAsset("CAssetSoundPathSystem", kSystem, 20.0f, 1.0f,
                   SetPieceIds(kPathIds[0], "52:1", "77:7") +
                       ClubSetting("universe_1_sound_path_actor", "string", "common/assets/universe/none.dae")) +
         PathAsset(kPathIds[0], 0.0f, 0.0f, {{0, 0, 4, 0}}) +
         ClubAsset("CAssetSoundShower", "52:1", 40.0f, 0.0f, ClubSetting("universe", "int", "1")));
    auto& system = Get<CAssetSoundPathSystem>(kSystem);
    EXPECT_EQ(system.m_Paths[0], &Get<CAssetSoundPath>(kPathIds[0]));
    EXPECT_EQ(system.m_Paths[1], nullptr) << "a shower is no path";
    EXPECT_EQ(system.m_Paths[2], nullptr);
    auto& shower = Get<CAssetSoundShower>("52:1");
    // The system shifts the paths it keeps, so a shower taken for a path would no longer stand at
    // x 40.
    EXPECT_NEAR(shower.GetWorldPosition().x, 40.0f, 1e-4f) << "not moved as a path";
    // Universe 1 has a null path here. The switch has to step over it and still turn the first
    // path off.
    Switch(1);
    EXPECT_FALSE(Solid(*system.m_Paths[0]));
    Switch(0);
    EXPECT_TRUE(Solid(*system.m_Paths[0]));
}

// ---- sound shower ---------------------------------------------------------------------

TEST_F(UniverseSetPieces, AShowerSwitchesTheLevelToItsUniverseAtTheNextUpdateOnlyFromAnother)
{
    WriteModels();
    Load(ClubAsset("CAssetSoundShower", "52:1", 10.0f, 0.0f, ClubSetting("universe", "int", "2")) +
         ClubAsset("CAssetSoundShower", "52:2", 20.0f, 0.0f, ClubSetting("universe", "int", "0")));
    auto& green = Get<CAssetSoundShower>("52:1");
    auto& red = Get<CAssetSoundShower>("52:2");
    // One effect for each shower from loading alone, before a contact has taken place.
    EXPECT_EQ(Effects(CAssetSoundShower::EFFECT), 2u);
    EXPECT_EQ(green.m_Colour, 0xFF75CF2Du);
    EXPECT_EQ(red.m_Colour, 0xFFE9271Du);

    // The current universe's shower does nothing.
    CContactInfo enter = PlayerContact();
    // The tests call the trigger methods directly, so no Box2D step is involved and the moment of
    // the switch depends only on the frames they run.
    red.OnTriggerEnter(enter);
    Frame();
    EXPECT_EQ(m_Level->m_Universe, 0);
    EXPECT_EQ(Count("SHOW"), 0u);
    // A shower joins the update list only for a pending switch; one that has nothing to do must
    // not stay there.
    EXPECT_FALSE(red.m_OnUpdateList);

    // Entering and leaving in one frame: the switch comes at the next update.
    CContactInfo leave = PlayerContact(eContactEnd);
    green.OnTriggerEnter(enter);
    green.OnTriggerExit(leave);
    // The switch enables and disables bodies, which Box2D does not allow while it is reporting a
    // contact. So the contact only leaves a request, and leaving the shower in the same frame does
    // not take it back.
    EXPECT_EQ(m_Level->m_Universe, 0) << "not inside the contact";
    Frame();
    EXPECT_EQ(m_Level->m_Universe, 2);
    EXPECT_EQ(Count("SHOW"), 1u);
    EXPECT_FALSE(green.m_SwitchPending);
    EXPECT_FALSE(green.m_OnUpdateList);
    Frames(3);
    EXPECT_EQ(Count("SHOW"), 1u) << "once";

    // Only the player switches.
    CContactInfo other{};
    // The red shower's universe is 0 and the level is in 2, so a switch would be due. That the
    // visitor is another shower and not the player is the one reason left to refuse it.
    other.m_OtherAsset = &green;
    red.OnTriggerEnter(other);
    Frame();
    EXPECT_EQ(m_Level->m_Universe, 2);
}

TEST_F(UniverseSetPieces, AShowerOfNoUniverseHasNoColourAndSwitchesNothing)
{
    // The values 3 and -1 lie just outside the range 0 to 2 on either side, so both the upper and
    // the lower limit are tested before the number is used as an index.
    Load(ClubAsset("CAssetSoundShower", "52:1", 10.0f, 0.0f, ClubSetting("universe", "int", "3")) +
         ClubAsset("CAssetSoundShower", "52:2", 20.0f, 0.0f, ClubSetting("universe", "int", "-1")));
    for (const char* id : {"52:1", "52:2"})
    {
        auto& shower = Get<CAssetSoundShower>(id);
        EXPECT_EQ(shower.m_Colour, 0u);
        CContactInfo enter = PlayerContact();
        shower.OnTriggerEnter(enter);
        Frame();
        EXPECT_EQ(m_Level->m_Universe, 0);
    }
    EXPECT_EQ(Effects(CAssetSoundShower::EFFECT), 0u);
    EXPECT_EQ(Count("SHOW"), 0u);
}

// ---- sound wall -----------------------------------------------------------------------

TEST_F(UniverseSetPieces, ADashBouncesOffAWallOfAnotherUniverseAndBreaksItInItsOwn)
{
    WriteModels();
    // The level starts in universe 0 and this wall breaks in 1, so the test begins with the
    // closed, unbreakable state and reaches the other one by a switch.
    Load(ClubAsset("CAssetSoundWall", "53:1", 10.0f, 0.0f, ClubSetting("universe_for_destroy", "int", "1")));
    auto& wall = Get<CAssetSoundWall>("53:1");
    EXPECT_FALSE(wall.m_Breakable);
    EXPECT_TRUE(wall.m_Closed);
    EXPECT_EQ(Layer0Animation(wall), CAssetSoundWall::IDLE_CLOSE);
    CContactInfo hit = PlayerContact();
    Player().SetState(PlayerState::Dash);
    EXPECT_TRUE(wall.OnCollision(hit)) << "a bounce";
    EXPECT_FALSE(wall.m_Broken);

    Switch(1);
    EXPECT_TRUE(wall.m_Breakable);
    EXPECT_EQ(Layer0Animation(wall), CAssetSoundWall::IDLE_OPEN);
    // Running into it is an ordinary contact.
    Player().SetState(PlayerState::Run);
    EXPECT_TRUE(wall.OnCollision(hit));
    EXPECT_FALSE(wall.m_Broken);
    // The dash breaks it; its bodies stop that dash and go one update later.
    CAssetCamera* camera = LevelCameraAsset();
    Player().SetState(PlayerState::Dash);
    EXPECT_TRUE(wall.OnCollision(hit));
    EXPECT_TRUE(wall.m_Broken);
    // In the contact itself the wall is already hidden but its bodies are still on. They go at the
    // next update, outside the physics callback.
    EXPECT_TRUE(Solid(wall));
    EXPECT_EQ(Count("BREW"), 1u);
    EXPECT_EQ(Effects(CAssetSoundWall::EFFECT), 1u);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->m_SecondaryShaking) << "the level camera shakes";
    EXPECT_FALSE(wall.GetActor()->IsVisible());
    // A second call must change nothing: sound, effect and shake belong to the first break, and
    // the bodies may touch the player again before they are gone.
    wall.Break();
    EXPECT_EQ(Count("BREW"), 1u) << "once";
    Frame();
    EXPECT_FALSE(Solid(wall));
    EXPECT_FALSE(wall.m_OnUpdateList);

    // Gone for good: neither a switch nor culling brings it back.
    Switch(0);
    Switch(1);
    // Disable and Enable are what culling calls. Enable normally brings an object back, so the
    // wall has to check m_Broken there, as it does on the two switches just before.
    wall.Disable(CAssetManager::CATEGORY_NEAR);
    wall.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(wall.GetActor()->IsVisible());
    EXPECT_FALSE(Solid(wall));
    EXPECT_EQ(Count("BREW"), 1u);
}

TEST_F(UniverseSetPieces, AWallOfUniverseZeroIsBreakableFromTheStartWithoutAModel)
{
    // Without universe_for_destroy the wall belongs to universe 0, the one the level starts in. It
    // is therefore open from loading on, and breaking it must work with no model to hide or
    // animate.
    Load(ClubAsset("CAssetSoundWall", "53:1", 10.0f, 0.0f));
    auto& wall = Get<CAssetSoundWall>("53:1");
    EXPECT_TRUE(wall.m_Breakable);
    EXPECT_FALSE(wall.m_Closed);
    Player().SetState(PlayerState::Dash);
    CContactInfo hit = PlayerContact();
    wall.OnCollision(hit);
    EXPECT_TRUE(wall.m_Broken);
    EXPECT_EQ(Count("BREW"), 1u);
    Frame();
    EXPECT_FALSE(Solid(wall));
}

// ---- wells ----------------------------------------------------------------------------

TEST_F(UniverseSetPieces, AWellPuffsOnTheFirstUpdateAtOrAfter1750msAndEvery3033msAfter)
{
    WriteModels();
    Load(ClubAsset("CAssetWellAbs", "54:1", 10.0f, 0.0f, ClubSetting("universe_changer", "int", "1")));
    auto& well = Get<CAssetWellAbs>("54:1");
    ASSERT_NE(well.m_Animation, nullptr);
    EXPECT_TRUE(IsModelAnimationRunning(well.m_Animation));
    EXPECT_EQ(well.m_EffectColour, 0xFF279BFDu);
    ASSERT_LT(well.m_CycleTime, CAssetWellAbs::PUFF_MS);
    // Loading may already have advanced the cycle, so the count starts from the well's own time
    // and not from 0. The assertion before it makes sure that the first puff is still to come.
    u32 elapsed = well.m_CycleTime;
    std::vector<u32> puffs;
    while (puffs.size() < 4)
    {
        const u32 before = well.m_Puffs;
        Frame();
        elapsed += m_FrameMs;
        // The counter is compared before and after the frame, so the recorded time is that of the
        // end of the frame in which the puff came.
        if (well.m_Puffs != before)
        {
            puffs.push_back(elapsed);
        }
        // Stops a well that does not puff from looping forever. The fourth puff is due at 1750 + 3
        // * 3033 = 10849 ms, well inside the limit.
        ASSERT_LT(elapsed, 20000u);
    }
    for (u32 k = 0; k < puffs.size(); ++k)
    {
        // The due times are 1750, 4783, 7816 and 10849 ms. Because each has to be met within one
        // frame, the cycle must carry its remainder over; restarting at 0 would add a part of a
        // frame at each turn and drift.
        const u32 due = CAssetWellAbs::PUFF_MS + k * CAssetWellAbs::CYCLE_MS;
        EXPECT_GE(puffs[k], due) << k;
        EXPECT_LT(puffs[k], due + m_FrameMs) << k;
    }
    EXPECT_EQ(Effects(CAssetWellAbs::EFFECT), 4u);
}

TEST_F(UniverseSetPieces, AWellsBlendWaitsForTheChangersAndThenRunsFrom1750msIntoACycle)
{
    WriteModels();
    Load(ClubAsset("CAssetWellAbs", "54:1", 10.0f, 0.0f, ClubSetting("universe_changer", "int", "2")));
    auto& well = Get<CAssetWellAbs>("54:1");
    // Called with the level's current universe, 0. The well switches to its own, 2, and returns
    // true because there was something to change.
    ASSERT_TRUE(well.SwitchTo(m_Level->m_Universe));
    EXPECT_EQ(m_Level->m_Universe, 2);
    EXPECT_TRUE(well.m_Blending);
    EXPECT_TRUE(well.m_WellBlending);
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(well.m_WellFrom[i], UNIVERSE_COLOURS[0][i]);
        EXPECT_FLOAT_EQ(well.m_WellTo[i], UNIVERSE_COLOURS[2][i]);
    }
    // Nothing of the well's blend while the changer's runs.
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            // Checked inside the condition, so it holds each time the condition is asked, up to
            // and including the moment the changer's blend is found finished.
            EXPECT_EQ(well.m_WellBlendElapsed, 0u);
            return !well.m_Blending;
        },
        100));
    ASSERT_TRUE(FramesUntil([&] { return !well.m_WellBlending; }, 400));
    // The elapsed time stops exactly at the duration and does not keep the overshoot of the last
    // frame, so the blend ends on the target colour.
    EXPECT_EQ(well.m_WellBlendElapsed, CAssetWellAbs::WELL_BLEND_MS);
    EXPECT_GE(well.m_CycleTime, CAssetWellAbs::PUFF_MS);

    // Pulsing at it in its own universe does nothing.
    EXPECT_FALSE(well.SwitchTo(m_Level->m_Universe));
    EXPECT_FALSE(well.m_WellBlending);
}

TEST_F(UniverseSetPieces, AWellOfNoUniverseWritesNoColourSwitchesNothingAndStillPuffs)
{
    // 9 is no universe, and no model is written either, so both the colour lookup and the
    // animation are missing while the puff cycle still has to run.
    Load(ClubAsset("CAssetWellAbs", "54:1", 10.0f, 0.0f, ClubSetting("universe_changer", "int", "9")));
    auto& well = Get<CAssetWellAbs>("54:1");
    EXPECT_EQ(well.m_EffectColour, 0u);
    EXPECT_EQ(well.m_Animation, nullptr) << "no model";
    EXPECT_FALSE(well.SwitchTo(m_Level->m_Universe));
    EXPECT_FALSE(well.m_WellBlending);
    EXPECT_EQ(m_Level->m_Universe, 0);
    ASSERT_TRUE(FramesUntil([&] { return well.m_Puffs == 1; }, 200));
    // Nothing is checked afterwards: the point is that both calls get past the null m_Animation.
    well.Pause();
    well.Resume();
}

} // namespace
