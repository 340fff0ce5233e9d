// The lights' rays through the real physics world: every fixture a ray
// crosses reaches the light with its owner and the owner's class answers
// (the player, a ground tile, a subclass of either), the light's answer clips
// the ray, and without a physics world a light casts through nothing.
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include "tests/support/game_physic_owner_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Casts rays along the x axis at unit boxes and checks what a light's callback is told about each
// one. The recorder plays the light: it stores the hits and answers with a fraction that either
// clips the ray there or lets it run on. The fixture class supplies an initialised physics manager
// and places the boxes; a test creates its bodies first, then casts, then looks hits up by entry
// point, since their order is not fixed. The last test does without the fixture because it needs a
// moment with no physics manager alive.
class CShadowRayRecorder final : public game::IShadowRayCallback
{
public:
    explicit CShadowRayRecorder(f32 clipBeyond) : m_ClipBeyond(clipBeyond) {}
    f32 ReportHit(const game::SShadowRayHit& hit) override
    {
        m_Hits.push_back(hit);
        // With a threshold of 5, a hit at x = 5.5 on a ray 10 long answers 0.55 and clips, while
        // one at 2.5 answers 1 and leaves the ray whole.
        return hit.m_Point.x >= m_ClipBeyond ? hit.m_Fraction : 1.0f;
    }
    // The result points into m_Hits, so it holds only until the next hit is recorded. Null means
    // that no hit lies within 1e-4 of x.
    const game::SShadowRayHit* At(f32 x) const
    {
        for (const game::SShadowRayHit& hit : m_Hits)
        {
            if (std::fabs(hit.m_Point.x - x) < 1e-4f)
            {
                return &hit;
            }
        }
        return nullptr;
    }

    f32 m_ClipBeyond;
    std::vector<game::SShadowRayHit> m_Hits;
};

class ShadowRayPhysics : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so GetWorld is not used after a
    // failed Init.
    void SetUp() override { ASSERT_TRUE(m_Physics.Init()); }

    // The box reaches 0.5 to each side of x, so a ray along y = 0 from the left enters it at x -
    // 0.5.
    b2Body* AddStaticBox(f32 x, bool sensor = false)
    {
        b2BodyDef definition;
        definition.type = b2_staticBody;
        definition.position = b2Vec2(x, 0.0f);
        b2Body* body = m_Physics.GetWorld()->CreateBody(&definition);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.isSensor = sensor;
        // Box2D clones the shape, so the local box may go out of scope afterwards.
        body->CreateFixture(&fixture);
        return body;
    }

    game::CPhysicManager m_Physics;
};

TEST_F(ShadowRayPhysics, EachCrossedFixtureArrivesWithItsOwnerAndClassAnswers)
{
    // A subclass answers for its bases too.
    test_physics::CFakeOwner player({"CAssetPlayer", "CAsset"});
    test_physics::CFakeOwner skin({"CAssetPlayerSkin", "CAssetPlayer", "CAsset"});
    test_physics::CFakeOwner tile({"CAssetGroundTile", "CAsset"});
    test_physics::CFakeOwner crate;
    game::CPhysicBodySet playerBody(&player), skinBody(&skin), tileBody(&tile), crateBody(&crate);
    playerBody.AddBody(AddStaticBox(2.0f));
    skinBody.AddBody(AddStaticBox(5.0f));
    tileBody.AddBody(AddStaticBox(8.0f));
    crateBody.AddBody(AddStaticBox(11.0f));
    // The last two bodies join no body set, so their hits carry a null owner. The sensor has to be
    // reported as well, not skipped.
    AddStaticBox(14.0f, true);
    AddStaticBox(17.0f);

    game::CPhysicShadowRayWorld world(&m_Physics);
    // The threshold lies past the ray's end at 20, so no answer clips and all six boxes must
    // arrive.
    CShadowRayRecorder rays(100.0f);
    world.RayCast(rays, CKVector2(0.0f, 0.0f), CKVector2(20.0f, 0.0f));
    ASSERT_EQ(6u, rays.m_Hits.size());

    const struct
    {
        f32 m_EntryX;
        const game::CPhysicOwner* m_Owner;
        bool m_Player, m_GroundTile, m_Sensor;
    } expected[] = {
        {1.5f, &player, true, false, false},  {4.5f, &skin, true, false, false},
        {7.5f, &tile, false, true, false},    {10.5f, &crate, false, false, false},
        {13.5f, nullptr, false, false, true}, {16.5f, nullptr, false, false, false},
    };
    for (const auto& row : expected)
    {
        SCOPED_TRACE(row.m_EntryX);
        const game::SShadowRayHit* hit = rays.At(row.m_EntryX);
        ASSERT_NE(nullptr, hit);
        EXPECT_EQ(row.m_Owner, hit->m_Owner);
        EXPECT_EQ(row.m_Player, hit->m_OwnerIsPlayer);
        EXPECT_EQ(row.m_GroundTile, hit->m_OwnerIsGroundTile);
        EXPECT_EQ(row.m_Sensor, hit->m_Sensor);
        // The ray starts at 0 and is 20 long, so entry at 1.5 gives 0.075. It meets the left face
        // of each box, hence the normal of -1.
        EXPECT_NEAR(row.m_EntryX / 20.0f, hit->m_Fraction, 1e-5f);
        EXPECT_NEAR(-1.0f, hit->m_Normal.x, 1e-5f);
    }
}

TEST_F(ShadowRayPhysics, TheLightsAnswerClipsTheRay)
{
    for (f32 x : {3.0f, 6.0f, 9.0f})
    {
        AddStaticBox(x);
    }
    game::CPhysicShadowRayWorld world(&m_Physics);
    // Fixtures come in the world's order, not along the ray: once the light
    // clips at a hit, nothing beyond that point is reported any more.
    CShadowRayRecorder rays(5.0f);
    world.RayCast(rays, CKVector2(0.0f, 0.0f), CKVector2(10.0f, 0.0f));
    // Replays the recorder's answers. If the box entered at 8.5 comes first, the clip goes from 1
    // to 0.85 and then to 0.55; if 5.5 comes first, 8.5 must not appear.
    f32 clip = 1.0f;
    for (const game::SShadowRayHit& hit : rays.m_Hits)
    {
        EXPECT_LE(hit.m_Fraction, clip);
        if (hit.m_Point.x >= 5.0f)
        {
            clip = hit.m_Fraction;
        }
    }
    EXPECT_NE(nullptr, rays.At(5.5f));
    EXPECT_NEAR(0.55f, clip, 1e-5f);
}

TEST(ShadowRayGameWorld, FollowsTheLivePhysicsManagerAndCastsThroughNothingWithout)
{
    // The same reference serves both casts, so the physics manager created in between has to be
    // found at cast time.
    game::CPhysicShadowRayWorld& world = game::CPhysicShadowRayWorld::GetGameWorld();
    {
        CShadowRayRecorder rays(100.0f);
        world.RayCast(rays, CKVector2(0.0f, 0.0f), CKVector2(10.0f, 0.0f));
        EXPECT_TRUE(rays.m_Hits.empty());
    }
    game::CPhysicManager physics;
    ASSERT_TRUE(physics.Init());
    b2BodyDef definition;
    definition.position = b2Vec2(4.0f, 0.0f);
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f);
    physics.GetWorld()->CreateBody(&definition)->CreateFixture(&box, 0.0f);
    CShadowRayRecorder rays(100.0f);
    world.RayCast(rays, CKVector2(0.0f, 0.0f), CKVector2(10.0f, 0.0f));
    ASSERT_EQ(1u, rays.m_Hits.size());
    EXPECT_NEAR(3.5f, rays.m_Hits[0].m_Point.x, 1e-4f);
    EXPECT_EQ(nullptr, rays.m_Hits[0].m_Owner);
}

} // namespace
