// Reset to a new back-buffer size, swap intervals, the render thread hand-over.
#include <thread>

#include "host/gfx/tests/support/gfx_test.h"

namespace
{

using namespace JxHost::Gfx;
using namespace JxHost::Gfx::TestSupport;

TEST_F(GfxTest, ResetFollowsTheNewSizeAndKeepsOtherObjects)
{
    const u32 texel = 0xFF336699u;
    // Created before the reset and drawn after it, to show that its contents survive.
    Ref<Texture> t = OneTexel(Format::A8R8G8B8, &texel);
    ASSERT_TRUE(t);
    Ref<Surface> bb, ad;
    // This reference is kept across the reset; the caller does not have to fetch the back buffer
    // again.
    ASSERT_EQ(Ok, m_Dev->GetBackBuffer(&bb));
    PresentParams pp = m_Dev->GetPresentParams();
    pp.m_BackBufferWidth = 40;
    pp.m_BackBufferHeight = 24;
    pp.m_Interval = PresentInterval::Immediate;
    ASSERT_EQ(Ok, m_Dev->Reset(pp));
    EXPECT_EQ(40u, m_Dev->GetPresentParams().m_BackBufferWidth);
    EXPECT_EQ(PresentInterval::Immediate, m_Dev->GetPresentParams().m_Interval);
    SurfaceDesc d;
    bb->GetDesc(&d); // the held back-buffer handle follows
    EXPECT_EQ(40u, d.m_Width);
    EXPECT_EQ(24u, d.m_Height);
    ASSERT_EQ(Ok, m_Dev->GetDepthStencilSurface(&ad));
    ad->GetDesc(&d);
    EXPECT_EQ(40u, d.m_Width);
    EXPECT_EQ(24u, d.m_Height);
    Viewport vp = m_Dev->GetViewport();
    EXPECT_EQ(40u, vp.m_Width);
    EXPECT_EQ(24u, vp.m_Height);
    Ref<Surface> cur;
    m_Dev->GetRenderTarget(0, &cur);
    EXPECT_EQ(bb, cur);

    // the old texture still draws, over the whole new back buffer, with depth
    m_Dev->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
    UseSprite(true);
    m_Dev->SetTexture(0, t.Get());
    m_Dev->SetDepth(true, true, Cmp::Less);
    Quad(-0.5f, -0.5f, 39.5f, 23.5f, 0xFFFFFFFF, 0, 0, 1, 1, 0.5f);
    // Black at depth 0.7 would overwrite the first quad if the depth buffer at the new size did
    // not work.
    Quad(-0.5f, -0.5f, 39.5f, 23.5f, 0xFF000000, 0, 0, 1, 1, 0.7f); // behind: rejected
    auto px = Read(bb.Get());
    ASSERT_EQ(40u * 24u, px.size());
    EXPECT_EQ(0xFF336699u, px[0]);
    // The last pixel of the last row, which a viewport or scissor left at a smaller size would
    // miss.
    EXPECT_EQ(0xFF336699u, px[23 * 40 + 39]);
    // presented into the 64x64 window, scaled with the aspect kept
    ASSERT_EQ(Ok, m_Dev->Present());
    std::vector<u32> win;
    u32 ww, wh;
    ASSERT_EQ(Ok, m_Dev->ReadWindowPixels(&win, &ww, &wh));
    // 40x24 grows by 1.6 to 64 wide and about 38 high, leaving bars of about 13 rows above and
    // below. Row 32 is therefore picture and row 2 is bar. Alpha is forced to 255 because only the
    // window's colour matters.
    EXPECT_EQ(0xFF336699u, win[32 * 64 + 32] | 0xFF000000u);
    EXPECT_EQ(0xFF000000u, win[2 * 64 + 32] | 0xFF000000u); // letterbox
    for (PresentInterval i : {PresentInterval::Default, PresentInterval::One, PresentInterval::Two,
                              PresentInterval::Four, PresentInterval::Immediate})
        EXPECT_EQ(Ok, m_Dev->SetSwapInterval(i));
}

TEST_F(GfxTest, DesktopFullscreenKeepsTheBackBufferSize)
{
    EXPECT_EQ(InvalidCall, SetWindowFullscreen(nullptr, true));
    // Full screen depends on the video driver, so a refusal skips the test instead of failing it.
    if (SetWindowFullscreen(s_Window, true) != Ok)
        GTEST_SKIP() << "no full screen on this video driver";
    Ref<Surface> bb;
    m_Dev->GetBackBuffer(&bb);
    m_Dev->SetRenderTarget(0, bb.Get());
    m_Dev->SetDepthStencilSurface(nullptr);
    m_Dev->Clear(0, nullptr, ClearTarget, 0xFFFF0000, 1, 0);
    EXPECT_EQ(Ok, m_Dev->Present());
    // Only the window grows; the back buffer stays 64 wide and is scaled when presented.
    EXPECT_EQ(64u, m_Dev->GetPresentParams().m_BackBufferWidth);
    SurfaceDesc d;
    bb->GetDesc(&d);
    EXPECT_EQ(64u, d.m_Width);
    std::vector<u32> win;
    u32 ww = 0, wh = 0;
    ASSERT_EQ(Ok, m_Dev->ReadWindowPixels(&win, &ww, &wh));
    // scaled into the middle of whatever the window now covers
    EXPECT_EQ(0xFFFF0000u, win[size_t(wh / 2) * ww + ww / 2] | 0xFF000000u);
    // The window was not created by this test, so it goes back to windowed mode.
    EXPECT_EQ(Ok, SetWindowFullscreen(s_Window, false));
}

TEST_F(GfxTest, ContextMovesToARenderThread)
{
    // A context can be current on only one thread at a time, so this thread must let go before the
    // other can take it.
    ASSERT_EQ(Ok, m_Dev->ReleaseCurrent());
    u32 got = 0;
    std::thread render(
        [&]
        {
            ASSERT_EQ(Ok, m_Dev->MakeCurrent());
            m_Dev->Clear(0, nullptr, ClearTarget, 0xFF445566, 1, 0);
            got = Read()[0];
            // Released before the thread ends, otherwise the main thread could not take the
            // context back.
            ASSERT_EQ(Ok, m_Dev->ReleaseCurrent());
            Device::EndThread();
        });
    // The join also makes the thread's write to got visible here.
    render.join();
    EXPECT_EQ(0xFF445566u, got);
    // Takes the context back so that this thread can use the device again.
    ASSERT_EQ(Ok, m_Dev->MakeCurrent());
}

} // namespace
