// The physics manager: the sub-steps of a frame (a recording stepper), the
// collision groups and masks, the material names and impact names, the
// radial impulse, ray casts and body transforms, the reset, and the debug
// draw's lines and spheres.
#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/physics/game_physic_owner.h"

#include "tests/support/game_physic_owner_doubles.h"

#include "kavu/material/kavu_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

using game::CPhysicManager;

// Runs the physics manager on a real Box2D world and compares the results with numbers worked out
// by hand. For the splitting of frame time, a recording stepper takes the place of the world's own
// stepping, so that the lengths are noted and nothing is simulated. The tests on bodies place
// boxes with AddBox and read back velocities, ray hits or transforms. The collecting ray and the
// recording draw work alike: they keep what they are handed, and the test compares it afterwards.
// The stepper reads the contact queue through the manager's global instance, so it can be called
// only while a manager exists.
class CRecordingStepper final : public game::IPhysicWorldStepper
{
public:
    void StepWorld(b2World&, f32 seconds, s32 velocityIterations, s32 positionIterations) override
    {
        m_Steps.push_back(seconds);
        // Both counts are packed into one number: 8 velocity and 3 position iterations give 83.
        m_Iterations = velocityIterations * 10 + positionIterations;
        m_QueuedAtStep.push_back(CPhysicManager::GetInstance()->GetContactReport().GetQueuedCount());
    }
    void ClearForces(b2World&) override { ++m_ClearForces; }

    std::vector<f32> m_Steps;
    std::vector<u32> m_QueuedAtStep;
    s32 m_Iterations = 0;
    u32 m_ClearForces = 0;
};

class PhysicManager : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    // SetAsBox takes half sizes, so the box is 1 m by 1 m and weighs 1 at density 1. For a dynamic
    // box an impulse is then equal to the change of velocity, which the tests below rely on. The
    // shape and the definitions may be locals because Box2D clones the shape when it makes the
    // fixture.
    b2Body* AddBox(const b2Vec2& position, b2BodyType type = b2_dynamicBody, bool sensor = false)
    {
        b2BodyDef definition;
        definition.type = type;
        definition.position = position;
        b2Body* body = m_Physics.GetWorld()->CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.density = 1.0f;
        fixture.isSensor = sensor;
        body->CreateFixture(&fixture);
        return body;
    }

    CPhysicManager m_Physics;
};

TEST_F(PhysicManager, FrameTimeBecomesFixedSubStepsAndForcesAreClearedOnce)
{
    const f32 s = 1.0f / 60.0f;
    // Up to 25 ms left is taken as one sub-step; above that a sixtieth of a second is cut off and
    // the rest is looked at again. 40 ms gives 16.67 and then 23.33, and 50 ms gives three times
    // 16.67. 200 ms would need twelve such steps but gets ten, so about 33 ms are dropped. 0 ms
    // steps nothing.
    const struct
    {
        u32 m_Ms;
        std::vector<f32> m_Steps;
    } cases[] = {
        {0, {}},
        {16, {0.016f}},
        {25, {0.025f}},
        {26, {s, 0.026f - s}},
        {30, {s, 0.030f - s}},
        {40, {s, 0.040f - s}},
        {50, {s, s, s}},
        {200, {s, s, s, s, s, s, s, s, s, s}},
    };
    for (const auto& c : cases)
    {
        CRecordingStepper stepper;
        // A new stepper for each case starts with empty records.
        m_Physics.SetWorldStepper(&stepper);
        m_Physics.Step(c.m_Ms);
        ASSERT_EQ(c.m_Steps.size(), stepper.m_Steps.size()) << c.m_Ms << " ms";
        for (size_t i = 0; i < c.m_Steps.size(); ++i)
        {
            EXPECT_NEAR(c.m_Steps[i], stepper.m_Steps[i], 1e-6f) << c.m_Ms << " ms, sub-step " << i;
        }
        // Forces are cleared once for a frame however many sub-steps it had, and also for a frame
        // of 0 ms that had none.
        EXPECT_EQ(1u, stepper.m_ClearForces) << c.m_Ms << " ms";
        if (!c.m_Steps.empty())
        {
            EXPECT_EQ(83, stepper.m_Iterations);
        }
    }
    // The last stepper ended with its turn of the loop, so the manager must let go of it before
    // anything steps again.
    m_Physics.SetWorldStepper(nullptr);
}

TEST_F(PhysicManager, ForcesOfAFrameActInEverySubStep)
{
    b2Body* body = AddBox(b2Vec2(0.0f, 10.0f));
    // Without gravity the applied force is the only thing that changes the velocity.
    body->SetGravityScale(0.0f);
    body->ApplyForceToCenter(b2Vec2(6.0f, 0.0f), true);
    m_Physics.Step(50);
    // Three sub-steps of the same force (mass 1): 3 x 6 / 60 m/s.
    EXPECT_NEAR(0.3f, body->GetLinearVelocity().x, 1e-4f);
    // No force is applied for this frame. The velocity stays at 0.3, where a force left over from
    // the frame before would have doubled it to 0.6.
    m_Physics.Step(50);
    EXPECT_NEAR(0.3f, body->GetLinearVelocity().x, 1e-4f);
}

TEST_F(PhysicManager, GroupsAreCaseSensitiveAndMasksKeepPlayersAndParticlesOffEachOther)
{
    EXPECT_EQ(1u, CPhysicManager::GetGroupCategory("Default"));
    EXPECT_EQ(2u, CPhysicManager::GetGroupCategory("Player"));
    // Names are matched by exact case; a name that matches no group, like a null one, falls back
    // to the default category 1.
    EXPECT_EQ(1u, CPhysicManager::GetGroupCategory("player"));
    EXPECT_EQ(4u, CPhysicManager::GetGroupCategory("Particles"));
    EXPECT_EQ(1u, CPhysicManager::GetGroupCategory("Nothing"));
    EXPECT_EQ(1u, CPhysicManager::GetGroupCategory(nullptr));
    // Categories are the bits 1, 2 and 4, and a mask lists the bits a group collides with. Players
    // and particles get 1, so they meet the default group but neither each other nor their own
    // kind. A value that is not one single group, such as 6, gets all three bits.
    EXPECT_EQ(1u, CPhysicManager::GetGroupMask(2));
    EXPECT_EQ(1u, CPhysicManager::GetGroupMask(4));
    EXPECT_EQ(7u, CPhysicManager::GetGroupMask(1));
    EXPECT_EQ(7u, CPhysicManager::GetGroupMask(6));
}

TEST_F(PhysicManager, MaterialNamesAndImpactNames)
{
    EXPECT_STREQ("TypeUndefined", CPhysicManager::GetPhysicalMaterialName(0));
    EXPECT_STREQ("Glass", CPhysicManager::GetPhysicalMaterialName(4));
    EXPECT_STREQ("Gravel", CPhysicManager::GetPhysicalMaterialName(7));
    EXPECT_EQ(nullptr, CPhysicManager::GetPhysicalMaterialName(8));
    EXPECT_EQ(nullptr, CPhysicManager::GetPhysicalMaterialName(-1));
    // The index is the material value. 0 and 6 are not valid although they lie within the range of
    // the name table, so having a place there is not enough.
    const bool valid[] = {false, true, true, true, true, true, false, true, false};
    for (s32 m = 0; m < 9; ++m)
    {
        EXPECT_EQ(valid[m], CPhysicManager::IsValidPhysicalMaterial(m)) << m;
    }
    EXPECT_EQ(game::ePhysicalMaterialConcrete, CPhysicManager::GetPhysicalMaterial(nullptr));
    // The name is built from the size text and the material's name; value 3 is Wood.
    EXPECT_STREQ("fx_big_impact_Wood.pyro", CPhysicManager::GetImpactEffectName(3, "big"));
    // A value without a name gives an empty name, never a null text.
    EXPECT_STREQ("fx_big_impact_.pyro", CPhysicManager::GetImpactEffectName(9, "big"));
}

// Both the type and the range are checked. 0 and 8 fall just outside 1 to 7 and become 1, and a
// float parameter is refused even though its 3 would be in range.
TEST(PhysicMaterial, TheMaterialsIntegerParameterWithinOneToSevenElseConcrete)
{
    const struct
    {
        u16 m_Type;
        s32 m_Value;
        s32 m_Expected;
    } cases[] = {
        {Kavu::PARAM_INT, 3, 3}, {Kavu::PARAM_INT, 7, 7},   {Kavu::PARAM_INT, 0, 1},
        {Kavu::PARAM_INT, 8, 1}, {Kavu::PARAM_FLOAT, 3, 1},
    };
    for (const auto& c : cases)
    {
        Kavu::CMaterial material;
        Kavu::CParameter* parameter = material.GetSettings().AddParameter(1, "PhysicalMaterial", c.m_Type);
        ASSERT_NE(nullptr, parameter);
        // The same number is written as a real float, so the parameter's type is the only
        // difference from the accepted case.
        const f32 asFloat = f32(c.m_Value);
        material.GetSettings().SetValue(
            *parameter,
            c.m_Type == Kavu::PARAM_INT ? static_cast<const void*>(&c.m_Value) : static_cast<const void*>(&asFloat), 4);
        EXPECT_EQ(c.m_Expected, CPhysicManager::GetPhysicalMaterial(&material)) << c.m_Type << " " << c.m_Value;
    }
    // A material that has no such parameter at all gets concrete too.
    Kavu::CMaterial without;
    EXPECT_EQ(1, CPhysicManager::GetPhysicalMaterial(&without));
}

TEST_F(PhysicManager, AssetsAtAPointAndWakingGoThroughTheFirstBodyOfEachAsset)
{
    test_physics::CFakeOwnerList assets;
    test_physics::CFakeOwner inside, outside, bodiless;
    // The components are declared after their owners and so are destroyed before them. The third
    // one holds no body, which the point query and the waking must both cope with.
    game::CPhysicBodySet insideComponent(&inside), outsideComponent(&outside), bodilessComponent(&bodiless);
    insideComponent.AddBody(AddBox(b2Vec2(0.0f, 0.0f)));
    outsideComponent.AddBody(AddBox(b2Vec2(3.0f, 0.0f)));
    inside.SetPhysicBodies(&insideComponent);
    outside.SetPhysicBodies(&outsideComponent);
    bodiless.SetPhysicBodies(&bodilessComponent);
    assets.m_Owners = {&inside, &outside, &bodiless};
    std::vector<game::CPhysicOwner*> found;
    // The first box covers -0.5 to 0.5 on both axes and holds the point; the second begins at x =
    // 2.5.
    m_Physics.GetAssetsAtPoint(CKVector2(0.2f, -0.3f), found);
    EXPECT_EQ((std::vector<game::CPhysicOwner*>{&inside}), found);
    // New dynamic bodies are awake, so they are put to sleep first; otherwise the check after
    // waking would prove nothing.
    insideComponent.GetBody(0)->SetAwake(false);
    outsideComponent.GetBody(0)->SetAwake(false);
    m_Physics.WakeAllBodies();
    EXPECT_TRUE(insideComponent.GetBody(0)->IsAwake());
    EXPECT_TRUE(outsideComponent.GetBody(0)->IsAwake());
}

// The impulse points away from the centre and shrinks evenly with distance, from full strength
// near the centre to nothing at the radius. A body exactly at the centre has no direction, and
// dividing by its distance of 0 would give a velocity that is not a number, so it must be skipped.
TEST_F(PhysicManager, RadialImpulsePushesOrPullsByDistanceAndSkipsTheCentreAndTheExcluded)
{
    b2Body* near = AddBox(b2Vec2(1.0f, 0.0f));
    b2Body* far = AddBox(b2Vec2(0.0f, 5.0f));
    b2Body* centre = AddBox(b2Vec2(0.0f, 0.0f));
    b2Body* excluded = AddBox(b2Vec2(-1.0f, 0.0f));
    // The static wall is within the radius, at distance 1, and must stay at rest all the same.
    b2Body* wall = AddBox(b2Vec2(0.0f, -1.0f), b2_staticBody);
    // All four sleep first, so that the later check shows the impulse itself woke the near body.
    for (b2Body* b : {near, far, centre, excluded})
    {
        b->SetAwake(false);
    }
    m_Physics.ApplyRadialImpulse(CKVector2(0.0f, 0.0f), 4.0f, 2.0f, false, excluded);
    // Mass 1: velocity = impulse = (1, 0) x 4 x (2 - 1) / 2.
    EXPECT_NEAR(2.0f, near->GetLinearVelocity().x, 1e-5f);
    EXPECT_TRUE(near->IsAwake());
    EXPECT_FLOAT_EQ(0.0f, far->GetLinearVelocity().Length());
    EXPECT_TRUE(std::isfinite(centre->GetLinearVelocity().x));
    EXPECT_FLOAT_EQ(0.0f, centre->GetLinearVelocity().Length());
    EXPECT_FLOAT_EQ(0.0f, excluded->GetLinearVelocity().Length());
    EXPECT_FLOAT_EQ(0.0f, wall->GetLinearVelocity().Length());

    // Nothing has stepped, so the distances are unchanged. Pulling gives the near body -2, which
    // cancels its earlier +2. The body at x = -1 is no longer excluded and is pulled towards the
    // centre at +2.
    m_Physics.ApplyRadialImpulse(CKVector2(0.0f, 0.0f), 4.0f, 2.0f, true, nullptr);
    EXPECT_NEAR(0.0f, near->GetLinearVelocity().x, 1e-5f);
    EXPECT_NEAR(2.0f, excluded->GetLinearVelocity().x, 1e-5f);
}

class CCollectingRay final : public game::IPhysicRayCallback
{
public:
    // Clipping: the ray ends at each hit; else it goes on unclipped.
    explicit CCollectingRay(bool clip) : m_Clip(clip) {}
    f32 ReportHit(const game::SPhysicRayHit& hit) override
    {
        m_Hits.push_back(hit);
        // The answer steers the cast: the hit's fraction cuts the ray off at that hit, and 1 keeps
        // its full length.
        return m_Clip ? hit.m_Fraction : 1.0f;
    }
    bool m_Clip;
    std::vector<game::SPhysicRayHit> m_Hits;
};

// The boxes at 2, 5 and 8 show their near faces at 1.5, 4.5 and 7.5. On a ray of length 10 the
// first hit is at fraction 0.15, with its normal pointing back to the start.
TEST_F(PhysicManager, RayCastsReportEachHitWithItsFixtureAndAssetAndClipByTheAnswer)
{
    test_physics::CFakeOwner asset;
    game::CPhysicBodySet component(&asset);
    b2Body* owned = AddBox(b2Vec2(2.0f, 0.0f), b2_staticBody);
    component.AddBody(owned);
    AddBox(b2Vec2(5.0f, 0.0f), b2_staticBody);
    AddBox(b2Vec2(8.0f, 0.0f), b2_staticBody, true);

    CCollectingRay all(false);
    ASSERT_TRUE(m_Physics.RayCast(CKVector2(0.0f, 0.0f), CKVector2(10.0f, 0.0f), all));
    ASSERT_EQ(3u, all.m_Hits.size());
    u32 sensors = 0;
    for (const game::SPhysicRayHit& hit : all.m_Hits)
    {
        sensors += hit.m_Sensor ? 1 : 0;
        // Box2D reports hits in no fixed order, so the owned box is recognised by its place and
        // not by its index.
        if (std::fabs(hit.m_Point.x - 1.5f) < 1e-4f)
        {
            EXPECT_EQ(&asset, hit.m_Asset);
            EXPECT_NEAR(0.15f, hit.m_Fraction, 1e-5f);
            EXPECT_NEAR(-1.0f, hit.m_Normal.x, 1e-5f);
        }
        else
        {
            // These boxes belong to no component. m_Body is null for them as well, so a null there
            // does not mean that nothing was hit.
            EXPECT_EQ(nullptr, hit.m_Asset);
            EXPECT_EQ(nullptr, hit.m_Body);
        }
    }
    EXPECT_EQ(1u, sensors);

    // Clipping at each hit leaves only hits nearer than the clip.
    CCollectingRay clipped(true);
    ASSERT_TRUE(m_Physics.RayCast(CKVector2(0.0f, 0.0f), CKVector2(10.0f, 0.0f), clipped));
    // Only the last hit is checked. How many farther ones come before it depends on the report
    // order, but once the nearest has cut the ray none can follow.
    EXPECT_NEAR(0.15f, clipped.m_Hits.back().m_Fraction, 1e-5f);

    game::SPhysicRayHit nearest;
    // Cast from the other end, the ray meets the sensor at 8.5 first and the solid box at 5.5
    // next. By default sensors are passed over; the last argument lets them count.
    ASSERT_TRUE(m_Physics.RayCastNearest(CKVector2(10.0f, 0.0f), CKVector2(0.0f, 0.0f), nearest));
    EXPECT_NEAR(5.5f, nearest.m_Point.x, 1e-4f);
    EXPECT_FALSE(nearest.m_Sensor);
    ASSERT_TRUE(m_Physics.RayCastNearest(CKVector2(10.0f, 0.0f), CKVector2(0.0f, 0.0f), nearest, true));
    EXPECT_NEAR(8.5f, nearest.m_Point.x, 1e-4f);
    EXPECT_TRUE(nearest.m_Sensor);
    EXPECT_FALSE(m_Physics.RayCastNearest(CKVector2(0.0f, 3.0f), CKVector2(10.0f, 3.0f), nearest));
}

TEST_F(PhysicManager, RaysOfNoLengthOrNotANumberAreRefused)
{
    // A valid ray from -3 to 3 would hit this box, so an empty hit list shows that the cast was
    // refused and did not merely miss.
    AddBox(b2Vec2(0.0f, 0.0f), b2_staticBody);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // Box2D asserts on a ray of zero length, so the manager has to turn such rays away before the
    // world sees them. A single bad coordinate at either end is enough.
    const CKVector2 rays[][2] = {
        {CKVector2(0.2f, 0.1f), CKVector2(0.2f, 0.1f)},
        {CKVector2(nan, 0.0f), CKVector2(3.0f, 0.0f)},
        {CKVector2(-3.0f, 0.0f), CKVector2(inf, 0.0f)},
        {CKVector2(-3.0f, 0.0f), CKVector2(3.0f, nan)},
    };
    for (const auto& ray : rays)
    {
        CCollectingRay hits(false);
        EXPECT_FALSE(m_Physics.RayCast(ray[0], ray[1], hits));
        EXPECT_TRUE(hits.m_Hits.empty());
    }
}

TEST_F(PhysicManager, BodyTransformGivesPositionAndRotation)
{
    b2Body* body = AddBox(b2Vec2(1.5f, -2.0f));
    // The angle is in radians, and the cosine and sine must describe this same angle.
    body->SetTransform(b2Vec2(1.5f, -2.0f), 0.5f);
    const game::SPhysicTransform transform = CPhysicManager::GetBodyTransform(*body);
    EXPECT_FLOAT_EQ(1.5f, transform.m_Position.x);
    EXPECT_FLOAT_EQ(-2.0f, transform.m_Position.y);
    EXPECT_FLOAT_EQ(0.5f, transform.m_Angle);
    EXPECT_NEAR(std::cos(0.5f), transform.m_Cos, 1e-6f);
    EXPECT_NEAR(std::sin(0.5f), transform.m_Sin, 1e-6f);
}

TEST_F(PhysicManager, ResetStartsAnEmptyWorldWithTheSameGroups)
{
    AddBox(b2Vec2(0.0f, 0.0f));
    // Even a null document makes a level body, so the world holds two bodies before the reset.
    ASSERT_NE(nullptr, m_Physics.LoadCollisionMesh(static_cast<const CKXmlNode*>(nullptr)));
    ASSERT_TRUE(m_Physics.Reset());
    ASSERT_NE(nullptr, m_Physics.GetWorld());
    EXPECT_EQ(0, m_Physics.GetWorld()->GetBodyCount());
    // The old level body went with its world, so the pointer to it has to be cleared too.
    EXPECT_EQ(nullptr, m_Physics.GetLevelBody());
    EXPECT_EQ(0u, m_Physics.GetContactReport().GetQueuedCount());
    EXPECT_EQ(2u, CPhysicManager::GetGroupCategory("Player"));
    const b2Vec2 gravity = m_Physics.GetWorld()->GetGravity();
    EXPECT_FLOAT_EQ(-10.0f, gravity.y);
    // Box2D clears forces after each step by default. The new world needs this off again, or a
    // frame's force would act in its first sub-step only.
    EXPECT_FALSE(m_Physics.GetWorld()->GetAutoClearForces());
    EXPECT_EQ(u32(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_pairBit), m_Physics.GetDebugDraw().GetFlags());
}

// A component whose body outlives it keeps a cleared record; one whose world
// accepts changes takes its body with it.
TEST_F(PhysicManager, AComponentTakesItsBodiesAlongOrLeavesThemWithClearedRecords)
{
    test_physics::CFakeOwner asset;
    b2Body* body = AddBox(b2Vec2(0.0f, 0.0f));
    {
        game::CPhysicBodySet component(&asset);
        component.AddBody(body);
        EXPECT_EQ(&component, game::GetBodyRecord(body)->m_Component);
    }
    // The component went at the end of the inner scope and took its body out of the world.
    EXPECT_EQ(0, m_Physics.GetWorld()->GetBodyCount());
    // A component that outlives the world (a reset under it) keeps a record
    // without a body and leaves the new world alone.
    game::CPhysicBodySet survivor(&asset);
    survivor.AddBody(AddBox(b2Vec2(0.0f, 0.0f)));
    ASSERT_TRUE(m_Physics.Reset());
    EXPECT_EQ(nullptr, survivor.GetBody(0));
    // The survivor is destroyed at the end of the test, when the new world has a body of its own.
    AddBox(b2Vec2(1.0f, 0.0f));
}

class CRecordingDraw final : public game::CDrawShape
{
public:
    std::vector<std::string> m_Calls;

protected:
    void DrawDebugLine(const CKVector3& a, const CKVector3& b, u32 colour) override
    {
        m_Calls.push_back("line " + Point(a) + " " + Point(b) + " " + Hex(colour));
    }
    void DrawDebugSphere(const CKVector3& centre, f32 radius, u32 colour) override
    {
        // Fractions are cut off by int, so the radius is scaled by ten first: 0.5 is written as 5.
        m_Calls.push_back("sphere " + Point(centre) + " " + std::to_string(int(radius * 10)) + " " + Hex(colour));
    }

private:
    static std::string Point(const CKVector3& p)
    {
        return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) + "," + std::to_string(int(p.z));
    }
    static std::string Hex(u32 v)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }
};

// Box2D's y becomes z and the height stays 0. Three corners give three lines, the last one back to
// the first corner. Colours are written alpha first, and 0.5 becomes 7F because 127.5 is cut to
// 127. A solid circle adds no axis line, and transforms and points draw nothing.
TEST(PhysicDebugDraw, OutlinesAreClosedLinesInThePlaneAndCirclesAreSpheres)
{
    CRecordingDraw draw;
    const b2Vec2 triangle[] = {b2Vec2(0.0f, 0.0f), b2Vec2(2.0f, 0.0f), b2Vec2(0.0f, 3.0f)};
    draw.DrawSolidPolygon(triangle, 3, b2Color(1.0f, 0.5f, 0.0f));
    draw.DrawCircle(b2Vec2(1.0f, 2.0f), 0.5f, b2Color(0.0f, 0.0f, 1.0f));
    draw.DrawSolidCircle(b2Vec2(1.0f, 2.0f), 0.5f, b2Vec2(1.0f, 0.0f), b2Color(0.0f, 0.0f, 1.0f));
    draw.DrawSegment(b2Vec2(0.0f, 0.0f), b2Vec2(4.0f, 4.0f), b2Color(1.0f, 1.0f, 1.0f));
    draw.DrawTransform(b2Transform());
    draw.DrawPoint(b2Vec2(1.0f, 1.0f), 2.0f, b2Color(1.0f, 1.0f, 1.0f));
    const std::vector<std::string> expected = {
        "line 0,0,0 2,0,0 FFFF7F00", "line 2,0,0 0,0,3 FFFF7F00", "line 0,0,3 0,0,0 FFFF7F00",
        "sphere 1,0,2 5 FF0000FF",   "sphere 1,0,2 5 FF0000FF",   "line 0,0,0 4,0,4 FFFFFFFF",
    };
    EXPECT_EQ(expected, draw.m_Calls);
}

} // namespace
