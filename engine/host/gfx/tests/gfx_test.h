// Shared fixture of the device tests: a hidden window, a device and a 16x16
// ARGB32 target, plus helpers to draw and read pixels back (top row first).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/system.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"

namespace gfxtest
{

using namespace gfx;

// The layout built in SetUp relies on these offsets: position at 0, colour at 12, texture
// coordinates at 16. sizeof(Vtx), 24 bytes, is also the stride of each Quad draw, so a changed
// member needs both kept in step.
struct Vtx
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Builds the binary form handed to the shader create calls: four tag bytes, the stage at offset 4,
// four bytes left zero by the vector's initialisation, then the source from offset 12. A body of
// 100 bytes gives 112. The source is not null-terminated; its length follows from the total size.
inline std::vector<uint8_t> Payload(uint32_t stage, const std::string& body)
{
    std::vector<uint8_t> p(12 + body.size());
    std::memcpy(p.data(), "KGLS", 4);
    std::memcpy(p.data() + 4, &stage, 4);
    std::memcpy(p.data() + 12, body.data(), body.size());
    return p;
}

// Screen-space sprite program: positions in pixels, ScreenSize at c214.
constexpr const char* kSpriteVS =
    "void vs_main() {\n"
    "  vec2 s = C(214).xy;\n"
    "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, dx_Position.z, 1.0);\n"
    "  dx_VColor0 = dx_Color0;\n"
    "  dx_VTex[0] = dx_TexCoord0;\n"
    "}\n";
// The texel is multiplied by the vertex colour, so a white quad shows the texture unchanged.
constexpr const char* kTexturedPS = "uniform sampler2D s0;\n"
                                    "void ps_main() { dx_FragColor = texture(s0, dx_VTex[0].xy) * dx_VColor0; }\n";
constexpr const char* kColorPS = "void ps_main() { dx_FragColor = dx_VColor0; }\n";

// Window and System are static and shared by the whole process, while the device and all it
// creates are rebuilt for each test, so device state set by one test does not reach the next.
class GfxTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once per suite, and several suites may derive from the fixture. The
    // null check keeps the window and System from being made twice.
    static void SetUpTestSuite()
    {
        if (!window_)
        {
            // SDL reads the hint when its video part starts, so it has to be set before the calls
            // below. The offscreen driver needs no display.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            // held for the whole process: closing SDL video at exit unloads the GL
            // driver before LeakSanitizer can name the driver's own allocations
            Ref<System> sys;
            ASSERT_EQ(Ok, System::Open(&sys));
            // Detach passes the reference to the raw static pointer, so sys going out of scope
            // does not drop it.
            system_ = sys.Detach();
            ASSERT_TRUE(JxHost::Win::Runtime::Init()) << SDL_GetError();
            JxHost::Win::WindowDesc d;
            d.m_Title = "gfx test";
            d.m_Width = d.m_Height = 64;
            d.m_HideCursor = false;
            window_ = new JxHost::Win::Window;
            ASSERT_TRUE(window_->Create(d)) << SDL_GetError();
        }
    }

    void SetUp() override
    {
        // The window is still null if opening the System or starting the runtime failed, since
        // those ASSERTs return before it is allocated.
        ASSERT_NE(nullptr, window_);
        PresentParams pp;
        pp.backBufferWidth = 64;
        pp.backBufferHeight = 64;
        ASSERT_EQ(Ok, Device::Create(*window_, pp, &dev));
        ASSERT_EQ(Ok, dev->CreateTexture(16, 16, 1, UsageRenderTarget, Format::A8R8G8B8, &rt));
        ASSERT_EQ(Ok, rt->GetSurfaceLevel(0, &rtSurf));
        ASSERT_EQ(Ok, dev->SetRenderTarget(0, rtSurf.Get()));
        ASSERT_EQ(Ok, dev->CreateDepthStencilSurface(16, 16, Format::D24S8, 0, &depth));
        ASSERT_EQ(Ok, dev->SetDepthStencilSurface(depth.Get()));
        const VertexElement e[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                   {0, 12, DeclType::Color, DeclUsage::Color, 0},
                                   {0, 16, DeclType::Float2, DeclUsage::TexCoord, 0}};
        ASSERT_EQ(Ok, dev->CreateVertexLayout(e, 3, &layout));
        spriteVS = VS(kSpriteVS);
        texPS = PS(kTexturedPS);
        colorPS = PS(kColorPS);
        // With culling and depth testing off, a quad shows whatever its winding and z, and later
        // draws cover earlier ones.
        dev->SetCull(Cull::None);
        dev->SetDepth(false, false, Cmp::Always);
    }

    // Objects made by the device are released before the device itself, and the surface before the
    // texture it came from.
    void TearDown() override
    {
        spriteVS.Reset();
        texPS.Reset();
        colorPS.Reset();
        layout.Reset();
        depth.Reset();
        rtSurf.Reset();
        rt.Reset();
        dev.Reset();
    }

    // Stage 0 in the payload marks a vertex shader and has to agree with the create call. A
    // failure prints the source but does not stop the test.
    Ref<Shader> VS(const std::string& body)
    {
        Ref<Shader> s;
        auto p = Payload(0, body);
        EXPECT_EQ(Ok, dev->CreateVertexShader(p.data(), p.size(), &s)) << body;
        return s;
    }
    Ref<Shader> PS(const std::string& body)
    {
        Ref<Shader> s;
        auto p = Payload(1, body);
        EXPECT_EQ(Ok, dev->CreatePixelShader(p.data(), p.size(), &s)) << body;
        return s;
    }

    // A 1x1 texture holding one 4-byte texel (A8R8G8B8 or R32F); null on failure.
    Ref<Texture> OneTexel(Format format, const void* texel)
    {
        Ref<Texture> t;
        EXPECT_EQ(Ok, dev->CreateTexture(1, 1, 1, 0, format, &t));
        if (!t)
            return t;
        LockedRect lr;
        EXPECT_EQ(Ok, t->LockRect(0, &lr, LockWriteOnly));
        // Copies exactly four bytes, so the format must have texels of that size.
        std::memcpy(lr.bits, texel, 4);
        t->UnlockRect(0);
        return t;
    }

    // Sprite program, screen size of the current viewport, the 24-byte layout.
    void UseSprite(bool textured)
    {
        dev->SetVertexShader(spriteVS.Get());
        dev->SetPixelShader(textured ? texPS.Get() : colorPS.Get());
        dev->SetVertexLayout(layout.Get());
        // The viewport is read at the time of the call. After a change to a target or viewport of
        // another size, call this again or positions are scaled by the old size.
        Viewport vp = dev->GetViewport();
        const float s[4] = {float(vp.width), float(vp.height), 0, 0};
        dev->SetVertexShaderConstantF(214, s, 1);
    }

    // Axis-aligned rectangle in pixels (two triangles, user-pointer draw).
    Result Quad(float x0, float y0, float x1, float y1, uint32_t color, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1, float z = 0)
    {
        // Pixel centres lie on whole coordinates, so edges belong at halves: -0.5 to 15.5 covers
        // columns 0 to 15.
        const Vtx v[6] = {{x0, y0, z, color, u0, v0}, {x1, y0, z, color, u1, v0}, {x0, y1, z, color, u0, v1},
                          {x1, y0, z, color, u1, v0}, {x1, y1, z, color, u1, v1}, {x0, y1, z, color, u0, v1}};
        return dev->DrawPrimitiveUP(Primitive::TriangleList, 2, v, sizeof(Vtx));
    }

    // Pixels of a surface as 0xAARRGGBB, top row first.
    std::vector<uint32_t> Read(Surface* s)
    {
        SurfaceDesc d;
        s->GetDesc(&d);
        Ref<Surface> plain;
        EXPECT_EQ(Ok, dev->CreateOffscreenPlainSurface(d.width, d.height, Format::A8R8G8B8, &plain));
        EXPECT_EQ(Ok, dev->GetRenderTargetData(s, plain.Get()));
        LockedRect lr;
        plain->LockRect(&lr);
        // Rows are copied one by one because the locked pitch may be larger than width * 4. The
        // result is a copy and stays valid after the unlock.
        std::vector<uint32_t> px(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&px[size_t(y) * d.width], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, d.width * 4);
        plain->UnlockRect();
        return px;
    }
    std::vector<uint32_t> Read() { return Read(rtSurf.Get()); }

    static JxHost::Win::Window* window_;
    static System* system_;
    Ref<Device> dev;
    Ref<Texture> rt;
    Ref<Surface> rtSurf;
    Ref<Surface> depth;
    Ref<VertexLayout> layout;
    Ref<Shader> spriteVS, texPS, colorPS;
};

inline JxHost::Win::Window* GfxTest::window_ = nullptr;
inline System* GfxTest::system_ = nullptr;

// Channel distance of two ARGB pixels.
inline int Diff(uint32_t a, uint32_t b)
{
    // Returns the largest difference over the four channels, not their sum: 0xFF404040 against
    // 0xFF3F4142 gives 2. The casts to int come before the subtraction, which would otherwise wrap
    // for a smaller first value.
    int m = 0;
    for (int s = 0; s < 32; s += 8)
    {
        int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d < 0)
            d = -d;
        if (d > m)
            m = d;
    }
    return m;
}

} // namespace gfxtest
