// The device render interface on the headless device, driven through its
// slots: clears, a textured sprite, render-to-texture sampled back,
// multisampled scenes resolved before they are shown, the depth texture,
// present onto the window, screenshots read back by the image reader, the
// half-float clear, depth targets and error categories.
#include "jx_core/file/jx_file.h"
#include "jx_core/image/jx_image.h"
#include "tests/support/render_device_test_support.h"

#include <string>

using namespace rdtest;

namespace
{

// Colours are packed as alpha, red, green, blue from the top byte down, the layout the screenshot
// test rebuilds from single channels.
constexpr u32 INTERFACE_RED = 0xFFFF0000u, INTERFACE_GREEN = 0xFF00FF00u, INTERFACE_BLUE = 0xFF0000FFu,
              INTERFACE_WHITE = 0xFFFFFFFFu;

// The fixture adds nothing of its own: each test that needs a device calls Start itself, because
// frame size and device settings differ between tests.
class Dx9RenderInterface : public RenderDeviceTest
{
};

TEST_F(Dx9RenderInterface, ClearColourFillsTheFrameOnTheWindow)
{
    Start(64, 64);
    for (u32 colour : {INTERFACE_RED, 0xFF123456u, INTERFACE_WHITE})
    {
        // The colour must be in place before BeginFrame. Nothing is drawn afterwards, so both
        // corners and the window can only show the clear.
        m_Ri->m_ClearColour = colour;
        m_Ri->BeginFrame();
        m_Ri->EndFrame();
        const SImage front = ReadFront();
        ASSERT_EQ(64u, front.m_Width);
        EXPECT_TRUE(SameColour(front.At(0, 0), colour));
        EXPECT_TRUE(SameColour(front.At(63, 63), colour));
        std::vector<u32> window;
        u32 w = 0, h = 0;
        ASSERT_EQ(Gfx::Ok, m_Device->ReadWindowPixels(&window, &w, &h));
        // The window's size is whatever the device reports, so the centre pixel is probed. Pixels
        // are stored row by row, and the cast widens the row product before it is multiplied.
        EXPECT_TRUE(SameColour(window[size_t(h / 2) * w + w / 2], colour));
    }
}

TEST_F(Dx9RenderInterface, TexturedSpriteCopiesTexelsOneToOneAndIsTinted)
{
    Start(64, 64);
    // Texel (x, y) is entry (x + y) % 4 of red, green, blue, white. Neighbours therefore always
    // differ, and sampling one texel off in x or in y fails the comparison below.
    const std::vector<u32> texels = {INTERFACE_RED,   INTERFACE_GREEN, INTERFACE_BLUE,  INTERFACE_WHITE,
                                     INTERFACE_GREEN, INTERFACE_BLUE,  INTERFACE_WHITE, INTERFACE_RED,
                                     INTERFACE_BLUE,  INTERFACE_WHITE, INTERFACE_RED,   INTERFACE_GREEN,
                                     INTERFACE_WHITE, INTERFACE_RED,   INTERFACE_GREEN, INTERFACE_BLUE};
    Kavu::CTexture* texture = MakeTexture("pattern", 4, 4, texels);
    Kavu::CTextureHandle handle(texture);
    Frame2D(
        [&]
        {
            Kavu::SSpriteVertex quads[8];
            Quad(quads, 8, 8, 4, 4, INTERFACE_WHITE);
            Quad(quads + 4, 20, 8, 4, 4, 0xFF808080u);
            // Both quads go through one call, so the tint has to come from the vertices and not
            // from a state shared by the batch. Mode -1 leaves the blending to be chosen
            // automatically.
            m_Ri->DrawSprites(quads, 2, &handle, false, -1);
        });
    const SImage front = ReadFront();
    for (u32 y = 0; y < 4; ++y)
    {
        for (u32 x = 0; x < 4; ++x)
        {
            EXPECT_TRUE(SameColour(front.At(8 + x, 8 + y), texels[y * 4 + x])) << x << "," << y;
        }
    }
    // Tinting multiplies channels: 0xFF * 0x80 / 0xFF = 0x80 for red, while green and blue stay 0.
    EXPECT_TRUE(SameColour(front.At(20, 8), 0xFF800000u)); // red tinted by grey
    // The first quad covers pixels 8 to 11 both ways. These two probes sit just outside it, so a
    // sprite placed or sized one pixel off is noticed.
    EXPECT_TRUE(SameColour(front.At(7, 8), 0xFF000000u));
    EXPECT_TRUE(SameColour(front.At(12, 12), 0xFF000000u));
}

TEST_F(Dx9RenderInterface, RenderToTextureIsSampledBackTopRowFirst)
{
    Start(64, 64);
    Kavu::CTexture* target = MakeTarget("rt", 16, 16);
    Kavu::CTextureHandle handle(target);
    m_Ri->BeginFrame();
    // Set after BeginFrame, so that red belongs to the target's clear only. The frame outside the
    // sprite is still expected to be black at the end.
    m_Ri->m_ClearColour = INTERFACE_RED;
    m_Ri->BeginRenderToTexture(&handle, true);
    // The viewport has to follow the target: 16 wide while rendering to the texture, and 64 again
    // once EndRenderToTexture has run.
    EXPECT_EQ(16u, m_Ri->m_CurrentViewport.m_Width);
    m_Ri->Enter2D();
    Kavu::SSpriteVertex top[4];
    // Only rows 0 to 7 are painted, and rows 8 to 15 keep the red clear. The two halves differ, so
    // an upside-down target cannot pass.
    Quad(top, 0, 0, 16, 8, INTERFACE_GREEN);
    m_Ri->DrawSprites(top, 1, nullptr, false, 1);
    m_Ri->Leave2D();
    m_Ri->EndRenderToTexture(false);
    m_Ri->m_ClearColour = 0xFF000000u;
    EXPECT_EQ(64u, m_Ri->m_CurrentViewport.m_Width);
    m_Ri->Enter2D();
    Kavu::SSpriteVertex quad[4];
    Quad(quad, 32, 32, 16, 16, INTERFACE_WHITE);
    // Drawn 1:1 at (32, 32), so texel (3, 2) lands on pixel (35, 34) and texel (3, 12) on (35,
    // 44). Reading the texture and the frame separately tells a wrong render from a wrong
    // sampling.
    m_Ri->DrawSprites(quad, 1, &handle, false, 1);
    m_Ri->Leave2D();
    m_Ri->EndFrame();

    const SImage texture = ReadTexture(*m_Device, target);
    ASSERT_EQ(16u, texture.m_Width);
    EXPECT_TRUE(SameColour(texture.At(3, 2), INTERFACE_GREEN));
    EXPECT_TRUE(SameColour(texture.At(3, 12), INTERFACE_RED));
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(35, 34), INTERFACE_GREEN));
    EXPECT_TRUE(SameColour(front.At(35, 44), INTERFACE_RED));
    EXPECT_TRUE(SameColour(front.At(10, 10), 0xFF000000u));
}

TEST_F(Dx9RenderInterface, MultisampledSceneIsResolvedBeforeItIsShownOrGrabbed)
{
    struct SCase
    {
        u32 m_Mode;
        bool m_Multisampled;
        u32 m_ZTargets;
    };
    // Mode 0 renders straight into the resolve surface with a single depth target. Modes 1 and 2
    // need a separate surface and a second depth target.
    for (const SCase& c : {SCase{0, false, 1}, SCase{1, true, 2}, SCase{2, true, 2}})
    {
        SCOPED_TRACE(c.m_Mode);
        KavuDx9::SDeviceSettings settings;
        // The mask is the same in every case, so the mode alone decides: mode 0 stays
        // single-sampled in spite of it.
        settings.m_MultiSampleMask = 3;
        settings.m_MultiSampleMode = c.m_Mode;
        Start(64, 64, settings);
        EXPECT_EQ(c.m_Multisampled, m_Ri->IsMultiSampling());
        EXPECT_EQ(c.m_Multisampled, m_Ri->GetRenderSurface() != m_Ri->GetResolveSurface());
        EXPECT_EQ(c.m_ZTargets, m_Ri->GetZTargetCount());
        Kavu::CTexture* grabbed = MakeTarget("grabbed", 64, 64);
        Kavu::CTextureHandle handle(grabbed);
        m_Ri->BeginFrame();
        m_Ri->Enter2D();
        Kavu::SSpriteVertex quad[4];
        Quad(quad, 16, 16, 32, 32, INTERFACE_BLUE);
        m_Ri->DrawSprites(quad, 1, nullptr, false, 1);
        m_Ri->Leave2D();
        // Grabbed while the frame is still open, so the copy cannot rely on a resolve done by
        // EndFrame.
        m_Ri->Grab(&handle, false, false);
        m_Ri->EndFrame();
        const SImage front = ReadFront();
        EXPECT_TRUE(SameColour(front.At(30, 30), INTERFACE_BLUE));
        EXPECT_TRUE(SameColour(front.At(4, 4), 0xFF000000u));
        const SImage copy = ReadTexture(*m_Device, grabbed);
        ASSERT_EQ(64u, copy.m_Width);
        EXPECT_TRUE(SameColour(copy.At(30, 30), INTERFACE_BLUE));
        EXPECT_TRUE(SameColour(copy.At(4, 4), 0xFF000000u));
        // Start runs once per case inside a single test, so the device is taken down by hand and
        // the fixture's pointers and handles are reset before the next one. The test framework
        // calls TearDown again after the body, when these members are already empty.
        TearDown();
        m_Ri = nullptr;
        m_Manager = nullptr;
        m_Handles.clear();
    }
}

TEST_F(Dx9RenderInterface, ZBufferTextureHoldsTheSceneDepthOncePerScene)
{
    KavuDx9::SDeviceSettings settings;
    settings.m_DisplayFlags = KavuHD::DISPLAY_FLAG_HDR | Kavu::DISPLAY_FLAG_Z_TEXTURES;
    Start(64, 64, settings);
    m_Ri->BeginFrame();
    m_Ri->Enter2D();
    // Sprites lie at depth 0: with depth writes on, the square writes 0.
    m_Ri->m_DepthWrite = true;
    // The field and the setter are changed together, and both are put back before the depth is
    // sampled, so the later full-frame sprite writes no depth.
    m_Ri->SetDepthWrite(true);
    Kavu::SSpriteVertex near[4];
    Quad(near, 0, 0, 32, 32, INTERFACE_RED);
    m_Ri->DrawSprites(near, 1, nullptr, false, 1);
    m_Ri->m_DepthWrite = false;
    m_Ri->SetDepthWrite(false);
    // Asked for in the middle of the scene, after the near square, so the texture has to contain
    // it.
    Kavu::CTextureHandle* depth = m_Ri->GetZBufferTexture();
    ASSERT_NE(nullptr, depth->GetTexture());
    EXPECT_EQ(u32(Kavu::CTexture::eFormatDepth24), depth->GetTexture()->GetFormat());
    // Counted after the first request, so a draw used for the copy itself is not held against the
    // second request.
    const u32 draws = m_Ri->GetDrawCount();
    m_Ri->GetZBufferTexture();
    EXPECT_EQ(draws, m_Ri->GetDrawCount()) << "depth is copied once per scene";
    Kavu::SSpriteVertex shown[4];
    Quad(shown, 0, 0, 64, 64, INTERFACE_WHITE);
    // The depth texture is shown as an ordinary picture over the whole frame: depth 0 comes out
    // black and depth 1 white.
    m_Ri->DrawSprites(shown, 1, depth, false, 1);
    m_Ri->Leave2D();
    m_Ri->EndFrame();
    const SImage front = ReadFront();
    EXPECT_TRUE(SameColour(front.At(10, 10), 0xFF000000u));     // depth 0
    EXPECT_TRUE(SameColour(front.At(50, 50), INTERFACE_WHITE)); // cleared to 1
}

TEST_F(Dx9RenderInterface, PresentShowsTheTopRowOnTopOfTheWindow)
{
    Start(64, 64);
    Frame2D(
        [&]
        {
            Kavu::SSpriteVertex quad[4];
            Quad(quad, 0, 0, 64, 16, INTERFACE_GREEN);
            m_Ri->DrawSprites(quad, 1, nullptr, false, 1);
        });
    std::vector<u32> window;
    u32 w = 0, h = 0;
    ASSERT_EQ(Gfx::Ok, m_Device->ReadWindowPixels(&window, &w, &h));
    ASSERT_EQ(64u, w);
    // Row 2 lies in the green band of rows 0 to 15. Were the picture shown upside down, the band
    // would fill the bottom rows and this pixel would be black.
    EXPECT_TRUE(SameColour(window[2 * w + 10], INTERFACE_GREEN));
    EXPECT_TRUE(SameColour(window[40 * w + 10], 0xFF000000u));
}

TEST_F(Dx9RenderInterface, ScreenshotIsABmpWithThePresentedPixels)
{
    Start(64, 64);
    Frame2D(
        [&]
        {
            Kavu::SSpriteVertex quads[8];
            Quad(quads, 0, 0, 32, 8, INTERFACE_RED);
            // Three different channel values reveal swapped red and blue, and the place near the
            // bottom reveals flipped rows.
            Quad(quads + 4, 40, 50, 10, 10, 0xFF3366CCu);
            m_Ri->DrawSprites(quads, 2, nullptr, false, 1);
        });
    char folder[512];
    ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
    // The test never makes the shots subfolder itself, so the save has to succeed without that
    // preparation.
    const std::string path = std::string(folder) + "shots/one.bmp";
    ASSERT_TRUE(m_Ri->SaveScreenshot(path.c_str()));
    CKImage image;
    ASSERT_TRUE(CKImage::Load(path.c_str(), &image));
    const SImage front = ReadFront();
    ASSERT_EQ(front.m_Width, image.GetWidth());
    ASSERT_EQ(front.m_Height, image.GetHeight());
    u32 mismatches = 0;
    for (u32 y = 0; y < image.GetHeight(); ++y)
    {
        for (u32 x = 0; x < image.GetWidth(); ++x)
        {
            u8 r, g, b, a;
            image.GetPixel(x, y, &r, &g, &b, &a);
            const u32 read = 0xFF000000u | (u32(r) << 16) | (u32(g) << 8) | b;
            // Alpha is forced to opaque on both sides and so is not compared, but the colours must
            // match exactly. Counting gives one failure instead of up to 64 * 64 = 4096.
            mismatches += (read != (front.At(x, y) | 0xFF000000u)) ? 1 : 0;
        }
    }
    EXPECT_EQ(0u, mismatches);
    u8 r, g, b, a;
    image.GetPixel(2, 2, &r, &g, &b, &a);
    EXPECT_EQ(255, r);
    // Pixel (45, 55) is inside the second rectangle, columns 40 to 49 and rows 50 to 59. The
    // literal values check the file independently of the front buffer.
    image.GetPixel(45, 55, &r, &g, &b, &a);
    EXPECT_EQ(0x33, r);
    EXPECT_EQ(0xCC, b);
}

TEST_F(Dx9RenderInterface, HalfFloatTargetIsClearedByADrawnRectangle)
{
    Start(64, 64);
    struct SCase
    {
        const char* m_Name;
        u32 m_Format;
        u32 m_Draws;
    };
    // The draw count tells the two ways of clearing apart: the plain target adds no draw, the
    // half-float one adds exactly one.
    for (const SCase& c :
         {SCase{"plain", Kavu::CTexture::eFormatARGB32, 0}, SCase{"half", Kavu::CTexture::eFormatARGB16F, 1}})
    {
        SCOPED_TRACE(c.m_Name);
        Kavu::CTexture* target = MakeTarget(c.m_Name, 8, 8, c.m_Format);
        Kavu::CTextureHandle handle(target);
        m_Ri->BeginFrame();
        m_Ri->m_ClearColour = 0xFF00FFFFu;
        // Taken right before BeginRenderToTexture, whose second argument asks for the clear, so
        // the difference belongs to that call alone.
        const u32 before = m_Ri->GetDrawCount();
        m_Ri->BeginRenderToTexture(&handle, true);
        EXPECT_EQ(before + c.m_Draws, m_Ri->GetDrawCount());
        m_Ri->EndRenderToTexture(false);
        // Back to black, so that the next case's BeginFrame does not clear with this colour.
        m_Ri->m_ClearColour = 0xFF000000u;
        m_Ri->EndFrame();
        const SImage pixels = ReadTexture(*m_Device, target);
        ASSERT_EQ(8u, pixels.m_Width);
        // Opposite corners are checked, since a drawn rectangle that is slightly too small would
        // miss one of them.
        EXPECT_TRUE(SameColour(pixels.At(0, 0), 0xFF00FFFFu));
        EXPECT_TRUE(SameColour(pixels.At(7, 7), 0xFF00FFFFu));
    }
}

TEST_F(Dx9RenderInterface, ErrorCodesHaveNamesAndFatalCategories)
{
    Start(16, 16);
    struct SCase
    {
        // Held unsigned because these values are above the largest s32, and cast only where the
        // interface takes a signed code.
        u32 m_Code;
        s32 m_Category;
        const char* m_Name;
    };
    // Both out-of-memory codes share category 1, while the general failure belongs to no category
    // and gives -1.
    for (const SCase& c : {SCase{0x8876017Cu, 1, "GFX_OUTOFVIDEOMEMORY"}, SCase{0x8007000Eu, 1, "GFX_OUTOFMEMORY"},
                           SCase{0x8876086Cu, 2, "GFX_INVALIDCALL"}, SCase{0x8876086Au, 3, "GFX_NOTAVAILABLE"},
                           SCase{0x80004005u, -1, "GFX_FAIL"}})
    {
        EXPECT_EQ(c.m_Category, m_Ri->GetErrorCategory(s32(c.m_Code))) << std::hex << c.m_Code;
        EXPECT_STREQ(c.m_Name, m_Ri->DeviceErrorToText(s32(c.m_Code)));
    }
}

TEST_F(Dx9RenderInterface, SampleCountIsTheHighestBitOfTheSetting)
{
    struct SCase
    {
        u32 m_Setting;
        u32 m_Samples;
    };
    // The result is 2 shifted left by the highest set bit, and lower bits do not count: 3 is
    // binary 11, its highest bit is bit 1, so 2 << 1 = 4; 15 gives 2 << 3 = 16. Zero has no bit
    // set and stays 0. No device is started for this.
    for (const SCase& c : {SCase{0, 0}, SCase{1, 2}, SCase{2, 4}, SCase{3, 4}, SCase{4, 8}, SCase{15, 16}})
    {
        EXPECT_EQ(c.m_Samples, KavuDx9::MultiSampleCount(c.m_Setting)) << c.m_Setting;
    }
}

} // namespace
