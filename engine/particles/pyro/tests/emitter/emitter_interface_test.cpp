/*
 * Drives emitter instances through their public calls: placing, moving, scaling and adding
 * colliders. Each test loads a one-layer effect through the library fixture, makes an instance
 * from the template, steps it, and then reads the instance's fields or walks its particle list.
 * Some checks look at the template as well, because changes to an instance must not reach it.
 */
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::OneLayerEffect;

namespace
{
// Emits 1000 per second, so a step of 0.01 s gives 10 particles, with a life long enough that none
// dies during the test.
const char* const kBusy = R"(<curve of="Life" value="100000"/><curve of="Number" value="1000"/>)";

// Walks the layer's linked list for the smallest and largest x. With no particles the pair stays
// inverted, 1e30 and -1e30.
std::pair<f32, f32> SpanX(const CPyroParticleLayer& layer)
{
    f32 lo = 1e30f, hi = -1e30f;
    for (CPyroParticle* p = layer.m_Particles; p != nullptr; p = p->m_Next)
    {
        lo = std::min(lo, p->m_Position.x);
        hi = std::max(hi, p->m_Position.x);
    }
    return {lo, hi};
}

// A floor at z = 0 that reflects without loss. It reports a hit only for a particle that moves
// down and reaches the floor within the remaining time, which also keeps the division by
// velocity[2] away from zero. It moves x up to the hit and sets z to exactly 0, so that rounding
// cannot leave the particle below the floor; y is not advanced.
class CFloor : public IPyroCollider
{
public:
    s32 Collide(f32, f32* position, f32* velocity, f32*, f32 remaining, f32, f32, s32, f32* hitTime, s32) override
    {
        ++m_Calls;
        if (velocity[2] >= 0.0f || position[2] + velocity[2] * remaining > 0.0f)
            return 0;
        *hitTime = -position[2] / velocity[2];
        position[0] += velocity[0] * *hitTime;
        position[2] = 0.0f;
        velocity[2] = -velocity[2];
        return 1;
    }
    s32 m_Calls = 0;
};
} // namespace

TEST(PyroEmitterInterface, TeleportLeavesNoTrailAndSetPositionSpreadsTheStep)
{
    for (bool teleport : {true, false})
    {
        SCOPED_TRACE(teleport);
        CLibraryFixture f;
        auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", kBusy)));
        e->SetInterpolateSpawnPosition(true);
        e->Teleport(0, 0, 0);
        e->Move(0.01f, 0.01f);
        e->Restart();
        if (teleport)
            e->Teleport(1000, 0, 0);
        else
            e->SetPosition(1000, 0, 0);
        e->Move(0.02f, 0.01f);
        // Only the 10 particles of the last step are left: Restart dropped those of the first.
        ASSERT_EQ(e->GetNumParticles(), 10);
        std::pair<f32, f32> span = SpanX(e->GetLayer(0));
        EXPECT_NEAR(span.second, 1000.0f, 1e-3f);
        if (teleport)
            EXPECT_EQ(span.first, 1000.0f);
        else
            EXPECT_NEAR(span.first, 100.0f, 1e-3f);
        // The emitter stays where it was put.
        f32 x, y, z;
        e->GetPosition(&x, &y, &z);
        EXPECT_EQ(x, 1000.0f);
    }
}

TEST(PyroEmitterInterface, SettersAndGetters)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", "")));
    const f32 turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    e->SetRotation(true, turn);
    const f32 other[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    // Switching the rotation off must ignore the matrix passed with it: the one set before stays
    // stored.
    e->SetRotation(false, other);
    EXPECT_FALSE(e->m_RotationEnabled);
    EXPECT_EQ(e->m_Rotation.m[0][1], 1.0f);

    e->GetBounds(nullptr, nullptr);
    f32 lo[3] = {7, 7, 7};
    e->Prepare(0.1f, 0.1f);
    e->GetBounds(lo, nullptr);
    // No particle has widened the box, so its lower corner still holds the huge starting value.
    // Callers must expect such an inverted box from an empty emitter.
    EXPECT_GT(lo[0], 1e37f);

    const f32 identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const f32 moved[12] = {1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0};
    e->SetMatrix34(moved);
    EXPECT_FALSE(e->m_Matrix34IsIdentity);
    e->SetMatrix34(identity);
    // The flag follows the values of each matrix set, so it can return to true after a moved one.
    EXPECT_TRUE(e->m_Matrix34IsIdentity);

    EXPECT_EQ(e->GetTimeScale(), 50.0f);
    EXPECT_EQ(static_cast<CPyroFile*>(f.m_Files[0].get())->GetTemplate(0)->GetTimeScale(), 50.0f);
    e->SetEmissionMultiplier(0.5f);
    e->SetLifeMultiplier(2.0f);
    e->SetVisibilityMultiplier(3.0f);
    e->SetShapeSize(1, 2, 3);
    // The multipliers reach the current values only when the emitter is stepped, so the Move has
    // to come before the checks.
    e->Move(0.1f, 0.1f);
    EXPECT_EQ(e->GetEmissionValue(), 0.5f);
    EXPECT_EQ(e->m_CurrentValues[V_LIFE], 2.0f);
    EXPECT_EQ(e->GetVisibilityMultiplier(), 3.0f);
    f32 x, y, z;
    e->GetShapeSize(&x, &y, &z);
    EXPECT_EQ(z, 3.0f);
    e->SetRenderVector(1, 2, 3);
    CPyroVector3 v;
    EXPECT_EQ(e->GetRenderVector(&v), &v);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_FALSE(e->UsesRenderFlagC());
    EXPECT_FALSE(e->Is3D());
}

TEST(PyroEmitterInterface, CollidersGrowInAnArrayOfTheInstancesOwn)
{
    CLibraryFixture f;
    CPyroFile* file = f.LoadText(OneLayerEffect("", "", "", ""));
    auto e = f.Instance(file);
    CFloor floors[3];
    for (CFloor& floor : floors)
        e->AddCollider(&floor);
    EXPECT_EQ(e->m_ColliderCount, 3);
    // The capacity is 8 after three additions, so the array grows in blocks and not by one. The
    // template's pointer stays null, since instances must not share colliders through it.
    EXPECT_EQ(e->m_ColliderCapacity, 8);
    EXPECT_EQ(file->GetTemplate(0)->m_Colliders, nullptr);
}

TEST(PyroEmitterInterface, ColliderDeflectsTheParticleInsteadOfTheStraightPath)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("emitter3d=\"1\"", "", "", "")));
    CFloor floor;
    e->AddCollider(&floor);
    // The particle is filled in by hand so that its path is known, and the live count is raised to
    // match. Its velocity is direction times speed, (10, 0, -10).
    CPyroParticle* p = TakeParticle(e->GetLayer(0));
    ++e->GetLayer(0).m_LiveCount;
    p->m_Alive = true;
    p->m_Life = 1e9f;
    p->m_Zoom = 1.0f;
    p->m_Position = {0, 0, 1};
    p->m_Direction = {1, 0, -1};
    p->m_Speed = 10.0f;
    e->Prepare(0.2f, 0.2f);
    EXPECT_GT(floor.m_Calls, 0);
    // Down 1 in 0.1 s, then up again for the other 0.1 s.
    EXPECT_FLOAT_EQ(p->m_Position.x, 2.0f);
    // A straight path over 0.2 s would end at z = -1. The x of 2 is the sum of the part before the
    // hit and the part after it.
    EXPECT_FLOAT_EQ(p->m_Position.z, 1.0f);
}
