/*
 * Checks what happens to particles after birth: ageing, death, colour, gravity, plane contact and
 * movement. Two calls share the work: Move ages particles, updates their speed and direction and
 * handles deaths, while Prepare advances their positions, applies the plane and works out the
 * bounds. What Prepare decides about a bounce or a kill therefore shows up in speed and life at
 * the next Move. Most tests inject a particle with known values, so that the result depends on one
 * effect alone.
 */
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PyroParticles;
using PyroTest::CLibraryFixture;
using PyroTest::OneLayerEffect;

namespace
{
// Zoom and bounce damping are multipliers, so they start at 1 to leave size and speed unchanged.
// The default life is long enough that the particle outlives the test.
CPyroParticle* Inject(CPyroParticleLayer& layer, f32 life = 1e9f)
{
    CPyroParticle* p = TakeParticle(layer);
    p->m_Alive = true;
    p->m_Life = life;
    p->m_Zoom = 1.0f;
    p->m_BounceDamping = 1.0f;
    ++layer.m_LiveCount;
    return p;
}

// A power of two is exact in binary, so multiples of the step carry no rounding and the start time
// below can be compared for equality.
const f32 kStep = 1.0f / 64.0f;
} // namespace

TEST(PyroMotion, DeathStartsDeathModeSubEmittersAndWaitsForThem)
{
    CLibraryFixture f;
    // Life 2 in emitter time is 0.04 s; one particle from a burst.
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "flags=\"0x21\" burst-count=\"1\"",
                                                  R"(<curve of="Life" value="2"/>
           <emitter name="born" sub-emitter-mode="0"><layer/></emitter>
           <emitter name="died" sub-emitter-mode="1"><layer/></emitter>)")));
    CPyroParticleLayer& layer = e->GetLayer(0);
    std::vector<s32> alive, listed;
    for (s32 step = 1; step <= 12; ++step)
    {
        PyroTest::Step(*e, kStep * f32(step), kStep);
        // The live count includes dead particles that are still waiting for a sub-emitter, which
        // is why it is recorded apart from the alive flag.
        listed.push_back(layer.m_LiveCount);
        alive.push_back(layer.m_Particles != nullptr && layer.m_Particles->m_Alive);
        if (step == 4)
        {
            // Born at step 1, it dies at 0.0625 s: the birth-mode instance
            // stops, the death-mode one starts.
            ASSERT_NE(layer.m_Particles, nullptr);
            // Must hold before entry 1 is read. The stopped birth-mode instance stays in entry 0,
            // and the death-mode one is added after it.
            ASSERT_EQ(layer.m_Particles->m_NumCarried, 2);
            EXPECT_FALSE(layer.m_Particles->m_Carried[0].m_Emitter->m_Emitting);
            EXPECT_STREQ(layer.m_Particles->m_Carried[1].m_Emitter->GetName(), "died");
            EXPECT_EQ(layer.m_Particles->m_Carried[1].m_Start, kStep * 4);
            EXPECT_EQ(layer.m_Particles->m_Carried[1].m_Emitter->m_ParentEmitter, e.get());
        }
    }
    // Born at 1/64 s, the particle is 2/64 = 0.031 s old at step 3 and 3/64 = 0.047 s at step 4,
    // the first age past 0.04. The death-mode instance starts at step 4 and is 6/64 = 0.094 s old
    // at step 10 and 7/64 = 0.109 s at step 11.
    EXPECT_EQ(alive, (std::vector<s32>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Listed until the death-mode instance is 0.1 s old (step 11).
    EXPECT_EQ(listed, (std::vector<s32>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(layer.m_Particles, nullptr);
}

TEST(PyroMotion, ImmortalParticlesKeepAgeingInColourOnly)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "flags=\"0x23\" burst-count=\"1\"",
                                                  R"(<curve of="Life" value="2"/>
           <gradient><key t="0" c="1 0 0 1"/><key t="1" c="0 0 1 0.5"/></gradient>)")));
    CPyroParticleLayer& layer = e->GetLayer(0);
    // Born at time 0 with a life of 0.04 s, the particle is halfway at 0.02 s, where red has faded
    // from 1 to 0.5.
    e->Move(0.0f, kStep);
    e->Move(0.02f, kStep);
    ASSERT_NE(layer.m_Particles, nullptr);
    EXPECT_NEAR(layer.m_Particles->m_GradientColor[0], 0.5f, 1e-5f);
    // Far past its life the particle is still alive, and its colour stays at the last key.
    e->Move(1.0f, kStep);
    ASSERT_NE(layer.m_Particles, nullptr);
    EXPECT_TRUE(layer.m_Particles->m_Alive);
    EXPECT_EQ(layer.m_Particles->m_GradientColor[0], 0.0f);
    EXPECT_EQ(layer.m_Particles->m_GradientColor[2], 1.0f);
    EXPECT_EQ(layer.m_Particles->m_GradientColor[3], 0.5f);
}

TEST(PyroMotion, GradientRepeatsAndDegenerateGradients)
{
    // Twice over the life: 0.75 is halfway through the second pass.
    CPyroColorKey keys[2] = {{0, 0, 0, 0, 0}, {1, 1, 0.5f, 0.25f, 1}};
    CPyroColorGradient g;
    g.m_Keys = keys;
    g.m_Count = 2;
    g.m_Repeat = 2;
    f32 a[4];
    // 0.75 * 2 = 1.5, whose fraction 0.5 lies midway between the keys, so each channel is half of
    // the second key's.
    GradientAt(g, 0.75f, a);
    EXPECT_EQ(std::vector<f32>(a, a + 4), (std::vector<f32>{0.5f, 0.25f, 0.125f, 0.5f}));

    // No keys: opaque white.
    CPyroColorGradient none;
    GradientAt(none, 0.3f, a);
    EXPECT_EQ(std::vector<f32>(a, a + 4), (std::vector<f32>{1, 1, 1, 1}));

    // Keys of one time repeat nothing (no division by the zero span).
    CPyroColorKey same[2] = {{0.5f, 1, 0, 0, 1}, {0.5f, 0, 1, 0, 1}};
    CPyroColorGradient flat;
    flat.m_Keys = same;
    flat.m_Count = 2;
    flat.m_Repeat = 3;
    // 0.7 lies after both keys, so the last one gives the colour.
    GradientAt(flat, 0.7f, a);
    EXPECT_EQ(std::vector<f32>(a, a + 4), (std::vector<f32>{0, 1, 0, 1}));
    // The keys are local arrays that the gradients do not own, so the pointers are cleared before
    // the gradients are destroyed.
    g.m_Keys = nullptr;
    none.m_Keys = nullptr;
    flat.m_Keys = nullptr;
}

TEST(PyroMotion, GravityPullsAlongYIn2DAndZIn3D)
{
    for (bool threeD : {false, true})
    {
        SCOPED_TRACE(threeD);
        CLibraryFixture f;
        auto e = f.Instance(
            f.LoadText(OneLayerEffect(threeD ? "emitter3d=\"1\"" : "", "", "", R"(<curve of="Weight" value="1"/>)")));
        CPyroParticle* p = Inject(e->GetLayer(0));
        // An injected particle has not been through birth, where the base weight is taken from the
        // curve, so it is set here.
        p->m_WeightBase = 1.0f;
        e->Move(0.01f, 0.01f);
        // For a weight of 1 this is -12.5 after one step, added to a direction that started at
        // zero.
        const f32 pull = -25.0f * 50.0f * 0.01f;
        EXPECT_FLOAT_EQ(threeD ? p->m_Direction.z : p->m_Direction.y, pull);
        EXPECT_EQ(threeD ? p->m_Direction.y : p->m_Direction.z, 0.0f);
    }
}

TEST(PyroMotion, PlaneBouncesOrKills)
{
    for (u32 mode : {1u, 2u})
    {
        SCOPED_TRACE(mode);
        CLibraryFixture f;
        auto e = f.Instance(f.LoadText(OneLayerEffect("emitter3d=\"1\" plane-mode=\"" + std::to_string(mode) +
                                                          "\" plane-normal=\"0 0 1\" plane-offset=\"0\"",
                                                      "", "", "")));
        CPyroParticle* p = Inject(e->GetLayer(0));
        // Starts one unit below the plane z = 0 and heads further down. In both modes Prepare puts
        // it back on the plane and leaves x alone.
        p->m_Position = {3, 0, -1};
        p->m_Direction = {0, 0, -2};
        p->m_Bounce = 0.5f;
        p->m_SpeedBase = 4.0f;
        e->Prepare(0.01f, 0.01f);
        EXPECT_EQ(p->m_Position.z, 0.0f);
        EXPECT_EQ(p->m_Position.x, 3.0f);
        if (mode == 1)
        {
            // The direction is mirrored at full length. The loss goes into the damping instead, 1
            // * 0.5, and the next Move applies it to the base speed: 4 * 0.5 = 2.
            EXPECT_EQ(p->m_Direction.z, 2.0f);
            EXPECT_EQ(p->m_BounceDamping, 0.5f);
            e->Move(0.02f, 0.01f);
            EXPECT_EQ(p->m_Speed, 2.0f);
        }
        else
        {
            // Prepare only marks the particle; the next Move carries out the death.
            EXPECT_TRUE(p->m_Killed);
            e->Move(0.02f, 0.01f);
            EXPECT_FALSE(p->m_Alive);
        }
    }
}

TEST(PyroMotion, PrepareWithoutParticlesLeavesEmptyBounds)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", "")));
    EXPECT_EQ(e->Prepare(0.1f, 0.1f), 0);
    f32 lo[3], hi[3];
    e->GetBounds(lo, hi);
    // A lower bound above the upper one on each axis marks an empty box, so callers must test for
    // it before using the bounds.
    for (s32 i = 0; i < 3; ++i)
        EXPECT_GT(lo[i], hi[i]);
}

TEST(PyroMotion, PrepareIntegratesAndBoundsTheParticles)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", "")));
    e->SetScale(2.0f);
    e->SetWind(10, 0, 0);
    CPyroParticle* p = Inject(e->GetLayer(0));
    p->m_Direction = {0, 1, 0};
    p->m_Speed = 100.0f;
    p->m_WindWeight = 1.0f;
    p->m_SizeX = 0.5f;
    p->m_SizeY = 0.25f;
    p->m_SpinSpeed = 3.0f;
    EXPECT_EQ(e->Prepare(0.1f, 0.1f), 1);
    // Wind gives 10 * 1 * 0.1 = 1 in x, and the particle's own motion 1 * 100 * 0.1 = 10 in y. The
    // emitter's scale does not enter the stored position, only the bounds below.
    EXPECT_FLOAT_EQ(p->m_Position.x, 1.0f);
    EXPECT_FLOAT_EQ(p->m_Position.y, 10.0f);
    EXPECT_FLOAT_EQ(p->m_Angle, 0.3f);
    // Half of the 64-unit frame around the particle, times the scale.
    f32 lo[3], hi[3];
    e->GetBounds(lo, hi);
    EXPECT_FLOAT_EQ(lo[0], (1.0f - 32.0f) * 2.0f);
    // The reach in y is 32 as in x, although m_SizeY is half of m_SizeX. The results are -62 for
    // the lower x and 84 for the upper y.
    EXPECT_FLOAT_EQ(hi[1], (10.0f + 32.0f) * 2.0f);
}

TEST(PyroMotion, AttractionOfOneOverTheStepReachesTheOrigin)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", "")));
    CPyroParticle* p = Inject(e->GetLayer(0));
    p->m_Origin = {1, 2, 3};
    p->m_Position = {11, -8, 3};
    // The pull in one step is distance * rate * step. With a rate of 50 and a step of 0.02 the
    // factor is 1, so x goes from 11 to 1 and y from -8 to 2 without overshooting.
    p->m_AttractionRate = 1.0f / 0.02f;
    e->Prepare(0.02f, 0.02f);
    EXPECT_FLOAT_EQ(p->m_Position.x, 1.0f);
    EXPECT_FLOAT_EQ(p->m_Position.y, 2.0f);
}

TEST(PyroMotion, ParticleOfNoLifeDiesTheStepAfterItsBirth)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", "")));
    CPyroParticle* p = Inject(e->GetLayer(0), 0.0f);
    // Birth time is in emitter units, 0.01 s * 50, so the age is zero at the first Move and a life
    // of zero has not been exceeded yet.
    p->m_BirthTime = 0.01f * 50.0f;
    e->Move(0.01f, 0.01f);
    EXPECT_TRUE(p->m_Alive);
    e->Move(0.02f, 0.01f);
    EXPECT_FALSE(p->m_Alive);
    // This further step makes sure that the dead particle has left the list and the count.
    e->Move(0.03f, 0.01f);
    EXPECT_EQ(e->GetLayer(0).m_LiveCount, 0);
}
