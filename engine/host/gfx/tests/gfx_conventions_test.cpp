// Device conventions: clip depth against an absolute depth reference, clears that
// ignore the depth write mask, copies and counts that must fail rather than
// read as success, memory statistics after a failed creation, register
// matrices in both upload forms, cube faces' in-face orientation.
#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

TEST_F(GfxTest, ClipDepthIsZeroToOneAgainstAClearedReference)
{
    UseSprite(false);
    m_Dev->SetDepth(true, false, Cmp::Less);
    const struct
    {
        float m_MinZ, m_MaxZ, m_Z;
        bool m_Drawn;
    } cases[] = {
        {0, 1, 0.4f, true},                            // stored 0.4 (0.7 with a -1..1 clip range)
        {0, 1, 0.6f, false},   {0.5f, 1, 0.0f, false}, // stored 0.5, not below the cleared 0.5
        {0, 0.5f, 0.9f, true},                         // stored 0.45
        {0, 1, -0.25f, false},                         // in front of the near plane: clipped
    };
    for (const auto& c : cases)
    {
        m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 0.5f, 0);
        ASSERT_EQ(Ok, m_Dev->SetViewport({0, 0, 16, 16, c.m_MinZ, c.m_MaxZ}));
        Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, 0, 0, 1, 1, c.m_Z);
        EXPECT_EQ(c.m_Drawn ? 0xFFFFFFFFu : 0xFF000000u, Read()[8 * 16 + 8])
            << "range " << c.m_MinZ << ".." << c.m_MaxZ << " z " << c.m_Z;
    }
    // the near-plane case once more without a depth test: still clipped
    m_Dev->SetViewport({0, 0, 16, 16, 0, 1});
    m_Dev->SetDepth(false, false, Cmp::Always);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, 0, 0, 1, 1, -0.25f);
    EXPECT_EQ(0xFF000000u, Read()[8 * 16 + 8]);
}

TEST_F(GfxTest, DepthClearIgnoresTheDepthWriteMask)
{
    UseSprite(false);
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    m_Dev->SetDepth(true, false, Cmp::Less); // depth writes off, as in 2-D sections
    ASSERT_EQ(Ok, m_Dev->Clear(0, nullptr, ClearZBuffer, 0, 0.25f, 0));
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000, 0, 0, 1, 1, 0.5f); // behind 0.25: rejected
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0, 0, 1, 1, 0.1f); // in front: drawn
    EXPECT_EQ(0xFF00FF00u, Read()[8 * 16 + 8]);
    // and the mask is back in force for draws: the green quad wrote no depth
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF, 0, 0, 1, 1, 0.2f);
    EXPECT_EQ(0xFF0000FFu, Read()[8 * 16 + 8]);
}

TEST_F(GfxTest, CopiesGLCannotDoAreRefused)
{
    // a compressed level cannot be read as colour: refused, not zeros
    Ref<Texture> dxt;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(4, 4, 1, 0, Format::DXT1, &dxt));
    Ref<Surface> level, plain;
    ASSERT_EQ(Ok, dxt->GetSurfaceLevel(0, &level));
    ASSERT_EQ(Ok, m_Dev->CreateOffscreenPlainSurface(4, 4, Format::A8R8G8B8, &plain));
    EXPECT_EQ(InvalidCall, m_Dev->GetRenderTargetData(level.Get(), plain.Get()));
    // multisampled sources resolve only at their own size
    Ref<Surface> ms, big;
    ASSERT_EQ(Ok, m_Dev->CreateRenderTarget(16, 16, Format::A8R8G8B8, 4, &ms));
    ASSERT_EQ(Ok, m_Dev->CreateRenderTarget(32, 32, Format::A8R8G8B8, 0, &big));
    const struct
    {
        const char* m_Name;
        Surface *m_Src, *m_Dst;
        Result m_Want;
    } cases[] = {
        {"resolve to another size", ms.Get(), big.Get(), InvalidCall},
        {"from a compressed level", level.Get(), m_RtSurf.Get(), InvalidCall},
        {"plain scale", m_RtSurf.Get(), big.Get(), Ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_Want, m_Dev->StretchRect(c.m_Src, nullptr, c.m_Dst, nullptr, Filter::None)) << c.m_Name;
    // the failures left the device drawing normally
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    UseSprite(false);
    ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00));
    EXPECT_EQ(0xFF00FF00u, Read()[8 * 16 + 8]);
}

TEST_F(GfxTest, PrimitiveCountsThatWouldWrapAreRefused)
{
    UseSprite(false);
    std::vector<Vtx> v(6, Vtx{0, 0, 0, 0xFFFFFFFF, 0, 0});
    const u16 idx[6] = {0, 1, 2, 3, 4, 5};
    // 3 x 0x55555556 wraps to 2 vertices in 32 bits
    EXPECT_EQ(InvalidCall, m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 0x55555556u, v.data(), sizeof(Vtx)));
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitiveUP(Primitive::TriangleList, 0, 6, 0x55555556u, idx,
                                                         Format::Index16, v.data(), sizeof(Vtx)));
    EXPECT_EQ(InvalidCall, m_Dev->DrawPrimitiveUP(Primitive::TriangleStrip, 0xFFFFFFFFu, v.data(), sizeof(Vtx)));
    Ref<VertexBuffer> vb;
    ASSERT_EQ(Ok, m_Dev->CreateVertexBuffer(u32(v.size() * sizeof(Vtx)), UsageWriteOnly, &vb));
    Ref<IndexBuffer> ib;
    ASSERT_EQ(Ok, m_Dev->CreateIndexBuffer(sizeof idx, UsageWriteOnly, Format::Index16, &ib));
    m_Dev->SetStreamSource(0, vb.Get(), 0, sizeof(Vtx));
    m_Dev->SetIndices(ib.Get());
    EXPECT_EQ(InvalidCall, m_Dev->DrawPrimitive(Primitive::TriangleList, 0, 0x55555556u));
    EXPECT_EQ(InvalidCall, m_Dev->DrawIndexedPrimitive(Primitive::TriangleList, 0, 0, 6, 0, 0x55555556u));
    EXPECT_EQ(Ok, m_Dev->DrawPrimitive(Primitive::TriangleList, 0, 2));
}

TEST_F(GfxTest, FailedCreationLeavesTheMemoryStatisticsAlone)
{
    const u64 before = m_Dev->AvailableTextureMemory();
    ASSERT_LT(before, u64(1) << 30); // the fixture's own textures are counted
    Ref<Texture> t;
    // 2 GiB in one level: more than the rasteriser will hold
    ASSERT_EQ(OutOfVideoMemory, m_Dev->CreateTexture(16384, 16384, 1, 0, Format::A16B16G16R16F, &t));
    EXPECT_FALSE(t);
    EXPECT_EQ(before, m_Dev->AvailableTextureMemory());
}

// Row-vector matrices in registers: a translation by (8, 4) pixels in the
// row-vector form (translation in the last row), uploaded transposed (as the
// world, view and projection registers are) or as stored (as the second
// matrix at 206 is); both must move the quad the same way.
TEST_F(GfxTest, RegisterMatricesAreRowVectorMatrices)
{
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 4, 0, 1};
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[c * 4 + r] = m[r * 4 + c];
    const std::string tail = "  vec2 s = C(214).xy;\n"
                             "  dx_OutPosition = vec4(p.x / s.x * 2.0 - 1.0, 1.0 - p.y / s.y * 2.0, 0, 1);\n"
                             "  dx_VColor0 = dx_Color0;\n}\n";
    const struct
    {
        const char* m_Name;
        u32 m_Reg;
        const float* m_Data;
        std::string m_Body;
    } cases[] = {
        {"transposed, v * M4(210)", 210, t,
         "void vs_main() {\n  vec4 p = vec4(dx_Position.xyz, 1.0) * M4(210);\n" + tail},
        {"as stored, M4(206) * v", 206, m,
         "void vs_main() {\n  vec4 p = M4(206) * vec4(dx_Position.xyz, 1.0);\n" + tail},
    };
    for (const auto& c : cases)
    {
        auto vs = VS(c.m_Body);
        UseSprite(false);
        m_Dev->SetVertexShader(vs.Get());
        ASSERT_EQ(Ok, m_Dev->SetVertexShaderConstantF(c.m_Reg, c.m_Data, 4));
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
        ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFFFFFFFF)); // pixels 0-1 x 0-1 before the move
        auto px = Read();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const bool in = x >= 8 && x <= 9 && y >= 4 && y <= 5;
                EXPECT_EQ(in ? 0xFFFFFFFFu : 0xFF000000u, px[y * 16 + x]) << c.m_Name << " " << x << "," << y;
            }
    }
}

// Inside a cube face, the first row of the locked data is the face's top:
// on +x that is toward +y, and the first column is toward +z (the layout
// both conventions share, so no face data is flipped or swapped).
TEST_F(GfxTest, CubeFaceDataGoesUpUnchanged)
{
    Ref<Texture> cube;
    ASSERT_EQ(Ok, m_Dev->CreateCubeTexture(2, 1, 0, Format::A8R8G8B8, &cube));
    const u32 texel[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}; // TL, TR, BL, BR
    for (u32 f = 0; f < 6; ++f)
    {
        LockedRect lr;
        ASSERT_EQ(Ok, cube->LockRect(0, &lr, LockWriteOnly, f));
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<u8*>(lr.m_Bits) + y * lr.m_Pitch, texel + 2 * y, 8);
        ASSERT_EQ(Ok, cube->UnlockRect(0, f));
    }
    auto ps = PS("uniform samplerCube s0;\n"
                 "void ps_main() {\n"
                 "  int i = int(dx_VTex[0].x * 16.0);\n"
                 "  vec3 d = i == 0 ? vec3(1, 0.5, 0.5) : i == 1 ? vec3(1, 0.5, -0.5) : i == 2 ? vec3(1, -0.5, 0.5)\n"
                 "         : i == 3 ? vec3(1, -0.5, -0.5) : i == 4 ? vec3(0.5, 1, -0.5) : vec3(-0.5, 0.5, 1);\n"
                 "  dx_FragColor = texture(s0, d);\n"
                 "}\n");
    UseSprite(true);
    m_Dev->SetPixelShader(ps.Get());
    m_Dev->SetTexture(0, cube.Get());
    m_Dev->SetSamplerFilter(0, Filter::Point, Filter::Point, Filter::None);
    m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
    Quad(-0.5f, -0.5f, 15.5f, 0.5f, 0xFFFFFFFF);
    auto px = Read();
    // +x: +y+z top-left, +y-z top-right, -y+z bottom-left, -y-z bottom-right;
    // +y: top row toward -z, left toward -x; +z: left toward -x, top toward +y
    const u32 want[6] = {texel[0], texel[1], texel[2], texel[3], texel[1], texel[0]};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], px[i]) << i;
}

} // namespace
