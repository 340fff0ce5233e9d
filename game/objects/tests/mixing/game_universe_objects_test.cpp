// The universe objects in a small level with a real Box2D world and the
// renderer's beam lights casting through it (16 ms frames): the lasers'
// types across universe switches, the bar of a physic beam following what
// blocks it, the CD stems a music beam gates, a laser at none of its four
// angles, death beams breaking an obstacle, the sound emitter's swaps and
// the sound ground's slam.
#include "jx_objects/mixing/game_universe_objects.h"
#include "tests/support/game_spider_level.h"

#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/render/game_renderer.h"

#include "kavu/render/kavu_render_interface.h"

#include <algorithm>
#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

constexpr const char* kLaser = "30:1";
constexpr const char* kSecondLaser = "30:2";
constexpr const char* kCD = "31:1";
constexpr const char* kObstacle = "32:1";
// The beams run at this height, through a standing player's body.
constexpr f32 kBeamZ = 1.0f;

std::string Types(u32 u0, u32 u1, u32 u2)
{
    return ClubSetting("universe0_type", "int", std::to_string(u0)) +
           ClubSetting("universe1_type", "int", std::to_string(u1)) +
           ClubSetting("universe2_type", "int", std::to_string(u2));
}

// An asset turned by degrees about the up axis.
std::string Turned(std::string asset, f32 degrees)
{
    const f32 half = degrees * 3.14159265f / 360.0f;
    const std::string rotation = "rot_x=\"0\" rot_y=\"" + std::to_string(std::sin(half)) + "\" rot_z=\"0\" rot_w=\"" +
                                 std::to_string(std::cos(half)) + "\"";
    asset.replace(asset.find("rot_w=\"1\""), 9, rotation);
    return asset;
}

class UniverseObjects : public SpiderLevel
{
protected:
    UniverseObjects()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("universe_objects.xml"));
        m_Renderer.Init(nullptr);
        m_Renderer.CreateLightManagers();
        m_Renderer.GetLightManagerA()->SetRayWorld(&CPhysicShadowRayWorld::GetGameWorld());
    }
    ~UniverseObjects() override
    {
        // The lasers give their lights back before the renderer goes.
        m_Level.reset();
        m_Ri.FlushGPU(true);
    }

    CAssetLaserAbs& Laser(const char* id = kLaser) const { return Get<CAssetLaserAbs>(id); }
    CAssetObstacleDestroyable& Obstacle() const { return Get<CAssetObstacleDestroyable>(kObstacle); }
    void Switch(u8 universe) { m_Level->ChangeUniverse(&Player(), universe); }
    // The obstacle's body moved to (x, z) at once.
    void MoveObstacle(f32 x, f32 z = kBeamZ)
    {
        b2Body* body = Obstacle().GetPhysic()->GetMainBody();
        ASSERT_NE(body, nullptr);
        body->SetTransform(b2Vec2(x, z), 0.0f);
    }
    std::vector<std::string> PlayingStems() const
    {
        std::vector<std::string> codes;
        CLevelAmbientSounds& ambient = m_Level->GetRuntime()->GetAmbient();
        for (u32 i = 0; i < ambient.GetCount(); ++i)
        {
            if (ClubCode(ambient.GetCode(i)) != "TMUS")
            {
                codes.push_back(ClubCode(ambient.GetCode(i)));
            }
        }
        return codes;
    }
    u32 Logged(const std::string& entry) const
    {
        const auto& log = m_World.m_Services.m_Log;
        return u32(std::count(log.begin(), log.end(), entry));
    }
    static bool BodyIsOn(const CAsset& asset) { return asset.GetPhysic() != nullptr && asset.GetPhysic()->IsEnabled(); }
    CContactInfo ContactWithPlayer() const
    {
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = m_Level->GetPlayer();
        return contact;
    }
    u32 Effects(const std::string& path) const
    {
        return u32(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), path));
    }

    Kavu::CRenderInterface m_Ri;
    CRenderer m_Renderer;
};

TEST_F(UniverseObjects, ALaserOfTypesMusicDeathPhysicFollowsEachSwitch)
{
    Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(0, 2, 1) + ClubSetting("id_sfx", "string", "LSFX")));
    CAssetLaserAbs& laser = Laser();
    // Universe 0, music: the player in the beam hears it every frame.
    HoldPlayer(10.0f, 0.1f);
    Frame();
    const u32 before = Count("LSFX");
    Frames(5);
    EXPECT_EQ(Count("LSFX"), before + 5);
    EXPECT_STREQ(laser.GetTextureName(), "laser_music");
    EXPECT_FALSE(laser.HasBar());
    EXPECT_NE(Player().GetState(), PlayerState::Dead);
    EXPECT_LT(laser.m_CurrentLength, laser.m_NominalLength) << "the player cuts the beam";

    // Universe 1, death: the same beam kills once.
    Switch(1);
    EXPECT_STREQ(laser.GetTextureName(), "laser_death");
    Frames(3);
    EXPECT_EQ(Player().GetFailCount(), 1);
    EXPECT_EQ(Count("LSFX"), before + 5) << "no music beam any more";

    // Universe 2, physic: a solid bar the length of the free beam.
    HoldPlayer(-80.0f, 0.1f);
    Switch(2);
    EXPECT_STREQ(laser.GetTextureName(), "laser_physic");
    Frames(2);
    ASSERT_TRUE(laser.HasBar());
    EXPECT_NEAR(laser.GetBarHalfLength(), 20.0f / 2.0f - 0.01f, 1e-3f);

    // Back to music: the bar goes at once.
    Switch(0);
    EXPECT_FALSE(laser.HasBar());
    EXPECT_FALSE(laser.m_RebuildPending);
}

TEST_F(UniverseObjects, APhysicBarFollowsTheBoxThatCutsItAndVanishesWhenCutAtItsSource)
{
    Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(1, 1, 1)) +
         ClubAsset("CAssetObstacleDestroyable", kObstacle, 60.0f, 10.0f));
    CAssetLaserAbs& laser = Laser();
    Frames(2);
    ASSERT_TRUE(laser.HasBar());
    EXPECT_NEAR(laser.GetBarHalfLength(), 9.99f, 1e-3f);
    // The box's near face halfway along: the next frame's bar is half as long.
    MoveObstacle(11.0f);
    Frame();
    EXPECT_NEAR(laser.m_CurrentLength, 10.0f, 1e-3f);
    EXPECT_NEAR(laser.GetBarHalfLength(), 4.99f, 1e-3f);
    const CPhysicBody* coll = laser.GetPhysic()->FindBody("coll");
    ASSERT_NE(coll, nullptr);
    EXPECT_NEAR(coll->m_BoxHalfSize.x, 4.99f, 1e-3f);
    EXPECT_NEAR(coll->m_BoxHalfSize.y, CAssetLaserAbs::BAR_HALF_HEIGHT, 1e-4f);

    // Cut at its source the half-width would be negative: no bar at all.
    MoveObstacle(1.005f);
    Frame();
    EXPECT_LT(laser.m_CurrentLength, 0.02f);
    EXPECT_FALSE(laser.HasBar());
    EXPECT_FALSE(coll->m_Enabled);
    // The beam grows again: so does the bar.
    MoveObstacle(60.0f, 10.0f);
    Frame();
    ASSERT_TRUE(laser.HasBar());
    EXPECT_NEAR(laser.GetBarHalfLength(), 9.99f, 1e-3f);
}

TEST_F(UniverseObjects, AMusicBeamGatesTheCDStemOfItsUniverseWith200msFades)
{
    Load(ClubAsset("CAssetCD", kCD, 30.0f, 5.0f,
                   ClubSetting("id_sfx_1", "string", "STA0") + ClubSetting("id_sfx_2", "string", "STA1") +
                       ClubSetting("id_sfx_3", "string", "STA2")) +
         ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(0, 0, 0) + ClubSetting("cd", "asset", kCD)) +
         ClubAsset("CAssetObstacleDestroyable", kObstacle, 11.0f, kBeamZ));
    ASSERT_EQ(Laser().m_CD, &Get<CAssetCD>(kCD));
    Frames(2);
    EXPECT_TRUE(PlayingStems().empty()) << "blocked from the start";
    // Unblocked: the stem of universe 0 starts, faded in over 200 ms.
    MoveObstacle(60.0f, 10.0f);
    Frame();
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STA0"});
    const u32 handle = m_Level->GetRuntime()->GetAmbient().FindAmbient(StringToFourCC("STA0"));
    ASSERT_NE(handle, 0u);
    const auto& volumes = m_World.m_Services.m_VolumeLog;
    EXPECT_NE(std::find_if(volumes.begin(), volumes.end(),
                           [&](const std::string& v) {
                               return v.rfind(std::to_string(handle) + " ", 0) == 0 &&
                                      v.find(" 200") != std::string::npos;
                           }),
              volumes.end());
    // Blocked again: it fades out over 200 ms.
    MoveObstacle(11.0f);
    Frame();
    EXPECT_TRUE(PlayingStems().empty());
    EXPECT_EQ(Logged("stop " + std::to_string(handle) + " 200"), 1u);

    // A switch while blocked stops nothing new and starts nothing ...
    Switch(1);
    Frame();
    EXPECT_TRUE(PlayingStems().empty());
    // ... until the beam is whole: then the new universe's stem plays.
    MoveObstacle(60.0f, 10.0f);
    Frame();
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STA1"});
    // A switch with the beam whole trades the stems at once.
    Switch(2);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STA2"});
}

TEST_F(UniverseObjects, TheCDStemsOfUniversesZeroToTwoOnly)
{
    Load(ClubAsset("CAssetCD", kCD, 30.0f, 5.0f, ClubSetting("id_sfx_2", "string", "STB1")));
    CAssetCD& cd = Get<CAssetCD>(kCD);
    cd.StartUniverseSound(3);
    cd.StartUniverseSound(0);
    EXPECT_TRUE(PlayingStems().empty()) << "no universe 3, no code for universe 0";
    cd.StartUniverseSound(1);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STB1"});
    cd.StopUniverseSound(0);
    cd.StopUniverseSound(2);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STB1"});
    cd.StopUniverseSound(1);
    EXPECT_TRUE(PlayingStems().empty());
}

TEST_F(UniverseObjects, ALaserWhoseCdNamesNoCDLeavesTheStemsAlone)
{
    // The "cd" reference names an obstacle, then nothing.
    for (const char* reference : {kObstacle, "77:7"})
    {
        SCOPED_TRACE(reference);
        Load(ClubAsset("CAssetObstacleDestroyable", kObstacle, 60.0f, 10.0f) +
             ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(0, 1, 2) + ClubSetting("cd", "asset", reference)));
        EXPECT_EQ(Laser().m_CD, nullptr);
        Frame();
        Switch(1);
        Switch(2);
        Frame();
        EXPECT_TRUE(PlayingStems().empty());
        m_Level.reset();
    }
}

TEST_F(UniverseObjects, ALaserAtFortyFiveDegreesEndsWhereItStandsWithoutABar)
{
    Load(Turned(ClubAsset("CAssetLaserAbs", kLaser, 5.0f, kBeamZ, Types(1, 1, 1)), 45.0f));
    CAssetLaserAbs& laser = Laser();
    EXPECT_EQ(laser.m_Direction, CAssetLaserAbs::eNoDirection);
    EXPECT_FLOAT_EQ(laser.m_BeamEnd.x, 5.0f);
    EXPECT_FLOAT_EQ(laser.m_BeamEnd.y, 0.0f);
    EXPECT_FLOAT_EQ(laser.m_BeamEnd.z, kBeamZ);
    Frames(3);
    EXPECT_FALSE(laser.HasBar());
    const CPhysicBody* coll = laser.GetPhysic()->FindBody("coll");
    ASSERT_NE(coll, nullptr);
    EXPECT_FALSE(coll->m_Enabled);
}

TEST_F(UniverseObjects, TheFourAnglesGiveTheFourBeamEnds)
{
    const struct
    {
        f32 m_Degrees;
        u8 m_Direction;
        f32 m_EndX;
        f32 m_EndZ;
    } cases[] = {
        {0.0f, CAssetLaserAbs::ePlusX, 25.0f, 1.0f},
        // A quarter turn to the right (y angle -pi/2) points down, to the left up.
        {90.0f, CAssetLaserAbs::eMinusZ, 5.0f, -19.0f},
        {-90.0f, CAssetLaserAbs::ePlusZ, 5.0f, 21.0f},
        {180.0f, CAssetLaserAbs::eMinusX, -15.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_Degrees);
        Load(Turned(ClubAsset("CAssetLaserAbs", kLaser, 5.0f, kBeamZ), c.m_Degrees));
        CAssetLaserAbs& laser = Laser();
        EXPECT_EQ(laser.m_Direction, c.m_Direction);
        EXPECT_NEAR(laser.m_BeamEnd.x, c.m_EndX, 1e-3f);
        EXPECT_NEAR(laser.m_BeamEnd.z, c.m_EndZ, 1e-3f);
        m_Level.reset();
    }
}

TEST_F(UniverseObjects, CullingAnotherUniversesLaserBringsBackItsCurrentType)
{
    // Universe 0 physic, universe 1 death: culled and back in universe 1,
    // the beam must not be solid.
    Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(1, 2, 0)));
    CAssetLaserAbs& laser = Laser();
    Frames(2);
    ASSERT_TRUE(laser.HasBar());
    Switch(1);
    laser.Disable(CAssetManager::CATEGORY_FAR);
    laser.Enable(CAssetManager::CATEGORY_FAR);
    Frames(2);
    EXPECT_FALSE(laser.HasBar());
    Switch(0);
    laser.Disable(CAssetManager::CATEGORY_FAR);
    laser.Enable(CAssetManager::CATEGORY_FAR);
    Frames(2);
    EXPECT_TRUE(laser.HasBar());
}

TEST_F(UniverseObjects, TwoDeathBeamsBreakAnActivatedObstacleOnceAndAnIdleOneNever)
{
    for (const bool activated : {true, false})
    {
        SCOPED_TRACE(activated);
        Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(2, 2, 2)) +
             Turned(ClubAsset("CAssetLaserAbs", kSecondLaser, 20.0f, kBeamZ, Types(2, 2, 2)), 180.0f) +
             ClubAsset("CAssetObstacleDestroyable", kObstacle, 10.0f, kBeamZ));
        CAssetObstacleDestroyable& obstacle = Obstacle();
        if (activated)
        {
            obstacle.Activate();
        }
        const u32 brews = Count("BREW");
        const u32 effects = Effects(CAssetObstacleDestroyable::EFFECT);
        Frame();
        EXPECT_EQ(Count("BREW") - brews, activated ? 1u : 0u);
        EXPECT_EQ(Effects(CAssetObstacleDestroyable::EFFECT) - effects, activated ? 1u : 0u);
        EXPECT_EQ(obstacle.m_Intact, !activated);
        EXPECT_TRUE(BodyIsOn(obstacle)) << "solid until the next update";
        Frames(3);
        EXPECT_EQ(Count("BREW") - brews, activated ? 1u : 0u);
        EXPECT_EQ(BodyIsOn(obstacle), !activated);
        EXPECT_EQ(obstacle.m_Visible, !activated);
        // Culled and back: a broken obstacle stays gone.
        obstacle.Disable(CAssetManager::CATEGORY_FAR);
        obstacle.Enable(CAssetManager::CATEGORY_FAR);
        EXPECT_EQ(BodyIsOn(obstacle), !activated);
        m_Level.reset();
    }
}

TEST_F(UniverseObjects, ADeathBeamLeavesAnObstacleDestroyedInTheFrameOfItsCastAlone)
{
    Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(2, 2, 2)) +
         ClubAsset("CAssetObstacleDestroyable", kObstacle, 10.0f, kBeamZ));
    Obstacle().Activate();
    // Gone at the end of the frame's asset update, after the beam's cast.
    m_Level->GetAssetManager()->RequestDestroy(&Obstacle());
    const u32 brews = Count("BREW");
    Frame();
    EXPECT_EQ(m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(kObstacle), 0), nullptr);
    EXPECT_EQ(Count("BREW"), brews);
    Frame();
    EXPECT_NEAR(Laser().m_CurrentLength, 20.0f, 1e-3f) << "the beam is whole once the body has gone";
}

TEST_F(UniverseObjects, TheNextCastBreaksTheObstacleBehindOneDestroyedInTheFrameOfItsCast)
{
    constexpr const char* kBehind = "32:2";
    Load(ClubAsset("CAssetLaserAbs", kLaser, 0.0f, kBeamZ, Types(2, 2, 2)) +
         ClubAsset("CAssetObstacleDestroyable", kObstacle, 10.0f, kBeamZ) +
         ClubAsset("CAssetObstacleDestroyable", kBehind, 15.0f, kBeamZ));
    auto& behind = Get<CAssetObstacleDestroyable>(kBehind);
    Obstacle().Activate();
    behind.Activate();
    m_Level->GetAssetManager()->RequestDestroy(&Obstacle());
    const u32 brews = Count("BREW");
    Frame();
    EXPECT_EQ(Count("BREW"), brews);
    EXPECT_TRUE(behind.m_Intact);
    Frame();
    EXPECT_EQ(Count("BREW") - brews, 1u);
    EXPECT_FALSE(behind.m_Intact) << "the deleted hit of one cast is no excuse for the next";
}

TEST_F(UniverseObjects, AnObstacleBreaksOnceWithItsOwnSoundAndAShakeWhenThereIsACamera)
{
    for (const bool camera : {true, false})
    {
        SCOPED_TRACE(camera);
        Load(ClubAsset("CAssetObstacleDestroyable", kObstacle, 10.0f, kBeamZ, ClubSetting("id_sfx", "string", "OBST")));
        CAssetCamera* shaker = FirstCameraAsset();
        ASSERT_NE(shaker, nullptr);
        if (!camera)
        {
            m_Level->GetAssetManager()->RequestDestroy(shaker);
            Frame();
            ASSERT_EQ(FirstCameraAsset(), nullptr);
        }
        const u32 brews = Count("BREW");
        Obstacle().Break();
        Obstacle().Break();
        EXPECT_EQ(Count("BREW") - brews, 1u);
        EXPECT_EQ(Count("OBST"), 1u);
        if (camera)
        {
            EXPECT_TRUE(shaker->m_SecondaryShaking);
        }
        m_Level.reset();
        m_Host.m_Sounds.clear();
    }
}

TEST_F(UniverseObjects, AnEmitterSwapsUniversesWithTheLevelAndShowsItsOwnColourAfterARespawn)
{
    Load(ClubAsset("CAssetSoundEmitterAbs", "33:1", 10.0f, 0.0f, ClubSetting("universe_changer", "int", "1")) +
         ClubAsset("CAssetSoundEmitterAbs", "33:2", 20.0f, 0.0f, ClubSetting("universe_changer", "int", "7")));
    auto& emitter = Get<CAssetSoundEmitterAbs>("33:1");
    EXPECT_EQ(Effects(CAssetSoundEmitterAbs::EFFECT), 2u);
    EXPECT_EQ(emitter.m_FountainColour, 0xFF279BFDu);
    ASSERT_EQ(m_Level->m_Universe, 0);
    EXPECT_TRUE(emitter.SwitchTo(m_Level->m_Universe));
    EXPECT_EQ(m_Level->m_Universe, 1);
    EXPECT_EQ(emitter.m_Current, 0);
    EXPECT_EQ(emitter.m_FountainColour, 0xFFE9271Du);
    EXPECT_TRUE(emitter.SwitchTo(m_Level->m_Universe));
    EXPECT_EQ(m_Level->m_Universe, 0);
    EXPECT_EQ(emitter.m_Current, 1);
    EXPECT_EQ(emitter.m_FountainColour, 0xFF279BFDu);
    EXPECT_TRUE(emitter.SwitchTo(m_Level->m_Universe));
    ASSERT_EQ(emitter.m_FountainColour, 0xFFE9271Du);
    // The respawn: the level back to the checkpoint's universe, the emitter
    // to its own.
    m_Level->RestoreCheckpointState();
    EXPECT_EQ(m_Level->m_Universe, 0);
    EXPECT_EQ(emitter.m_Current, 1);
    EXPECT_EQ(emitter.m_FountainColour, 0xFF279BFDu);

    // A universe outside 0..2 switches nothing and keeps its colours.
    auto& odd = Get<CAssetSoundEmitterAbs>("33:2");
    EXPECT_EQ(odd.m_FountainColour, 0u);
    EXPECT_FALSE(odd.SwitchTo(m_Level->m_Universe));
    EXPECT_EQ(odd.m_FountainColour, 0u) << "reset with the others";
}

TEST_F(UniverseObjects, ASoundGroundOpensInItsUniverseBreaksOnceUnderASlamAndStaysGone)
{
    Load(ClubAsset("CAssetSoundGround", "34:1", 10.0f, 0.0f,
                   ClubSetting("musical_color", "int", "1") + ClubSetting("id_sfx_destroy", "string", "GRND")));
    auto& ground = Get<CAssetSoundGround>("34:1");
    EXPECT_FALSE(ground.IsOpen());
    EXPECT_EQ(ground.m_DestroySound, StringToFourCC("GRND"));
    CContactInfo contact = ContactWithPlayer();
    // Closed: a slam is an ordinary landing.
    Player().SetState(PlayerState::GroundPound);
    EXPECT_TRUE(ground.OnCollision(contact));
    EXPECT_FALSE(ground.IsDestroyed());
    Switch(1);
    ASSERT_TRUE(ground.IsOpen());
    // Open: walking on it is an ordinary contact.
    Player().SetState(PlayerState::Run);
    EXPECT_TRUE(ground.OnCollision(contact));
    const u32 brews = Count("BREW");
    // The slam breaks it: the contact refused, "BREW" (never its own code).
    Player().SetState(PlayerState::GroundPound);
    EXPECT_FALSE(ground.OnCollision(contact));
    EXPECT_TRUE(ground.IsDestroyed());
    EXPECT_EQ(Count("BREW") - brews, 1u);
    EXPECT_EQ(Count("GRND"), 0u);
    EXPECT_EQ(Effects(CAssetSoundGround::EFFECT), 1u);
    EXPECT_TRUE(BodyIsOn(ground)) << "off one frame later";
    Frame();
    EXPECT_FALSE(BodyIsOn(ground));
    EXPECT_FALSE(ground.m_OnUpdateList);
    // Destroyed: the player passes through, a switch neither shows nor opens it.
    Player().SetState(PlayerState::Run);
    EXPECT_FALSE(ground.OnCollision(contact));
    ground.Break();
    EXPECT_EQ(Count("BREW") - brews, 1u);
    Switch(0);
    Switch(1);
    EXPECT_EQ(ground.m_Universe, 1);
    EXPECT_TRUE(ground.IsOpen()) << "as it was when it broke";
    ground.Enable(CAssetManager::CATEGORY_MIDDLE);
    EXPECT_FALSE(ground.GetActor() != nullptr && ground.GetActor()->IsVisible());
}

TEST_F(UniverseObjects, ASlamInTheWorldFallsThroughAnOpenSoundGroundAndLandsOnAClosedOne)
{
    for (const s32 colour : {0, 1})
    {
        SCOPED_TRACE(colour);
        Load(ClubAsset("CAssetSoundGround", "34:1", 10.0f, 2.0f,
                       ClubSetting("musical_color", "int", std::to_string(colour))),
             10.0f, 3.0f);
        auto& ground = Get<CAssetSoundGround>("34:1");
        ASSERT_EQ(ground.IsOpen(), colour == 0);
        Player().SetState(PlayerState::GroundPound);
        // The block's top is at 2: the slam sinks through an open one and
        // lands on a closed one.
        const bool through = FramesUntil([&] { return Player().GetWorldPosition().z < 1.5f; }, 300);
        EXPECT_EQ(through, colour == 0) << Player().GetWorldPosition().z;
        EXPECT_EQ(ground.IsDestroyed(), colour == 0);
        m_Level.reset();
    }
}

} // namespace
