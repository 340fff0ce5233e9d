// The music road, the boss scroller, its background and its fix web in a
// small level at 120 bpm with fixed 10 ms frames from an injected frame
// source: the game's own descriptions, and their models and animations
// written into the level's data root by the scene writer, as the build
// writes them. Contacts with the player come from the real Box2D world
// where the touch zone is what is tested, else from reports the test makes.
#include "jx_objects/remaining/game_boss_scroller.h"
#include "jx_objects/remaining/game_music_road.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/camera/game_asset_camera_objects.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "tests/support/game_level_doubles.h"
#include "tests/support/game_run_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace chase_tests
{

using namespace game;
using test_assets::CLevelWorld;

// A missing or empty file is reported as a failure with its path, and the test goes on with an
// empty text.
std::string ReadChaseData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// The value is inserted as it is, without escaping, so it must not contain quotes or markup.
std::string ChaseSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// Places an asset on the line y 0, z 0 without rotation; x is the one coordinate these levels
// vary.
std::string ChaseAsset(const char* type, const char* id, f32 x, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x
        << "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">";
    // The settings element is left out altogether when there are none.
    if (!settings.empty())
    {
        out << "<settings>" << settings << "</settings>";
    }
    out << "</asset>";
    return out.str();
}

// At 120 bpm, with a floor at z 0 from x -100 to 200.
const std::string kChaseBackground =
    "<asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"><settings>" +
    ChaseSetting("bpm", "int", "120") + ChaseSetting("beat_marging", "int", "100") +
    "</settings><component type=\"CComponentPhysic\"><mode name=\"course\"><shape name=\"floor\" type=\"box\" "
    "size_x=\"150\" size_y=\"1\" size_z=\"1\" offset_3D_x=\"-50\" offset_3D_z=\"1\" is_static=\"true\"/>"
    "</mode></component></asset>";

// The road with its model's path.
std::string Road(const char* id, const char* model)
{
    // The road stands at x 20. The ride test relies on it when it expects the player beyond 20.
    return ChaseAsset("CAssetMusicRoad", id, 20.0f, ChaseSetting("dae_path", "string", model));
}

// The scroller at x 0 with its background and follower settings.
std::string Scroller(const char* background, const char* follower)
{
    // Both references are plain id text, so a test can pass ids of nothing, "0", or ids of assets
    // of another class.
    return ChaseAsset("CAssetBossScroller", "20:1", 0.0f,
                      ChaseSetting("scroller_background", "asset", background) +
                          ChaseSetting("follow_camera", "asset", follower));
}

// Each test writes its models first and loads its level afterwards, then moves time on by whole
// frames. The data root, the resources and the engine managers are shared by all levels that one
// test loads.
class ChaseObjects : public ::testing::Test
{
protected:
    static constexpr u32 kFrameMs = 10;

    ChaseObjects()
    {
        // The player as a variant builds it: a body the touch zones meet.
        test_objects::LinkRunClasses();
        // The classes are linked and the descriptions added before any level is loaded, since the
        // level list names its assets by class.
        for (const char* file : {"common.xml", "chase_objects.xml"})
        {
            m_World.m_Data.AddDescriptions(ReadChaseData(std::string("common/assets/descriptions/") + file));
        }
        m_World.m_Data.AddDescriptions(test_objects::RUN_PLAYER_DESCRIPTION);
        m_Resources = std::make_unique<C3DResourceManager>();
        // Seconds from the same m_FrameMs that Frame passes to the level, 10 ms giving 0.01, so
        // both clocks advance alike. The lambda holds this, which is why the destructor clears it.
        m_World.m_Services.m_FrameSource = [this] { return m_FrameMs / 1000.0; };
    }
    ~ChaseObjects() override
    {
        // The level goes first, as its assets use the resources; the resource manager follows, and
        // then the frame source that points back to this fixture.
        m_Level.reset();
        m_Resources.reset();
        m_World.m_Services.m_FrameSource = nullptr;
    }

    JxScene::SScene Parse(const std::string& text) const
    {
        JxScene::SScene scene;
        std::string error;
        // A parse error is reported with its text, but the scene is returned all the same.
        EXPECT_TRUE(JxScene::ParseScene(text, &scene, &error)) << error;
        return scene;
    }
    // A model of common/assets/<path> from scene text, with the .ani of the
    // animations it holds.
    void WriteModel(const std::string& path, const std::string& text) const
    {
        // Parsed once, so that nodes, geometry and animations come from the same scene. Writing a
        // path again before Load replaces the model, which the test without a camera node uses.
        const JxScene::SScene scene = Parse(text);
        const std::string out = "common/assets/" + path;
        m_World.m_Root.Write(out + ".kwo", JxScene::WriteKwo(scene));
        m_World.m_Root.Write(out + ".geo", JxScene::WriteGeo(scene));
        // The space after the word keeps other element names that begin the same way from
        // matching. A text without animations gets no .ani file.
        if (text.find("<animation ") != std::string::npos)
        {
            m_World.m_Root.Write(out + ".ani", JxScene::WriteAni(scene));
        }
    }
    // The road as the game has it, one without its animation and one
    // without its rider's node; the scroller with its layer table when asked
    // for, its background and its web.
    void WriteModels(bool scrollerLayers = true) const
    {
        const std::string road = ReadChaseData("packages/scenes/props/music_road/music_road.xml");
        WriteModel("music_road/music_road", road);
        std::string bare = road;
        // Cuts the first animation out, from its indent to its end. The closing tag has 12
        // characters, and 13 takes the line break behind it too.
        bare.erase(bare.find("  <animation "), bare.find("</animation>") + 13 - bare.find("  <animation "));
        WriteModel("music_road/bare_road", bare);
        std::string nodeless = road;
        // Renames the node wherever it occurs, its 16 characters at a time. The loop comes to an
        // end because the new name does not contain the old one.
        for (size_t at = nodeless.find("dummy_music_road"); at != std::string::npos;
             at = nodeless.find("dummy_music_road"))
        {
            nodeless.replace(at, 16, "rider");
        }
        // The 28 characters are the tag's start up to the closing quote of the name. The new name
        // is that of the model file written below, as it is for the original road.
        nodeless.replace(nodeless.find("<animation name=\"music_road\""), 28, "<animation name=\"nodeless_road\"");
        WriteModel("music_road/nodeless_road", nodeless);

        const std::string scenes = "packages/scenes/props/boss_scroller/";
        WriteModel("boss_scroller/boss_scroller", ReadChaseData(scenes + "boss_scroller.xml"));
        // The scroller's three animations live in files of their own, so only the .ani is written
        // for them.
        for (const char* animation : {"anim_start", "anim_run", "anim_end"})
        {
            const JxScene::SScene bank = Parse(ReadChaseData(scenes + "anims/" + animation + ".xml"));
            m_World.m_Root.Write(std::string("common/assets/boss_scroller/anims/") + animation + ".ani",
                                 JxScene::WriteAni(bank));
        }
        // Without this table the scroller has its model but no layer to play its animations on;
        // one test asks for just that.
        if (scrollerLayers)
        {
            m_World.WriteCompiled("common/assets/boss_scroller/boss_scroller.xmc",
                                  ReadChaseData("packages/data/common/assets/boss_scroller/boss_scroller.xml"));
        }
        WriteModel("boss_scroller/scroller_background", ReadChaseData(scenes + "scroller_background.xml"));
        WriteModel("boss_scroller/lvl12_fix_web", ReadChaseData(scenes + "lvl12_fix_web.xml"));
        // The level camera's shake model, for its quake.
        WriteModel("camera/camera_shake", ReadChaseData("packages/scenes/camera_shake.xml"));
        m_World.m_Root.Write("common/assets/camera/anims/quake.ani",
                             JxScene::WriteAni(Parse(ReadChaseData("packages/scenes/camera_shake_anims/quake.xml"))));
        m_World.WriteCompiled("common/assets/camera/camera_shake.xmc",
                              ReadChaseData("packages/data/common/assets/camera/camera_shake.xml"));
    }

    // The background at 120 bpm, the player (2:2) at (playerX, 1), then the
    // objects.
    CLevel& Load(const std::string& objects, f32 playerX = 10.0f)
    {
        std::ostringstream player;
        player << "<asset type=\"CAssetRunPlayer\" ID=\"2:2\" pos_x=\"" << playerX
               << "\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>";
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "chase", "level.xmc"),
                              "<level>" + kChaseBackground + player.str() + objects + "</level>");
        m_World.Select('A', 0);
        // Destroys the previous level before the next one is built. Without this line the new
        // level would be constructed while the old one still exists.
        m_Level.reset();
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        // The level has to be loaded when Enter returns, as no frame is run in between; OnLoaded
        // follows by hand.
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    template <class T> T& Get(const char* id) const
    {
        CAsset* asset = m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(id), 0);
        // Tells of a missing id or a wrong class before the unchecked cast below.
        EXPECT_TRUE(asset != nullptr && asset->IsA(T::CLASS_ID)) << id;
        return *static_cast<T*>(asset);
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    CAssetCamera& Camera() const { return *static_cast<CAssetCamera*>(m_Level->GetCamera()); }
    void Frame()
    {
        // One frame is both calls, in this order and with the same time.
        m_Level->Update(m_FrameMs);
        m_Level->PostUpdate(m_FrameMs);
    }
    void Frames(u32 count)
    {
        for (u32 i = 0; i < count; ++i)
        {
            Frame();
        }
    }
    // Asks before each frame, so a condition that already holds runs none, and asks once more for
    // the result. The limit counts frames: 200 are 2 s. The condition may act as well as ask, as
    // in the touch test, where it moves the player.
    template <class F> bool FramesUntil(F&& done, u32 most = 3000)
    {
        for (u32 i = 0; i < most && !done(); ++i)
        {
            Frame();
        }
        return done();
    }
    // The player stays where it is put (no gravity, no input moves it).
    void HoldPlayer(const CKVector3& at)
    {
        Player().SetPosition(at);
        // The body is moved along with the asset so that the two agree at the next step, and the
        // motion is stopped last.
        if (CComponentPhysic* physic = Player().GetPhysic())
        {
            physic->SetPosition(at);
        }
        Player().StopMotion();
    }
    // A report made by hand for the tests that call the trigger methods directly. It says
    // eContactBegin for exits too.
    static CContactInfo ContactWith(CAsset& other)
    {
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = &other;
        return contact;
    }
    static CKVector3 NodeAt(const CAsset& asset, const char* node)
    {
        // Without an actor the answer is the origin, which a test cannot tell from a node that
        // stands there.
        return asset.GetActor() != nullptr ? asset.GetActor()->GetNodeWorldPosition(node) : CKVector3();
    }

    // Declared first and so destroyed last: the data root must outlive the models and levels made
    // from it. Theme A holds the one level "chase", the one that Load writes and selects as number
    // 0.
    CLevelWorld m_World{{{'A', {"chase"}}}};
    // Models loaded twice are clones of the scene's first, animations and all.
    Kavu::CScene m_Scene;
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    // Declared after the engine managers, and the level after the resources, so that they are also
    // destroyed in the right order.
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::unique_ptr<CLevel> m_Level;
    u32 m_FrameMs = kFrameMs;
};

// ---- the music road --------------------------------------------------------------------

TEST_F(ChaseObjects, RoadWaitsOnceCarriesThePlayerIgnoresASecondActivationAndRidesAgainAtOnce)
{
    WriteModels();
    Load(Road("40:1", "music_road/music_road.dae"));
    auto& road = Get<CAssetMusicRoad>("40:1");
    ASSERT_NE(road.GetAnimation(), nullptr);
    EXPECT_FALSE(road.m_OnUpdateList);
    // The node is kept as a pointer, so the test can check that the player is attached to this
    // very node and not merely to some node.
    Kavu::CNode* rider = road.GetActor()->FindModelNode(KCRC32StringNoCase(CAssetMusicRoad::RIDE_NODE));
    ASSERT_NE(rider, nullptr);

    road.Activate();
    EXPECT_TRUE(road.m_OnUpdateList);
    // 25 frames of 10 ms are exactly 250 ms, and the road still waits. The 26th brings it to 260
    // ms and starts the ride.
    Frames(25);
    EXPECT_FALSE(road.IsRiding()) << "250 ms are not past yet";
    Frame();
    ASSERT_TRUE(road.IsRiding());
    EXPECT_EQ(PlayerState::Attached, Player().GetState());
    EXPECT_EQ(rider, Player().m_AttachTarget);

    Frames(50);
    // Half a second into the ride. After a second Activate and one frame the time must be exactly
    // 10 ms more: a restart would give less.
    const s32 halfway = road.GetAnimation()->GetPlayedTime();
    road.Activate();
    Frame();
    EXPECT_EQ(halfway + s32(kFrameMs), road.GetAnimation()->GetPlayedTime()) << "the ride goes on as it was";
    EXPECT_TRUE(road.IsRiding());
    EXPECT_GT(Player().GetWorldPosition().x, 20.0f) << "the player goes with the rider";

    // 300 frames are 3 s, enough for what is left of the 2 s ride.
    ASSERT_TRUE(FramesUntil([&] { return !road.IsRiding(); }, 300));
    EXPECT_EQ(PlayerState::Idle, Player().GetState());
    EXPECT_FALSE(road.IsActive());
    // The end of the ride also takes the road off the update list, as it was before its first
    // activation.
    EXPECT_FALSE(road.m_OnUpdateList);

    road.Activate();
    // A single frame is enough this time, against 26 for the first ride.
    Frame();
    EXPECT_TRUE(road.IsRiding()) << "only the first ride waits";
    EXPECT_EQ(PlayerState::Attached, Player().GetState());
}

TEST_F(ChaseObjects, RoadWithoutItsAnimationOrItsRiderNodeIsRiddenSafely)
{
    WriteModels();
    // A ride needs an animation to last and a node to carry the player. The cases take away one,
    // the other, and both.
    const struct
    {
        const char* m_Name;
        const char* m_Model;
        // The ride is over in the update that starts it.
        bool m_EndsAtOnce;
        bool m_HasNode;
    } cases[] = {
        {"a model without its animation", "music_road/bare_road.dae", true, true},
        {"a model without dummy_music_road", "music_road/nodeless_road.dae", false, false},
        {"no model at all", "music_road/none.dae", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Load(Road("40:1", c.m_Model));
        auto& road = Get<CAssetMusicRoad>("40:1");
        // The player starts 10 away from the road's x of 20, so being pulled to the road would
        // show.
        HoldPlayer(CKVector3(10.0f, 0.0f, 1.0f));
        road.Activate();
        Frames(25);
        // Still active after 250 ms in all three cases: what the model lacks makes no difference
        // until the ride starts.
        ASSERT_TRUE(road.IsActive());
        Frame();
        EXPECT_EQ(c.m_EndsAtOnce, !road.IsRiding());
        EXPECT_EQ(c.m_EndsAtOnce, !road.IsActive());
        EXPECT_EQ(c.m_EndsAtOnce, !road.m_OnUpdateList);
        EXPECT_EQ(c.m_EndsAtOnce ? PlayerState::Idle : PlayerState::Attached, Player().GetState());
        // The road without an animation has its node and ends in the frame that starts the ride,
        // yet the attach target is still set while the state is Idle. After a ride, go by the
        // state and not by this pointer.
        EXPECT_EQ(c.m_HasNode, Player().m_AttachTarget != nullptr);
        if (!c.m_EndsAtOnce)
        {
            Frames(10);
            EXPECT_NEAR(10.0f, Player().GetWorldPosition().x, 1e-3f) << "a road without its node leaves him in place";
            // Together with the 10 frames above this is about 1.6 s of a 2 s ride, so it must
            // still be going on. The 100 frames that follow take it past the end.
            EXPECT_FALSE(FramesUntil([&] { return !road.IsRiding(); }, 150)) << "rides through its animation";
            Frames(100);
            EXPECT_EQ(PlayerState::Idle, Player().GetState());
        }
    }
}

TEST_F(ChaseObjects, RoadEndingAfterThePlayerDiedOnItLeavesHimToHisRespawn)
{
    WriteModels();
    Load(Road("40:1", "music_road/music_road.dae"));
    auto& road = Get<CAssetMusicRoad>("40:1");
    road.Activate();
    ASSERT_TRUE(FramesUntil([&] { return road.IsRiding(); }, 30));
    // Killed a little before the end of the 2 s ride, still dead at its end.
    Frames(190);
    // After 190 frames the ride has about 100 ms left, so the 30 frames allowed below reach its
    // end while he is still dead.
    ASSERT_TRUE(KillPlayerOnce(Player()));
    ASSERT_TRUE(FramesUntil([&] { return !road.IsRiding(); }, 30));
    // The end of a ride sets a living player to Idle, as the first road test shows. Doing so here
    // would undo the death.
    EXPECT_EQ(PlayerState::Dead, Player().GetState());
    EXPECT_FALSE(road.IsActive());
}

// ---- the boss scroller -----------------------------------------------------------------

std::string ChaseLevel(const char* background = "21:1", const char* follower = "9:9", bool exit = true)
{
    // The scroller is listed before the background and the follower it names, so its references
    // must not depend on the order of the list.
    return Scroller(background, follower) + ChaseAsset("CAssetBossScrollerBackground", "21:1", 0.0f) +
           ChaseAsset("CAssetFollowCamera", "9:9", 0.0f) + ChaseAsset("CAssetBossScrollerFixWeb", "22:1", 40.0f) +
           (exit ? ChaseAsset("CAssetExit", "30:1", 95.0f) : "");
}

TEST_F(ChaseObjects, ScrollerStartsRunsAndEndsThenActivatesTheExit)
{
    WriteModels();
    // Out of the scroller's way to the end.
    Load(ChaseLevel(), 150.0f);
    auto& scroller = Get<CAssetBossScroller>("20:1");
    auto& background = Get<CAssetBossScrollerBackground>("21:1");
    auto& follower = Get<CAssetFollowCamera>("9:9");
    auto& exit = Get<CAssetExit>("30:1");
    // Both references have to be found before the first frame, since everything checked on the
    // change of phase goes through them.
    ASSERT_EQ(&background, scroller.GetBackground());
    ASSERT_EQ(&follower, scroller.GetFollower());
    ASSERT_NE(background.GetAnimation(), nullptr);

    // No frame has been run yet: the first phase, the input lock and the camera on the scroller's
    // node come with the loading of the level.
    EXPECT_EQ(CAssetBossScroller::ePhaseStart, scroller.GetPhase());
    EXPECT_EQ(CAssetBossScroller::START_ANIMATION, Layer0Animation(scroller));
    EXPECT_TRUE(Player().m_InputBlocked) << "locked while the scroller rises";
    EXPECT_EQ(scroller.GetActor()->FindDummyCam(), Camera().m_FollowNode);
    EXPECT_EQ(CameraFollowNode, Camera().GetRig().m_Mode);
    EXPECT_FALSE(background.IsStarted());
    EXPECT_FALSE(follower.IsActive());

    // The change to the run does several things at once: it unlocks the input, starts the
    // background, shakes the camera and gives the view to the follower. They are checked in the
    // frame where the phase changes.
    ASSERT_TRUE(FramesUntil([&] { return scroller.GetPhase() == CAssetBossScroller::ePhaseRun; }, 200));
    EXPECT_EQ(CAssetBossScroller::RUN_ANIMATION, Layer0Animation(scroller));
    EXPECT_FALSE(Player().m_InputBlocked);
    EXPECT_TRUE(background.IsStarted());
    EXPECT_TRUE(IsModelAnimationRunning(background.GetAnimation()));
    EXPECT_TRUE(Camera().m_Shaking);
    EXPECT_FLOAT_EQ(CAssetBossScroller::QUAKE_FACTOR, Camera().GetRig().m_ShakeScale);
    EXPECT_TRUE(follower.IsActive());
    EXPECT_NE(CameraFollowNode, Camera().GetRig().m_Mode) << "the follower takes the view";

    // 5 s into the run the body is near x 35. The tolerance of 1 leaves room for a frame more or
    // less.
    Frames(500);
    EXPECT_NEAR(35.0f, NodeAt(scroller, "scroller_body").x, 1.0f) << "halfway through its run";
    ASSERT_TRUE(FramesUntil([&] { return scroller.GetPhase() == CAssetBossScroller::ePhaseEnd; }, 600));
    EXPECT_EQ(CAssetBossScroller::END_ANIMATION, Layer0Animation(scroller));
    EXPECT_FALSE(exit.IsActive()) << "not before the end has played";
    // The phase changes when the end animation begins, but the exit is activated only after it has
    // played, so the two are waited for separately.
    ASSERT_TRUE(FramesUntil([&] { return exit.IsActive(); }, 200));
    EXPECT_TRUE(m_Level->IsExitActive());
}

TEST_F(ChaseObjects, ScrollerKillsThePlayerItTouchesInEveryPhase)
{
    WriteModels();
    for (s32 phase : {CAssetBossScroller::ePhaseStart, CAssetBossScroller::ePhaseRun, CAssetBossScroller::ePhaseEnd})
    {
        SCOPED_TRACE(phase);
        // A new level for each phase, because the player dies in each pass.
        Load(ChaseLevel(), 150.0f);
        auto& scroller = Get<CAssetBossScroller>("20:1");
        // The limit of 12 s has to cover the rise and the whole run, as the last pass waits for
        // the end phase.
        ASSERT_TRUE(FramesUntil([&] { return scroller.GetPhase() == phase; }, 1200));
        // In the middle of the way its run is on the player's path.
        if (phase == CAssetBossScroller::ePhaseRun)
        {
            Frames(300);
        }
        // The condition puts the player on the body again before each frame, because the body
        // moves on. The death comes from the real contact between the touch zone and the player,
        // with no report made by hand.
        EXPECT_TRUE(FramesUntil(
            [&]
            {
                const CKVector3 body = NodeAt(scroller, "scroller_body");
                HoldPlayer(CKVector3(body.x, 0.0f, 1.0f));
                return Player().GetState() == PlayerState::Dead;
            },
            60))
            << "its touch zone rides its body";
        // Killing the player does not disturb the scroller; it stays in the phase it was in.
        EXPECT_EQ(phase, scroller.GetPhase());
    }
}

TEST_F(ChaseObjects, ScrollerKeepsOnlyABackgroundAndAFollowerOfTheClassesUsed)
{
    WriteModels();
    // An id can fail in two ways: it names nothing, or it names an asset of another class. The
    // last row uses assets close to the right ones, the web as background and the background as
    // follower.
    const struct
    {
        const char* m_Name;
        const char* m_Background;
        const char* m_Follower;
    } cases[] = {
        {"ids of nothing", "77:7", "78:8"},
        {"no ids", "0", "0"},
        {"itself and the player", "20:1", "2:2"},
        {"the web and the background", "22:1", "21:1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        Load(ChaseLevel(c.m_Background, c.m_Follower));
        auto& scroller = Get<CAssetBossScroller>("20:1");
        EXPECT_EQ(nullptr, scroller.GetBackground());
        EXPECT_EQ(nullptr, scroller.GetFollower());
        ASSERT_TRUE(FramesUntil([&] { return scroller.GetPhase() == CAssetBossScroller::ePhaseRun; }, 200));
        // The level does hold a proper background and follower. They must stay untouched when the
        // ids name something else, and so must the web that the last row gives as background.
        EXPECT_FALSE(Get<CAssetBossScrollerBackground>("21:1").IsStarted());
        EXPECT_FALSE(Get<CAssetFollowCamera>("9:9").IsActive());
        EXPECT_FALSE(Get<CAssetBossScrollerFixWeb>("22:1").IsActive());
    }
}

TEST_F(ChaseObjects, ScrollerWithoutLayersGoesStraightToTheEnd)
{
    WriteModels(false);
    for (bool exit : {true, false})
    {
        SCOPED_TRACE(exit ? "with an exit" : "without an exit");
        Load(ChaseLevel("21:1", "9:9", exit));
        auto& scroller = Get<CAssetBossScroller>("20:1");
        // Makes sure that the missing table really leaves the scroller without a layer; otherwise
        // the rest would test the usual course.
        ASSERT_FALSE(HasLayer0(scroller));
        // With no animation to wait for, one frame goes through start and run to the end and
        // activates the exit, if the level has one.
        Frame();
        EXPECT_EQ(CAssetBossScroller::ePhaseEnd, scroller.GetPhase());
        EXPECT_EQ(exit, m_Level->IsExitActive());
        EXPECT_FALSE(Player().m_InputBlocked);
        // The run phase is passed through and not skipped: its effects, the started background and
        // the unlocked input, are there.
        EXPECT_TRUE(Get<CAssetBossScrollerBackground>("21:1").IsStarted());
        // Further frames must neither leave the end phase nor fail when there is no exit to
        // activate.
        Frames(5);
        EXPECT_EQ(CAssetBossScroller::ePhaseEnd, scroller.GetPhase());
    }
}

TEST_F(ChaseObjects, ScrollerWithoutItsCameraNodeLeavesTheCameraAlone)
{
    WriteModels();
    std::string model = ReadChaseData("packages/scenes/props/boss_scroller/boss_scroller.xml");
    // The 16 characters are the whole attribute with its quotes. The node stays in the model under
    // another name, so nothing else about the model changes.
    model.replace(model.find("name=\"dummy_cam\""), 16, "name=\"cam_rest\"");
    WriteModel("boss_scroller/boss_scroller", model);
    Load(ChaseLevel(), 150.0f);
    auto& scroller = Get<CAssetBossScroller>("20:1");
    EXPECT_EQ(nullptr, Camera().m_FollowNode);
    // Without the node the camera is not switched to following one, but the run still begins and
    // activates the follower as usual.
    EXPECT_NE(CameraFollowNode, Camera().GetRig().m_Mode);
    ASSERT_TRUE(FramesUntil([&] { return scroller.GetPhase() == CAssetBossScroller::ePhaseRun; }, 200));
    EXPECT_TRUE(Get<CAssetFollowCamera>("9:9").IsActive());
}

TEST_F(ChaseObjects, PauseNeverStartsAnAnimationThatHadNotBegun)
{
    WriteModels();
    Load(ChaseLevel());
    auto& background = Get<CAssetBossScrollerBackground>("21:1");
    auto& web = Get<CAssetBossScrollerFixWeb>("22:1");
    // No frame has been run, so the scroller has not started the background and the player has not
    // entered the web: both animations are still stopped.
    for (CAsset* asset : {static_cast<CAsset*>(&background), static_cast<CAsset*>(&web)})
    {
        asset->Pause();
        asset->Resume();
    }
    EXPECT_EQ(Kavu::CAnimation::STATE_STOPPED, background.GetAnimation()->GetState());
    EXPECT_EQ(Kavu::CAnimation::STATE_STOPPED, web.GetAnimation()->GetState());

    // Once the animation has been started, the same two calls do act on it: pausing holds it and
    // resuming plays it on.
    background.StartDestruction();
    background.Pause();
    EXPECT_EQ(Kavu::CAnimation::STATE_PAUSED, background.GetAnimation()->GetState());
    background.Resume();
    EXPECT_EQ(Kavu::CAnimation::STATE_PLAYING, background.GetAnimation()->GetState());
}

// ---- the fix web -----------------------------------------------------------------------

TEST_F(ChaseObjects, WebCountsEveryEntryReplaysItsAnimationAndPinsThePlayerWhereHeLeaves)
{
    WriteModels();
    Load(ChaseLevel());
    auto& web = Get<CAssetBossScrollerFixWeb>("22:1");
    auto& scroller = Get<CAssetBossScroller>("20:1");
    ASSERT_NE(web.GetAnimation(), nullptr);
    // The web is on the update list from the start, unlike the road, which joins it on activation.
    EXPECT_TRUE(web.m_OnUpdateList);

    // The scroller serves as any asset that is not the player; its entry and exit must leave the
    // web and the player's count alone.
    CContactInfo other = ContactWith(scroller);
    web.OnTriggerEnter(other);
    web.OnTriggerExit(other);
    EXPECT_FALSE(web.IsActive()) << "only the player is caught";
    EXPECT_EQ(0, Player().m_WebCount);
    EXPECT_FALSE(Player().m_Pinned);

    CContactInfo player = ContactWith(Player());
    web.OnTriggerEnter(player);
    EXPECT_TRUE(web.IsActive());
    EXPECT_EQ(1, Player().m_WebCount);
    EXPECT_FALSE(Player().m_Pinned) << "held, not pinned, while inside";
    EXPECT_TRUE(IsModelAnimationRunning(web.GetAnimation()));

    // Moved before the exit, because the pin takes the player's position at the moment he leaves:
    // 41 and 1.5, not the web's x of 40.
    HoldPlayer(CKVector3(41.0f, 0.0f, 1.5f));
    web.OnTriggerExit(player);
    EXPECT_EQ(1, Player().m_WebCount) << "leaving never lowers the count";
    EXPECT_TRUE(Player().m_Pinned);
    EXPECT_FLOAT_EQ(41.0f, Player().m_PinPosition.x);
    EXPECT_FLOAT_EQ(1.5f, Player().m_PinPosition.z);

    // A new entry counts again even though he is already pinned, and the pin still holds at the
    // end of the test.
    web.OnTriggerEnter(player);
    EXPECT_EQ(2, Player().m_WebCount);
    // The quiver lasts 500 ms and starts again as soon as it has ended.
    Frames(70);
    EXPECT_TRUE(IsModelAnimationRunning(web.GetAnimation()));
    // 70 frames are 700 ms, more than one play of 500. A played time below 500 together with a
    // running animation shows that it was started again.
    EXPECT_LT(web.GetAnimation()->GetPlayedTime(), 500) << "played again";
    EXPECT_TRUE(Player().m_Pinned);
}

} // namespace chase_tests
