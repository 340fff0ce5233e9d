// The physics-ball puzzle in the spiders' level (real Box2D floor at z 0,
// 10 ms frames) with the game's descriptions, the three models as the
// packages' build writes them and a sound world holding theme A's bank:
// the spawner's timer, kick and pushes, the ball's upward cap and capture,
// the receptacle's gauge, stages, loops and end. Balls reach the receptacle
// through contact reports as the physics sends them; the counter the kick
// draws from is the test's.
#include "jx_objects/remaining/game_physic_balls.h"
#include "jx_objects/remaining/game_remaining_objects.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "host/audio/mixer.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "xmlc/xmlc.h"

#include <cmath>

namespace test_objects
{
namespace
{

using namespace game;

// These ids are shared by the builders below and the fixture's getters. A receptacle built with
// its defaults names this spawner in its "spawner" setting.
constexpr const char* kBallSpawner = "150:1";
constexpr const char* kBallReceptacle = "151:1";
constexpr const char* kBallExit = "152:1";

// Four looping sounds, one for each quarter of the gauge, but three one-shots: the lowest quarter
// is entered without one, which is why the stage 0 rows below expect no sound.
std::string BallLoops()
{
    return ClubSetting("id_sfx_0_25", "string", "BLP1") + ClubSetting("id_sfx_25_50", "string", "BLP2") +
           ClubSetting("id_sfx_50_75", "string", "BLP3") + ClubSetting("id_sfx_75_100", "string", "BLP4") +
           ClubSetting("id_sfx_oneshot_25", "string", "BLS1") + ClubSetting("id_sfx_oneshot_50", "string", "BLS2") +
           ClubSetting("id_sfx_oneshot_75", "string", "BLS3");
}

// The settings text is appended to the asset as it stands, so a test can override the
// description's values, such as nb_balls_max, by passing ClubSetting pieces.
std::string BallSpawner(const std::string& settings = "", f32 x = 10.0f)
{
    return ClubAsset("CAssetSpawnerPhysicBalls", kBallSpawner, x, 5.0f, settings);
}

// Id and spawner are parameters so that one level can hold several receptacles, some naming an
// asset that is no spawner.
std::string BallReceptacle(const char* id = kBallReceptacle, const char* spawner = kBallSpawner)
{
    return ClubAsset("CAssetPhysicsBallReceptacle", id, 40.0f, 0.0f,
                     ClubSetting("spawner", "asset", spawner) + BallLoops());
}

// n balls of the level list (no spawner), ids 160:1.., on the floor.
std::string ListBalls(u32 n)
{
    std::string balls;
    for (u32 i = 1; i <= n; ++i)
    {
        // Two units apart: ball 1 stands at x 62, ball 52 at x 164. Tests that compute distances,
        // like the pound one, rely on these places.
        balls += ClubAsset("CAssetPhysicBall", ("160:" + std::to_string(i)).c_str(), 60.0f + 2.0f * f32(i), 0.5f);
    }
    return balls;
}

std::string BallAudioFile(const std::string& name)
{
    return ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/" + name);
}

// Each test gets a fresh fixture: the constructor writes the models, animations and sound bank
// into the world's root, and LoadPuzzle then builds a level that reads them. The level is not
// built here, so a test can choose its objects and load more than once.
class BallPuzzle : public SpiderLevel
{
protected:
    BallPuzzle()
    {
        // Frame counts in the tests are tied to this step: 100 frames make one second. The drain
        // test raises it midway to save frames.
        m_FrameMs = 10;
        m_World.m_Data.AddDescriptions(ReadDescriptions("physic_ball_objects.xml"));
        const std::string scenes = std::string(JX_PACKAGE_SCENES_DIR) + "/props/";
        for (const char* model : {"physic_ball", "physic_ball_spawner", "physics_ball_receptacle"})
        {
            // Scene and model share one name, so "physic_ball" is read from
            // props/physic_ball/physic_ball.xml and written to
            // common/assets/physic_ball/physic_ball.
            const std::string folder = std::string("common/assets/") + model + "/";
            EXPECT_TRUE(WriteObjectTestScene(m_World.m_Root, ReadObjectTestFile(scenes + model + "/" + model + ".xml"),
                                             folder + model));
        }
        const std::string receptacle = "common/assets/physics_ball_receptacle/";
        for (const char* anim : {"idle", "explosion"})
        {
            EXPECT_TRUE(WriteObjectTestScene(
                m_World.m_Root, ReadObjectTestFile(scenes + "physics_ball_receptacle/anims/" + anim + ".xml"),
                receptacle + "anims/" + anim));
        }
        // The receptacle also has an xml of its own beside the model, which is written compiled,
        // under the .xmc name.
        m_World.WriteCompiled(
            receptacle + "physics_ball_receptacle.xmc",
            ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + receptacle + "physics_ball_receptacle.xml"));
        // Created once the files are in the root and after the Kavu managers, which are members
        // and so already exist when this body runs.
        m_Resources = std::make_unique<C3DResourceManager>();
        StartSoundWorld();
    }
    ~BallPuzzle() override
    {
        // The level is a base class member and would otherwise be destroyed after this class's
        // members. It has to go first, while the resources and the sound world its objects use
        // still exist.
        m_Level.reset();
        m_Resources.reset();
        m_Audio.reset();
    }

    // A void function of its own because the ASSERT macros return from where they stand, which a
    // constructor does not allow. A failure leaves this function only; the constructor goes on and
    // the test body still runs.
    void StartSoundWorld()
    {
        JxHost::Audio::MixerOptions options;
        options.m_Output = JxHost::Audio::Output::Pull;
        options.m_PullDevice = {2, 48000, false};
        m_Audio = std::make_unique<CAudioManager>(&options);
        // Static, so the bank is built for the first fixture of the run and reused by the later
        // ones; only the file is written again for each test's root.
        static const std::vector<u8> bank = BuiltBank("THEMEA");
        m_World.m_Root.Write("common/audio/sfx/THEMEA.msb", bank);
        std::string error;
        const std::string text = BallAudioFile("sfx.xml");
        // The compiled table lives in a member, so the bytes the memory file reads stay in place
        // after this function returns.
        ASSERT_TRUE(XmlcCompile(text.data(), text.size(), m_EffectsTable, error)) << error;
        CKMemoryFile file;
        CKXmlNodeLite effects;
        // The short circuit matters: the xml is parsed only when the memory file has opened.
        ASSERT_TRUE(file.OpenMemory(m_EffectsTable.data(), u32(m_EffectsTable.size()), u32(m_EffectsTable.size()),
                                    eRead, 0, "sfx.xmc") &&
                    effects.Load(&file));
        CKSoundFXManager& fx = *m_Audio->GetWorld()->GetFXManager();
        ASSERT_TRUE(fx.Load(&effects));
        // The effects table is loaded first, then the bank, whose file was put into the root
        // above.
        ASSERT_TRUE(fx.LoadBank("THEMEA"));
    }

    // The player held at the origin, then the objects.
    void LoadPuzzle(const std::string& objects)
    {
        // Tests that loop over cases call this again, so the old level is gone before the next one
        // is built.
        m_Level.reset();
        Load(objects, 0.0f, 0.1f);
        HoldPlayer(0.0f, 0.1f);
    }
    CAssetSpawnerPhysicBalls& Spawner() const { return Get<CAssetSpawnerPhysicBalls>(kBallSpawner); }
    CAssetPhysicsBallReceptacle& Receptacle() const { return Get<CAssetPhysicsBallReceptacle>(kBallReceptacle); }
    CAssetPhysicBall& ListBall(u32 i) const { return Get<CAssetPhysicBall>(("160:" + std::to_string(i)).c_str()); }
    // The physics reports a ball in the receptacle's mouth.
    void Arrive(CAssetPhysicsBallReceptacle& receptacle, CAsset& ball) const
    {
        // The report is zeroed apart from the other asset, and the handler is called directly. The
        // gauge and stage therefore change at once, with no frame or physics step in between.
        CContactInfo contact{};
        contact.m_OtherAsset = &ball;
        receptacle.OnTriggerEnter(contact);
    }
    void ArriveBalls(u32 first, u32 last)
    {
        // Both ends are included and the numbers start at 1. No time passes between the balls, so
        // the gauge cannot drain while a row of them arrives.
        for (u32 i = first; i <= last; ++i)
        {
            Arrive(Receptacle(), ListBall(i));
        }
    }
    // The fade the loop's instance was last given (-1 without an instance).
    f32 LoopTarget(u32 loop) const
    {
        // Handle 0 means the loop has no sound. The handle may also outlive its instance, hence
        // the second null check; -1 keeps both cases apart from a loop that plays at volume 0.
        const u32 handle = Receptacle().GetLoop(loop).m_Handle;
        const CKSoundInstance* instance = handle != 0 ? m_Audio->GetWorld()->GetInstance(handle) : nullptr;
        return instance != nullptr ? instance->GetFadeTarget() : -1.0f;
    }
    f32 LoopVolume(u32 loop) const
    {
        // The volume at this moment, where LoopTarget gives the one the fade is heading for. Right
        // after a fade starts the two differ.
        const u32 handle = Receptacle().GetLoop(loop).m_Handle;
        const CKSoundInstance* instance = handle != 0 ? m_Audio->GetWorld()->GetInstance(handle) : nullptr;
        return instance != nullptr ? instance->GetVolume() : -1.0f;
    }
    // Kicks and pushes are impulses, so the tests multiply the velocity by this mass to get the
    // number back whatever the ball weighs.
    static f32 Mass(const CAsset& ball) { return ball.GetPhysic()->GetMainBody()->GetMass(); }
    static CKVector2 Velocity(const CAsset& ball) { return ball.GetPhysic()->GetLinearVelocity(); }
    static bool BodyOn(const CAsset& asset) { return asset.GetPhysic()->IsEnabled(); }
    bool Exists(CAsset* asset) const
    {
        // The pointer is compared and not followed, so the question may be asked about a ball that
        // has already been destroyed.
        for (CAsset* a : m_Level->GetAssetManager()->GetAssets())
        {
            if (a == asset)
            {
                return true;
            }
        }
        return false;
    }
    u32 Created(const std::string& effect) const
    {
        // Counts creations and not living effects: an effect created twice counts 2 even if the
        // first has ended, which is how "once" can be checked.
        u32 n = 0;
        for (const std::string& path : m_Effects.m_Created)
        {
            n += path == "common/vfx/pyro/" + effect ? 1 : 0;
        }
        return n;
    }

    // The managers stand ahead of m_Resources and m_Audio, so they are constructed before them and
    // destroyed after them. Keep that order when adding members.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::vector<u8> m_EffectsTable;
    std::unique_ptr<CAudioManager> m_Audio;
};

// ---- spawner and balls -----------------------------------------------------------------

TEST_F(BallPuzzle, ActivatedTheSpawnerDropsTenBallsOneIntervalApartAndAnotherOnceOneIsCaptured)
{
    LoadPuzzle(BallSpawner());
    auto& spawner = Spawner();
    EXPECT_EQ(10u, spawner.m_Maximum);
    EXPECT_EQ(500u, spawner.m_IntervalMs);
    ASSERT_NE(nullptr, spawner.m_PipeAnimation) << "the pipe model's own animation";
    EXPECT_FALSE(BodyOn(spawner)) << "the pipe's bodies wait for the activation";
    EXPECT_FALSE(spawner.m_OnUpdateList);
    // 1000 ms, twice the interval, so a timer running before the activation would have shown
    // itself.
    Frames(100);
    EXPECT_EQ(0u, spawner.m_Balls.GetCount()) << "nothing before the activation";

    spawner.Activate();
    // The animation starts within Activate itself, while the bodies wait for the next update, as
    // the first frame of the loop checks.
    EXPECT_TRUE(IsModelAnimationRunning(spawner.m_PipeAnimation));
    std::vector<u32> spawnedAtMs;
    u32 ms = 0;
    // 8000 ms. The tenth ball is due at 5100 ms, which leaves room for several more intervals in
    // which an eleventh must not appear.
    for (u32 frame = 0; frame < 800; ++frame)
    {
        const u32 before = spawner.m_Balls.GetCount();
        Frame();
        ms += m_FrameMs;
        if (frame == 0)
        {
            EXPECT_TRUE(BodyOn(spawner)) << "on at the first update after the activation";
        }
        // A changed count is noted with the time of the frame it changed in, so ten entries mean
        // ten separate frames with a spawn.
        if (spawner.m_Balls.GetCount() != before)
        {
            spawnedAtMs.push_back(ms);
        }
    }
    ASSERT_EQ(10u, spawnedAtMs.size()) << "no more than nb_balls_max";
    EXPECT_EQ(10u, spawner.m_Alive);
    // The timer must pass the interval and restarts at the spawn: 500 ms
    // and one frame apart.
    for (size_t i = 0; i < spawnedAtMs.size(); ++i)
    {
        SCOPED_TRACE(i);
        // After 50 frames the timer stands at 500, which is not past the interval; frame 51 makes
        // it 510 and spawns. Starting again from 0, the second ball comes at 1020 ms and the tenth
        // at 5100 ms.
        EXPECT_EQ(u32(i + 1) * 510u, spawnedAtMs[i]);
        EXPECT_EQ(&spawner, spawner.m_Balls[u32(i)]->m_Spawner);
    }

    // The pointer is kept before the capture, because capturing takes the ball off the spawner's
    // list and index 0 then holds another ball.
    CAssetPhysicBall* first = spawner.m_Balls[0];
    first->Capture();
    EXPECT_EQ(9u, spawner.m_Alive);
    EXPECT_EQ(9u, spawner.m_Balls.GetCount());
    EXPECT_EQ(nullptr, first->m_Spawner);
    // 510 ms is enough for a whole interval of the spawner and also for the 200 ms after which the
    // captured ball is destroyed.
    Frames(51);
    EXPECT_EQ(10u, spawner.m_Alive) << "the capture made room for one more";
    EXPECT_FALSE(Exists(first)) << "destroyed 200 ms after its capture";
}

TEST_F(BallPuzzle, TheKickIsOneOfMinusFiveToFourPointNineDrawnFromTheCounter)
{
    // With an interval of 0 a single 10 ms frame is already past it, so each frame spawns a ball
    // and each case below needs just one.
    LoadPuzzle(
        BallSpawner(ClubSetting("duration_between_spawn", "int", "0") + ClubSetting("nb_balls_max", "int", "255")));
    auto& spawner = Spawner();
    spawner.Activate();
    Frame();
    ASSERT_EQ(1u, spawner.m_Balls.GetCount());
    // Captured so that the list is empty again and the next ball is found at index 0.
    spawner.m_Balls[0]->Capture();
    // The draw is ((high word rotated by 16) + low word) mod 100; a high
    // word of 0x640000 rotates to 100.
    constexpr u64 kHigh = 0x640000ull << 32;
    // The kick is (draw - 50) / 10. With kHigh the high word adds 100, which the modulo drops, so
    // the low word decides: 50 gives 0 and 99 gives 4.9. In the last case the high word 1 rotates
    // to 65536; plus 7 that is 65543, mod 100 is 43, and the kick is -0.7.
    const struct
    {
        u64 m_Counter;
        f32 m_Kick;
    } cases[] = {
        {kHigh, -5.0f},     {kHigh + 1, -4.9f},   {kHigh + 50, 0.0f},
        {kHigh + 99, 4.9f}, {kHigh + 100, -5.0f}, {(1ull << 32) + 7, -0.7f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Counter);
        // Set right before the frame that spawns, so the draw sees this value and not one left
        // from the case before.
        SpiderCounter() = c.m_Counter;
        Frame();
        ASSERT_EQ(1u, spawner.m_Balls.GetCount());
        CAssetPhysicBall& ball = *spawner.m_Balls[0];
        // The kick is an impulse along x, so velocity times mass gives it back. Gravity acts
        // during the frame too but leaves x alone.
        EXPECT_NEAR(c.m_Kick, Velocity(ball).x * Mass(ball), 1e-3f);
        // Out of the way of the next one.
        ball.Capture();
    }
}

TEST_F(BallPuzzle, ABallRisesAtFifteenAtMostAndFallsAsFastAsItWill)
{
    LoadPuzzle(ListBalls(1));
    CAssetPhysicBall& ball = ListBall(1);
    ASSERT_NE(nullptr, ball.GetPhysic()->GetMainBody());
    // The cap is one-sided and touches y alone: 40 and 15.5 come down to 15, 14 stays, and -60 is
    // kept. x passes through unchanged in each case.
    const struct
    {
        CKVector2 m_Set;
        CKVector2 m_After;
    } cases[] = {
        {{2.0f, 40.0f}, {2.0f, 15.0f}},
        {{-1.0f, 15.5f}, {-1.0f, 15.0f}},
        {{0.0f, 14.0f}, {0.0f, 14.0f}},
        {{3.0f, -60.0f}, {3.0f, -60.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Set.y);
        ball.GetPhysic()->SetLinearVelocity(c.m_Set);
        // The ball is updated directly and not through a frame, so no physics step adds gravity to
        // the value being compared.
        ball.Update(m_FrameMs);
        EXPECT_FLOAT_EQ(c.m_After.x, Velocity(ball).x);
        EXPECT_FLOAT_EQ(c.m_After.y, Velocity(ball).y);
    }
}

TEST_F(BallPuzzle, APoundPushesTheActivatedSpawnersBallsWithinEightAwayFromThePlayer)
{
    LoadPuzzle(BallSpawner() + ListBalls(3));
    auto& spawner = Spawner();
    // Balls at x 62, 64 and 66 on the floor; the player stands among them.
    HoldPlayer(64.5f, 0.5f);
    for (u32 i = 1; i <= 3; ++i)
    {
        // The balls are put into the list by hand, which leaves m_Alive and their m_Spawner alone.
        // The push goes by the list.
        spawner.m_Balls.PushBack(&ListBall(i));
    }
    const CKVector3 player = Player().GetWorldPosition();
    // A landing before the activation is counted but pushes nothing, which is why m_PoundLandings
    // is 2 after the second one.
    spawner.OnGroundPoundLanding();
    for (u32 i = 1; i <= 3; ++i)
    {
        EXPECT_FLOAT_EQ(0.0f, Velocity(ListBall(i)).x) << "not before the activation";
    }
    spawner.Activate();
    const struct
    {
        u32 m_Ball;
        f32 m_Away;
    } cases[] = {{1, -1.0f}, {2, -1.0f}, {3, 1.0f}};
    for (const auto& c : cases)
    {
        CAssetPhysicBall& ball = ListBall(c.m_Ball);
        // Each ball starts from rest, so the velocity read afterwards comes from the push alone.
        ball.GetPhysic()->SetLinearVelocity(CKVector2(0.0f, 0.0f));
    }
    spawner.OnGroundPoundLanding();
    EXPECT_EQ(2u, spawner.m_PoundLandings);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Ball);
        CAssetPhysicBall& ball = ListBall(c.m_Ball);
        const f32 d = (player - ball.GetWorldPosition()).Length();
        ASSERT_LT(d, 8.0f);
        // The impulse is 150 times the distance, so a farther ball is pushed harder until the
        // reach ends. With the player at 64.5, ball 1 at 62 gets about 150 * 2.5 = 375 to the left
        // and ball 3 at 66 about 225 to the right.
        EXPECT_NEAR(c.m_Away * 150.0f * d, Velocity(ball).x * Mass(ball), 1e-2f);
        // The push is purely horizontal; a ball on the floor is not lifted.
        EXPECT_FLOAT_EQ(0.0f, Velocity(ball).y);
    }
    // Out of reach: 8 and more.
    HoldPlayer(74.0f, 0.5f);
    ListBall(3).GetPhysic()->SetLinearVelocity(CKVector2(0.0f, 0.0f));
    spawner.PushBalls();
    EXPECT_FLOAT_EQ(0.0f, Velocity(ListBall(3)).x);
}

// ---- receptacle ---------------------------------------------------------------------------

TEST_F(BallPuzzle, FiftyBallsGiveExactlyOneHundredAndTheFiftyFirstFillsTheMachine)
{
    // Fifty balls bring the gauge to its top, the 51st fills the machine and the 52nd finds it
    // full.
    LoadPuzzle(BallSpawner() + BallReceptacle() + ListBalls(52));
    auto& receptacle = Receptacle();
    EXPECT_EQ(&Spawner(), receptacle.m_Spawner);
    EXPECT_EQ(CAssetPhysicsBallReceptacle::STAGE_EMPTY, receptacle.m_Stage);
    for (u32 g = 0; g < CAssetPhysicsBallReceptacle::GROUP_COUNT; ++g)
    {
        EXPECT_TRUE(receptacle.GetActor()->IsNodeHidden(CAssetPhysicsBallReceptacle::GROUPS[g])) << g;
    }
    // The loops all run from the start at volume 0. A stage only fades them in or out, so what
    // changes below is the fade target and not whether they play.
    for (u32 loop = 0; loop < CAssetPhysicsBallReceptacle::LOOP_COUNT; ++loop)
    {
        EXPECT_TRUE(receptacle.GetLoop(loop).IsPlaying()) << "silent from the start " << loop;
    }
    // The balls in order; each row the first ball that moves the stage.
    const struct
    {
        u32 m_Balls;
        u8 m_Stage;
        const char* m_OneShot;
        u32 m_GroupsShown;
        u32 m_LoopsIn;
    } rows[] = {
        {1, 0, nullptr, 8, 1},  {12, 0, nullptr, 8, 1}, {13, 1, "BLS1", 15, 2},
        {26, 2, "BLS2", 20, 3}, {38, 3, "BLS3", 20, 4}, {50, 3, nullptr, 20, 4},
    };
    u32 arrived = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_Balls);
        // Only the balls new to this row arrive, since one that is already captured would not
        // count again.
        ArriveBalls(arrived + 1, row.m_Balls);
        arrived = row.m_Balls;
        EXPECT_FLOAT_EQ(2.0f * f32(arrived), receptacle.m_Gauge);
        EXPECT_EQ(row.m_Stage, receptacle.m_Stage);
        if (row.m_OneShot != nullptr)
        {
            // Still 1 after all the balls of the row, so the sound belongs to entering the stage
            // and is not repeated by the balls that follow.
            EXPECT_EQ(1u, Count(row.m_OneShot));
        }
        u32 shown = 0;
        for (u32 g = 0; g < CAssetPhysicsBallReceptacle::GROUP_COUNT; ++g)
        {
            // A group counts when the receptacle's own flag and the model's node agree, so a flag
            // set without the node being shown would lower the number.
            shown += receptacle.IsGroupShown(g) &&
                             !receptacle.GetActor()->IsNodeHidden(CAssetPhysicsBallReceptacle::GROUPS[g])
                         ? 1
                         : 0;
        }
        EXPECT_EQ(row.m_GroupsShown, shown);
        for (u32 loop = 0; loop < CAssetPhysicsBallReceptacle::LOOP_COUNT; ++loop)
        {
            EXPECT_FLOAT_EQ(loop < row.m_LoopsIn ? ObjectEffectsVolume() : 0.0f, LoopTarget(loop)) << loop;
        }
    }
    // Compared exactly: steps of 2 add up to 100 in a float without rounding.
    EXPECT_EQ(100.0f, receptacle.m_Gauge);
    // A gauge of 100 does not fill the machine by itself. It takes one more ball arriving at 100,
    // so the end has not begun here.
    EXPECT_FALSE(receptacle.m_Full);
    EXPECT_TRUE(ListBall(50).IsCaptured());
    EXPECT_EQ(0u, Count("RTC1"));

    // This ball is taken in like the others but adds nothing to the gauge; it starts the end: the
    // sound, the locked player, the overlay, the explosion animation and the camera.
    Arrive(receptacle, ListBall(51));
    EXPECT_TRUE(receptacle.m_Full);
    EXPECT_EQ(100.0f, receptacle.m_Gauge);
    EXPECT_TRUE(ListBall(51).IsCaptured());
    EXPECT_EQ(1u, Count("RTC1"));
    EXPECT_TRUE(Player().m_InputBlocked);
    EXPECT_EQ(0, Player().m_InputBlockTimer) << "locked with no end";
    EXPECT_TRUE(m_Level->m_ScreenOverlay);
    EXPECT_EQ(250u, m_Level->m_ScreenOverlayMs);
    EXPECT_EQ(CAssetPhysicsBallReceptacle::EXPLOSION, Layer0Animation(receptacle));
    CAssetCamera* camera = LevelCameraAsset();
    ASSERT_NE(nullptr, camera);
    // Nodes are found by the hash of their name without regard to case. The camera must follow
    // this very node of the model, so the pointers are compared.
    Kavu::CNode* cameraNode = receptacle.GetActor()->FindModelNode(KCRC32StringNoCase("dummy_camera"));
    ASSERT_NE(nullptr, cameraNode);
    EXPECT_EQ(cameraNode, camera->m_FollowNode);

    // A ball arriving while full stays where it is.
    Arrive(receptacle, ListBall(52));
    EXPECT_FALSE(ListBall(52).IsCaptured());
    EXPECT_EQ(100.0f, receptacle.m_Gauge);
}

TEST_F(BallPuzzle, TwoSecondsAfterTheLastBallTheGaugeDrainsThroughEveryStageWithItsLoopsAndLights)
{
    // The level has no spawner although the receptacle's setting names one, so filling and
    // draining do not depend on it.
    LoadPuzzle(BallReceptacle() + ListBalls(40));
    auto& receptacle = Receptacle();
    // 40 balls give a gauge of 80, above 75 and so in the top stage, which lets the drain pass
    // through all the others.
    ArriveBalls(1, 40);
    ASSERT_EQ(3, receptacle.m_Stage);
    // 200 frames are exactly 2000 ms, and the wait has to be passed and not just reached. The next
    // 10 ms frame drains 2 * 0.01 = 0.02.
    Frames(200);
    EXPECT_FLOAT_EQ(80.0f, receptacle.m_Gauge) << "no drain for 2000 ms";
    Frame();
    EXPECT_NEAR(80.0f - 0.02f, receptacle.m_Gauge, 1e-4f) << "2 % a second";
    // One row for each threshold on the way down: the stage below it, the loop that fades out
    // there and the groups left. Falling from stage 3 to 2 costs a loop but no group, and a gauge
    // of 0 is a stage of its own, 4, with nothing shown.
    const struct
    {
        f32 m_Below;
        u8 m_Stage;
        u32 m_LoopOut;
        u32 m_GroupsShown;
    } crossings[] = {{75.0f, 2, 3, 20}, {50.0f, 1, 2, 15}, {25.0f, 0, 1, 8}, {0.0f, 4, 0, 0}};
    // At 2 % a second the way from 80 to 0 takes 40 s: 400 frames at this step instead of 4000.
    m_FrameMs = 100;
    for (const auto& c : crossings)
    {
        SCOPED_TRACE(c.m_Below);
        ASSERT_TRUE(FramesUntil([&] { return receptacle.m_Stage == c.m_Stage; }, 2000));
        EXPECT_LE(receptacle.m_Gauge, c.m_Below);
        // One 100 ms frame drains 0.2, so the gauge seen in the crossing frame lies at most that
        // far below the threshold; the extra 0.01 is for rounding.
        EXPECT_GT(receptacle.m_Gauge, c.m_Below - 0.21f) << "at the crossing";
        EXPECT_FLOAT_EQ(0.0f, LoopTarget(c.m_LoopOut));
        u32 shown = 0;
        for (u32 g = 0; g < CAssetPhysicsBallReceptacle::GROUP_COUNT; ++g)
        {
            shown += receptacle.IsGroupShown(g) ? 1 : 0;
            EXPECT_EQ(!receptacle.IsGroupShown(g),
                      receptacle.GetActor()->IsNodeHidden(CAssetPhysicsBallReceptacle::GROUPS[g]));
        }
        EXPECT_EQ(c.m_GroupsShown, shown);
        // The loops below the one that left keep their full target, so a crossing fades out one
        // loop at a time.
        for (u32 loop = 0; loop < c.m_LoopOut; ++loop)
        {
            EXPECT_FLOAT_EQ(ObjectEffectsVolume(), LoopTarget(loop)) << "still in: " << loop;
        }
    }
    // The last step stops at 0 exactly and does not carry the gauge below it.
    EXPECT_EQ(0.0f, receptacle.m_Gauge);
}

TEST_F(BallPuzzle, TheFullMachineExplodesAfter1315MsAndOpensTheExitOnceItsAnimationHasPlayed)
{
    LoadPuzzle(BallReceptacle() + ListBalls(51) + ClubAsset("CAssetExit", kBallExit, 90.0f, 0.0f));
    auto& receptacle = Receptacle();
    auto& exit = Get<CAssetExit>(kBallExit);
    // Both effects exist once after loading, before a single ball has arrived.
    EXPECT_EQ(1u, Created("vortex.pyro"));
    EXPECT_EQ(1u, Created("physical_ball_fx.pyro"));
    ArriveBalls(1, 51);
    ASSERT_TRUE(receptacle.m_Full);
    // The end has two moments: the explosion effect at EXPLOSION_AFTER_MS and the exit at the
    // animation's length. The model's animation has to be clearly longer, or the two could not be
    // told apart below.
    const s32 length = receptacle.GetActor()->GetAnimationLength(CAssetPhysicsBallReceptacle::EXPLOSION);
    ASSERT_GT(length, 1400) << "the model's explosion";
    ASSERT_TRUE(FramesUntil([&] { return Created("explosion_22.pyro") == 1; }, 200));
    // The clock moves in whole frames and must pass the limit, so it is caught at most one frame
    // beyond it: with 1315 and 10 ms frames, at 1320.
    EXPECT_GT(receptacle.m_EndMs, CAssetPhysicsBallReceptacle::EXPLOSION_AFTER_MS);
    EXPECT_LE(receptacle.m_EndMs, CAssetPhysicsBallReceptacle::EXPLOSION_AFTER_MS + m_FrameMs);
    // The loops are stopped outright at the explosion and not faded to silence as they are by the
    // draining gauge.
    for (u32 loop = 0; loop < CAssetPhysicsBallReceptacle::LOOP_COUNT; ++loop)
    {
        EXPECT_FALSE(receptacle.GetLoop(loop).IsPlaying()) << loop;
    }
    EXPECT_FALSE(exit.IsActive()) << "the explosion is still playing";
    ASSERT_TRUE(FramesUntil([&] { return exit.IsActive(); }, 200));
    EXPECT_GE(receptacle.m_EndMs, u32(length));
    EXPECT_TRUE(m_Level->IsExitActive());
    EXPECT_NE(CLevel::ePlaying, m_Level->GetNextPlayState()) << "the level ends";
    // A few frames after the exit has opened, to show that the finished sequence does not start
    // again.
    Frames(5);
    EXPECT_EQ(1u, Created("explosion_22.pyro")) << "once";
}

TEST_F(BallPuzzle, TheModelsHoldWhatTheObjectsUse)
{
    LoadPuzzle(BallSpawner() + BallReceptacle() + ListBalls(1));
    const CComponentActor* receptacle = Receptacle().GetActor();
    ASSERT_TRUE(HasLayer0(Receptacle()));
    EXPECT_EQ(CAssetPhysicsBallReceptacle::IDLE, Layer0Animation(Receptacle())) << "looped from the start";
    // The names the receptacle looks up in its model. The light groups are appended from the
    // class's own table, so a group added there is checked here as well.
    std::vector<const char*> nodes = {"jauge", "load", "glow", "dummy_fx01", "dummy_fx02", "dummy_camera"};
    nodes.insert(nodes.end(), std::begin(CAssetPhysicsBallReceptacle::GROUPS),
                 std::end(CAssetPhysicsBallReceptacle::GROUPS));
    for (const char* node : nodes)
    {
        EXPECT_NE(nullptr, receptacle->FindModelNode(KCRC32StringNoCase(node))) << node;
    }
    // The effect comes at EXPLOSION_AFTER_MS and the exit opens when this animation ends, so the
    // animation has to outlast that time for the two to keep their order.
    EXPECT_GT(receptacle->GetAnimationLength(CAssetPhysicsBallReceptacle::EXPLOSION),
              s32(CAssetPhysicsBallReceptacle::EXPLOSION_AFTER_MS));
    EXPECT_NE(nullptr, ModelAnimation(Spawner(), CAssetSpawnerPhysicBalls::PIPE_ANIMATION));
    EXPECT_NE(nullptr, ListBall(1).GetActor()->GetModel());
    EXPECT_FLOAT_EQ(10.0f, ListBall(1).GetActor()->GetOffset().y);
}

TEST_F(BallPuzzle, CullingSilencesAndDarkensTheMachineAndPausingHoldsItsAnimation)
{
    LoadPuzzle(BallReceptacle() + ListBalls(13));
    auto& receptacle = Receptacle();
    ArriveBalls(1, 13);
    ASSERT_EQ(1, receptacle.m_Stage);
    // The flag is set by hand because Disable and Enable are called here directly and not through
    // the asset manager.
    receptacle.m_Culled = true;
    receptacle.Disable(CAssetManager::CATEGORY_FAR);
    EXPECT_FALSE(receptacle.GetActor()->IsVisible());
    EXPECT_FALSE(receptacle.GetTrigger()->IsEnabled());
    EXPECT_FALSE(receptacle.m_OnUpdateList);
    for (u32 loop = 0; loop < CAssetPhysicsBallReceptacle::LOOP_COUNT; ++loop)
    {
        // Culling stops the loops altogether, where a stage change would only bring their volume
        // to 0.
        EXPECT_FALSE(receptacle.GetLoop(loop).IsPlaying()) << loop;
    }
    receptacle.m_Culled = false;
    receptacle.Enable(CAssetManager::CATEGORY_FAR);
    EXPECT_TRUE(receptacle.GetActor()->IsVisible());
    EXPECT_TRUE(receptacle.GetTrigger()->IsEnabled());
    EXPECT_TRUE(receptacle.m_OnUpdateList);
    for (u32 loop = 0; loop < CAssetPhysicsBallReceptacle::LOOP_COUNT; ++loop)
    {
        EXPECT_TRUE(receptacle.GetLoop(loop).IsPlaying()) << loop;
        // The actual volume is read here: the loops that come back start from silence and do not
        // jump to the level they had in stage 1.
        EXPECT_FLOAT_EQ(0.0f, LoopVolume(loop)) << "started again silent " << loop;
    }
    for (u32 g = 0; g < CAssetPhysicsBallReceptacle::GROUP_COUNT; ++g)
    {
        // Enable itself leaves the lights dark although 13 balls had brought the machine to stage
        // 1; no frame has run since.
        EXPECT_FALSE(receptacle.IsGroupShown(g)) << g;
    }
    const Kavu::CAnimation* idle = receptacle.GetActor()->GetLayer(0)->GetCurrentInstance();
    ASSERT_NE(nullptr, idle);
    receptacle.Pause();
    // State 2 is what the idle instance reports between Pause and Resume, and 1 what it reports
    // once it runs again. The same instance is kept throughout.
    EXPECT_EQ(2, s32(idle->GetState()));
    receptacle.Resume();
    EXPECT_EQ(1, s32(idle->GetState()));
}

// ---- what the data may leave out ----------------------------------------------------------

TEST_F(BallPuzzle, TheReceptacleKeepsItsSpawnerOnlyWhenItIsOne)
{
    LoadPuzzle(BallSpawner() + BallReceptacle() + BallReceptacle("151:2", kBallExit) + BallReceptacle("151:3", "99:9") +
               BallReceptacle("151:4", "151:4") + ClubAsset("CAssetExit", kBallExit, 90.0f, 0.0f));
    // The wrong references are an asset of another class, an id that no asset has and the
    // receptacle itself. Each must end as a null spawner and not as a pointer of the wrong type.
    const struct
    {
        const char* m_Id;
        bool m_Kept;
    } cases[] = {{kBallReceptacle, true}, {"151:2", false}, {"151:3", false}, {"151:4", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Id);
        EXPECT_EQ(c.m_Kept ? &Spawner() : nullptr, Get<CAssetPhysicsBallReceptacle>(c.m_Id).m_Spawner);
    }
}

TEST_F(BallPuzzle, ABallOfTheLevelListIsCapturedWithoutASpawnerAndFliesOffToBeDestroyed)
{
    LoadPuzzle(BallSpawner() + BallReceptacle() + ListBalls(1));
    CAssetPhysicBall& ball = ListBall(1);
    ASSERT_EQ(nullptr, ball.m_Spawner);
    // Taken before the capture, because the distance flown is measured from here.
    const CKVector3 from = ball.GetWorldPosition();
    Arrive(Receptacle(), ball);
    EXPECT_TRUE(ball.IsCaptured());
    EXPECT_EQ(0u, Spawner().m_Alive) << "no spawner's count is touched";
    EXPECT_FLOAT_EQ(2.0f, Receptacle().m_Gauge);
    // The physics may report the same ball more than once, so a second report must leave the gauge
    // at 2.
    Arrive(Receptacle(), ball);
    EXPECT_FLOAT_EQ(2.0f, Receptacle().m_Gauge) << "a captured ball counts once";
    Frames(10);
    EXPECT_FALSE(BodyOn(ball));
    const CKVector3 target(1870.0f, 0.0f, 76.0f);
    // Measured as the loss of distance to the target, so movement in another direction would not
    // count. 10 frames are 0.1 s, which at 10 units a second makes 1 unit.
    const f32 flown = (target - from).Length() - (target - ball.GetWorldPosition()).Length();
    EXPECT_NEAR(1.0f, flown, 0.05f) << "10 units a second towards the capture point";
    // 100 of the 200 ms have passed; 30 more frames cover the rest with some to spare.
    ASSERT_TRUE(FramesUntil([&] { return !Exists(&ball); }, 30));
}

TEST_F(BallPuzzle, ASpawnersCountStopsAtZeroAndItKeepsSpawning)
{
    LoadPuzzle(BallSpawner(ClubSetting("nb_balls_max", "int", "1")) + ListBalls(1));
    auto& spawner = Spawner();
    // The count is already 0 and the ball was never the spawner's. A wrapped count of 255 would
    // stand above the maximum of 1 and no ball would be spawned again.
    spawner.ReleaseBall(&ListBall(1));
    EXPECT_EQ(0u, spawner.m_Alive) << "no wrap to 255";
    spawner.Activate();
    // 60 frames are 600 ms, enough for the first ball at 510.
    ASSERT_TRUE(FramesUntil([&] { return spawner.m_Alive == 1; }, 60));
    EXPECT_EQ(1u, spawner.m_Balls.GetCount());
}

TEST_F(BallPuzzle, AMaximumOutsideAByteIsHeldAtItsEnds)
{
    // A plain cast to a byte would turn 300 into 44 and -4 into 252. The setting is held at the
    // nearest end instead, and a value within the range passes unchanged.
    const struct
    {
        const char* m_Setting;
        u8 m_Maximum;
    } cases[] = {{"300", 255}, {"-4", 0}, {"12", 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Setting);
        LoadPuzzle(BallSpawner(ClubSetting("nb_balls_max", "int", c.m_Setting)));
        EXPECT_EQ(c.m_Maximum, Spawner().m_Maximum);
    }
}

} // namespace

// A machine and a ball with nothing of what their data gives: no model, no
// body, no level, no camera, no exit.
TEST(PhysicBallParts, MissingPartsAreSkipped)
{
    LinkObjectClasses();
    // Both objects live on the stack and were never part of a level, so each step below meets null
    // parts.
    CAssetPhysicsBallReceptacle receptacle;
    receptacle.Start();
    CAssetPhysicBall ball;
    CContactInfo contact{};
    contact.m_OtherAsset = &ball;
    for (u32 i = 0; i < 51; ++i)
    {
        // One ball stands in for 51: a captured ball is ignored, so the mark is cleared before
        // each contact. 50 contacts bring the gauge to 100 and the last one fills the machine.
        ball.m_Captured = false;
        receptacle.OnTriggerEnter(contact);
    }
    EXPECT_TRUE(receptacle.m_Full);
    // 3000 ms, well past the explosion's time. Without an animation or an exit the sequence still
    // has to finish and clear m_EndPending, or it would stay pending for good.
    for (u32 i = 0; i < 300; ++i)
    {
        receptacle.Update(10);
    }
    EXPECT_FALSE(receptacle.m_EndPending);
    receptacle.Pause();
    receptacle.Resume();
    receptacle.Disable(4);
    receptacle.Enable(4);
    // Marked captured so that the update takes the flying-off path, here without a body or a
    // level.
    ball.m_Captured = true;
    ball.Update(10);
    EXPECT_TRUE(ball.IsCaptured());
}

} // namespace test_objects
