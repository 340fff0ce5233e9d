/*
 * Checks how many particles a layer gives birth to in a step and which values they start with.
 * Each test loads a one-layer effect from text, moves the emitter by a chosen time and looks at
 * the layer's particle list. The Number curve is a rate per second; the part of a particle left
 * over after a step is carried into the next one. Bursts ignore that rate and fire once, until the
 * emitter is restarted. Times passed to Move are in seconds, while birth times and lives are in
 * units of 1/50 second.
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
// Tests that count particles need a life this long so that none die in between. Without a Life
// curve there would be no particles at all.
const char* const kLongLife = R"(<curve of="Life" value="100000"/>)";

std::string Number(f32 n)
{
    return "<curve of=\"Number\" value=\"" + std::to_string(n) + "\"/>";
}

// Particles that live long and do nothing, as if born earlier.
void Inject(CPyroParticleLayer& layer, s32 n)
{
    // The live count is raised by hand, since the emission limits are checked against it.
    for (s32 i = 0; i < n; ++i)
    {
        CPyroParticle* p = TakeParticle(layer);
        p->m_Alive = true;
        p->m_Life = 1e9f;
        ++layer.m_LiveCount;
    }
}

std::vector<CPyroParticle*> Particles(const CPyroParticleLayer& layer)
{
    std::vector<CPyroParticle*> out;
    // Follows the list from its head, so the newest particle comes first in the result.
    for (CPyroParticle* p = layer.m_Particles; p != nullptr; p = p->m_Next)
        out.push_back(p);
    return out;
}
} // namespace

TEST(PyroEmission, CarryBringsTheFirstParticleInTheSeventhStep)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", kLongLife + Number(10))));
    const f32 dt = 0.016f;
    // Each step adds 10 * 0.016 = 0.16 of a particle. Six steps reach 0.96, still short of one;
    // the seventh reaches 1.12, which gives one particle and leaves 0.12 to carry.
    for (s32 step = 1; step <= 7; ++step)
    {
        e->Move(dt * f32(step), dt);
        EXPECT_EQ(e->GetNumParticles(), step < 7 ? 0 : 1) << "step " << step;
    }
    EXPECT_NEAR(e->GetLayer(0).m_EmissionCarry, 0.12f, 1e-5f);
}

TEST(PyroEmission, CutAt5000AndMaxParticles)
{
    struct Case
    {
        s32 live;
        s32 maxParticles;
        s32 born;
    };
    // 20 events are due in the step.
    for (Case c : {Case{0, 0, 20}, Case{4990, 0, 10}, Case{5001, 0, 0}, Case{2, 3, 1}, Case{4, 3, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.live << " live, max " << c.maxParticles);
        CLibraryFixture f;
        // A rate of 2000 over 0.01 s makes 20 due. With 4990 alive the cut at 5000 leaves room for
        // 10, and with 2 alive of at most 3 there is room for one. A maximum of 0 sets no limit of
        // its own, and a layer already over its limit gets none and loses none.
        auto e = f.Instance(f.LoadText(OneLayerEffect(
            "", "", "max-particles=\"" + std::to_string(c.maxParticles) + "\"", kLongLife + Number(2000))));
        Inject(e->GetLayer(0), c.live);
        e->Move(0.01f, 0.01f);
        EXPECT_EQ(e->GetLayer(0).m_LiveCount, c.live + c.born);
    }
}

TEST(PyroEmission, BurstEmitsOnceAndOnlyOnItsFirstMove)
{
    for (bool emitFirst : {true, false})
    {
        SCOPED_TRACE(emitFirst);
        CLibraryFixture f;
        auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "flags=\"0x21\" burst-count=\"4\"", kLongLife)));
        // The last argument tells whether this move may emit. If the first move may not, the burst
        // is lost and later moves do not make up for it.
        e->MoveTo(0.1f, 0.1f, 0, 0, 0, emitFirst ? 1 : 0);
        EXPECT_EQ(e->GetNumParticles(), emitFirst ? 4 : 0);
        e->Move(0.2f, 0.1f);
        e->Move(0.3f, 0.1f);
        EXPECT_EQ(e->GetNumParticles(), emitFirst ? 4 : 0);
        // A restart lets it burst again.
        e->Restart();
        // The total is 4 and not 8 when the burst had already fired, so the restart also dropped
        // the earlier particles.
        e->Move(0.4f, 0.1f);
        EXPECT_EQ(e->GetNumParticles(), 4);
    }
}

TEST(PyroEmission, BurstOfNoNumberInterpolatesNothing)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "flags=\"0x21\" burst-count=\"3\"", kLongLife)));
    // Teleport and then SetPosition give the emitter a path from 0 to 100 within one step.
    // Interpolation would spread births along it, but a burst without a Number curve puts all
    // three at the end, x = 100.
    e->Teleport(0, 0, 0);
    e->SetPosition(100, 0, 0);
    e->SetInterpolateSpawnPosition(true);
    e->Move(0.1f, 0.1f);
    std::vector<CPyroParticle*> born = Particles(e->GetLayer(0));
    ASSERT_EQ(born.size(), 3u);
    for (CPyroParticle* p : born)
        EXPECT_EQ(p->m_Position.x, 100.0f);
}

TEST(PyroEmission, GridRectanglePlacesARowAcrossTheFirstAxis)
{
    CLibraryFixture f;
    auto e = f.Instance(
        f.LoadText(OneLayerEffect("shape=\"4\" grid-placement=\"1\" grid-x=\"3\" grid-y=\"1\"",
                                  R"(<curve of="ShapeWidth" value="30"/><curve of="ShapeHeight" value="10"/>)",
                                  "flags=\"0x21\" burst-count=\"1\"", kLongLife)));
    e->Move(0.1f, 0.1f);
    std::vector<CPyroParticle*> born = Particles(e->GetLayer(0));
    // A single burst event fills the whole grid, 3 by 1. The row spans the width of 30 from -15 to
    // 15, and the only row in y sits on the edge at -10 / 2 = -5.
    ASSERT_EQ(born.size(), 3u);
    // The list holds the newest first.
    EXPECT_FLOAT_EQ(born[2]->m_Position.x, -15.0f);
    EXPECT_FLOAT_EQ(born[1]->m_Position.x, 0.0f);
    EXPECT_FLOAT_EQ(born[0]->m_Position.x, 15.0f);
    for (CPyroParticle* p : born)
        EXPECT_FLOAT_EQ(p->m_Position.y, -5.0f);
}

TEST(PyroEmission, ReversedPointStillEmitsForward)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("shape=\"0\" reverse=\"1\"", "", "", kLongLife + Number(100))));
    e->Move(0.1f, 0.1f);
    // A rate of 100 over 0.1 s gives 10 particles. The reverse attribute does not turn the
    // direction of a point shape, which stays along +x.
    ASSERT_EQ(e->GetNumParticles(), 10);
    for (CPyroParticle* p : Particles(e->GetLayer(0)))
    {
        EXPECT_FLOAT_EQ(p->m_Direction.x, 1.0f);
        EXPECT_FLOAT_EQ(p->m_Direction.y, 0.0f);
    }
}

TEST(PyroEmission, NoLifeMeansNoParticles)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", Number(1000))));
    // 100 particles would be due in each of these steps.
    for (s32 i = 1; i <= 3; ++i)
        e->Move(0.1f * f32(i), 0.1f);
    EXPECT_EQ(e->GetNumParticles(), 0);
}

TEST(PyroEmission, RandomRotationStaysInItsRange)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "rotation-mode=\"1\" rotation-min=\"0\" rotation-max=\"90\"",
                                                  kLongLife + Number(5000))));
    e->Move(0.1f, 0.1f);
    ASSERT_EQ(e->GetNumParticles(), 500);
    // Both start outside the possible range, so the first particle replaces them. The limits are
    // given in degrees and stored in radians, 90 becoming about 1.5708; the spread check rules out
    // one fixed angle for all.
    f32 lo = 10, hi = -10;
    for (CPyroParticle* p : Particles(e->GetLayer(0)))
    {
        lo = std::min(lo, p->m_Angle);
        hi = std::max(hi, p->m_Angle);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.5708f);
    EXPECT_GT(hi - lo, 1.0f);
}

TEST(PyroEmission, BaseValuesComeFromTheStepsCurvesTimesTheEmitters)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect(
        "tint=\"0.5 0.25 1 1\"", R"(<curve of="VelocityFactor" value="2"/><curve of="Zoom" value="3"/>)", "",
        std::string(kLongLife) + Number(10) +
            R"(<curve of="Velocity" value="7"/><curve of="Weight" value="-2"/><curve of="SizeX" value="4"/>)")));
    e->Move(0.1f, 0.1f);
    std::vector<CPyroParticle*> born = Particles(e->GetLayer(0));
    ASSERT_EQ(born.size(), 1u);
    const CPyroParticle& p = *born[0];
    // The layer's velocity 7 times the emitter's factor 2. The weight has no factor here and keeps
    // its sign.
    EXPECT_EQ(p.m_SpeedBase, 14.0f);
    EXPECT_EQ(p.m_WeightBase, -2.0f);
    EXPECT_EQ(p.m_SizeXBase, 4.0f);
    // There is no SizeY curve, so the height follows the width. The drawn size then includes the
    // zoom: 4 * 3 = 12.
    EXPECT_EQ(p.m_SizeYBase, 4.0f);
    EXPECT_EQ(p.m_Zoom, 3.0f);
    EXPECT_EQ(p.m_SizeX, 12.0f);
    EXPECT_EQ(p.m_TintColor[1], 0.25f);
    // 0.1 s * 50 units per second.
    EXPECT_EQ(p.m_BirthTime, 5.0f);
    EXPECT_TRUE(p.m_Alive);
}

TEST(PyroEmission, SpawnCallbackMayMoveTheParticle)
{
    CLibraryFixture f;
    auto e = f.Instance(f.LoadText(OneLayerEffect("", "", "", kLongLife + Number(10))));
    s32 calls = 0;
    // The callback edits the newborn's values in place: element 0 is the x position and element 7
    // the x of the origin. The birth offset is taken after the call, so it shows the changed 5.
    // The counter is reached through the data pointer.
    e->SetSpawnCallback(
        [](f32* v, void* data)
        {
            v[0] = 5;
            v[7] = 2;
            ++*static_cast<s32*>(data);
        },
        &calls);
    e->Move(0.1f, 0.1f);
    EXPECT_EQ(calls, 1);
    const CPyroParticle& p = *e->GetLayer(0).m_Particles;
    EXPECT_EQ(p.m_Position.x, 5.0f);
    EXPECT_EQ(p.m_Origin.x, 2.0f);
    EXPECT_EQ(p.m_BirthOffset.x, 5.0f);
}
