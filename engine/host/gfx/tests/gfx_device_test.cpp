// Device basics: conventions of the targets, clears, presents and fences.
#include <chrono>

#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

// Drives a live device through the fixture's m_Dev and judges it by what comes back: pixels,
// result codes, polled queries and memory figures. The drawing tests clear to a known colour, draw
// with Quad, then index Read() as y * 16 + x, with values as 0xAARRGGBB. The present test works on
// the 64x64 back buffer instead and reads the window and the front buffer. Steps within a test
// build on the device state left by earlier ones, so their order matters.
TEST_F(GfxTest, HalfPixelRectangleFillsExactlyItsPixels)
{
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    UseSprite(false);
    // the engine's -0.5 offsets: pixels 2..4 x 1..2
    ASSERT_EQ(Ok, Quad(1.5f, 0.5f, 4.5f, 2.5f, 0xFFFFFFFF));
    auto px = Read();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Pixel centres sit on whole coordinates: 1.5 to 4.5 spans x = 2, 3, 4 and 0.5 to 2.5
            // spans y = 1, 2, so six pixels are lit.
            bool in = x >= 2 && x <= 4 && y >= 1 && y <= 2;
            EXPECT_EQ(in ? 0xFFFFFFFFu : 0xFF000000u, px[y * 16 + x]) << x << "," << y;
        }
}

TEST_F(GfxTest, TopHalfFillsRowsZeroToSeven)
{
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    UseSprite(false);
    // The lower edge at 7.5 lies between rows 7 and 8. A read-back with the bottom row first would
    // show green in rows 8 to 15 instead.
    ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 7.5f, 0xFF00FF00));
    auto px = Read();
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(y < 8 ? 0xFF00FF00u : 0xFF000000u, px[y * 16 + 5]) << y;
}

TEST_F(GfxTest, ClearIsBoundedByViewportAndRectsAndIgnoresMasks)
{
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000, 1, 0);
    Viewport vp{4, 4, 8, 8, 0, 1};
    ASSERT_EQ(Ok, m_Dev->SetViewport(vp));
    m_Dev->SetColorWriteMask(0);
    m_Dev->SetDepth(true, false, Cmp::LessEqual);
    const Rect r{0, 0, 6, 16};
    // Rectangles are in target coordinates, not relative to the viewport, and their right and
    // bottom edges are exclusive.
    ASSERT_EQ(Ok, m_Dev->Clear(1, &r, ClearTarget | ClearZBuffer, 0xFFFF0000, 0.25f, 0));
    auto px = Read();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Viewport x 4..11 meets rectangle x 0..5 in columns 4 and 5; in y the viewport's
            // 4..11 is the tighter bound. The colour mask of 0 must not hold the clear back.
            bool in = x >= 4 && x < 6 && y >= 4 && y < 12;
            EXPECT_EQ(in ? 0xFFFF0000u : 0xFF000000u, px[y * 16 + x]) << x << "," << y;
        }
    // without rectangles: the whole viewport
    ASSERT_EQ(Ok, m_Dev->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1, 0));
    px = Read();
    // Pixel (11, 4) is the viewport's top right corner; the next two lie one row above it and one
    // row below its last row, 11.
    EXPECT_EQ(0xFF0000FFu, px[4 * 16 + 11]);
    EXPECT_EQ(0xFF000000u, px[3 * 16 + 11]);
    EXPECT_EQ(0xFF000000u, px[12 * 16 + 4]);
    // the colour mask still applies to draws
    m_Dev->SetViewport({0, 0, 16, 16, 0, 1});
    UseSprite(false);
    Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF);
    // Pixel (5, 5) was left blue by the clear, so it stays blue only if the mask of 0 blocks the
    // white quad.
    EXPECT_EQ(0xFF0000FFu, Read()[5 * 16 + 5]);
    // and a new render target resets the viewport to the whole target
    m_Dev->SetColorWriteMask(0xF);
    // A viewport smaller than the target is set first; otherwise a reset could not be told from no
    // change.
    ASSERT_EQ(Ok, m_Dev->SetViewport({2, 2, 4, 4, 0, 1}));
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, m_RtSurf.Get()));
    Viewport now = m_Dev->GetViewport();
    EXPECT_EQ(0u, now.m_X);
    EXPECT_EQ(0u, now.m_Y);
    EXPECT_EQ(16u, now.m_Width);
    EXPECT_EQ(16u, now.m_Height);
}

TEST_F(GfxTest, ViewportOutsideTheTargetIsRefused)
{
    // 10 + 8 = 18 runs past the 16-pixel width; the next viewport fits but has zero width.
    EXPECT_EQ(InvalidCall, m_Dev->SetViewport({10, 0, 8, 8, 0, 1}));
    EXPECT_EQ(InvalidCall, m_Dev->SetViewport({0, 0, 0, 8, 0, 1}));
    EXPECT_EQ(InvalidCall, m_Dev->SetRenderTarget(0, nullptr));
    EXPECT_EQ(InvalidCall, m_Dev->SetRenderTarget(1, m_RtSurf.Get()));
    EXPECT_EQ(InvalidCall, m_Dev->SetRenderTarget(0, m_Depth.Get()));
}

TEST_F(GfxTest, PresentShowsTopOnTopAndFrontBufferKeepsTheFrame)
{
    Ref<Surface> bb;
    ASSERT_EQ(Ok, m_Dev->GetBackBuffer(&bb));
    ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, bb.Get()));
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF0000FF, 1, 0);
    const Rect top{0, 0, 64, 16};
    m_Dev->Clear(1, &top, ClearTarget, 0xFFFF0000, 1, 0);
    ASSERT_EQ(Ok, m_Dev->Present());
    // the window shows the top of the back buffer on top
    std::vector<u32> win;
    u32 ww = 0, wh = 0;
    ASSERT_EQ(Ok, m_Dev->ReadWindowPixels(&win, &ww, &wh));
    ASSERT_EQ(64u, ww);
    ASSERT_EQ(64u, wh);
    // Alpha is forced to 0xFF on the window's pixels, so only their colour is compared.
    EXPECT_EQ(0xFFFF0000u, win[0] | 0xFF000000u);
    // Last pixel of row 15, the last red row; the next check takes the first pixel of row 16.
    EXPECT_EQ(0xFFFF0000u, win[15 * 64 + 63] | 0xFF000000u);
    EXPECT_EQ(0xFF0000FFu, win[16 * 64] | 0xFF000000u);
    EXPECT_EQ(0xFF0000FFu, win[63 * 64 + 10] | 0xFF000000u);
    // the front buffer is the presented frame, top row first
    Ref<Surface> plain;
    ASSERT_EQ(Ok, m_Dev->CreateOffscreenPlainSurface(64, 64, Format::A8R8G8B8, &plain));
    // a second frame in another colour, not yet presented
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF00FF00, 1, 0);
    // The back buffer is already green here, so red and blue can only come from the frame
    // presented earlier.
    ASSERT_EQ(Ok, m_Dev->GetFrontBufferData(plain.Get()));
    LockedRect lr;
    plain->LockRect(&lr);
    const u32* p = static_cast<const u32*>(lr.m_Bits);
    EXPECT_EQ(0xFFFF0000u, p[0]);
    // Indexing by 63 * 64 relies on rows of 64 * 4 = 256 bytes with no padding between them.
    EXPECT_EQ(0xFF0000FFu, p[63 * 64]);
    plain->UnlockRect();
    // the green frame presented is in front; a second present in a row works
    ASSERT_EQ(Ok, m_Dev->Present());
    ASSERT_EQ(Ok, m_Dev->GetFrontBufferData(plain.Get()));
    plain->LockRect(&lr);
    p = static_cast<const u32*>(lr.m_Bits);
    EXPECT_EQ(0xFF00FF00u, p[0]);
    EXPECT_EQ(0xFF00FF00u, p[63 * 64 + 63]);
    plain->UnlockRect();
    EXPECT_EQ(Ok, m_Dev->Present());
}

TEST_F(GfxTest, TimerQueriesMeasureTheirSpanOnceEach)
{
    // Without timer support the test still checks that creation reports NotAvailable, then ends
    // here.
    if (!m_Dev->HasTimerQueries())
    {
        Ref<TimerQuery> none;
        EXPECT_EQ(NotAvailable, m_Dev->CreateTimerQuery(&none));
        GTEST_SKIP() << "the context has no timer queries";
    }
    Ref<TimerQuery> a, b;
    ASSERT_EQ(Ok, m_Dev->CreateTimerQuery(&a));
    ASSERT_EQ(Ok, m_Dev->CreateTimerQuery(&b));
    u64 ns = 0;
    EXPECT_FALSE(a->Poll(&ns)) << "nothing measured yet";
    ASSERT_TRUE(a->Begin());
    EXPECT_FALSE(a->Begin());
    ASSERT_TRUE(b->Begin()) << "timers may overlap";
    UseSprite(false);
    for (int i = 0; i < 8; ++i)
    {
        m_Dev->Clear(0, nullptr, ClearTarget, 0xFF000000u | u32(i), 1, 0);
        ASSERT_EQ(Ok, Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00u));
    }
    // Timer a closes while b is still open, so the spans overlap without one being nested in the
    // other.
    a->End();
    EXPECT_FALSE(a->IsOpen());
    // Ending a span does not free the query: Begin is refused until Poll has handed the result
    // over.
    EXPECT_FALSE(a->Begin()) << "waiting for its result";
    b->End();
    bool done = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until)
        done = a->Poll(&ns);
    ASSERT_TRUE(done);
    EXPECT_GT(ns, 0u) << "eight clears and quads take some time";
    EXPECT_LT(ns, 20000000000ull);
    EXPECT_FALSE(a->Poll(&ns)) << "a result is given once";
    EXPECT_TRUE(a->Begin()) << "free for the next span";
    a->End();
}

TEST_F(GfxTest, FenceCompletes)
{
    Ref<Fence> f;
    ASSERT_EQ(Ok, m_Dev->CreateFence(&f));
    EXPECT_TRUE(f->Poll(false)); // nothing issued
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFF123456, 1, 0);
    f->Issue();
    // bounded by time, not by a count of polls: a loaded machine may lag
    bool done = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < until)
        done = f->Poll(true);
    EXPECT_TRUE(done);
}

TEST_F(GfxTest, ObjectsOutlivingTheDeviceMakeNoCalls)
{
    Ref<Texture> t;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, &t));
    Ref<VertexBuffer> vb;
    ASSERT_EQ(Ok, m_Dev->CreateVertexBuffer(64, UsageWriteOnly, &vb));
    const u64 before = m_Dev->AvailableTextureMemory();
    Ref<Texture> big;
    ASSERT_EQ(Ok, m_Dev->CreateTexture(256, 256, 1, 0, Format::A8R8G8B8, &big));
    // One level of 256 x 256 pixels at 4 bytes each takes 262144 bytes from the figure.
    EXPECT_EQ(before - 256 * 256 * 4, m_Dev->AvailableTextureMemory());
    big.Reset();
    EXPECT_EQ(before, m_Dev->AvailableTextureMemory());
    // Called by hand while t and vb still hold references. The test framework calls it again after
    // the body, so TearDown must stand being run twice, and m_Dev must not be used below.
    TearDown();
    EXPECT_EQ(nullptr, t->GetDevice());
    LockedRect lr;
    EXPECT_EQ(InvalidCall, t->LockRect(0, &lr));
    void* p;
    EXPECT_EQ(InvalidCall, vb->Lock(0, 0, &p));
}

} // namespace
