/*
 * Turns one particle at a time into four vertices and compares them with numbers worked out by
 * hand. SLayer supplies the emitter, layer and particle, and each test changes the few fields it
 * is about before calling a writer. WriteVertices48 leaves the corners as offsets beside the
 * particle's position and needs no device. WriteVertices24 and WriteVertices28 give finished
 * corners and take a device, whose colour order they follow and which receives a mesh's matrix
 * through SetTransform.
 */
#include "pyro/particle/jx_pyro_particle.h"

#include "tests/support/pyro_effect_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace PyroParticles;

namespace
{
// A layer of no bitmap owned by an empty emitter, its render constants made,
// and a particle of size 1, visible, coloured (1, 0.5, 0.25, 1).
struct SLayer
{
    SLayer()
    {
        layer.m_Owner = &emitter;
        layer.PrepareRender(false);
        // Zeroing the whole particle means a field that a test leaves alone reads 0: no tint
        // blend, no turn, frame 0, no mesh instance.
        std::memset(static_cast<void*>(&p), 0, sizeof(p));
        p.m_SizeX = p.m_SizeY = 1.0f;
        p.m_Visibility = 1.0f;
        p.m_Alive = true;
        const f32 color[4] = {1, 0.5f, 0.25f, 1};
        std::memcpy(p.m_GradientColor, color, sizeof(color));
    }
    // Declared before the layer, so it is destroyed after the layer that points to it.
    CPyroParticleEmitter emitter;
    CPyroParticleLayer layer;
    CPyroParticle p;
};

// Compares the four corners in order, since a wrong order would also turn the quad's winding. The
// tolerance absorbs the rounding of sine and cosine.
void ExpectCorners(const SPyroVertex24* v, const f32 (*expected)[3])
{
    for (s32 k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR(v[k].x, expected[k][0], 1e-4f);
        EXPECT_NEAR(v[k].y, expected[k][1], 1e-4f);
        EXPECT_NEAR(v[k].z, expected[k][2], 1e-4f);
    }
}
} // namespace

TEST(PyroVertices, PackingRoundsAndClampsEachChannel)
{
    // The first argument lands in the top byte and the last in the lowest. 0.25 x 255 = 63.75
    // rounds to 0x40 and 0.5 x 255 = 127.5 rounds to 0x80.
    EXPECT_EQ(PackColor(1, 0.25f, 0.5f, 1), 0xFF4080FFu);
    EXPECT_EQ(PackColor(0.5f, 0.001f, 0, 0), 0x80000000u);
    // Out of range and NaN stay in their own byte.
    EXPECT_EQ(PackColor(2.0f, -1.0f, std::nanf(""), 1.5f), 0xFF0000FFu);
    // 1e30 must be clamped before it becomes an integer, as a float that large has no defined
    // integer value.
    EXPECT_EQ(PackColor(1, 0, 1e30f, 0), 0xFF00FF00u);
}

TEST(PyroVertices, CameraIndependentQuadOfTheDefaultFrame)
{
    SLayer s;
    s.p.m_Position = {1, 2, 3};
    s.p.m_Angle = 0.5f;
    s.p.m_Direction = {0, 1, 0};
    SPyroVertex48 v[4];
    WriteVertices48(s.layer, s.p, v);
    // The particle's size is 1, so the offsets are the frame's half extents, 32 each way, measured
    // from the centre.
    const f32 offsets[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
    const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (s32 k = 0; k < 4; ++k)
    {
        // Red sits in the lowest byte: (1, 0.5, 0.25, 1) gives red FF, green 80, blue 40 and alpha
        // FF.
        EXPECT_EQ(v[k].color, 0xFF4080FFu);
        EXPECT_EQ(v[k].ox, offsets[k][0]);
        EXPECT_EQ(v[k].oy, offsets[k][1]);
        EXPECT_EQ(v[k].u, uv[k][0]);
        EXPECT_EQ(v[k].v, uv[k][1]);
        EXPECT_EQ(v[k].x, 1.0f);
        EXPECT_EQ(v[k].angle, 0.5f);
        EXPECT_EQ(v[k].dy, 1.0f);
    }
}

TEST(PyroVertices, ColourMixesTintAndMultiplier)
{
    SLayer s;
    const f32 tint[4] = {0, 0, 1, 0.5f};
    std::memcpy(s.p.m_TintColor, tint, sizeof(tint));
    SPyroVertex48 v[4];
    // A blend of 1 replaces the gradient colour by the tint, alpha included: blue FF and alpha
    // 0.5, which rounds to 80.
    s.p.m_TintBlend = 1.0f;
    WriteVertices48(s.layer, s.p, v);
    EXPECT_EQ(v[0].color, 0x80FF0000u);
    s.p.m_TintBlend = 0.5f;
    s.emitter.SetColor(1, 1, 1, 0.5f);
    s.p.m_Visibility = 0.5f;
    WriteVertices48(s.layer, s.p, v);
    // (0.5, 0.25, 0.625, 0.75 x 0.5 x 0.5).
    EXPECT_EQ(v[0].color, PackColor(0.1875f, 0.625f, 0.25f, 0.5f));
}

TEST(PyroVertices, GridFrameAndMirroredTexture)
{
    SLayer s;
    CPyroBitmap grid;
    grid.m_Grid = true;
    grid.m_GridColumns = 4;
    grid.m_GridRows = 2;
    s.layer.m_Bitmap = &grid;
    // Frames count along the rows: 5 in a grid of 4 columns is column 1, row 1, so u runs from 1/4
    // to 2/4 and v from 1/2 to 1.
    s.p.m_Frame = 5;
    SPyroVertex48 v[4];
    WriteVertices48(s.layer, s.p, v);
    EXPECT_EQ(v[0].u, 0.25f);
    EXPECT_EQ(v[0].v, 0.5f);
    EXPECT_EQ(v[2].u, 0.5f);
    EXPECT_EQ(v[2].v, 1.0f);
    // Mirroring swaps the two u edges within the frame's own cell, so the quad still shows frame 5
    // and not a neighbour.
    s.p.m_MirrorU = true;
    WriteVertices48(s.layer, s.p, v);
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[2].u, 0.25f);
    // The grid is destroyed before s, so the layer must let go of it first.
    s.layer.m_Bitmap = nullptr;
}

TEST(PyroVertices, EmitterLinkFollowsTheEmitter)
{
    SLayer s;
    s.p.m_Position = {10, 0, 0};
    s.p.m_BirthOffset = {1, 0, 0};
    s.emitter.SetPosition(20, 4, 0);
    struct Case
    {
        f32 link, x, y;
    };
    // The link blends from the particle's position to the emitter's position plus the birth
    // offset, here (21, 4, 0). At 0.5, x is 10 + 0.5 x 11 = 15.5. The blend is not clamped: at -1,
    // x is 10 - 11 = -1.
    for (Case c : {Case{0, 10, 0}, Case{1, 21, 4}, Case{0.5f, 15.5f, 2}, Case{-1, -1, -4}})
    {
        s.layer.m_EmitterLink = c.link;
        SPyroVertex48 v[4];
        WriteVertices48(s.layer, s.p, v);
        EXPECT_EQ(v[0].x, c.x) << c.link;
        EXPECT_EQ(v[0].y, c.y) << c.link;
    }
}

TEST(PyroVertices, FinishedQuadsInTheEmittersPlane)
{
    SLayer s;
    s.layer.m_FrameWidth = s.layer.m_FrameHeight = 1.0f;
    s.p.m_Position = {10, 20, 5};
    PyroTest::CRecordingDevice device;
    SPyroVertex24 v24[4];
    WriteVertices24(s.layer, s.p, &device, v24);
    const f32 corners[4][3] = {{9, 19, 5}, {11, 19, 5}, {11, 21, 5}, {9, 21, 5}};
    ExpectCorners(v24, corners);
    EXPECT_EQ(v24[0].color, 0xFF4080FFu);
    EXPECT_EQ(v24[3].u, 0.0f);
    EXPECT_EQ(v24[3].v, 1.0f);

    // With the other colour order red and blue change places: 0xFF4080FF becomes 0xFFFF8040.
    device.m_Rgba = 0;
    SPyroVertex28 v28[4];
    WriteVertices28(s.layer, s.p, &device, v28);
    for (s32 k = 0; k < 4; ++k)
    {
        EXPECT_EQ(v28[k].w, 1.0f);
        EXPECT_EQ(v28[k].x, v24[k].x);
        EXPECT_EQ(v28[k].y, v24[k].y);
        EXPECT_EQ(v28[k].color, 0xFFFF8040u);
    }

    // Pivot, angle, scale, render vector and the world matrix, by hand:
    // X = (0, 1, 0), Y = (-1, 0, 0) at 90 degrees; O = P - 0.5 X.
    s.layer.m_RenderPivot[0] = 0.5f;
    s.p.m_Angle = 1.5707964f;
    s.emitter.SetScale(2.0f);
    s.emitter.SetRenderVector(100, 0, 0);
    // Three rows of four, the translation last in each row, so this matrix just adds 7 to y.
    const f32 m[12] = {1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1, 0};
    s.emitter.SetMatrix34(m);
    WriteVertices24(s.layer, s.p, &device, v24);
    // O is (10, 19.5, 5), so corner 0 is O - X - Y = (11, 18.5, 5). The scale doubles it, then the
    // render vector adds 100 to x and the matrix adds 7 to y; neither shift is doubled.
    const f32 turned[4][3] = {{100 + 2 * 11, 2 * 18.5f + 7, 10},
                              {100 + 2 * 11, 2 * 20.5f + 7, 10},
                              {100 + 2 * 9, 2 * 20.5f + 7, 10},
                              {100 + 2 * 9, 2 * 18.5f + 7, 10}};
    ExpectCorners(v24, turned);
    EXPECT_TRUE(device.Calls("SetTransform").empty());
}

TEST(PyroVertices, ThreeDQuadsTurnAboutTheLayersNormalAndPlaceMeshes)
{
    SLayer s;
    s.emitter.m_Emitter3D = true;
    s.layer.m_OrientationMode = 1;
    // Rows A = x, B = z, N = y: the quad stands in the x-z plane.
    s.layer.m_CombinedOrientation = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    s.layer.m_FrameWidth = 2.0f;
    s.layer.m_FrameHeight = 1.0f;
    s.p.m_Position = {0, 0, 0};
    s.p.m_Angle = 0.5f;
    CPyroAseInstance instance;
    CPyroAseGeomObject object;
    instance.m_Object = &object;
    // Just x is set; the other two dimensions keep 1, which is why the matrix below has 3 x 2 = 6
    // in x and 2 in y and z.
    instance.m_Scale[0] = 3;
    s.p.m_MeshInstance = &instance;
    s.p.m_MeshScale = 2.0f;
    s.p.m_MeshAxis = {0, 0, 1};
    s.p.m_MeshAngle = 0.0f;
    PyroTest::CRecordingDevice device;
    SPyroVertex24 v[4];
    WriteVertices24(s.layer, s.p, &device, v);
    // A and B turned by -0.5 about y: A' = (cos, 0, sin), B' = (-sin, 0, cos).
    const f32 c = std::cos(0.5f), n = std::sin(0.5f);
    const f32 X[3] = {2 * c, 0, 2 * n}, Y[3] = {-n, 0, c};
    // Each corner is O plus or minus X and Y, with O at the origin; y stays 0 because the turn is
    // about the y axis.
    const f32 corners[4][3] = {{-X[0] - Y[0], 0, -X[2] - Y[2]},
                               {X[0] - Y[0], 0, X[2] - Y[2]},
                               {X[0] + Y[0], 0, X[2] + Y[2]},
                               {-X[0] + Y[0], 0, -X[2] + Y[2]}};
    ExpectCorners(v, corners);
    std::vector<PyroTest::SDeviceCall> transforms = device.Calls("SetTransform");
    ASSERT_EQ(transforms.size(), 2u);
    // No turn; columns scaled by mesh scale x dimensions; origin at O.
    EXPECT_EQ(transforms[0].m_Floats, (std::vector<float>{6, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}));
    // An all-zero matrix follows the mesh's own, so a mesh particle costs two SetTransform calls.
    EXPECT_EQ(transforms[1].m_Floats, std::vector<float>(12, 0.0f));
    // The object is declared later and so destroyed first; the instance must not still name it
    // then.
    instance.m_Object = nullptr;
}
