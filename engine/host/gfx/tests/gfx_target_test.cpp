// Stencil masks, multisampled targets with their resolve, depth textures and
// colour-less targets.
#include "host/gfx/tests/support/gfx_test.h"

#include <vector>

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// Counts nesting depth in the stencil buffer: 0 outside, 1 inside the first mask, 2 inside both.
// The final quad covers the whole target but passes only where the count is 2.
TEST_F(GfxTest, NestedStencilMasksClipToTheirIntersection)
{
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer | ClearStencil, 0xFF000000, 1, 0);
    UseSprite(false);
    // mask 1: left 10 columns; mask 2, inside mask 1 only: top 6 rows
    m_Dev->SetColorWriteMask(0);
    // Replace writes the reference 1 wherever the quad lands. Colour writes are off, so the mask
    // shapes leave no trace in the pixels read later.
    m_Dev->SetStencil(true, Cmp::Always, 1, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Replace);
    Quad(-0.5f, -0.5f, 9.5f, 15.5f, 0xFFFFFFFF);
    // The quad spans all 16 columns, but columns 10 to 15 still hold 0, fail Equal 1 and keep
    // their value. Only the top six rows of the first mask go from 1 to 2.
    m_Dev->SetStencil(true, Cmp::Equal, 1, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::IncrSat);
    Quad(-0.5f, -0.5f, 15.5f, 5.5f, 0xFFFFFFFF);
    m_Dev->SetColorWriteMask(0xF);
    m_Dev->SetStencil(true, Cmp::Equal, 2, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    m_Dev->SetStencil(false, Cmp::Always, 0, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    auto px = Read();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(x < 10 && y < 6 ? 0xFFFFFFFFu : 0xFF000000u, px[y * 16 + x]) << x << "," << y;
    // a stencil clear ignores the stencil write mask
    m_Dev->SetStencil(true, Cmp::Equal, 0, 0xFF, 0x00, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    m_Dev->Clear(0, nullptr, ClearTarget | ClearStencil, 0xFF000000, 1, 0);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00);
    EXPECT_EQ(0xFF00FF00u, Read()[3 * 16 + 3]);
    m_Dev->SetStencil(false, Cmp::Always, 0, 0xFF, 0xFF, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
}

TEST_F(GfxTest, MultisampledTargetResolvesWithStretchRect)
{
    Ref<Surface> ms, msDepth;
    // Colour and depth surfaces are given the same size and sample count, as they are bound
    // together below.
    ASSERT_EQ(Ok, m_Dev->CreateRenderTarget(16, 16, Format::A8R8G8B8, 4, &ms));
    ASSERT_EQ(Ok, m_Dev->CreateDepthStencilSurface(16, 16, Format::D24S8, 4, &msDepth));
    SurfaceDesc d;
    ms->GetDesc(&d);
    EXPECT_EQ(4u, d.m_Samples);
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, ms.Get()));
    ASSERT_EQ(Ok, m_Dev->SetDepthStencilSurface(msDepth.Get()));
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    UseSprite(false);
    // a triangle with a diagonal edge
    const Vtx tri[3] = {
        {-0.5f, -0.5f, 0, 0xFFFFFFFF, 0, 0}, {15.5f, -0.5f, 0, 0xFFFFFFFF, 0, 0}, {-0.5f, 15.5f, 0, 0xFFFFFFFF, 0, 0}};
    // The long edge is the line x + y = 15. It runs through the centre of each pixel (x, 15 - x),
    // so those pixels are about half covered.
    ASSERT_EQ(Ok, m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 1, tri, sizeof(Vtx)));
    // a multisampled surface cannot be read directly
    Ref<Surface> plain;
    // Size and format match the source, which leaves the sample count as the reason for the
    // refusal.
    m_Dev->CreateOffscreenPlainSurface(16, 16, Format::A8R8G8B8, &plain);
    EXPECT_EQ(InvalidCall, m_Dev->GetRenderTargetData(ms.Get(), plain.Get()));
    // The resolve goes into the fixture's single-sampled target because Read() takes its pixels
    // from there, whatever target is bound.
    ASSERT_EQ(Ok, m_Dev->StretchRect(ms.Get(), nullptr, m_RtSurf.Get(), nullptr, Filter::None));
    auto px = Read();
    // (2, 2) has sum 4 and lies well inside the triangle; (13, 13) has sum 26 and keeps the clear
    // colour.
    EXPECT_EQ(0xFFFFFFFFu, px[2 * 16 + 2]);
    EXPECT_EQ(0xFF000000u, px[13 * 16 + 13]);
    int partial = 0;
    for (int x = 0; x < 16; ++x)
    {
        // White on black gives equal colour channels, so the lowest byte stands for coverage.
        u32 g = px[(15 - x) * 16 + x] & 0xFF; // on the diagonal
        partial += g > 0x10 && g < 0xF0;
    }
    EXPECT_GT(partial, 8); // the edge got intermediate coverage
    // One column more than the 16x16 source has.
    Rect bad{0, 0, 17, 16};
    EXPECT_EQ(InvalidCall, m_Dev->StretchRect(ms.Get(), &bad, m_RtSurf.Get(), nullptr, Filter::None));
    EXPECT_EQ(InvalidCall, m_Dev->StretchRect(ms.Get(), nullptr, msDepth.Get(), nullptr, Filter::None));
    EXPECT_EQ(NotAvailable, m_Dev->CreateRenderTarget(16, 16, Format::A8R8G8B8, 64, &ms));
}

TEST_F(GfxTest, DepthTextureWithNullColourTarget)
{
    Ref<Texture> dt, nul;
    // The depth buffer is created as a texture so that the same storage can be rendered to first
    // and sampled afterwards.
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageDepthStencil, Format::DepthTexture, &dt));
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageRenderTarget, Format::NullColor, &nul));
    Ref<Surface> ds, ns;
    ASSERT_EQ(Ok, dt->GetSurfaceLevel(0, &ds));
    ASSERT_EQ(Ok, nul->GetSurfaceLevel(0, &ns));
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, ns.Get()));
    ASSERT_EQ(Ok, m_Dev->SetDepthStencilSurface(ds.Get()));
    ASSERT_EQ(Ok, m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFFFFFFFF, 1, 0));
    UseSprite(false);
    m_Dev->SetDepth(true, true, Cmp::LessEqual);
    // Covers columns 0 to 7 at depth 0.25; columns 8 to 15 keep the cleared depth of 1.
    Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.25f);
    // sample the depth (RRR1) into the colour target
    m_Dev->SetRenderTarget(0, m_RtSurf.Get());
    // The depth texture is unbound as depth buffer before it is bound for sampling, so no draw
    // reads and writes it at once.
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->SetDepth(false, false, Cmp::Always);
    UseSprite(true);
    m_Dev->SetTexture(0, dt.Get());
    m_Dev->Clear(0, nullptr, ClearTarget, 0, 1, 0);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    m_Dev->SetTexture(0, nullptr);
    auto px = Read();
    // 0.25 * 255 is 63.75, which rounds to 0x40; a difference of 1 allows for other rounding.
    EXPECT_LE(Diff(0xFF404040u, px[8 * 16 + 3]), 1) << std::hex << px[8 * 16 + 3];
    EXPECT_EQ(0xFFFFFFFFu, px[8 * 16 + 12]);
}

TEST_F(GfxTest, DepthTextureReadsBackItsDepthsTopRowFirst)
{
    Ref<Texture> dt, nul, colour;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageDepthStencil, Format::DepthTexture, &dt));
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageRenderTarget, Format::NullColor, &nul));
    // Used only as a texture of the wrong kind for ReadDepth.
    ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageRenderTarget, Format::A8R8G8B8, &colour));
    Ref<Surface> ds, ns;
    ASSERT_EQ(Ok, dt->GetSurfaceLevel(0, &ds));
    ASSERT_EQ(Ok, nul->GetSurfaceLevel(0, &ns));
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, ns.Get()));
    ASSERT_EQ(Ok, m_Dev->SetDepthStencilSurface(ds.Get()));
    ASSERT_EQ(Ok, m_Dev->Clear(0, nullptr, ClearZBuffer, 0, 1, 0));
    UseSprite(false);
    m_Dev->SetDepth(true, true, Cmp::LessEqual);
    // The top four rows at depth 0.25, the rest left at 1.
    Quad(-0.5f, -0.5f, 15.5f, 3.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.25f);
    // Both surfaces are swapped out before the read, so the depth texture is no longer the
    // device's depth buffer.
    m_Dev->SetRenderTarget(0, m_RtSurf.Get());
    m_Dev->SetDepthStencilSurface(nullptr);
    std::vector<float> depths(16 * 16);
    ASSERT_EQ(Ok, dt->ReadDepth(0, depths.data()));
    // Rows 2 and 12 also pin the row order. Read bottom row first, row 2 would show 1.0 and row 12
    // would show 0.25, and both checks would fail.
    EXPECT_NEAR(depths[2 * 16 + 5], 0.25f, 1e-4f);
    EXPECT_NEAR(depths[12 * 16 + 5], 1.0f, 1e-6f);
    // Only depth textures, and only their levels.
    EXPECT_EQ(InvalidCall, colour->ReadDepth(0, depths.data()));
    EXPECT_EQ(InvalidCall, dt->ReadDepth(1, depths.data()));
    EXPECT_EQ(InvalidCall, dt->ReadDepth(0, nullptr));
}

} // namespace
