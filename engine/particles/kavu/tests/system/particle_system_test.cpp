// Engine particle systems: emission through the rate and its carry, delay
// and duration, a full pool, flicker, the attractor, creation failures, the
// generator's range, atlases that cannot be built, and clones.
#include "tests/support/system_test_support.h"

#include <cmath>

using namespace Kavu;
using namespace SystemTest;

// At 20 a second a 16 ms frame is worth about 0.32 of a particle, so the fraction has to be
// carried over until it reaches 1. That takes a little over three frames on average, hence gaps of
// 3 or 4 and about nine particles in 30 frames.
TEST(ParticleSystem, Rate20At16MsEmitsOneParticleEveryThirdOrFourthFrameThroughTheCarry)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        world.System(Description("maxparticles=\"64\" rate=\"20\" duration=\"0\"", "", "<life value=\"100\"/>"));
    system->Start();
    std::vector<u32> emittedAt;
    std::vector<f32> rates;
    for (u32 frame = 1; frame <= 30; ++frame)
    {
        const u32 before = system->GetEmittedCount();
        system->Update(16.0f);
        rates.push_back(system->GetCurrentRate());
        if (system->GetEmittedCount() != before)
            emittedAt.push_back(frame);
    }
    ASSERT_GE(emittedAt.size(), 7u);
    for (size_t i = 1; i < emittedAt.size(); ++i)
    {
        const u32 gap = emittedAt[i] - emittedAt[i - 1];
        EXPECT_TRUE(gap == 3 || gap == 4) << "gap " << gap;
    }
    // The rate is not constant: it dips by 15 times the frame time, to 19.76, on the first frame
    // and every second one after it, and is back at 20 in between.
    for (size_t i = 0; i < rates.size(); ++i)
        EXPECT_NEAR(rates[i], i % 2 == 0 ? 20.0f - 15.0f * 0.016f : 20.0f, 1e-4f) << i;
}

TEST(ParticleSystem, DelayHoldsTheStartAndDurationStopsEmission)
{
    struct SCase
    {
        const char* m_Emitter;
        u32 m_QuietMs;     // nothing emitted before
        u32 m_StopAfterMs; // emitting until (0: never stops)
    };
    const SCase cases[] = {
        {"maxparticles=\"500\" rate=\"100\" delay=\"0.5\" duration=\"0\"", 500, 0},
        {"maxparticles=\"500\" rate=\"100\" duration=\"2\"", 0, 2000},
    };
    for (const SCase& c : cases)
    {
        CParticleWorld world;
        CEntityParticleSystem* system = world.System(Description(c.m_Emitter, "", "<life value=\"100\"/>"));
        system->Start();
        u32 elapsed = 0;
        // Stops one step short of the delay: for 500 ms it makes four steps and ends at 400 ms.
        // The sum stands on the left because these are unsigned, and 0 - 100 would wrap for the
        // case without a delay.
        for (; elapsed + 100 < c.m_QuietMs; elapsed += 100)
        {
            system->Update(100.0f);
            EXPECT_EQ(system->GetLiveCount(), 0u) << c.m_Emitter << " at " << elapsed;
        }
        // Another 1000 ms, which takes the delayed case to 1400 ms, well past its 500 ms.
        CParticleWorld::Run(system, 10, 100);
        EXPECT_GT(system->GetLiveCount(), 0u) << c.m_Emitter;
        if (c.m_StopAfterMs == 0)
        {
            EXPECT_TRUE(system->IsEmitting());
            continue;
        }
        CParticleWorld::Run(system, 10, 100); // 2000 ms exactly: still emitting
        EXPECT_TRUE(system->IsEmitting());
        // 2016 ms, the first step beyond the duration. The end itself still counts as emitting, so
        // the limit is passed only by going over it.
        system->Update(16.0f);
        EXPECT_FALSE(system->IsEmitting());
        const u32 count = system->GetLiveCount();
        CParticleWorld::Run(system, 5, 100);
        EXPECT_EQ(system->GetLiveCount(), count); // the living go on, none added
    }
}

// Each 50 ms frame asks for about five particles and the pool holds three. What finds no room is
// neither counted as emitted nor saved in the carry, which would otherwise near 100 after 20
// frames. Lives of 10 s outlast the 1 s run, so no slot is freed.
TEST(ParticleSystem, AFullPoolDropsTheRestOfTheFramesEmission)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        world.System(Description("maxparticles=\"3\" rate=\"100\" duration=\"0\"", "", "<life value=\"10\"/>"));
    system->Start();
    for (u32 frame = 0; frame < 20; ++frame)
    {
        system->Update(50.0f);
        EXPECT_LE(system->GetLiveCount(), 3u);
    }
    EXPECT_EQ(system->GetLiveCount(), 3u);
    EXPECT_EQ(system->GetEmittedCount(), 3u);
    EXPECT_LT(system->GetCarry(), 1.0f);
}

// The rate would add up to about -30 over this second. A negative carry kept that way would hold
// back later emission, so it must stay at exactly 0.
TEST(ParticleSystem, ARateBelowZeroEmitsNothingAndKeepsNoCarry)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        world.System(Description("maxparticles=\"8\" rate=\"-30\" duration=\"0\"", "", "<life value=\"10\"/>"));
    system->Start();
    CParticleWorld::Run(system, 20, 50);
    EXPECT_EQ(system->GetEmittedCount(), 0u);
    EXPECT_EQ(system->GetCarry(), 0.0f);
}

TEST(ParticleSystem, TwoParticlesDyingInOneFrameLeaveTheOthersAlive)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        world.System(Description("maxparticles=\"4\" rate=\"1000\" duration=\"0\"", "", "<life value=\"10\"/>"));
    system->Start();
    // 1000 a second for 4 ms fills the pool of four in one step.
    system->Update(4.0f);
    ASSERT_EQ(system->GetLiveCount(), 4u);
    // Without this the slots freed below would be filled again in the same update.
    system->Stop();
    // Two neighbouring slots get a life of 0.01 s, shorter than the 0.016 s step. Removal must not
    // skip the second one or take a survivor with it.
    system->GetLiveForWrite(0).m_Life = 0.01f;
    system->GetLiveForWrite(1).m_Life = 0.01f;
    const f32 survivorA = system->GetLive(2).m_Life, survivorB = system->GetLive(3).m_Life;
    system->Update(16.0f);
    ASSERT_EQ(system->GetLiveCount(), 2u);
    // The lives are compared exactly, so a step must not count m_Life down. Either order is
    // accepted, as removal may move particles between slots.
    const f32 a = system->GetLive(0).m_Life, b = system->GetLive(1).m_Life;
    EXPECT_TRUE((a == survivorA && b == survivorB) || (a == survivorB && b == survivorA));
    // The geometry must draw the reduced number in the same update, not the four of the frame
    // before.
    EXPECT_EQ(system->GetParticleGeometry()->GetParticleCount(), 2u);
}

TEST(ParticleSystem, Flicker10TogglesEvery100MsAfterTheParticlesPhase)
{
    CParticleWorld world;
    // A flicker of 10 means ten toggles a second, one each 100 ms. The 10 ms steps divide that
    // evenly, so the gaps can be compared exactly.
    CEntityParticleSystem* system = world.System(Description("maxparticles=\"1\" rate=\"1000\" duration=\"0\"",
                                                             "alpha_flicker=\"10\"", "<life value=\"100\"/>"));
    system->Start();
    system->Update(10.0f);
    ASSERT_EQ(system->GetLiveCount(), 1u);
    const CEntityParticleSystem::SParticle& p = system->GetLive(0);
    EXPECT_GE(p.m_FlickerPhase, 0);
    EXPECT_LE(p.m_FlickerPhase, 500);
    std::vector<u32> toggles;
    u8 visible = p.m_Visible;
    for (u32 ms = 20; ms <= 1200; ms += 10)
    {
        system->Update(10.0f);
        if (system->GetLive(0).m_Visible != visible)
        {
            toggles.push_back(ms);
            visible = system->GetLive(0).m_Visible;
        }
    }
    // The latest first toggle is at 500 + 110 = 610 ms. Toggles at 610, 710 and so on up to 1110
    // still make six within the 1200 ms.
    ASSERT_GE(toggles.size(), 6u);
    // One full period after the phase, plus one step because changes are seen only at step ends.
    EXPECT_LE(toggles[0], u32(p.m_FlickerPhase) + 110);
    for (size_t i = 1; i < toggles.size(); ++i)
        EXPECT_EQ(toggles[i] - toggles[i - 1], 100u);
}

TEST(ParticleSystem, TheAttractorKillsInsideItsRadiusAndPullsWithinItsDistance)
{
    CParticleWorld world;
    // The attractor is loaded switched off, so the first update only fills the pool. It is
    // switched on once both particles can be placed by hand.
    CEntityParticleSystem* system = world.System(
        Description("maxparticles=\"2\" rate=\"1000\" duration=\"0\"", "",
                    "<life value=\"100\"/><attractor has=\"false\" coef=\"10\" dist=\"10\" radius=\"5\"/>"));
    system->Start();
    system->Update(2.0f);
    ASSERT_EQ(system->GetLiveCount(), 2u);
    system->Stop();
    system->GetSettingsForWrite().m_AttractorEnabled = 1;
    CEntityParticleSystem::SParticle& near = system->GetLiveForWrite(0);
    CEntityParticleSystem::SParticle& far = system->GetLiveForWrite(1);
    // At distance 4 this one is inside the radius of 5 and dies. The other, at 8, is outside it
    // but within the pull distance of 10.
    near.m_Position = CKVector3(4, 0, 0);
    far.m_Position = CKVector3(8, 0, 0);
    near.m_Velocity = far.m_Velocity = CKVector3(0, 0, 0);
    // Cleared along with the velocity so that the pull is the only thing moving the particle.
    far.m_Direction = CKVector3(0, 0, 0);
    // Takes seconds, while Update takes milliseconds.
    system->UpdateParticles(0.1f);
    ASSERT_EQ(system->GetLiveCount(), 1u);
    // The survivor was in slot 1 and is now in slot 0, so it is fetched again by its new index.
    const CEntityParticleSystem::SParticle& pulled = system->GetLive(0);
    // The pull weakens with distance: 10 * 0.1 * (1 - 8 / 10) = 0.2 toward the origin, so the
    // velocity is -0.2 and the position 8 - 0.02 = 7.98.
    EXPECT_NEAR(pulled.m_Velocity.x, -10.0f * 0.1f * (1.0f - 0.8f), 1e-5f);
    EXPECT_NEAR(pulled.m_Position.x, 8.0f + pulled.m_Velocity.x * 0.1f, 1e-6f); // moved after the pull
}

TEST(ParticleSystem, ADescriptionWithoutMaxParticlesIsNotFoundAndCreatesNothing)
{
    CParticleWorld world;
    // Starts as true, so the false expected below must come from the call.
    bool loaded = true;
    CEntityParticleSystem* system = world.System(Description("rate=\"5\""), &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_STREQ(system->GetName(), "_CPS:not_found");
    EXPECT_EQ(system->GetNameHash(), KCRC32StringNoCase("_CPS:not_found"));
    // A missing file gives null here, whereas the failed description above still leaves an object
    // that carries the "not found" name.
    EXPECT_EQ(CreateParticleSystem("fx/none.xml", nullptr, nullptr, nullptr), nullptr);
    // Capacities past the 16-bit indices are refused like 0.
    world.System(Description("maxparticles=\"16385\""), &loaded);
    EXPECT_FALSE(loaded);
}

TEST(ParticleSystem, RandomUnitsStayInZeroToOneSoLivesKeepTheirBand)
{
    // A fixed seed makes the draws the same on each run.
    KSRand(12345);
    f32 lo = 1.0f, hi = 0.0f;
    for (int i = 0; i < 100000; ++i)
    {
        const f32 u = ParticleRandomUnit();
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    // The draws must also come close to 1. A generator covering only part of the range would pass
    // the two bounds above.
    EXPECT_GT(hi, 0.99f);
    CParticleWorld world;
    CEntityParticleSystem* system = world.System(
        Description("maxparticles=\"200\" rate=\"100000\" duration=\"0\"", "", "<life value=\"2\" noise=\"0.5\"/>"));
    system->Start();
    // Asks for about 1000 particles in one step, so the pool of 200 is filled at once.
    system->Update(10.0f);
    ASSERT_EQ(system->GetLiveCount(), 200u);
    for (u32 i = 0; i < system->GetLiveCount(); ++i)
    {
        const CEntityParticleSystem::SParticle& p = system->GetLive(i);
        // A life of 2 with noise 0.5 may lie between 1.5 and 2.5. A random unit outside 0 to 1
        // would push it out of that band.
        EXPECT_GE(p.m_Life, 1.5f);
        EXPECT_LE(p.m_Life, 2.5f);
        EXPECT_GE(p.m_Random, 0);
        EXPECT_LE(p.m_Random, 32767);
    }
}

TEST(ParticleSystem, AnAtlasWhoseTileCountOverflowsOrExceeds65536IsDropped)
{
    struct SCase
    {
        const char* m_Tiles;
        u32 m_TileCount;
    };
    // 256 * 256 = 65536 is the largest count kept, and 300 * 300 = 90000 is over it. A single tile
    // is no atlas, so 1 by 1 also reports 0.
    const SCase cases[] = {
        {"x=\"4\" y=\"2\"", 8},     {"x=\"65536\" y=\"65537\"", 0}, // 2^32 + 2^16: wraps to 65536 in 32 bits
        {"x=\"300\" y=\"300\"", 0}, {"x=\"256\" y=\"256\"", 65536}, {"x=\"1\" y=\"1\"", 0},
    };
    for (const SCase& c : cases)
    {
        CParticleWorld world;
        bool loaded = false;
        CEntityParticleSystem* system = world.System(
            Description("maxparticles=\"2\"", "", std::string("<tiles ") + c.m_Tiles + " rate=\"1\"/>"), &loaded);
        // Dropping the atlas must not fail the load: the system stays usable without tiles.
        ASSERT_TRUE(loaded) << c.m_Tiles;
        EXPECT_EQ(system->GetTileCount(), c.m_TileCount) << c.m_Tiles;
        // The vertex format has to agree with the tile count, so the atlas bit is set only when
        // there are tiles to choose from.
        const bool atlas = (system->GetParticleGeometry()->GetVertexKind() & CGeometryParticle::VERTEX_KIND_ATLAS) != 0;
        EXPECT_EQ(atlas, c.m_TileCount > 1) << c.m_Tiles;
        system->Start();
        CParticleWorld::Run(system, 3, 20); // draws without tiles
    }
}

TEST(ParticleSystem, ACloneBuildsItsOwnGeometryAndMaterial)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        world.System(Description("maxparticles=\"5\" rate=\"3\"", "orientation=\"1\"",
                                 "<emitter><direction x=\"0\" y=\"0\" z=\"1\"/></emitter>"));
    // Deliberately not of unit length. The angle checked on the clone must not depend on the
    // length: an arc cosine of a plain 2 would be NaN and fail.
    system->SetDirection(CKVector3(0, 0, 2));
    auto* clone = dynamic_cast<CEntityParticleSystem*>(system->Clone(nullptr, nullptr, 0, nullptr));
    ASSERT_NE(clone, nullptr);
    world.Own(clone);
    EXPECT_NE(clone->GetGeometryId(), 0u);
    // Sharing the geometry would make the two systems write their particles into the same buffers,
    // so the ids must differ and not just be set.
    EXPECT_NE(clone->GetGeometryId(), system->GetGeometryId());
    EXPECT_NE(clone->GetMaterialKey(), system->GetMaterialKey());
    EXPECT_EQ(clone->GetCapacity(), 5u);
    EXPECT_NEAR(clone->GetDirectionSpherical().z, 0.0f, 1e-6f); // along +z: polar 0
}
