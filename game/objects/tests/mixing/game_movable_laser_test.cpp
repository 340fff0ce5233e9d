// The movable laser in a small level with a real Box2D world and the
// renderer's beam lights casting through it (16 ms frames, 120 bpm): the CD
// stem a music beam gates, a death universe's kill, the slide and the swing
// on the beat mask, and what it makes of a "cd" or types the data got wrong.
#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/mixing/game_movable_laser.h"
#include "jx_objects/mixing/game_universe_objects.h"
#include "tests/support/game_spider_level.h"

#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/lights/game_shadow_light.h"
#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/render/game_renderer.h"

#include "kavu/render/kavu_render_interface.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

constexpr const char* kMovable = "40:1";
constexpr const char* kMovableCD = "41:1";
constexpr const char* kMovableBox = "42:1";
constexpr const char* kMovableObstacle = "43:1";
// The beam runs at this height, through a standing player's body.
constexpr f32 kMovableZ = 1.0f;
// One beat at 120 bpm, and a frame more.
constexpr u32 kBeatFrames = 500 / 16 + 1;
// Steps that alternate set and clear.
const std::string kAlternating = ClubSetting(
    "tempo", "rythm", "true;false;true;false;true;false;true;false;true;false;true;false;true;false;true;false");

std::string MovableTypes(s32 u0, s32 u1, s32 u2)
{
    return ClubSetting("universe0_type", "int", std::to_string(u0)) +
           ClubSetting("universe1_type", "int", std::to_string(u1)) +
           ClubSetting("universe2_type", "int", std::to_string(u2));
}

std::string MovableStems()
{
    return ClubSetting("id_sfx_1", "string", "STM0") + ClubSetting("id_sfx_2", "string", "STM1") +
           ClubSetting("id_sfx_3", "string", "STM2");
}

class MovableLaser : public SpiderLevel
{
protected:
    MovableLaser()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("universe_objects.xml"));
        m_Renderer.Init(nullptr);
        m_Renderer.CreateLightManagers();
        m_Renderer.GetLightManagerA()->SetRayWorld(&CPhysicShadowRayWorld::GetGameWorld());
    }
    ~MovableLaser() override
    {
        // The laser gives its light back before the renderer goes.
        m_Level.reset();
        m_Ri.FlushGPU(true);
    }

    CAssetMovableLaser& Laser() const { return Get<CAssetMovableLaser>(kMovable); }
    void Switch(u8 universe) { m_Level->ChangeUniverse(&Player(), universe); }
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
    // The box's body moved to (x, z) at once.
    void MoveBox(f32 x, f32 z)
    {
        b2Body* body = Get<CAsset>(kMovableBox).GetPhysic()->GetMainBody();
        ASSERT_NE(body, nullptr);
        body->SetTransform(b2Vec2(x, z), 0.0f);
    }

    Kavu::CRenderInterface m_Ri;
    CRenderer m_Renderer;
};

TEST_F(MovableLaser, ABoxCutsTheCDStemOfTheMusicBeamAndRemovingItRestoresIt)
{
    // A closed sound ground is a plain solid box.
    Load(ClubAsset("CAssetCD", kMovableCD, 30.0f, 5.0f, MovableStems()) +
         ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ,
                   MovableTypes(0, 0, 0) + ClubSetting("cd", "asset", kMovableCD)) +
         ClubAsset("CAssetSoundGround", kMovableBox, 10.0f, kMovableZ, ClubSetting("musical_color", "int", "2")));
    CAssetMovableLaser& laser = Laser();
    ASSERT_EQ(laser.m_CD, &Get<CAssetCD>(kMovableCD));
    EXPECT_STREQ(laser.GetTextureName(), "laser_music");
    Frames(2);
    EXPECT_LT(laser.m_VisibleLength, 10.0f);
    EXPECT_TRUE(PlayingStems().empty()) << "cut from the start";
    // The box moved away: the whole beam starts universe 0's stem.
    MoveBox(60.0f, 10.0f);
    Frame();
    EXPECT_FLOAT_EQ(laser.m_VisibleLength, 20.0f);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STM0"});
    // Back in the beam: stopped; a switch while cut starts nothing.
    MoveBox(10.0f, kMovableZ);
    Frame();
    EXPECT_TRUE(PlayingStems().empty());
    Switch(1);
    Frame();
    EXPECT_TRUE(PlayingStems().empty());
    // The box removed from the level: universe 1's stem plays.
    m_Level->GetAssetManager()->RequestDestroy(&Get<CAsset>(kMovableBox));
    Frames(2);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STM1"});
    // A switch with the beam whole trades the stems at once.
    Switch(2);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"STM2"});
}

TEST_F(MovableLaser, ADeathUniverseKillsThePlayerInTheBeamOnTheNextLateUpdate)
{
    Load(ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ,
                   MovableTypes(0, 2, 1) + ClubSetting("id_sfx", "string", "MLSF")));
    CAssetMovableLaser& laser = Laser();
    HoldPlayer(10.0f, 0.1f);
    Frame();
    // A music beam: the hit sound each late update, no kill, no burn.
    const u32 before = Count("MLSF");
    Frames(3);
    EXPECT_EQ(Count("MLSF"), before + 3);
    EXPECT_FLOAT_EQ(laser.GetDeathEffect().GetPosition().x, CLaserDeathEffect::PARKED);

    Switch(1);
    EXPECT_STREQ(laser.GetTextureName(), "laser_death");
    EXPECT_EQ(Player().GetFailCount(), 0);
    Frame();
    EXPECT_EQ(Player().GetFailCount(), 1);
    EXPECT_EQ(Count("MLSF"), before + 3);
    // The burn where the beam meets the player's body.
    const CKVector3 burn = laser.GetDeathEffect().GetPosition();
    EXPECT_NEAR(burn.x, laser.m_VisibleLength, 1e-3f);
    EXPECT_LT(burn.x, 10.0f);
    EXPECT_FLOAT_EQ(burn.z, kMovableZ);
}

TEST_F(MovableLaser, TheHousingKillsThePlayerWhoTouchesItInADeathUniverseOnly)
{
    for (const s32 type : {0, 1, 2})
    {
        SCOPED_TRACE(type);
        Load(ClubAsset("CAssetMovableLaser", kMovable, 0.0f, 30.0f, MovableTypes(type, type, type)));
        CContactInfo contact{};
        contact.m_Kind = eContactBegin;
        contact.m_OtherAsset = m_Level->GetPlayer();
        Laser().OnTriggerEnter(contact);
        EXPECT_EQ(Player().GetFailCount(), type == eLaserDeath ? 1 : 0);
        m_Level.reset();
    }
}

TEST_F(MovableLaser, AlternatingStepsSlideFromAToBAndBackInOneBeatEach)
{
    Load(ClubAsset("CAssetMovableLaser", kMovable, 2.0f, kMovableZ,
                   ClubSetting("do_translation", "bool", "true") + ClubSetting("offset_x", "float", "6") +
                       ClubSetting("offset_z", "float", "3") + kAlternating));
    CAssetMovableLaser& laser = Laser();
    laser.Activate();
    const CKVector3 a(2.0f, 0.0f, kMovableZ);
    const CKVector3 b(8.0f, 0.0f, kMovableZ + 3.0f);
    ASSERT_TRUE(FramesUntil([&] { return laser.m_Phase == CAssetMovableLaser::PHASE_B; }, 100))
        << "the level's beats reach it";
    // From here the beats come by hand, a beat of frames apart.
    LeaveBeats(laser);
    laser.OnBeat(1);
    Frames(kBeatFrames);
    ASSERT_NEAR((laser.m_Position - a).Length(), 0.0f, 1e-4f);
    // A set step at B sends it nowhere.
    const struct
    {
        u32 m_Step;
        CKVector3 m_Goal;
        bool m_Moves;
    } beats[] = {{0, b, true}, {1, a, true}, {2, b, true}, {4, b, false}, {5, a, true}};
    for (const auto& beat : beats)
    {
        SCOPED_TRACE(beat.m_Step);
        laser.OnBeat(beat.m_Step);
        Frames(kBeatFrames / 2);
        EXPECT_EQ((laser.m_Position - beat.m_Goal).Length() > 0.5f, beat.m_Moves) << "half a beat";
        Frames(kBeatFrames - kBeatFrames / 2);
        EXPECT_NEAR((laser.m_Position - beat.m_Goal).Length(), 0.0f, 1e-4f);
        EXPECT_NEAR((laser.GetWorldPosition() - beat.m_Goal).Length(), 0.0f, 1e-4f);
        // The beam leaves from where the emitter stands.
        EXPECT_NEAR(laser.m_BeamEnd.x, beat.m_Goal.x + 20.0f, 1e-3f);
        EXPECT_NEAR(laser.m_BeamEnd.z, beat.m_Goal.z, 1e-3f);
        EXPECT_NEAR(laser.GetLight()->GetX(), beat.m_Goal.x, 1e-3f);
        EXPECT_NEAR(laser.GetLight()->GetY(), beat.m_Goal.z, 1e-3f);
    }
}

TEST_F(MovableLaser, ASwingTurnsTheBeamInThePlayPlaneAndTranslationForbidsIt)
{
    for (const bool translating : {false, true})
    {
        SCOPED_TRACE(translating);
        Load(ClubAsset("CAssetMovableLaser", kMovable, 2.0f, kMovableZ,
                       ClubSetting("do_rotation", "bool", "true") +
                           ClubSetting("do_translation", "bool", translating ? "true" : "false") +
                           ClubSetting("angle_to_do", "float", "90") + kAlternating));
        CAssetMovableLaser& laser = Laser();
        laser.Activate();
        // The beats come by hand.
        LeaveBeats(laser);
        EXPECT_EQ(laser.m_Rotating, !translating);
        laser.OnBeat(0);
        EXPECT_EQ(laser.m_Swinging, !translating);
        Frames(kBeatFrames / 2);
        const f32 half = laser.m_CurrentAngle;
        const CKVector3 halfEnd = laser.m_BeamEnd;
        // The middle of the light's rays' far ends.
        const CShadow2DBeamLight* light = laser.GetLight();
        ASSERT_NE(light, nullptr);
        const CKVector2 first = light->GetRayEnd(0);
        const CKVector2 last = light->GetRayEnd(light->GetRayCount() - 1);
        const CKVector2 halfRays((first.x + last.x) * 0.5f, (first.y + last.y) * 0.5f);
        Frames(kBeatFrames - kBeatFrames / 2);
        if (translating)
        {
            EXPECT_FLOAT_EQ(laser.m_CurrentAngle, 0.0f);
            EXPECT_NEAR(laser.m_BeamEnd.x, 22.0f, 1e-3f);
            EXPECT_NEAR(laser.m_BeamEnd.z, kMovableZ, 1e-3f);
            EXPECT_NEAR(QuaternionToEuler(laser.GetPlacedRotation()).y, 0.0f, 1e-4f);
            m_Level.reset();
            continue;
        }
        // Halfway the beam leans up the play plane, along the light's own
        // direction (cos, sin) in x-z.
        EXPECT_GT(half, 30.0f);
        EXPECT_LT(half, 60.0f);
        EXPECT_GT(halfEnd.x, 2.0f + 5.0f);
        EXPECT_GT(halfEnd.z, kMovableZ + 5.0f);
        EXPECT_NEAR(halfRays.x, halfEnd.x, 1e-3f);
        EXPECT_NEAR(halfRays.y, halfEnd.z, 1e-3f);
        // A full beat: a quarter turn, the beam straight up.
        EXPECT_FLOAT_EQ(laser.m_CurrentAngle, 90.0f);
        EXPECT_FALSE(laser.m_Swinging);
        EXPECT_TRUE(laser.m_SwingBack);
        EXPECT_NEAR(laser.m_BeamEnd.x, 2.0f, 1e-3f);
        EXPECT_FLOAT_EQ(laser.m_BeamEnd.y, 0.0f);
        EXPECT_NEAR(laser.m_BeamEnd.z, kMovableZ + 20.0f, 1e-3f);
        EXPECT_NEAR(laser.GetLight()->GetDirection(), 0.0f, 1e-4f);
        // The model turns with the beam, in the yaw the laser reads at Init.
        EXPECT_NEAR(QuaternionToEuler(laser.GetPlacedRotation()).y, 3.14159265f / 2.0f, 1e-4f);
        // The next clear step swings it back.
        laser.OnBeat(1);
        Frames(kBeatFrames);
        EXPECT_FLOAT_EQ(laser.m_CurrentAngle, 0.0f);
        EXPECT_NEAR(laser.m_BeamEnd.x, 22.0f, 1e-3f);
        EXPECT_NEAR(laser.m_BeamEnd.z, kMovableZ, 1e-3f);
        m_Level.reset();
    }
}

TEST_F(MovableLaser, ACdNamingNoSoundCDIsLeftAlone)
{
    // The "cd" reference names an obstacle, then nothing.
    for (const char* reference : {kMovableObstacle, "77:7"})
    {
        SCOPED_TRACE(reference);
        Load(ClubAsset("CAssetObstacleDestroyable", kMovableObstacle, 60.0f, 10.0f) +
             ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ,
                       MovableTypes(0, 0, 0) + ClubSetting("cd", "asset", reference)));
        EXPECT_EQ(Laser().m_CD, nullptr);
        Frame();
        Switch(1);
        Laser().ResetUniverse();
        Frame();
        EXPECT_TRUE(PlayingStems().empty());
        m_Level.reset();
    }
}

TEST_F(MovableLaser, TypesOutsideZeroToTwoAreAPhysicBeam)
{
    Load(ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ, MovableTypes(7, -1, 2)));
    CAssetMovableLaser& laser = Laser();
    EXPECT_EQ(laser.TypeOf(0), eLaserPhysic);
    EXPECT_EQ(laser.TypeOf(1), eLaserPhysic);
    EXPECT_EQ(laser.TypeOf(2), eLaserDeath);
    EXPECT_STREQ(laser.GetTextureName(), "laser_physic");
    // A physic beam neither kills nor sounds; nor does a universe past 2.
    HoldPlayer(10.0f, 0.1f);
    for (const u8 universe : {u8(1), u8(5)})
    {
        Switch(universe);
        Frames(2);
        EXPECT_STREQ(laser.GetTextureName(), "laser_physic");
        EXPECT_EQ(Player().GetFailCount(), 0);
        EXPECT_LT(laser.m_VisibleLength, 20.0f) << "the light still stops on the player";
    }
}

TEST_F(MovableLaser, AMusicBeamBreaksAnObstacleThatWasNeverActivated)
{
    Load(ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ, MovableTypes(0, 1, 2)) +
         ClubAsset("CAssetObstacleDestroyable", kMovableObstacle, 10.0f, kMovableZ));
    auto& obstacle = Get<CAssetObstacleDestroyable>(kMovableObstacle);
    ASSERT_FALSE(obstacle.m_Active);
    Frame();
    EXPECT_FALSE(obstacle.m_Intact);
    Frames(3);
    EXPECT_FLOAT_EQ(Laser().m_VisibleLength, 20.0f) << "the beam is whole once the body has gone";
}

TEST_F(MovableLaser, AfterACullTheLaserTakesTheLevelsLastUniverse)
{
    Load(ClubAsset("CAssetMovableLaser", kMovable, 0.0f, kMovableZ, MovableTypes(0, 2, 1)));
    CAssetMovableLaser& laser = Laser();
    // Switched while culled: the switch waits for the enable.
    laser.m_Culled = true;
    laser.Disable(CAssetManager::CATEGORY_FAR);
    Switch(1);
    EXPECT_EQ(laser.m_Universe, 0);
    laser.m_Culled = false;
    laser.Enable(CAssetManager::CATEGORY_FAR);
    EXPECT_EQ(laser.m_Universe, 1);
    EXPECT_STREQ(laser.GetTextureName(), "laser_death");
    // Switched in view, then culled and back with no switch between: it
    // stays in the level's universe.
    Switch(2);
    laser.m_Culled = true;
    laser.Disable(CAssetManager::CATEGORY_FAR);
    laser.m_Culled = false;
    laser.Enable(CAssetManager::CATEGORY_FAR);
    EXPECT_EQ(laser.m_Universe, 2);
    EXPECT_STREQ(laser.GetTextureName(), "laser_physic");
}

} // namespace
