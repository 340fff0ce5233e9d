// The device display on the headless device: creation with its window, a
// frame drawn through the display and shown in the window, screenshots,
// mode changes, the buffer creators and the message pump.
#include "host/gfx/device.h"
#include "host/win/host_events.h"
#include "host/win/host_window.h"
#include "jx_core/jx_file.h"
#include "jx_core/jx_image.h"
#include "kavu/kavu_dx9_display.h"
#include "kavu/kavu_dx9_texture.h"
#include "render_device_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
namespace Gfx = JxHost::Gfx;
using rdtest::SameColour;

// Runs the device display from window creation to pixels read back. A test calls Start with its
// own size and flags, then uses the display directly or goes through MakeTexture and DrawFrame to
// get a picture with known colours at known places. DrawFrame ends with a sync, so the window or
// the presented image can be read as soon as it returns. The three colours differ clearly, so a
// sampled pixel shows whether it was left clear or which half of the texture covered it.
constexpr u32 CLEAR = 0xFF204060u;
constexpr u32 RED = 0xFFFF0000u;
constexpr u32 BLUE = 0xFF0000FFu;

class Dx9Display : public ::testing::Test
{
protected:
    // Size, vertical sync and clear colour are set before Init, so the window and device are
    // created with them and no mode change is needed.
    void Start(u32 width, u32 height, u32 flags = Kavu::CDisplay::INIT_HIDDEN)
    {
        m_Display = std::make_unique<KavuDx9::CDisplay>();
        m_Display->SetDefaultSize(width, height);
        m_Display->SetVSync(false);
        m_Display->SetClearColor(CLEAR);
        ASSERT_TRUE(m_Display->Init(flags));
        ASSERT_TRUE(m_Display->IsReady());
    }
    // The texture goes first, while the display and its device still exist.
    void TearDown() override
    {
        m_Texture.Release();
        m_Display.reset();
    }
    // 16 x 8: left half red, right half blue (drawn at its own size).
    void MakeTexture()
    {
        Kavu::CTextureManager::GetInstance()->CreateEmptyTexture("split", true, 16, 8, Kavu::CTexture::eFormatARGB32,
                                                                 &m_Texture);
        Gfx::Texture* device = KavuDx9::DeviceTextureOf(m_Texture.GetTexture());
        ASSERT_NE(nullptr, device);
        Gfx::LockedRect locked{};
        ASSERT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockWriteOnly));
        u32 row[16];
        for (u32 x = 0; x < 16; ++x)
        {
            row[x] = x < 8 ? RED : BLUE;
        }
        for (u32 y = 0; y < 8; ++y)
        {
            // Rows in the locked texture lie m_Pitch bytes apart, which may be more than the 64
            // bytes of 16 texels, so each row is copied on its own.
            std::memcpy(static_cast<u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, row, sizeof(row));
        }
        device->UnlockRect(0);
    }
    // A frame: the clear colour, a green bar along the top, the texture.
    void DrawFrame(f32 x, f32 y, f32 w, f32 h)
    {
        m_Display->BeginFrame();
        m_Display->Begin2D();
        // An empty handle draws plain colour. The bar spans the display's current width, so it
        // also shows whether a mode change reached the drawing side.
        m_Display->DrawTexture(Kavu::TTextureHandle(), 0, 0, f32(m_Display->GetWidth()), 4, 0xFF00FF00u, 1);
        m_Display->DrawTexture(m_Texture, x, y, w, h, 0xFFFFFFFFu, 1);
        m_Display->End2D();
        m_Display->EndFrame();
        // Waits for the queued drawing, since the readers below look at the finished frame.
        m_Display->SyncGPU();
    }
    rdtest::SImage ReadWindow()
    {
        rdtest::SImage image;
        m_Display->GetDevice()->ReadWindowPixels(&image.m_Pixels, &image.m_Width, &image.m_Height);
        return image;
    }

    // Reads the front buffer through a plain surface of the back buffer's size, without going
    // through the window. On failure it returns a default image, which the caller's size checks
    // are there to catch.
    rdtest::SImage ReadPresented()
    {
        const u32 w = m_Display->GetRenderInterface()->GetBackBufferWidth();
        const u32 h = m_Display->GetRenderInterface()->GetBackBufferHeight();
        Gfx::Ref<Gfx::Surface> plain;
        if (m_Display->GetDevice()->CreateOffscreenPlainSurface(w, h, Gfx::Format::A8R8G8B8, &plain) != Gfx::Ok ||
            m_Display->GetDevice()->GetFrontBufferData(plain.Get()) != Gfx::Ok)
        {
            return {};
        }
        return rdtest::ReadPlain(plain.Get(), w, h);
    }

    std::unique_ptr<KavuDx9::CDisplay> m_Display;
    Kavu::TTextureHandle m_Texture;
};

TEST_F(Dx9Display, CreationOpensTheWindowAndHandsTheDeviceOver)
{
    Start(96, 64);
    const KavuDx9::CVideoMode& mode = m_Display->GetCurrentVideoMode();
    EXPECT_EQ(96u, mode.m_Width);
    EXPECT_EQ(64u, mode.m_Height);
    EXPECT_EQ(0u, mode.m_FullScreen);
    ASSERT_NE(nullptr, m_Display->GetWindow());
    EXPECT_FALSE(m_Display->IsExternalWindow());
    EXPECT_FALSE(m_Display->GetWindow()->IsShown()); // hidden flag
    EXPECT_EQ(JxHost::Win::WindowStyle::Framed, m_Display->GetWindow()->GetStyle());
    EXPECT_EQ(96, m_Display->GetWindow()->GetClientRect().m_Width);
    EXPECT_EQ(96u, m_Display->GetWidth());
    EXPECT_EQ(64u, m_Display->GetHeight());
    // 96 by 64 is a ratio of 1.5, which counts as wide.
    EXPECT_TRUE(m_Display->IsWideScreen());
    EXPECT_EQ(8u, m_Display->GetStencilBits());
    EXPECT_EQ(24u, m_Display->GetDepthBits());
    EXPECT_TRUE(m_Display->GetPresentParams().m_Windowed);
    // Follows from the vertical sync that Start turned off.
    EXPECT_EQ(Gfx::PresentInterval::Immediate, m_Display->GetLastPresentParams().m_Interval);
    EXPECT_EQ(m_Display->GetDevice(), m_Display->GetRenderInterface()->GetDevice());
    EXPECT_STREQ("KAVU DX9", m_Display->GetCaption());
    EXPECT_STREQ("KAVU DX9", m_Display->GetWindow()->GetTitle());
    // The window already exists, so the new caption has to be passed on to it.
    m_Display->SetCaption("Sonderwave");
    EXPECT_STREQ("Sonderwave", m_Display->GetWindow()->GetTitle());
}

TEST_F(Dx9Display, PopupFlagGivesAnUndecoratedWindow)
{
    Start(64, 64, Kavu::CDisplay::INIT_HIDDEN | Kavu::CDisplay::INIT_POPUP);
    EXPECT_EQ(JxHost::Win::WindowStyle::Popup, m_Display->GetWindow()->GetStyle());
    EXPECT_FALSE(m_Display->IsWideScreen()); // square
}

TEST_F(Dx9Display, FrameThroughTheDisplayAppearsInTheWindowTopRowFirst)
{
    Start(64, 48);
    MakeTexture();
    // The texture covers x 16 to 31 and y 16 to 23, red up to x = 23 and blue from 24. The samples
    // below fall inside each half and just outside the quad.
    DrawFrame(16, 16, 16, 8);
    const rdtest::SImage window = ReadWindow();
    ASSERT_EQ(64u, window.m_Width);
    ASSERT_EQ(48u, window.m_Height);
    EXPECT_TRUE(SameColour(window.At(30, 1), 0xFF00FF00u)); // top bar on the top rows
    // Two rows from the bottom; an image shown upside down would have the green bar here.
    EXPECT_TRUE(SameColour(window.At(30, 46), CLEAR));
    EXPECT_TRUE(SameColour(window.At(2, 20), CLEAR));
    EXPECT_TRUE(SameColour(window.At(18, 18), RED)); // the texture's left half
    EXPECT_TRUE(SameColour(window.At(30, 22), BLUE));
    EXPECT_TRUE(SameColour(window.At(20, 26), CLEAR));
}

TEST_F(Dx9Display, ScreenshotReadsBackWithTheWindowsPixels)
{
    Start(64, 48);
    MakeTexture();
    DrawFrame(8, 8, 16, 8);
    char folder[512];
    ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
    const std::string path = std::string(folder) + "shot.bmp";
    m_Display->Screenshot(path.c_str());
    // The file is opened only after this sync, so the test does not count on Screenshot having
    // written it by the time it returns.
    m_Display->SyncGPU();
    CKImage image;
    ASSERT_TRUE(CKImage::Load(path.c_str(), &image));
    const rdtest::SImage window = ReadWindow();
    ASSERT_EQ(window.m_Width, image.GetWidth());
    ASSERT_EQ(window.m_Height, image.GetHeight());
    // Counting gives one failure with a number instead of up to 64 * 48 = 3072 messages.
    u32 mismatches = 0;
    for (u32 y = 0; y < image.GetHeight(); ++y)
    {
        for (u32 x = 0; x < image.GetWidth(); ++x)
        {
            u8 r, g, b, a;
            image.GetPixel(x, y, &r, &g, &b, &a);
            // Packs the channels in the window's order. Alpha is forced to 0xFF on both sides, so
            // only colour is compared.
            const u32 read = 0xFF000000u | (u32(r) << 16) | (u32(g) << 8) | b;
            mismatches += read != (window.At(x, y) | 0xFF000000u) ? 1 : 0;
        }
    }
    EXPECT_EQ(0u, mismatches);
    u8 r, g, b, a;
    image.GetPixel(10, 12, &r, &g, &b, &a);
    // Pixel (10, 12) lies in the red half, which starts at (8, 8). This rules out two blank
    // pictures that merely agree, as the clear colour has only 0x20 of red.
    EXPECT_EQ(255, r);
}

TEST_F(Dx9Display, ModeChangeResizesTargetsAndOldTexturesStillDraw)
{
    Start(64, 48);
    MakeTexture();
    DrawFrame(0, 8, 16, 8);
    m_Display->SyncGPU();
    ASSERT_TRUE(m_Display->SelectVideoMode(128, 80, false));
    // Choosing a mode and putting it into effect are two calls. The texture was made and drawn
    // before the change, and is drawn again after it.
    m_Display->ApplyCurrentVideoMode();
    m_Display->SyncGPU();
    EXPECT_TRUE(m_Display->IsDeviceReady());
    // The size is kept in several places: present parameters, back buffer, display, viewport and
    // window. Each is checked, as one left at 64 by 48 would clip or stretch the next frame.
    EXPECT_EQ(128u, m_Display->GetLastPresentParams().m_BackBufferWidth);
    EXPECT_EQ(128u, m_Display->GetRenderInterface()->GetBackBufferWidth());
    EXPECT_EQ(80u, m_Display->GetRenderInterface()->GetBackBufferHeight());
    EXPECT_EQ(128u, m_Display->GetWidth());
    EXPECT_EQ(80u, m_Display->GetHeight());
    EXPECT_EQ(128u, m_Display->GetViewport().m_Width);
    EXPECT_EQ(80u, m_Display->GetViewport().m_Height);
    EXPECT_EQ(128, m_Display->GetWindow()->GetClientRect().m_Width);
    EXPECT_EQ(80, m_Display->GetWindow()->GetClientRect().m_Height);
    EXPECT_TRUE(m_Display->Update());

    // Covers x 112 to 127 and y 72 to 79, wholly outside the old 64 by 48 area, with blue from x =
    // 120.
    DrawFrame(112, 72, 16, 8); // reaches the new bottom-right corner
    // The offscreen video driver keeps a window's first surface size, so
    // the presented image is read instead of the window.
    const rdtest::SImage window = ReadPresented();
    ASSERT_EQ(128u, window.m_Width);
    ASSERT_EQ(80u, window.m_Height);
    EXPECT_TRUE(SameColour(window.At(114, 76), RED));
    EXPECT_TRUE(SameColour(window.At(126, 79), BLUE));
    EXPECT_TRUE(SameColour(window.At(120, 1), 0xFF00FF00u));
    EXPECT_TRUE(SameColour(window.At(60, 40), CLEAR));
}

TEST_F(Dx9Display, ALostDeviceIsResetByTheNextUpdate)
{
    Start(64, 48);
    m_Display->GetRenderInterface()->SetDeviceLost();
    // Update's result tells the caller whether to keep running, so a lost device that could be
    // reset must not end the loop.
    EXPECT_TRUE(m_Display->Update());
    EXPECT_FALSE(m_Display->GetRenderInterface()->IsDeviceLost());
    EXPECT_TRUE(m_Display->IsReady());
}

TEST_F(Dx9Display, BufferCreatorsReturnFilledObjects)
{
    Start(32, 32);
    const u16 indices[4] = {1, 2, 3, 4};
    Gfx::Ref<Gfx::IndexBuffer> ib;
    // Sizes are in bytes: four 16-bit indices make 8.
    m_Display->CreateIndexBuffer(&ib, sizeof(indices), indices);
    ASSERT_TRUE(ib);
    void* bits = nullptr;
    ASSERT_EQ(Gfx::Ok, ib->Lock(0, sizeof(indices), &bits, Gfx::LockReadOnly));
    EXPECT_EQ(0, std::memcmp(bits, indices, sizeof(indices)));
    ib->Unlock();

    Gfx::Ref<Gfx::VertexBuffer> vb;
    // Null data asks for a buffer with no initial contents.
    m_Display->CreateVertexBuffer(&vb, 64, nullptr);
    EXPECT_TRUE(vb);
    const Gfx::VertexElement elements[1] = {{0, 0, Gfx::DeclType::Float4, Gfx::DeclUsage::PositionT, 0}};
    Gfx::Ref<Gfx::VertexLayout> layout;
    // The element count is an argument, so the array carries no end marker.
    m_Display->CreateVertexDeclaration(elements, 1, &layout);
    EXPECT_TRUE(layout);
}

TEST_F(Dx9Display, QuitRequestEndsTheUpdateLoop)
{
    Start(32, 32);
    EXPECT_TRUE(m_Display->Update());
    JxHost::Win::EventPump::PostQuit();
    // This update takes the posted quit from the queue. The later one finds no new request and
    // still returns false, because the display remembers it.
    EXPECT_FALSE(m_Display->Update());
    EXPECT_TRUE(m_Display->IsQuitRequested());
    EXPECT_FALSE(m_Display->Update()); // the switch stays set
}

} // namespace
