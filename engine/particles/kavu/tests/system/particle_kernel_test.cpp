// Vertex-fill kernels and the particle geometry: the masks that share a
// body write the same streams, atlas frames over a particle's life and
// flipped, alpha limits, colours over life, and the quads, indices,
// particle count and material values of the geometry.
#include "tests/support/system_test_support.h"

#include "kavu_particles/system/kavu_particle_kernels.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"

#include <cmath>

using namespace Kavu;
using namespace SystemTest;

namespace
{

// Checks the kernels that fill a particle geometry's per-particle streams, then the step that
// turns those streams into quads and material values. Kernel tests start from a small system of
// long-lived particles, overwrite ages, lives or settings in place, mostly run a kernel picked by
// mask directly, and read the geometry back. Each kernel run overwrites the same geometry arrays,
// so results that must outlast the next run are copied out first. The geometry tests set the
// streams by hand or go through a system, then inspect buffers and raw material parameters.
struct SStreams
{
    std::vector<CKVector3> m_Positions;
    std::vector<f32> m_Sizes, m_Rotations;
    std::vector<u32> m_Colours;
    // Floats are compared exactly, and differing particle counts already make the vectors unequal.
    // Atlas rectangles are not part of the comparison.
    bool operator==(const SStreams& o) const
    {
        return m_Positions == o.m_Positions && m_Sizes == o.m_Sizes && m_Rotations == o.m_Rotations &&
               m_Colours == o.m_Colours;
    }
};

// Copies only the first GetParticleCount() entries, since the arrays are sized for the capacity.
// Width and height go into one list, so 5 particles give 10 sizes.
SStreams StreamsOf(CEntityParticleSystem* system)
{
    CGeometryParticle* g = system->GetParticleGeometry();
    SStreams s;
    for (u32 i = 0; i < g->GetParticleCount(); ++i)
    {
        s.m_Positions.push_back(g->GetPositions()[i]);
        s.m_Sizes.push_back(g->GetSizes()[i].m_Width);
        s.m_Sizes.push_back(g->GetSizes()[i].m_Height);
        s.m_Rotations.push_back(g->GetRotations()[i]);
        s.m_Colours.push_back(g->GetColours()[i]);
    }
    return s;
}

// A system of n living particles (long lives, no emission left).
CEntityParticleSystem* Living(CParticleWorld& world, u32 n, const std::string& particles, const std::string& inside)
{
    CEntityParticleSystem* system = world.System(Description(
        "maxparticles=\"" + std::to_string(n) + "\" rate=\"100000\" duration=\"0\" shape=\"3\" radius=\"2\"", particles,
        "<life value=\"100\"/><speed value=\"1\"/>" + inside));
    system->Start();
    // The huge rate fills the system up to maxparticles in this single step; the live count below
    // proves it and also that Stop leaves the particles alive.
    system->Update(10.0f);
    system->Stop();
    EXPECT_EQ(system->GetLiveCount(), n);
    return system;
}

// Ages go to the live particles in index order, so the list must not be longer than the live
// count.
void SetAges(CEntityParticleSystem* system, std::initializer_list<f32> ages)
{
    u32 i = 0;
    for (f32 age : ages)
        system->GetLiveForWrite(i++).m_Age = age;
}

} // namespace

TEST(ParticleKernel, MasksWithoutAtlasOrLocalSpaceWriteIdenticalStreams)
{
    CParticleWorld world;
    CEntityParticleSystem* system =
        Living(world, 5, "rotation=\"30\"", "<size min=\"0.5\" max=\"1\"/><curve_size_x noise=\"0.2\"/>");
    SelectParticleKernel(0)(system);
    const SStreams base = StreamsOf(system);
    ASSERT_EQ(base.m_Positions.size(), 5u);
    // These are the seven non-empty combinations of bits 1, 8 and 16. The exact match also needs a
    // fill to be repeatable: a kernel that drew new random numbers for the size range or noise
    // would fail here.
    for (u32 mask : {1u, 8u, 9u, 16u, 17u, 24u, 25u})
    {
        SelectParticleKernel(mask)(system);
        EXPECT_TRUE(StreamsOf(system) == base) << "mask " << mask;
    }
    // Local space moves the positions by the node's world matrix.
    system->SetPosition(CKVector3(10, 0, 0));
    // The kernel is called directly, with no Update in between, so the matrix it reads is
    // refreshed by hand.
    system->UpdateWorldMatrix();
    SelectParticleKernel(PARTICLE_FEATURE_LOCAL)(system);
    EXPECT_FLOAT_EQ(StreamsOf(system).m_Positions[0].x, base.m_Positions[0].x + 10.0f);
}

TEST(ParticleKernel, AtlasFramesFollowTheAgeAndWrapAndFlipXSwapsTheUs)
{
    CParticleWorld world;
    CEntityParticleSystem* system = Living(world, 4, "", "<tiles x=\"4\" y=\"2\" rate=\"10\" randomframe=\"false\"/>");
    ASSERT_EQ(system->GetTileCount(), 8u);
    // At 10 frames per unit of age, 0.05, 0.15 and 0.75 fall in frames 0, 1 and 7; 0.85 gives
    // frame 8, which wraps over the 8 tiles to 0.
    SetAges(system, {0.05f, 0.15f, 0.75f, 0.85f});
    SelectParticleKernel(PARTICLE_FEATURE_ATLAS)(system);
    const CGeometryParticle::SRectangle* tiles = system->GetTileRectangles();
    // This points into the geometry rather than copying it, so the checks after the flip see what
    // the second kernel run wrote.
    const CGeometryParticle::SRectangle* written = system->GetParticleGeometry()->GetRectangles();
    const u32 expected[4] = {0, 1, 7, 0};
    for (u32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(written[i].m_Ua, tiles[expected[i]].m_Ua) << i;
        EXPECT_EQ(written[i].m_Va, tiles[expected[i]].m_Va) << i;
        EXPECT_EQ(written[i].m_Ub, tiles[expected[i]].m_Ub) << i;
    }
    EXPECT_EQ(tiles[0].m_Ua, 0.0f);
    // Four columns and two rows make a tile 1/4 wide in u and 1/2 high in v.
    EXPECT_EQ(tiles[0].m_Ub, 0.25f);
    EXPECT_EQ(tiles[0].m_Vb, 0.5f);
    system->GetSettingsForWrite().m_FlipX = 1;
    SelectParticleKernel(PARTICLE_FEATURE_ATLAS | PARTICLE_FEATURE_FLIP)(system);
    // Particle 0 still shows tile 0: its u range 0 to 0.25 is now written as 0.25 to 0, while v is
    // unchanged.
    EXPECT_EQ(written[0].m_Ua, 0.25f);
    EXPECT_EQ(written[0].m_Va, 0.0f);
    EXPECT_EQ(written[0].m_Ub, 0.0f);
    EXPECT_EQ(written[0].m_Vb, 0.5f);
    // The system selects that body itself once flip is set.
    system->Update(0.0f);
    EXPECT_EQ(system->GetKernelMask(), u32(PARTICLE_FEATURE_ATLAS | PARTICLE_FEATURE_FLIP));
}

TEST(ParticleKernel, AlphaIsLimitedTo0And255AndHiddenParticlesHaveNone)
{
    struct SCase
    {
        f32 m_Alpha;
        u8 m_Visible;
        u32 m_Byte;
    };
    // The byte is truncated, not rounded: 0.5 * 255 = 127.5 gives 127. The last case has full
    // alpha but is hidden, so it must give 0.
    const SCase cases[] = {{1.5f, 1, 255}, {-0.5f, 1, 0}, {0.5f, 1, 127}, {1.0f, 0, 0}};
    for (const SCase& c : cases)
    {
        CParticleWorld world;
        CEntityParticleSystem* system = Living(world, 1, "", "");
        system->GetSettingsForWrite().m_AlphaCurve.SetFlat(c.m_Alpha, c.m_Alpha);
        system->GetLiveForWrite(0).m_Visible = c.m_Visible;
        SelectParticleKernel(0)(system);
        EXPECT_EQ(system->GetParticleGeometry()->GetColours()[0] >> 24, c.m_Byte) << c.m_Alpha;
    }
}

TEST(ParticleKernel, ColoursOverLifeLerpBetweenTheStopsAroundTheParticle)
{
    struct SCase
    {
        const char* m_Inside;
        f32 m_Fraction;
        u32 m_Colour;
    };
    // Channels truncate here too. In the second case red is 255 * 0.7 = 178.5, stored as 0xB2, and
    // blue is 255 * 0.3 = 76.5, stored as 0x4C.
    const SCase cases[] = {
        // (0, red), (50, blue): at 75 percent halfway from blue to white.
        {"<color_gradient type=\"overLife\"><color percent=\"0\" red=\"255\" green=\"0\" blue=\"0\"/>"
         "<color percent=\"50\" red=\"0\" green=\"0\" blue=\"255\"/></color_gradient>",
         0.75f, 0xFF7F7FFFu},
        // No gradient: 30 percent of the way from the start to the end colour.
        {"<color red=\"255\" green=\"0\" blue=\"0\"/><color red=\"0\" green=\"0\" blue=\"255\"/>", 0.3f, 0xFFB2004Cu},
        // List mode: the colour picked at spawn.
        {"<color_gradient type=\"random\"><color red=\"1\" green=\"2\" blue=\"3\"/></color_gradient>", 0.5f,
         0xFF010203u},
    };
    for (const SCase& c : cases)
    {
        CParticleWorld world;
        // Alpha is pinned to 1, which is why every expected colour has 0xFF as its top byte.
        CEntityParticleSystem* system = Living(world, 1, "", std::string("<alpha min=\"1\" max=\"1\"/>") + c.m_Inside);
        // Living gives a life of 100, so a fraction of 0.75 becomes an age of 75.
        SetAges(system, {c.m_Fraction * 100.0f});
        SelectParticleKernel(0)(system);
        EXPECT_EQ(system->GetParticleGeometry()->GetColours()[0], c.m_Colour) << c.m_Inside;
    }
    EXPECT_EQ(LerpColor(0x00000000u, 0xFFFFFFFFu, 0.5f), 0x7F7F7F7Fu);
}

TEST(ParticleKernel, WhenTheLastParticleDiesTheGeometryDrawsNothingThatFrame)
{
    CParticleWorld world;
    CEntityParticleSystem* system = Living(world, 2, "", "");
    system->Update(16.0f);
    EXPECT_EQ(system->GetParticleGeometry()->GetParticleCount(), 2u);
    // The particles have already lived longer than this after two updates, so the next one removes
    // both.
    system->GetLiveForWrite(0).m_Life = 0.001f;
    system->GetLiveForWrite(1).m_Life = 0.001f;
    system->Update(16.0f);
    EXPECT_EQ(system->GetLiveCount(), 0u);
    // The fill must still run when nobody is left; otherwise the count of 2 from the previous
    // frame would stay and dead particles would be drawn.
    EXPECT_EQ(system->GetParticleGeometry()->GetParticleCount(), 0u);
    EXPECT_EQ(system->GetParticleGeometry()->GetSequenceBuffer()->GetSequences()[0].m_ListCount, 0u);
}

TEST(ParticleGeometry, ACapacityOf3Makes12Vertices6FacesAndItsIndices)
{
    CParticleWorld world;
    const u32 key = world.m_Geometry->Load("quads", CLASS_TAG_GEOMETRY_PARTICLE, nullptr);
    auto* g = dynamic_cast<CGeometryParticle*>(world.m_Geometry->Get(key));
    ASSERT_NE(g, nullptr);
    // A capacity above the limit is refused, and the same object can still be initialised
    // afterwards.
    EXPECT_FALSE(g->Init(CGeometryParticle::MAX_CAPACITY + 1, 0, 0));
    ASSERT_TRUE(g->Init(3, CGeometryParticle::VERTEX_KIND_ATLAS, 0));
    EXPECT_EQ(g->GetContentFlags(), 0x15u);
    ASSERT_EQ(g->GetVertexBuffer()->GetSize(), 12u);
    ASSERT_EQ(g->GetFaceBuffer()->GetSize(), 6u);
    // Particle i owns vertices 4i to 4i+3 and uses them as faces (0, 1, 3) and (3, 1, 2), offset
    // by 4i.
    const u16 expected[18] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6, 8, 9, 11, 11, 9, 10};
    for (u32 i = 0; i < 18; ++i)
        EXPECT_EQ(g->GetFaceBuffer()->GetFaces()[i / 3].m_Index[i % 3], expected[i]) << i;
    // The list count is in faces, two per particle: the full capacity after Init, then whatever
    // SetParticleCount sets.
    EXPECT_EQ(g->GetSequenceBuffer()->GetSequences()[0].m_ListCount, 6u);
    g->SetParticleCount(0);
    EXPECT_EQ(g->GetSequenceBuffer()->GetSequences()[0].m_ListCount, 0u);

    // One particle expands into its quad: corners, rotation, colour, rectangle.
    g->GetPositions()[0] = CKVector3(1, 2, 3);
    g->GetSizes()[0] = {2.0f, 3.0f};
    g->GetRotations()[0] = 0.5f;
    g->GetColours()[0] = 0x80112233u;
    // Ua is larger than Ub, as the flip kernels write it, so the quad must carry a mirrored
    // rectangle through unchanged.
    g->GetRectangles()[0] = {0.25f, 0.0f, 0.0f, 0.5f};
    g->SetParticleCount(1);
    // The streams reach the vertex buffer only in this call, so they and the particle count are
    // set before it.
    g->Update(0.0f);
    auto* vb = dynamic_cast<CVertexBuffer<CVertexDefault>*>(g->GetVertexBuffer());
    ASSERT_NE(vb, nullptr);
    const CVertexDefault* v = vb->GetVertices();
    // Columns are x offset, y offset, u and v. The sizes act as half extents, so 2 and 3 give
    // corners at ±2 and ±3; the +x side takes Ub and the -y side takes Vb.
    const f32 corners[4][4] = {{2, -3, 0.0f, 0.5f}, {2, 3, 0.0f, 0.0f}, {-2, 3, 0.25f, 0.0f}, {-2, -3, 0.25f, 0.5f}};
    for (u32 c = 0; c < 4; ++c)
    {
        EXPECT_EQ(v[c].m_Position[2], 3.0f);
        // The position holds the particle's centre for all four vertices; the corner offset
        // travels in the normal's x and y, and the rotation in its z.
        EXPECT_EQ(v[c].m_Normal[0], corners[c][0]) << c;
        EXPECT_EQ(v[c].m_Normal[1], corners[c][1]) << c;
        EXPECT_EQ(v[c].m_Normal[2], 0.5f);
        EXPECT_EQ(v[c].m_Colour, 0x80112233u);
        EXPECT_EQ(v[c].m_Uv0[0], corners[c][2]) << c;
        EXPECT_EQ(v[c].m_Uv0[1], corners[c][3]) << c;
    }
    // The second particle's vertices keep their rest state.
    EXPECT_EQ(v[4].m_Colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[4].m_Uv0[0], 1.0f);
}

TEST(ParticleGeometry, AnAxisAlignedSystemGivesTheEffectItsNodesXAxis)
{
    CParticleWorld world;
    CEntityParticleSystem* system = world.System(Description("maxparticles=\"2\"", "orientation=\"2\""));
    CGeometryParticle* g = system->GetParticleGeometry();
    ASSERT_NE(g, nullptr);
    CMaterial* material = g->GetMaterialObject();
    ASSERT_NE(material, nullptr);
    // A quarter turn about z: the node's x axis becomes world y.
    const f32 s = std::sqrt(0.5f);
    system->GetLocalTransformer().SetRotation(CKQuaternion(0, 0, s, s));
    // The rotation was changed directly on the transformer, so the node has to be told that its
    // matrices are out of date before the update.
    system->SetTransformDirty();
    system->Start();
    system->Update(16.0f);
    const u8* value = MaterialValue(material, "ParticleAxis");
    ASSERT_NE(value, nullptr);
    f32 axis[3] = {};
    // Parameter values are raw bytes, so they are copied into floats instead of being read through
    // a cast pointer.
    std::memcpy(axis, value, sizeof axis);
    EXPECT_NEAR(axis[0], 0.0f, 1e-5f);
    EXPECT_NEAR(axis[1], 1.0f, 1e-5f);
    EXPECT_NEAR(axis[2], 0.0f, 1e-5f);
}

TEST(ParticleGeometry, MaterialValuesFollowTheTextureTheBlendKindAndDepthWriting)
{
    CParticleWorld world;
    CEntityParticleSystem* system = world.System(Description("maxparticles=\"2\"", "transparency=\"1\""));
    CGeometryParticle* g = system->GetParticleGeometry();
    CMaterial* material = g->GetMaterialObject();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetForcedBlendingMode(), 8);
    // Kind 3 shares forced mode 8 with the system's initial setting, while kind 2 switches to 16.
    g->SetBlendKind(3);
    EXPECT_EQ(material->GetForcedBlendingMode(), 8);
    g->SetBlendKind(2);
    EXPECT_EQ(material->GetForcedBlendingMode(), 16);
    g->SetTexture(TTextureHandle());
    ASSERT_NE(MaterialValue(material, "UseTexture"), nullptr);
    EXPECT_EQ(*MaterialValue(material, "UseTexture"), 0);
    // Starts at a nonzero value so that the check passes only if the parameter really holds 0
    // after the empty handle is set.
    u32 texture = 1;
    std::memcpy(&texture, MaterialValue(material, "DiffuseTexture"), 4);
    EXPECT_EQ(texture, 0u);
    g->SetNoZWrite(false);
    EXPECT_EQ(*MaterialValue(material, "NoZWrite"), 0);
    f32 opacity = 0.0f;
    std::memcpy(&opacity, MaterialValue(material, "Opacity"), 4);
    EXPECT_FLOAT_EQ(opacity, 0.999f);
    // A find from position 0 that returns 0 is a prefix test; either letter case of the name is
    // accepted, with any suffix.
    EXPECT_EQ(std::string(material->GetName()).rfind("particlesystemmaterial", 0) == 0 ||
                  std::string(material->GetName()).rfind("ParticleSystemMaterial", 0) == 0,
              true);
}
