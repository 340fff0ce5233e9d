// 2-D shadow lights over a ray world of boxes: the ray tables of points,
// cones and beams, what blocks a ray, the vertices a light hands to the
// render side, the lists of the manager (full lists, enabling twice, half
// built lights) and the order of its render pass.
#include "jx_app/lights/game_shadow_light_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using game::CShadow2DLightManager;

// Checks 2-D lights without a physics engine or a device: CBoxWorld answers the rays and
// CRecordingPainter writes down the render pass as a list of step names. A light registers with
// the manager when built, casts its rays in Update and stores vertices that Render later passes to
// the painter. The manager's lists hold pointers: a light destroyed by a test leaves its list, and
// lights still listed when the manager dies are deleted by it. Lights on the stack must therefore
// end before their manager does.
struct SBox
{
    CKVector2 m_Min, m_Max;
    bool m_Sensor = false;
    game::CPhysicOwner* m_Owner = nullptr;
    bool m_Player = false;
    bool m_GroundTile = false;
};

// Axis-aligned boxes; each crossed box is reported at its entry point, the
// ray clipped by the callback's answer as the physics engine does.
class CBoxWorld final : public game::IShadowRayWorld
{
public:
    // Boxes are tested in list order, not by distance. For each axis the fractions at which the
    // ray enters and leaves the box are found; the latest entry and the earliest exit count, and
    // the box is missed when entry lies past exit. From (0, 0) to (4, 0), a box x 2..3, y
    // -0.5..0.5 is entered at 0.5 and left at 0.75, so the hit is at x = 2.
    void RayCast(game::IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) override
    {
        ++m_Casts;
        f32 maxFraction = 1.0f;
        const f32 d[2] = {to.x - from.x, to.y - from.y};
        const f32 o[2] = {from.x, from.y};
        for (const SBox& box : m_Boxes)
        {
            const f32 lo[2] = {box.m_Min.x, box.m_Min.y}, hi[2] = {box.m_Max.x, box.m_Max.y};
            f32 enter = 0.0f, leave = maxFraction;
            s32 axis = -1;
            bool miss = false;
            for (s32 a = 0; a < 2 && !miss; ++a)
            {
                // The ray runs along this pair of sides: dividing by d would be useless, and it
                // can only cross if its start lies between them.
                if (std::fabs(d[a]) < 1e-9f)
                {
                    miss = o[a] < lo[a] || o[a] > hi[a];
                    continue;
                }
                f32 t0 = (lo[a] - o[a]) / d[a], t1 = (hi[a] - o[a]) / d[a];
                if (t0 > t1)
                    std::swap(t0, t1);
                // Strictly greater keeps axis at -1 for a ray that starts inside the box, and such
                // a box is then not reported.
                if (t0 > enter)
                {
                    enter = t0;
                    axis = a;
                }
                leave = std::min(leave, t1);
                miss = enter > leave;
            }
            if (miss || axis < 0)
                continue;
            game::SShadowRayHit hit;
            hit.m_Point = CKVector2(o[0] + d[0] * enter, o[1] + d[1] * enter);
            // The side entered faces against the ray, so the normal has the opposite sign of the
            // travel on that axis.
            hit.m_Normal =
                axis == 0 ? CKVector2(d[0] > 0 ? -1.0f : 1.0f, 0.0f) : CKVector2(0.0f, d[1] > 0 ? -1.0f : 1.0f);
            hit.m_Fraction = enter;
            hit.m_Sensor = box.m_Sensor;
            hit.m_Owner = box.m_Owner;
            hit.m_OwnerIsPlayer = box.m_Player;
            hit.m_OwnerIsGroundTile = box.m_GroundTile;
            const f32 answer = callback.ReportHit(hit);
            // 0 ends the cast, a positive answer becomes the limit for the boxes still to come,
            // and a negative one leaves the limit alone, so the hit is passed over.
            if (answer == 0.0f)
                return;
            if (answer > 0.0f)
                maxFraction = answer;
        }
    }
    std::vector<SBox> m_Boxes;
    u32 m_Casts = 0;
};

class CRecordingPainter final : public game::IShadowLightPainter
{
public:
    void BeginLightBuffer() override { m_Steps.push_back("begin"); }
    void DrawFan(const game::SLightVertex* v, u32 count) override
    {
        m_Steps.push_back("fan" + std::to_string(count));
        m_LastFan.assign(v, v + count);
    }
    void EndLightBuffer() override { m_Steps.push_back("end"); }
    void DownScale() override { m_Steps.push_back("down"); }
    void Composite() override { m_Steps.push_back("composite"); }
    void DrawBeam(const Kavu::TTextureHandle&, const game::STexturedLightVertex*, u32 count) override
    {
        m_Steps.push_back("beam" + std::to_string(count));
    }
    std::vector<std::string> m_Steps;
    std::vector<game::SLightVertex> m_LastFan;
};

const f32 WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The result points at no object; it serves only for comparing owners and must not be
// dereferenced.
game::CPhysicOwner* FakeAsset(uptr id)
{
    return reinterpret_cast<game::CPhysicOwner*>(id);
}

class ShadowLights : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Manager.SetPainter(&m_Painter);
        m_Manager.SetRayWorld(&m_World);
    }
    // The manager is declared last and so destroyed first, while the world and the painter it
    // points to still exist.
    CBoxWorld m_World;
    CRecordingPainter m_Painter;
    CShadow2DLightManager m_Manager;
};

// Ray counts below 3 are raised to 3, and a fan has one vertex more for its centre. A beam has
// four rays with a near and a far vertex each, which makes 8. Radii stop at 0.01, in the
// constructor and in the setter alike.
TEST_F(ShadowLights, RayCountAndRadiusHaveFloors)
{
    game::CShadow2DPointLight point(&m_Manager, 1, WHITE, 0.0f, 0.0f, 0.0f);
    game::CShadow2DConeLight cone(&m_Manager, 2, WHITE, -5.0f, 0.0f, 0.0f, 0.0f, 30.0f);
    game::CShadow2DBeamLight beam(&m_Manager, WHITE, 0.001f, 0.0f, 0.0f, 0.5f, 0.0f);
    EXPECT_EQ(3, point.GetRayCount());
    EXPECT_EQ(4, point.GetVertexCount());
    EXPECT_EQ(3, cone.GetRayCount());
    EXPECT_FLOAT_EQ(0.01f, point.GetRadius());
    EXPECT_FLOAT_EQ(0.01f, cone.GetRadius());
    EXPECT_FLOAT_EQ(0.01f, beam.GetRadius());
    EXPECT_EQ(8, beam.GetVertexCount());
    point.SetRadius(0.0f);
    EXPECT_FLOAT_EQ(0.01f, point.GetRadius());
}

// Nine rays leave eight gaps of 45 degrees, and the last ray repeats the first at 360, so the fan
// closes. Ray 2 is at 90 degrees and ends at y = 2.
TEST_F(ShadowLights, PointFanClosesOnItsFirstRay)
{
    game::CShadow2DPointLight light(&m_Manager, 9, WHITE, 2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, light.GetRayAngle(0));
    EXPECT_FLOAT_EQ(45.0f, light.GetRayAngle(1));
    EXPECT_FLOAT_EQ(360.0f, light.GetRayAngle(8));
    EXPECT_NEAR(light.GetRayEnd(0).x, light.GetRayEnd(8).x, 1e-5f);
    EXPECT_NEAR(light.GetRayEnd(0).y, light.GetRayEnd(8).y, 1e-5f);
    EXPECT_NEAR(2.0f, light.GetRayEnd(2).y, 1e-5f);
}

// The angle given is half the opening, so rays run from direction + angle down to direction -
// angle. With 200 clamped to 180, five rays stand at 180, 90, 0, -90 and -180.
TEST_F(ShadowLights, ConeHalfAngleIsClampedAndSpreadsAroundItsDirection)
{
    game::CShadow2DConeLight narrow(&m_Manager, 5, WHITE, 1.0f, 0.0f, 0.0f, 90.0f, 0.0f);
    for (s32 i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(90.0f, narrow.GetRayAngle(i));
    game::CShadow2DConeLight wide(&m_Manager, 5, WHITE, 1.0f, 0.0f, 0.0f, 0.0f, 200.0f);
    EXPECT_FLOAT_EQ(180.0f, wide.GetConeAngle());
    EXPECT_FLOAT_EQ(180.0f, wide.GetRayAngle(0));
    EXPECT_FLOAT_EQ(0.0f, wide.GetRayAngle(2));
    EXPECT_FLOAT_EQ(-180.0f, wide.GetRayAngle(4));
    wide.SetConeAngle(-3.0f);
    EXPECT_FLOAT_EQ(0.0f, wide.GetConeAngle());
}

// One hit shortens the whole beam. Only the last ray, at x = 0.25, meets the box that begins at x
// = 0.2; it enters at 4 of 10 units, and the fraction 0.4 then holds for all four far vertices.
TEST_F(ShadowLights, BeamIsCutWholeAtTheNearestHit)
{
    // Angle 0 runs along +y; four rays across x = -0.25 .. 0.25.
    game::CShadow2DBeamLight beam(&m_Manager, WHITE, 10.0f, 0.0f, 0.0f, 0.5f, 0.0f);
    beam.Update(16);
    EXPECT_FLOAT_EQ(1.0f, beam.GetClosestFraction());
    EXPECT_EQ(nullptr, beam.GetClosestAsset());
    EXPECT_NEAR(10.0f, beam.GetRenderVertices()[1].m_Z, 1e-5f);

    // A box in front of the last ray only, at distance 4.
    m_World.m_Boxes.push_back({CKVector2(0.2f, 4.0f), CKVector2(1.0f, 5.0f), false, FakeAsset(0x40)});
    beam.Update(16);
    EXPECT_FLOAT_EQ(0.4f, beam.GetClosestFraction());
    EXPECT_EQ(FakeAsset(0x40), beam.GetClosestAsset());
    EXPECT_FLOAT_EQ(-1.0f, beam.GetClosestNormal().y);
    for (s32 i = 0; i < 4; ++i)
    {
        const game::STexturedLightVertex& far = beam.GetRenderVertices()[2 * i + 1];
        EXPECT_NEAR(4.0f, far.m_Z, 1e-5f) << i;
        // World y goes into m_Z; m_Y stays at 10 although the far end has moved to 4.
        EXPECT_FLOAT_EQ(10.0f, far.m_Y);
    }
    EXPECT_EQ(2, beam.GetUpdates());
}

// With a half-angle of 0 all three rays run along +x, so ray 1 stops at 2 of 4 units, fraction
// 0.5, when the body blocks and reaches 1.0 when it does not. A null owner does not let the ray
// through.
TEST_F(ShadowLights, WhatBlocksARay)
{
    struct SCase
    {
        const char* m_What;
        SBox m_Box;
        bool m_IgnorePlayer;
        bool m_Blocks;
    };
    const CKVector2 lo(2.0f, -0.5f), hi(3.0f, 0.5f);
    const SCase cases[] = {
        {"sensor", {lo, hi, true, FakeAsset(1)}, false, false},
        {"ground tile", {lo, hi, false, FakeAsset(2), false, true}, false, false},
        {"player, ignored", {lo, hi, false, FakeAsset(3), true}, true, false},
        {"player, not ignored", {lo, hi, false, FakeAsset(3), true}, false, true},
        {"body without a record", {lo, hi, false, nullptr}, false, true},
    };
    for (const SCase& c : cases)
    {
        m_World.m_Boxes = {c.m_Box};
        game::CShadow2DConeLight light(&m_Manager, 3, WHITE, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        light.SetIgnorePlayer(c.m_IgnorePlayer);
        light.Update(16);
        EXPECT_FLOAT_EQ(c.m_Blocks ? 0.5f : 1.0f, light.GetHitFraction(1)) << c.m_What;
        EXPECT_FLOAT_EQ(c.m_Blocks ? 2.0f : 4.0f, light.GetHitX(1)) << c.m_What;
    }
}

// Five rays stand 90 degrees apart and vertex 0 is the centre, so ray i is vertex i + 1. The
// colour is scaled by 1 - fraction, alpha included: stopping at 1 of 4 units gives 0.75, reaching
// the radius gives 0.
TEST_F(ShadowLights, PositionalLightFadesToTheRadiusAndShadowsBehindABox)
{
    m_World.m_Boxes.push_back({CKVector2(1.0f, -0.5f), CKVector2(2.0f, 0.5f)});
    game::CShadow2DPointLight light(&m_Manager, 5, WHITE, 4.0f, 0.0f, 0.0f);
    light.Update(16);
    const game::SLightVertex* v = light.GetRenderVertices();
    EXPECT_EQ(0xFFFFFFFFu, v[0].m_Colour);
    EXPECT_FLOAT_EQ(2.0f, v[0].m_Y);
    // Ray 0 (+x) stops at the box a quarter of the way: 3/4 of the colour.
    EXPECT_FLOAT_EQ(1.0f, v[1].m_X);
    EXPECT_EQ(game::ColorToARGB(0.75f, 0.75f, 0.75f, 0.75f), v[1].m_Colour);
    // Ray 1 (+y) runs free to the radius: black there.
    EXPECT_NEAR(4.0f, v[2].m_Z, 1e-5f);
    EXPECT_EQ(0u, v[2].m_Colour);
    EXPECT_TRUE(light.IsPointLit(0.5f, 0.2f));
    EXPECT_FALSE(light.IsPointLit(2.5f, 0.1f)); // behind the box
    // (2.5, 0.1) is well inside the radius of 4, so only the box kept it dark; with the box gone
    // and the rays cast again it is lit.
    m_World.m_Boxes.clear();
    light.Update(16);
    EXPECT_TRUE(light.IsPointLit(2.5f, 0.1f));
}

// (3, 1) is exactly 2 from the centre (1, 1) and counts as outside; (2, 1.5) is about 1.12 away.
TEST_F(ShadowLights, PointAtExactlyTheRadiusIsNotLit)
{
    game::CShadow2DPointLight light(&m_Manager, 64, WHITE, 2.0f, 1.0f, 1.0f);
    light.Update(16);
    EXPECT_FALSE(light.IsPointLit(3.0f, 1.0f));
    EXPECT_TRUE(light.IsPointLit(2.0f, 1.5f));
}

// Without a world a point light's Update leaves its vertices as they were: ray 1 keeps its end at
// the box, z = 1, and the centre stays at x = 0 though the light was moved to 10. A beam is still
// computed, as if nothing stood in its way.
TEST_F(ShadowLights, WithoutAWorldPositionalLightsKeepTheirVerticesAndBeamsRunFull)
{
    game::CShadow2DPointLight point(&m_Manager, 5, WHITE, 4.0f, 0.0f, 0.0f);
    game::CShadow2DBeamLight beam(&m_Manager, WHITE, 6.0f, 0.0f, 0.0f, 0.5f, 0.0f);
    m_World.m_Boxes.push_back({CKVector2(-5.0f, 1.0f), CKVector2(5.0f, 2.0f)});
    point.Update(16);
    const f32 before = point.GetRenderVertices()[2].m_Z;
    m_Manager.SetRayWorld(nullptr);
    point.SetPosition(10.0f, 10.0f);
    point.Update(16);
    beam.Update(16);
    EXPECT_FLOAT_EQ(before, point.GetRenderVertices()[2].m_Z);
    EXPECT_FLOAT_EQ(0.0f, point.GetRenderVertices()[0].m_X);
    EXPECT_FLOAT_EQ(1.0f, beam.GetClosestFraction());
    EXPECT_NEAR(6.0f, beam.GetRenderVertices()[1].m_Z, 1e-5f);
}

// The offset turns with the body: (1, 0) rotated by 90 degrees is (0, 1), which added to (3, 4)
// gives (3, 5). The body's angle is in radians, the light's direction in degrees.
TEST_F(ShadowLights, FollowedBodyPlacesAndTurnsTheLight)
{
    struct CBody final : game::IShadowFollowBody
    {
        CKVector2 GetPosition() const override { return CKVector2(3.0f, 4.0f); }
        f32 GetAngle() const override { return 1.5707964f; }
    } body;
    game::CShadow2DConeLight cone(&m_Manager, 3, WHITE, 1.0f, 0.0f, 0.0f, 0.0f, 10.0f);
    cone.SetFollowBody(&body, 1.0f, 0.0f);
    cone.Update(16);
    EXPECT_NEAR(3.0f, cone.GetX(), 1e-5f);
    EXPECT_NEAR(5.0f, cone.GetY(), 1e-5f);
    EXPECT_NEAR(90.0f, cone.GetDirection(), 1e-3f);
    EXPECT_NEAR(3.0f, cone.GetPosition().x, 1e-5f);
}

// A repeated SetEnabled must not add a second entry: the light would be updated twice, and one
// removal would leave a pointer to it behind.
TEST_F(ShadowLights, EnablingAndDisablingTwiceMovesALightOnce)
{
    game::CShadow2DPointLight light(&m_Manager, 3, WHITE, 1.0f, 0.0f, 0.0f);
    light.SetEnabled(false);
    light.SetEnabled(false);
    EXPECT_EQ(0u, m_Manager.GetCount(CShadow2DLightManager::eUntextured));
    EXPECT_EQ(1u, m_Manager.GetCount(CShadow2DLightManager::eDisabled));
    m_Manager.UpdateLights(16);
    EXPECT_EQ(0u, m_World.m_Casts);
    light.SetEnabled(true);
    light.SetEnabled(true);
    EXPECT_EQ(1u, m_Manager.GetCount(CShadow2DLightManager::eUntextured));
    EXPECT_EQ(0u, m_Manager.GetCount(CShadow2DLightManager::eDisabled));
    light.RemoveFromManager();
    EXPECT_EQ(0u, m_Manager.GetCount(CShadow2DLightManager::eUntextured));
}

TEST_F(ShadowLights, FullListRefusesTheLightWhichIsNeitherUpdatedNorDrawn)
{
    std::vector<std::unique_ptr<game::CShadow2DPointLight>> lights;
    for (u32 i = 0; i <= CShadow2DLightManager::MAX_ACTIVE; ++i)
        lights.push_back(std::make_unique<game::CShadow2DPointLight>(&m_Manager, 3, WHITE, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(CShadow2DLightManager::MAX_ACTIVE, m_Manager.GetCount(CShadow2DLightManager::eUntextured));
    EXPECT_FALSE(m_Manager.Contains(CShadow2DLightManager::eUntextured, lights.back().get()));
    m_Manager.UpdateLights(16);
    EXPECT_EQ(3u * CShadow2DLightManager::MAX_ACTIVE, m_World.m_Casts);
    m_Manager.Render();
    EXPECT_EQ(s32(CShadow2DLightManager::MAX_ACTIVE), m_Manager.GetDrawnCounter());
    lights.back().reset(); // safe: it is in no list
    lights.front().reset();
    EXPECT_EQ(CShadow2DLightManager::MAX_ACTIVE - 1, m_Manager.GetCount(CShadow2DLightManager::eUntextured));
}

// Down-scale and composite follow only when an untextured light has drawn in this pass, and beams
// come after them. With no lights listed not even the light buffer is begun. The drawn counter
// starts again with each Render.
TEST_F(ShadowLights, RenderPassOrderAndTheCompositeOnlyAfterAnUntexturedLightDrew)
{
    {
        game::CShadow2DBeamLight beam(&m_Manager, WHITE, 2.0f, 0.0f, 0.0f, 0.5f, 0.0f);
        m_Manager.Render();
        // The half-size target holds someone else's image: no composite.
        EXPECT_EQ((std::vector<std::string>{"begin", "end", "beam8"}), m_Painter.m_Steps);
        EXPECT_EQ(1u, m_Manager.GetSkippedComposites());
        m_Painter.m_Steps.clear();
        game::CShadow2DPointLight point(&m_Manager, 3, WHITE, 1.0f, 0.0f, 0.0f);
        m_Manager.Render();
        EXPECT_EQ((std::vector<std::string>{"begin", "fan4", "end", "down", "composite", "beam8"}), m_Painter.m_Steps);
        EXPECT_EQ(2, m_Manager.GetDrawnCounter());
    }
    m_Painter.m_Steps.clear();
    m_Manager.Render();
    EXPECT_TRUE(m_Painter.m_Steps.empty());
    EXPECT_EQ(0, m_Manager.GetDrawnCounter());
}

class CCountedPoint final : public game::CShadow2DPointLight
{
public:
    CCountedPoint(CShadow2DLightManager* manager, u32* deleted)
        : CShadow2DPointLight(manager, 3, WHITE, 1.0f, 0.0f, 0.0f), m_Deleted(deleted)
    {
    }
    ~CCountedPoint() override { ++*m_Deleted; }

private:
    u32* m_Deleted;
};

TEST_F(ShadowLights, ManagerDeletesTheLightsStillRegisteredDisabledOnesToo)
{
    u32 deleted = 0;
    // A manager of its own, so that the test can destroy it and then count. The lights are not
    // deleted here, since the manager owns whatever is still in its lists, enabled or not.
    auto manager = std::make_unique<CShadow2DLightManager>();
    new CCountedPoint(manager.get(), &deleted);
    (new CCountedPoint(manager.get(), &deleted))->SetEnabled(false);
    manager.reset();
    EXPECT_EQ(2u, deleted);
}

// A light that runs its manager's passes from inside its own constructor,
// as the render thread may while a light is being built.
class CHalfBuiltLight final : public game::CShadow2DPositionalLight
{
public:
    // The base constructor has already registered the light, so both passes meet it before
    // MarkBuilt. The counts have to be taken before that call; "fan4" is what a light with three
    // rays would draw.
    CHalfBuiltLight(CShadow2DLightManager* manager, CBoxWorld& world, CRecordingPainter& painter)
        : CShadow2DPositionalLight(manager, 3, WHITE, 1.0f, 0.0f, 0.0f, 0.0f)
    {
        manager->UpdateLights(16);
        manager->Render();
        m_CastsWhileBuilding = world.m_Casts;
        m_FansWhileBuilding = std::count(painter.m_Steps.begin(), painter.m_Steps.end(), "fan4");
        MarkBuilt();
    }
    void SetDirection(f32) override {}
    u32 m_CastsWhileBuilding;
    long m_FansWhileBuilding;
};

TEST_F(ShadowLights, HalfBuiltLightIsNeitherUpdatedNorDrawn)
{
    CHalfBuiltLight light(&m_Manager, m_World, m_Painter);
    EXPECT_EQ(0u, light.m_CastsWhileBuilding);
    EXPECT_EQ(0, light.m_FansWhileBuilding);
    // Once built the light takes part: one cast for each of its three rays.
    m_Manager.UpdateLights(16);
    EXPECT_EQ(3u, m_World.m_Casts);
}

// From the top byte down the word holds alpha, red, green and blue. Alpha 0.501 gives 0x7F, where
// rounding would give 0x80, and green 0.251 gives 64.005, cut to 0x40.
TEST_F(ShadowLights, ColourWordPacksTruncatedComponents)
{
    EXPECT_EQ(0x7FFF4000u, game::ColorToARGB(1.0f, 0.251f, 0.0f, 0.501f)); // 127.755 -> 127
    game::CShadow2DPointLight light(&m_Manager, 3, WHITE, 1.0f, 0.0f, 0.0f);
    light.SetColorByValue(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(0xFF00FF00u, light.GetColorWord());
}

} // namespace
