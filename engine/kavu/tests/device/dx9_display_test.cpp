// The device display on the headless device: the managers it makes, creation
// with its window, a frame drawn through the display and shown in the
// window, screenshots, mode changes, the buffer creators, the message pump,
// the window style and size operations and the capability helpers.
#include "host/gfx/device.h"
#include "host/win/host_events.h"
#include "host/win/host_window.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/image/jx_image.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_dx9_display_private.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/effect/kavu_effect_device.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"
#include "tests/support/display_test_support.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace Kavu
{
// Takes the device display through its whole life on a headless device: construction, Init,
// frames, mode changes, a lost device and destruction. The fixture owns one display and one test
// texture; it starts the display, fills the texture, draws a known frame and reads the pixels back
// for comparison. The texture needs a started display and must be released before the display
// goes. Managers and services are reached through global pointers that follow the display's
// lifetime, so tests check them both while it lives and after it is reset. Some tests construct
// the display themselves to look at the state before Init.
class CEffect;
}

namespace
{
namespace Gfx = JxHost::Gfx;
using rdtest::SameColour;

// The clear colour differs from the bar and from both texture halves, so a pixel shows which of
// them was drawn there.
constexpr u32 CLEAR = 0xFF204060u;
constexpr u32 DISPLAY_RED = 0xFFFF0000u;
constexpr u32 DISPLAY_BLUE = 0xFF0000FFu;

class Dx9Display : public ::testing::Test
{
protected:
    // Keeps a display the test has already made, so a test can construct one with its own adapters
    // or services and then start it here. The size, vsync and clear colour are set before Init,
    // which creates the window and device from them.
    void Start(u32 width, u32 height, u32 flags = Kavu::CDisplay::INIT_HIDDEN)
    {
        if (!m_Display)
        {
            m_Display = std::make_unique<KavuDx9::CDisplay>();
        }
        m_Display->SetDefaultSize(width, height);
        m_Display->SetVSync(false);
        m_Display->SetClearColor(CLEAR);
        ASSERT_TRUE(m_Display->Init(flags));
        ASSERT_TRUE(m_Display->IsReady());
    }
    void TearDown() override
    {
        // The texture handle is let go first because the texture manager disappears together with
        // the display.
        m_Texture.Release();
        m_Display.reset();
    }
    // 16 x 8: left half red, right half blue (drawn at its own size).
    void MakeTexture()
    {
        // Needs a started display, since the global texture manager and the device texture behind
        // the handle come from it.
        Kavu::CTextureManager::GetInstance()->CreateEmptyTexture("split", true, 16, 8, Kavu::CTexture::eFormatARGB32,
                                                                 &m_Texture);
        Gfx::Texture* device = KavuDx9::DeviceTextureOf(m_Texture.GetTexture());
        ASSERT_NE(nullptr, device);
        Gfx::LockedRect locked{};
        ASSERT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockWriteOnly));
        u32 row[16];
        for (u32 x = 0; x < 16; ++x)
        {
            row[x] = x < 8 ? DISPLAY_RED : DISPLAY_BLUE;
        }
        for (u32 y = 0; y < 8; ++y)
        {
            // Rows are placed by the locked pitch, which may be larger than the 64 bytes of pixels
            // in a row.
            std::memcpy(static_cast<u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, row, sizeof(row));
        }
        device->UnlockRect(0);
    }
    // A frame: the clear colour, a green bar along the top, the texture.
    void DrawFrame(f32 x, f32 y, f32 w, f32 h)
    {
        m_Display->BeginFrame();
        m_Display->Begin2D();
        // An empty texture handle draws a plain rectangle in the given colour. The bar spans the
        // current display width, so it also shows whether a mode change reached the 2D drawing.
        m_Display->DrawTexture(Kavu::TTextureHandle(), 0, 0, f32(m_Display->GetWidth()), 4, 0xFF00FF00u, 1);
        m_Display->DrawTexture(m_Texture, x, y, w, h, 0xFFFFFFFFu, 1);
        m_Display->End2D();
        m_Display->EndFrame();
        // Every frame ends with a sync, so callers can read the pixels back straight after this
        // returns.
        m_Display->SyncGPU();
    }
    rdtest::SImage ReadWindow()
    {
        rdtest::SImage image;
        m_Display->GetDevice()->ReadWindowPixels(&image.m_Pixels, &image.m_Width, &image.m_Height);
        return image;
    }

    // Copies the front buffer into a plain surface of the back buffer's size. If either device
    // call fails the result is a default image, so callers check the size before they look at
    // pixels.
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
    // Declared after the display so that, even without TearDown, the handle would be destroyed
    // before it.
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
    // The requested size is that of the client area, without the frame around it.
    EXPECT_EQ(96, m_Display->GetWindow()->GetClientRect().m_Width);
    EXPECT_EQ(96u, m_Display->GetWidth());
    EXPECT_EQ(64u, m_Display->GetHeight());
    // A ratio of 96 to 64, or 1.5, already counts as wide; the popup test covers the square case.
    EXPECT_TRUE(m_Display->IsWideScreen());
    EXPECT_EQ(8u, m_Display->GetStencilBits());
    EXPECT_EQ(24u, m_Display->GetDepthBits());
    EXPECT_TRUE(m_Display->GetPresentParams().m_Windowed);
    // Start turns vsync off, which is why the interval is immediate.
    EXPECT_EQ(Gfx::PresentInterval::Immediate, m_Display->GetLastPresentParams().m_Interval);
    EXPECT_EQ(m_Display->GetDevice(), m_Display->GetRenderInterface()->GetDevice());
    EXPECT_STREQ("KAVU DX9", m_Display->GetCaption());
    EXPECT_STREQ("KAVU DX9", m_Display->GetWindow()->GetTitle());
    // Setting the caption must also change the title of the window that is already open.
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
    // The texture covers columns 16 to 31 and rows 16 to 23, with red up to column 23 and blue
    // from 24. The sample points below lie inside each half, left of the texture and under it.
    DrawFrame(16, 16, 16, 8);
    const rdtest::SImage window = ReadWindow();
    ASSERT_EQ(64u, window.m_Width);
    ASSERT_EQ(48u, window.m_Height);
    EXPECT_TRUE(SameColour(window.At(30, 1), 0xFF00FF00u)); // top bar on the top rows
    // With the bar on row 1 and the clear colour on row 46, an image flipped upside down would
    // fail.
    EXPECT_TRUE(SameColour(window.At(30, 46), CLEAR));
    EXPECT_TRUE(SameColour(window.At(2, 20), CLEAR));
    EXPECT_TRUE(SameColour(window.At(18, 18), DISPLAY_RED)); // the texture's left half
    EXPECT_TRUE(SameColour(window.At(30, 22), DISPLAY_BLUE));
    EXPECT_TRUE(SameColour(window.At(20, 26), CLEAR));
}

TEST_F(Dx9Display, TheGpuTimeComesFromTheDevicesTimerQueries)
{
    Start(64, 48);
    MakeTexture();
    EXPECT_EQ(m_Display->GetGpuTime(), 0.0f) << "nothing measured yet";
    // Frames until a statistics window (at least one second) has closed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The frame rate stays 0 until the first statistics window closes, so it serves as the signal
    // that figures exist. The deadline stops the loop if that never happens.
    while (m_Display->GetStatistics().GetFramesPerSecond() == 0.0f && std::chrono::steady_clock::now() < until)
    {
        DrawFrame(16, 16, 16, 8);
    }
    ASSERT_GT(m_Display->GetStatistics().GetFramesPerSecond(), 0.0f);
    // A device without timer queries must report exactly 0, and the checks for a positive time are
    // then left out.
    if (!m_Display->GetDevice()->HasTimerQueries())
    {
        EXPECT_EQ(m_Display->GetGpuTime(), 0.0f) << "no timer queries: 0";
        return;
    }
    EXPECT_GT(m_Display->GetRenderInterface()->GetGpuFrameTime(), 0.0f);
    EXPECT_GT(m_Display->GetGpuTime(), 0.0f);
    EXPECT_LT(m_Display->GetGpuTime(), 1000.0f);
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
    // The screenshot is loaded only after this sync, so that queued work is finished before the
    // file is opened.
    m_Display->SyncGPU();
    CKImage image;
    ASSERT_TRUE(CKImage::Load(path.c_str(), &image));
    const rdtest::SImage window = ReadWindow();
    ASSERT_EQ(window.m_Width, image.GetWidth());
    ASSERT_EQ(window.m_Height, image.GetHeight());
    u32 mismatches = 0;
    for (u32 y = 0; y < image.GetHeight(); ++y)
    {
        for (u32 x = 0; x < image.GetWidth(); ++x)
        {
            u8 r, g, b, a;
            image.GetPixel(x, y, &r, &g, &b, &a);
            // Rebuilds the pixel in the window's ARGB order. Alpha is forced to full on both
            // sides, so only the three colour channels are compared.
            const u32 read = 0xFF000000u | (u32(r) << 16) | (u32(g) << 8) | b;
            mismatches += read != (window.At(x, y) | 0xFF000000u) ? 1 : 0;
        }
    }
    EXPECT_EQ(0u, mismatches);
    u8 r, g, b, a;
    // Two equally wrong images would also match, so one pixel is checked by itself: column 10 lies
    // in the red half, columns 8 to 15, and the clear colour has a red of only 0x20.
    image.GetPixel(10, 12, &r, &g, &b, &a);
    EXPECT_EQ(255, r);
}

TEST_F(Dx9Display, ModeChangeResizesTargetsAndOldTexturesStillDraw)
{
    Start(64, 48);
    MakeTexture();
    DrawFrame(0, 8, 16, 8);
    m_Display->SyncGPU();
    // Selecting only records the mode; the device and window change when it is applied. The size
    // is free because the mode is windowed.
    ASSERT_TRUE(m_Display->SelectVideoMode(128, 80, false));
    m_Display->ApplyCurrentVideoMode();
    m_Display->SyncGPU();
    EXPECT_TRUE(m_Display->IsDeviceReady());
    // The size is held in several places, and a mode change has to bring all of them to 128 x 80:
    // present parameters, back buffer, display, viewport and window.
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

    // The texture dates from before the change, and its place, columns 112 to 127 and rows 72 to
    // 79, lies wholly outside the old 64 x 48 area.
    DrawFrame(112, 72, 16, 8); // reaches the new bottom-right corner
    // The offscreen video driver keeps a window's first surface size, so
    // the presented image is read instead of the window.
    const rdtest::SImage window = ReadPresented();
    ASSERT_EQ(128u, window.m_Width);
    ASSERT_EQ(80u, window.m_Height);
    EXPECT_TRUE(SameColour(window.At(114, 76), DISPLAY_RED));
    // Row 79 is the last one, so this fails if the picture is cut off or shifted by a row.
    EXPECT_TRUE(SameColour(window.At(126, 79), DISPLAY_BLUE));
    EXPECT_TRUE(SameColour(window.At(120, 1), 0xFF00FF00u));
    EXPECT_TRUE(SameColour(window.At(60, 40), CLEAR));
}

TEST_F(Dx9Display, ALostDeviceIsResetByTheNextUpdate)
{
    Start(64, 48);
    // The loss is only flagged by hand here; Update has to notice the flag, reset the device and
    // clear it.
    m_Display->GetRenderInterface()->SetDeviceLost();
    EXPECT_TRUE(m_Display->Update());
    EXPECT_FALSE(m_Display->GetRenderInterface()->IsDeviceLost());
    EXPECT_TRUE(m_Display->IsReady());
}

TEST_F(Dx9Display, BufferCreatorsReturnFilledObjects)
{
    Start(32, 32);
    const u16 indices[4] = {1, 2, 3, 4};
    Gfx::Ref<Gfx::IndexBuffer> ib;
    // The size is in bytes, 8 for these four 16-bit indices, not a count of indices.
    m_Display->CreateIndexBuffer(&ib, sizeof(indices), indices);
    ASSERT_TRUE(ib);
    void* bits = nullptr;
    ASSERT_EQ(Gfx::Ok, ib->Lock(0, sizeof(indices), &bits, Gfx::LockReadOnly));
    EXPECT_EQ(0, std::memcmp(bits, indices, sizeof(indices)));
    ib->Unlock();

    Gfx::Ref<Gfx::VertexBuffer> vb;
    // Without initial data the buffer is still created, so only its existence is checked.
    m_Display->CreateVertexBuffer(&vb, 64, nullptr);
    EXPECT_TRUE(vb);
    const Gfx::VertexElement elements[1] = {{0, 0, Gfx::DeclType::Float4, Gfx::DeclUsage::PositionT, 0}};
    Gfx::Ref<Gfx::VertexLayout> layout;
    m_Display->CreateVertexDeclaration(elements, 1, &layout);
    EXPECT_TRUE(layout);
}

TEST_F(Dx9Display, QuitRequestEndsTheUpdateLoop)
{
    Start(32, 32);
    EXPECT_TRUE(m_Display->Update());
    // The request is posted to the event pump and takes effect when the next Update reads it.
    JxHost::Win::EventPump::PostQuit();
    EXPECT_FALSE(m_Display->Update());
    EXPECT_TRUE(m_Display->IsQuitRequested());
    EXPECT_FALSE(m_Display->Update()); // the switch stays set
}

// The effect's name, or "" when the manager has nothing under it (not even
// its default effect).
std::string EffectFound(Kavu::CResourceManagerBase* effects, const char* name)
{
    // Looks the effect up by key, as the engine does, so a name that is not loaded yields the
    // manager's default effect once there is one.
    Kavu::CResourceBase* effect = effects->Get(effects->GetKey(name, 0));
    return effect != nullptr ? effect->GetName() : "";
}

TEST_F(Dx9Display, ConstructionMakesTheManagersAndInitLoadsTheEffects)
{
    // Made without Start to see what exists between construction and Init; the later Start call
    // then initialises this same display.
    m_Display = std::make_unique<KavuDx9::CDisplay>();
    // The cast succeeds only if the global instance is the device's own texture manager and not
    // merely the base class.
    auto* textures = dynamic_cast<KavuDx9::CTextureManager*>(Kavu::CTextureManager::GetInstance());
    ASSERT_NE(nullptr, textures);
    EXPECT_EQ(m_Display.get(), textures->GetDisplay());
    ASSERT_NE(nullptr, m_Display->GetHardwareBufferManager());
    EXPECT_EQ(m_Display->GetHardwareBufferManager(), Kavu::CHardwareBufferManager::GetInstance());
    EXPECT_EQ(m_Display.get(), m_Display->GetHardwareBufferManager()->GetDisplay());
    // The first mode's capabilities are known without a device.
    EXPECT_EQ(3u, m_Display->GetMultiSampleMask());
    ASSERT_NE(nullptr, m_Display->GetEffectManager());
    Kavu::CResourceManagerBase* effects = KavuDx9::EffectResourcesOf(m_Display->GetEffectManager());
    EXPECT_EQ(effects, Kavu::SResourceManagerOf<Kavu::CEffect>::s_Manager);
    // Nothing is loaded before there is a device to make shaders on.
    EXPECT_EQ("", EffectFound(effects, "standard.fx"));
    EXPECT_EQ(nullptr, Kavu::GetEffectDevice());

    Start(64, 48);
    EXPECT_NE(nullptr, Kavu::GetEffectDevice());
    // The file extension is optional in a lookup: the short name finds the same effect as the full
    // one. A name that does not exist gives the default effect, called unknown.
    EXPECT_EQ("standard.fx", EffectFound(effects, "standard"));
    EXPECT_EQ("flash.fx", EffectFound(effects, "flash.fx"));
    EXPECT_EQ("unknown", EffectFound(effects, "no_such_effect.fx"));
    // Reset keeps the effects.
    ASSERT_TRUE(m_Display->SelectVideoMode(80, 48, false));
    m_Display->ApplyCurrentVideoMode();
    EXPECT_TRUE(m_Display->IsReady());
    EXPECT_EQ("standard.fx", EffectFound(effects, "standard.fx"));

    m_Display.reset();
    // Destroying the display must clear every one of these globals, or a later display would start
    // with pointers to dead managers.
    EXPECT_EQ(nullptr, Kavu::GetEffectDevice());
    EXPECT_EQ(nullptr, Kavu::SResourceManagerOf<Kavu::CEffect>::s_Manager);
    EXPECT_EQ(nullptr, Kavu::CHardwareBufferManager::GetInstance());
    EXPECT_EQ(nullptr, Kavu::CTextureManager::GetInstance());
}

TEST_F(Dx9Display, TheSceneLayersServicesMakeTheSceneAndItsManagersForTheDisplaysLifetime)
{
    // Construction alone is enough for the scene and its managers, so Init is not called here.
    m_Display = std::make_unique<KavuDx9::CDisplay>();
    EXPECT_NE(nullptr, Kavu::CScene::GetInstance());
    EXPECT_NE(nullptr, Kavu::CGeometryManager::Instance());
    EXPECT_NE(nullptr, Kavu::CFaceTreeManager::Instance());
    // The services in use differ from the default ones while the display lives, and the defaults
    // are back once it is gone.
    EXPECT_NE(Kavu::GetDefaultDisplayServices(), Kavu::GetDisplayServices());
    m_Display.reset();
    EXPECT_EQ(nullptr, Kavu::CScene::GetInstance());
    EXPECT_EQ(nullptr, Kavu::CGeometryManager::Instance());
    EXPECT_EQ(nullptr, Kavu::CFaceTreeManager::Instance());
    EXPECT_EQ(Kavu::GetDefaultDisplayServices(), Kavu::GetDisplayServices());
}

TEST_F(Dx9Display, TheMaterialAndAnimationServicesLiveAsLongAsTheDisplay)
{
    Start(64, 64);
    auto* materials = dynamic_cast<KavuDx9::CMaterialManager*>(Kavu::CMaterialManager::Instance());
    ASSERT_NE(nullptr, materials);
    EXPECT_EQ(m_Display.get(), static_cast<Kavu::CDisplay*>(materials->GetDisplay()));
    ASSERT_NE(nullptr, m_Display->GetDefaultMaterial(0));
    ASSERT_NE(nullptr, m_Display->GetDefaultMaterial(1));
    // The default material can have its effect bound only after Init, because effects are loaded
    // once there is a device.
    EXPECT_TRUE(static_cast<Kavu::CMaterial*>(m_Display->GetDefaultMaterial(0))->IsEffectBound());
    EXPECT_NE(nullptr, Kavu::CAnimationDataManager::Instance());
    EXPECT_NE(nullptr, Kavu::CAnimationKeyBufferManager::Instance());
    std::unique_ptr<Kavu::IActorAnimations> animations(
        Kavu::GetSceneAnimation().CreateActorAnimations(nullptr, Kavu::SActorAnimationCounts()));
    EXPECT_NE(nullptr, animations) << "actors get their animation managers";
    // Freed by hand while the display still exists, because the animation managers are destroyed
    // with it.
    animations.reset();

    // A changed material is uploaded at the next frame begin.
    Kavu::CMaterial* changed = materials->Find(materials->CreateByName("changed", Kavu::CLASS_TAG_MATERIAL));
    ASSERT_NE(nullptr, changed);
    changed->MarkChanged();
    // Marking a material puts it on the dirty list, and BeginFrame takes it off again, so the list
    // must be checked on both sides of that call.
    EXPECT_TRUE(materials->IsListedDirty(changed));
    m_Display->BeginFrame();
    EXPECT_FALSE(materials->IsListedDirty(changed));
    m_Display->EndFrame();

    m_Display.reset();
    EXPECT_EQ(nullptr, Kavu::CMaterialManager::Instance());
    EXPECT_EQ(nullptr, Kavu::CAnimationDataManager::Instance());
    EXPECT_EQ(nullptr, Kavu::CAnimationKeyBufferManager::Instance());
    // The creator can still be called after the display has gone, but it returns null instead of
    // an object without managers.
    EXPECT_EQ(nullptr, Kavu::GetSceneAnimation().CreateActorAnimations(nullptr, Kavu::SActorAnimationCounts()));
}

TEST_F(Dx9Display, MaterialAndLightManagersComeFromTheServicesAndGoBackInOrder)
{
    // The recorder has to exist before the display, whose constructor already makes the first
    // calls, and it must outlive the display to record the deletions.
    displaytest::CRecordingServices services;
    m_Display = std::make_unique<KavuDx9::CDisplay>();
    ASSERT_NE(nullptr, m_Display->GetMaterialManager());
    ASSERT_NE(nullptr, m_Display->GetLightManager());
    EXPECT_EQ((std::vector<std::string>{"CreateResourceManagers", "CreateScene", "CreateAnimationDataManager",
                                        "CreateParticleManager", "CreateMaterialManager", "CreateLightManager"}),
              services.m_Calls);
    Start(64, 48);
    // Clears whatever Init recorded, so that the next comparison holds only the calls of the mode
    // change.
    services.m_Calls.clear();
    ASSERT_TRUE(m_Display->SelectVideoMode(96, 48, false));
    m_Display->ApplyCurrentVideoMode();
    // Lights are handled before the render stages in both the lost and the reset half; the reset
    // does not reverse the order.
    EXPECT_EQ((std::vector<std::string>{"OnLightManagerLost(made)", "OnRenderStagesLost", "OnLightManagerReset(made)",
                                        "OnRenderStagesReset"}),
              services.m_Calls);
    services.m_Calls.clear();
    m_Display.reset();
    // Teardown has its own order, not the reverse of creation. The scene goes first, and both
    // default materials are released before the material manager that holds them is deleted.
    EXPECT_EQ(
        (std::vector<std::string>{"DeleteScene", "DeleteParticleManager", "ReleaseDefaultMaterial",
                                  "ReleaseDefaultMaterial", "DeleteMaterialManager(made)", "DeleteLightManager(made)",
                                  "DeleteResourceManagers", "DeleteAnimationDataManager"}),
        services.m_Calls);
}

TEST_F(Dx9Display, ClientAreaResizeTakesTheWindowedStyleAndTheSavedStyleComesBack)
{
    Start(64, 48, Kavu::CDisplay::INIT_HIDDEN | Kavu::CDisplay::INIT_POPUP);
    JxHost::Win::Window* window = m_Display->GetWindow();
    EXPECT_EQ(JxHost::Win::WindowStyle::Popup, m_Display->GetSavedWindowStyle());
    // Resizing the client area switches the popup window to the framed style, while the saved
    // style stays popup for the later restore.
    m_Display->SetWindowClientSize(120, 90);
    EXPECT_EQ(JxHost::Win::WindowStyle::Framed, window->GetStyle());
    EXPECT_EQ(120, window->GetClientRect().m_Width);
    EXPECT_EQ(90, window->GetClientRect().m_Height);
    // Restoring brings back only the style; the client width stays at the new 120.
    m_Display->RestoreWindowStyle();
    EXPECT_EQ(JxHost::Win::WindowStyle::Popup, window->GetStyle());
    EXPECT_EQ(120, window->GetClientRect().m_Width);

    // An adopted window's own style is the one kept.
    m_Display.reset();
    m_Display = std::make_unique<KavuDx9::CDisplay>();
    window->SetStyle(JxHost::Win::WindowStyle::Framed);
    m_Display->AdoptWindow(window);
    EXPECT_EQ(JxHost::Win::WindowStyle::Framed, m_Display->GetSavedWindowStyle());
    window->SetStyle(JxHost::Win::WindowStyle::Popup);
    m_Display->RestoreWindowStyle();
    EXPECT_EQ(JxHost::Win::WindowStyle::Framed, window->GetStyle());
}

TEST_F(Dx9Display, SampleMaskConversionsAndTheDevicesCapabilities)
{
    Start(32, 32);
    struct SCase
    {
        u32 m_Bit, m_Samples;
    };
    // The sample count is twice the mask bit, and the two conversions must undo each other for all
    // four pairs.
    const SCase pairs[] = {{1, 2}, {2, 4}, {4, 8}, {8, 16}};
    for (const SCase& c : pairs)
    {
        SCOPED_TRACE(c.m_Bit);
        EXPECT_EQ(c.m_Samples, m_Display->GetSamplesOfMaskBit(c.m_Bit));
        EXPECT_EQ(c.m_Bit, m_Display->GetMaskBitOfSamples(c.m_Samples));
    }
    // Zero, two bits at once and a bit above 8 have no sample count.
    for (u32 bad : {0u, 3u, 16u})
    {
        EXPECT_EQ(0u, m_Display->GetSamplesOfMaskBit(bad));
    }
    // One sample means no multisampling, so it has no mask bit, just like counts that are not 2,
    // 4, 8 or 16.
    for (u32 bad : {0u, 1u, 3u, 32u})
    {
        EXPECT_EQ(0u, m_Display->GetMaskBitOfSamples(bad));
    }
    // Here the second number is the expected best bit, not a sample count. For 0x19 the bits are
    // 16, 8 and 1; 16 is ignored, so the answer is 8.
    const SCase best[] = {{0, 0}, {1, 1}, {3, 2}, {5, 4}, {0xF, 8}, {0x10, 0}, {0x19, 8}};
    for (const SCase& c : best)
    {
        EXPECT_EQ(c.m_Samples, m_Display->GetBestMaskBit(c.m_Bit)) << c.m_Bit;
    }
    // The headless device multisamples 2 and 4 times.
    EXPECT_EQ(3u, m_Display->GetMultiSampleMask());
    // Follows the whole path: mask 3 holds bits 1 and 2, the best is 2, and that stands for 4
    // samples.
    EXPECT_EQ(4u, m_Display->GetSamplesOfMaskBit(m_Display->GetBestMaskBit(m_Display->GetMultiSampleMask())));

    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_3, m_Display->GetShaderModelCaps(Gfx::Caps{3, 3, true, 1, 1}));
    // The two versions are swapped compared with the mode tests, so the lower one must win in
    // either position.
    EXPECT_EQ(KavuDx9::CAPS_SHADER_MODEL_2, m_Display->GetShaderModelCaps(Gfx::Caps{2, 3, true, 1, 1}));
    EXPECT_EQ(KavuDx9::CAPS_NONE, m_Display->GetShaderModelCaps(Gfx::Caps{3, 1, true, 1, 1}));
    EXPECT_TRUE(m_Display->CheckDepthStencilFormat(0));
    // Adapter indices end at MAX_ADAPTERS - 1, so the limit itself must be refused.
    EXPECT_FALSE(m_Display->CheckDepthStencilFormat(KavuDx9::CDisplay::MAX_ADAPTERS));

    ASSERT_GE(m_Display->GetAdapterCount(), 1u);
    ASSERT_NE(nullptr, m_Display->GetAdapterName(0));
    const std::string name = m_Display->GetAdapterName(0);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // description begins with the adapter name.
    EXPECT_EQ(0u, std::string(m_Display->GetCurrentVideoMode().m_Description).rfind(name, 0));
    EXPECT_EQ(nullptr, m_Display->GetAdapterName(m_Display->GetAdapterCount()));
    EXPECT_EQ(KavuDx9::FORMAT_R32F, m_Display->GetFloatFullFormat());
    EXPECT_EQ(KavuDx9::FORMAT_R16F, m_Display->GetFloatHalfFormat());
    EXPECT_EQ(KavuDx9::FORMAT_NULL, m_Display->GetNullTargetFormat());
    EXPECT_EQ(KavuDx9::FORMAT_INTZ, m_Display->GetDepthTextureFormat());
}

TEST_F(Dx9Display, TheFirstPerfHudAdapterIsUsedWithTheReferenceDevice)
{
    // The adapters are alike except for their names, so only the name can decide which one is
    // chosen.
    auto adapter = [](const char* name)
    {
        KavuDx9::SAdapterModes a;
        a.m_Description = name;
        a.m_Desktop = {1024, 768, 60, Gfx::Format::X8R8G8B8};
        a.m_Caps = Gfx::Caps{3, 3, true, 4, 4096};
        a.m_Modes = {{1024, 768, 60, Gfx::Format::X8R8G8B8}};
        return a;
    };
    m_Display = std::make_unique<KavuDx9::CDisplay>(
        std::vector<KavuDx9::SAdapterModes>{adapter("Card"), adapter("Card PerfHUD"), adapter("Other PerfHUD")});
    Start(48, 32);
    // Adapters 1 and 2 both carry the name, and taking index 1 shows that the first match wins
    // over the later one and over the plain card at 0.
    EXPECT_EQ(1u, m_Display->GetCurrentVideoMode().m_Adapter);
    EXPECT_EQ(u32(KavuDx9::DEVICE_TYPE_REFERENCE), m_Display->GetCurrentVideoMode().m_DeviceType);
    // The special adapter changes the device type but not the windowed size asked for in Start.
    EXPECT_EQ(48u, m_Display->GetWidth());
}

} // namespace
