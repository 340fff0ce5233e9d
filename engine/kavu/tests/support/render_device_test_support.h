// Shared fixture of the render-interface pixel tests: a headless device, the
// device texture manager and the device render interface, initialised by
// the display's init command; helpers to make textures, build sprite quads
// and read pixels back (0xAARRGGBB, top row first).
#pragma once

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/render/kavu_render_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace rdtest
{

namespace Gfx = JxHost::Gfx;

// Runs a function on the thread that executes render commands.
class CRunRenderCommand final : public Kavu::CRenderCommand
{
public:
    // The callable is moved into the command and runs only in Execute, so whatever it captures by
    // reference must outlive that call.
    explicit CRunRenderCommand(std::function<void()> work)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Work(std::move(work))
    {
    }
    void Execute() override { m_Work(); }
    const char* GetName() const override { return "CRunRenderCommand"; }

private:
    std::function<void()> m_Work;
};

// Pixels are stored row by row without padding. A failed read leaves a 0 x 0 image with no pixels,
// so check the size before calling At, which does no bounds check.
struct SImage
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    std::vector<u32> m_Pixels;
    u32 At(u32 x, u32 y) const { return m_Pixels[size_t(y) * m_Width + x]; }
};

// Compares the four bytes separately, alpha included, so a difference in one channel cannot carry
// into the next. With tolerance 2, 0xFF102030 matches 0xFF122030 (0x10 against 0x12) but not
// 0xFF132030.
inline bool Near(u32 a, u32 b, int tolerance = 2)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
        {
            return false;
        }
    }
    return true;
}

// Opaque colours compare without their alpha (targets without alpha read 255).
inline ::testing::AssertionResult SameColour(u32 actual, u32 expected, int tolerance = 2)
{
    if (Near(actual | 0xFF000000u, expected | 0xFF000000u, tolerance))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
}

// Expects 32-bit pixels and a w and h no larger than the surface. If the lock fails, the image
// returned is still empty.
inline SImage ReadPlain(Gfx::Surface* plain, u32 w, u32 h)
{
    SImage image;
    Gfx::LockedRect locked{};
    if (plain->LockRect(&locked, Gfx::LockReadOnly) != Gfx::Ok)
    {
        return image;
    }
    image.m_Width = w;
    image.m_Height = h;
    image.m_Pixels.resize(size_t(w) * h);
    for (u32 y = 0; y < h; ++y)
    {
        // The pitch is the surface's row stride in bytes and may exceed w * 4, so rows are copied
        // one at a time and the padding is dropped.
        std::memcpy(&image.m_Pixels[size_t(y) * w], static_cast<const u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch,
                    size_t(w) * 4);
    }
    plain->UnlockRect();
    return image;
}

inline SImage ReadSurface(Gfx::Device& device, Gfx::Surface* surface)
{
    Gfx::SurfaceDesc desc{};
    Gfx::Ref<Gfx::Surface> plain;
    // The order of the tests matters: GetDesc fills in the size that the plain surface is created
    // with, and that surface must exist before the target is copied into it.
    if (surface == nullptr || surface->GetDesc(&desc) != Gfx::Ok ||
        device.CreateOffscreenPlainSurface(desc.m_Width, desc.m_Height, Gfx::Format::A8R8G8B8, &plain) != Gfx::Ok ||
        device.GetRenderTargetData(surface, plain.Get()) != Gfx::Ok)
    {
        return {};
    }
    return ReadPlain(plain.Get(), desc.m_Width, desc.m_Height);
}

inline SImage ReadTexture(Gfx::Device& device, const Kavu::CTexture* texture)
{
    Gfx::Texture* t = KavuDx9::DeviceTextureOf(texture);
    Gfx::Ref<Gfx::Surface> level;
    if (t == nullptr || t->GetSurfaceLevel(0, &level) != Gfx::Ok)
    {
        return {};
    }
    return ReadSurface(device, level.Get());
}

// A sprite rectangle in the sprite corner order, half a pixel up and left.
inline void Quad(Kavu::SSpriteVertex* out, f32 x, f32 y, f32 w, f32 h, u32 colour, f32 u0 = 0, f32 v0 = 0, f32 u1 = 1,
                 f32 v1 = 1)
{
    // Direct3D 9 puts pixel centres at whole coordinates. With x = 10 and w = 4 the edges lie at
    // 9.5 and 13.5, which covers exactly pixels 10 to 13 and keeps texels aligned with pixels.
    const f32 l = x - 0.5f, t = y - 0.5f, r = x + w - 0.5f, b = y + h - 0.5f;
    // Corners run clockwise on screen from the top left.
    out[0] = {l, t, 0, 1, colour, u0, v0};
    out[1] = {r, t, 0, 1, colour, u1, v0};
    out[2] = {r, b, 0, 1, colour, u1, v1};
    out[3] = {l, b, 0, 1, colour, u0, v1};
}

class RenderDeviceTest : public ::testing::Test
{
protected:
    // A failed ASSERT only leaves this function, not the calling test. TearDown copes with a start
    // that stopped halfway.
    void Start(u32 width, u32 height, const KavuDx9::SDeviceSettings& settings = {})
    {
        // Keeps the handles at fixed addresses for the first 32 textures, since pointers to them
        // are passed to the texture manager.
        m_Handles.reserve(32);
        ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(width, height, &m_Device));
        m_Manager = new KavuDx9::CTextureManager();
        m_Ri = new KavuDx9::CRenderInterface();
        m_Ri->m_VSync = false;
        bool ready = false;
        // The result goes to a local that is read on the next line, so the command must have run
        // by the time the submit returns.
        Kavu::SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(m_Device.Get(), settings, &ready);
        ASSERT_TRUE(ready);
        ASSERT_TRUE(m_Ri->m_DeviceReady);
    }

    // Releases in dependency order: texture handles and the interface's render targets go while
    // the manager still exists, then the manager, then the interface, and the fixture's own device
    // reference last.
    void TearDown() override
    {
        for (Kavu::TTextureHandle& handle : m_Handles)
        {
            handle.Release();
        }
        if (m_Ri != nullptr)
        {
            m_Ri->ReleaseRenderTargets();
        }
        delete m_Manager;
        if (m_Ri != nullptr)
        {
            m_Ri->DeleteDevice();
            delete m_Ri;
        }
        m_Device = nullptr;
    }

    // A w x h ARGB32 texture with the given pixels (top row first).
    Kavu::CTexture* MakeTexture(const char* name, u32 w, u32 h, const std::vector<u32>& argb, u32 alphaMode = 0)
    {
        m_Handles.emplace_back();
        m_Manager->CreateEmptyTexture(name, true, w, h, Kavu::CTexture::eFormatARGB32, &m_Handles.back());
        Kavu::CTexture* texture = m_Handles.back().GetTexture();
        texture->SetAlphaMode(alphaMode);
        Gfx::Texture* device = KavuDx9::DeviceTextureOf(texture);
        Gfx::LockedRect locked{};
        EXPECT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockWriteOnly));
        for (u32 y = 0; y < h; ++y)
        {
            std::memcpy(static_cast<u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, &argb[size_t(y) * w],
                        size_t(w) * 4);
        }
        device->UnlockRect(0);
        return texture;
    }

    Kavu::CTexture* MakeTarget(const char* name, u32 w, u32 h, u32 format = Kavu::CTexture::eFormatARGB32)
    {
        m_Handles.emplace_back();
        m_Manager->CreateRenderTargetTexture(name, true, w, h, format, false, false, &m_Handles.back());
        return m_Handles.back().GetTexture();
    }

    // The image last presented, at back-buffer size.
    SImage ReadFront()
    {
        const u32 w = m_Ri->GetBackBufferWidth(), h = m_Ri->GetBackBufferHeight();
        Gfx::Ref<Gfx::Surface> plain;
        if (m_Device->CreateOffscreenPlainSurface(w, h, Gfx::Format::A8R8G8B8, &plain) != Gfx::Ok ||
            m_Device->GetFrontBufferData(plain.Get()) != Gfx::Ok)
        {
            return {};
        }
        return ReadPlain(plain.Get(), w, h);
    }

    SImage ReadScene() { return ReadSurface(*m_Device, m_Ri->GetResolveSurface()); }

    // One frame: begin, the 2-D drawing of draw, end and present.
    template <class F> void Frame2D(F draw)
    {
        // draw runs before this function returns, so it may capture the test's locals by
        // reference.
        m_Ri->BeginFrame();
        m_Ri->Enter2D();
        draw();
        m_Ri->Leave2D();
        m_Ri->EndFrame();
    }

    KavuDx9::CRenderDataFactory m_Factory;
    Gfx::Ref<Gfx::Device> m_Device;
    // Owned by the fixture: created in Start and deleted in TearDown, null if Start failed before
    // reaching them.
    KavuDx9::CTextureManager* m_Manager = nullptr;
    KavuDx9::CRenderInterface* m_Ri = nullptr;
    std::vector<Kavu::TTextureHandle> m_Handles;
};

} // namespace rdtest
