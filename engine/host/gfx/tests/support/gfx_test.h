// Shared fixture of the device tests: a hidden window, a device and a 16x16
// ARGB32 target, plus helpers to draw and read pixels back (top row first).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/base/host_types.h"
#include "host/gfx/device.h"
#include "host/gfx/system.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"

namespace JxHost::Gfx::TestSupport
{

// 24 bytes without padding: three floats, the packed colour at 12, two floats at 16. SetUp
// describes the same offsets to the device and Quad passes sizeof(Vtx) as the stride, so the three
// have to change together.
struct Vtx
{
    float x, y, z;
    u32 m_Color;
    float m_U, m_V;
};

// Puts a 12-byte header before the source: the tag, then the stage as a 32-bit value in machine
// byte order, then four bytes that stay zero because the vector starts zeroed. The shader create
// calls receive the whole buffer and its size, so the source needs no terminator.
inline std::vector<u8> Payload(u32 stage, const std::string& body)
{
    std::vector<u8> p(12 + body.size());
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
// Multiplies by the vertex colour; tests that compare texels therefore draw with 0xFFFFFFFF.
constexpr const char* kTexturedPS = "uniform sampler2D s0;\n"
                                    "void ps_main() { dx_FragColor = texture(s0, dx_VTex[0].xy) * dx_VColor0; }\n";
constexpr const char* kColorPS = "void ps_main() { dx_FragColor = dx_VColor0; }\n";

// Splits state by lifetime: the statics last for the process, the Ref members for one test. A
// derived suite can call TearDown and SetUp itself to get a fresh device on the same window.
class GfxTest : public ::testing::Test
{
protected:
    // Runs once for each suite built on the fixture, derived ones included, but does its work only
    // while no window exists.
    static void SetUpTestSuite()
    {
        if (!s_Window)
        {
            // Must come before SDL video starts, as the driver is chosen then. This one draws
            // without a display.
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            // held for the whole process: closing SDL video at exit unloads the GL
            // driver before LeakSanitizer can name the driver's own allocations
            Ref<System> sys;
            ASSERT_EQ(Ok, System::Open(&sys));
            // The local Ref gives up its reference here; otherwise it would be released at the end
            // of this block.
            s_System = sys.Detach();
            ASSERT_TRUE(JxHost::Win::Runtime::Init()) << SDL_GetError();
            JxHost::Win::WindowDesc d;
            d.m_Title = "gfx test";
            d.m_Width = d.m_Height = 64;
            d.m_HideCursor = false;
            s_Window = new JxHost::Win::Window;
            ASSERT_TRUE(s_Window->Create(d)) << SDL_GetError();
        }
    }

    void SetUp() override
    {
        // Stops the test when the shared setup returned before allocating the window. A fatal
        // failure in SetUp makes GoogleTest skip the test body.
        ASSERT_NE(nullptr, s_Window);
        PresentParams pp;
        pp.m_BackBufferWidth = 64;
        pp.m_BackBufferHeight = 64;
        ASSERT_EQ(Ok, Device::Create(*s_Window, pp, &m_Dev));
        ASSERT_EQ(Ok, m_Dev->CreateTexture(16, 16, 1, UsageRenderTarget, Format::A8R8G8B8, &m_Rt));
        ASSERT_EQ(Ok, m_Rt->GetSurfaceLevel(0, &m_RtSurf));
        ASSERT_EQ(Ok, m_Dev->SetRenderTarget(0, m_RtSurf.Get()));
        // The depth buffer matches the 16x16 target, not the 64x64 back buffer, because tests draw
        // into that target.
        ASSERT_EQ(Ok, m_Dev->CreateDepthStencilSurface(16, 16, Format::D24S8, 0, &m_Depth));
        ASSERT_EQ(Ok, m_Dev->SetDepthStencilSurface(m_Depth.Get()));
        // Offsets and types mirror Vtx; the count passed below must equal the number of entries.
        const VertexElement e[] = {{0, 0, DeclType::Float3, DeclUsage::Position, 0},
                                   {0, 12, DeclType::Color, DeclUsage::Color, 0},
                                   {0, 16, DeclType::Float2, DeclUsage::TexCoord, 0}};
        ASSERT_EQ(Ok, m_Dev->CreateVertexLayout(e, 3, &m_Layout));
        m_SpriteVs = VS(kSpriteVS);
        m_TexPs = PS(kTexturedPS);
        m_ColorPs = PS(kColorPS);
        // Tests start with culling and depth testing off, so those that need depth turn it on
        // themselves.
        m_Dev->SetCull(Cull::None);
        m_Dev->SetDepth(false, false, Cmp::Always);
    }

    // The device goes last, after the objects it created. Reset also leaves the members empty,
    // ready for another SetUp.
    void TearDown() override
    {
        m_SpriteVs.Reset();
        m_TexPs.Reset();
        m_ColorPs.Reset();
        m_Layout.Reset();
        m_Depth.Reset();
        m_RtSurf.Reset();
        m_Rt.Reset();
        m_Dev.Reset();
    }

    Ref<Shader> VS(const std::string& body)
    {
        Ref<Shader> s;
        auto p = Payload(0, body);
        EXPECT_EQ(Ok, m_Dev->CreateVertexShader(p.data(), p.size(), &s)) << body;
        return s;
    }
    // Like VS but with stage 1 in the header. A failed compile is reported with the source and the
    // test goes on, so the returned Ref may be empty.
    Ref<Shader> PS(const std::string& body)
    {
        Ref<Shader> s;
        auto p = Payload(1, body);
        EXPECT_EQ(Ok, m_Dev->CreatePixelShader(p.data(), p.size(), &s)) << body;
        return s;
    }

    // A 1x1 texture holding one 4-byte texel (A8R8G8B8 or R32F); null on failure.
    Ref<Texture> OneTexel(Format format, const void* texel)
    {
        Ref<Texture> t;
        EXPECT_EQ(Ok, m_Dev->CreateTexture(1, 1, 1, 0, format, &t));
        if (!t)
            return t;
        LockedRect lr;
        EXPECT_EQ(Ok, t->LockRect(0, &lr, LockWriteOnly));
        // Four bytes are read from texel whatever the format, so the caller must supply at least
        // that many.
        std::memcpy(lr.m_Bits, texel, 4);
        t->UnlockRect(0);
        return t;
    }

    // Sprite program, screen size of the current viewport, the 24-byte layout.
    void UseSprite(bool textured)
    {
        m_Dev->SetVertexShader(m_SpriteVs.Get());
        m_Dev->SetPixelShader(textured ? m_TexPs.Get() : m_ColorPs.Get());
        m_Dev->SetVertexLayout(m_Layout.Get());
        // The shader divides positions by this size, so call UseSprite after choosing the target.
        // At width 16, x = 8 maps to 0 and x = -0.5 to -1.0625; y is flipped so that row 0 is at
        // the top.
        Viewport vp = m_Dev->GetViewport();
        const float s[4] = {float(vp.m_Width), float(vp.m_Height), 0, 0};
        m_Dev->SetVertexShaderConstantF(214, s, 1);
    }

    // Axis-aligned rectangle in pixels (two triangles, user-pointer draw).
    Result Quad(float x0, float y0, float x1, float y1, u32 color, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1, float z = 0)
    {
        // Both triangles share the edge from top right to bottom left. Callers put edges on half
        // pixels: -0.5 to 9.5 covers columns 0 to 9.
        const Vtx v[6] = {{x0, y0, z, color, u0, v0}, {x1, y0, z, color, u1, v0}, {x0, y1, z, color, u0, v1},
                          {x1, y0, z, color, u1, v0}, {x1, y1, z, color, u1, v1}, {x0, y1, z, color, u0, v1}};
        return m_Dev->DrawPrimitiveUP(Primitive::TriangleList, 2, v, sizeof(Vtx));
    }

    // Pixels of a surface as 0xAARRGGBB, top row first.
    std::vector<u32> Read(Surface* s)
    {
        SurfaceDesc d;
        s->GetDesc(&d);
        Ref<Surface> plain;
        // The copy has the source's size and is created as A8R8G8B8, which lets the code below
        // assume 4 bytes per pixel. A multisampled surface must be resolved first, since
        // GetRenderTargetData refuses it.
        EXPECT_EQ(Ok, m_Dev->CreateOffscreenPlainSurface(d.m_Width, d.m_Height, Format::A8R8G8B8, &plain));
        EXPECT_EQ(Ok, m_Dev->GetRenderTargetData(s, plain.Get()));
        LockedRect lr;
        plain->LockRect(&lr);
        // The cast to size_t comes before the multiplication, so the pixel count is not computed
        // in 32 bits where size_t is wider. Each row is then copied from its own pitch offset,
        // dropping padding.
        std::vector<u32> px(size_t(d.m_Width) * d.m_Height);
        for (u32 y = 0; y < d.m_Height; ++y)
            std::memcpy(&px[size_t(y) * d.m_Width], static_cast<u8*>(lr.m_Bits) + size_t(y) * lr.m_Pitch,
                        d.m_Width * 4);
        plain->UnlockRect();
        return px;
    }
    // Reads the fixture's target even while a test has another one bound.
    std::vector<u32> Read() { return Read(m_RtSurf.Get()); }

    static JxHost::Win::Window* s_Window;
    static System* s_System;
    Ref<Device> m_Dev;
    Ref<Texture> m_Rt;
    Ref<Surface> m_RtSurf;
    Ref<Surface> m_Depth;
    Ref<VertexLayout> m_Layout;
    Ref<Shader> m_SpriteVs, m_TexPs, m_ColorPs;
};

// Inline definitions let several test sources include this header and still share one window and
// one System.
inline JxHost::Win::Window* GfxTest::s_Window = nullptr;
inline System* GfxTest::s_System = nullptr;

// Channel distance of two ARGB pixels.
inline int Diff(u32 a, u32 b)
{
    // Keeps the largest of the four channel distances, alpha included, so a limit of 1 means that
    // no channel is off by more than one step. 0x80FF0000 against 0x7FFD0000 gives 2.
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

} // namespace JxHost::Gfx::TestSupport
