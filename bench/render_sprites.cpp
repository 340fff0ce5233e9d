// 10,000 textured 16 x 16 sprites a frame at 1280 x 720: drawn through the
// device render interface (frame begin with clear, 2-D section, sprite
// batches of 256, scene copy to the back buffer, paced present) against the
// same sprites drawn directly on the device (clear, sprite program, batches
// of 256, present). Each iteration draws one frame of each and waits for the
// GPU after both, so the counter "overhead" is the render core's cost as a
// ratio. Run with SDL_VIDEODRIVER=offscreen for llvmpipe.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_texture.h"

namespace
{

namespace Gfx = JxHost::Gfx;

// 10,000 sprites in batches of 256 make 39 full batches (9,984 sprites) and a last one of 16.
constexpr u32 W = 1280, H = 720, SPRITES = 10000, BATCH = 256;

// Each sprite is four vertices in the order top left, top right, bottom right, bottom left; the
// index pattern in SDirect::Create depends on that order. The seed is fixed, so repeated runs draw
// the same picture.
std::vector<Kavu::SSpriteVertex> MakeSprites()
{
    std::vector<Kavu::SSpriteVertex> v;
    v.reserve(SPRITES * 4);
    u32 s = 12345;
    auto rnd = [&s]
    {
        // A linear congruential generator modulo 2 to the 32. Its lowest bits repeat after very
        // few steps, so the result is taken from bits 8 to 23.
        s = s * 1103515245u + 12345u;
        return (s >> 8) & 0xFFFF;
    };
    for (u32 i = 0; i < SPRITES; ++i)
    {
        // The remainder keeps the corner within 0 to 1263 and 0 to 703, so a 16-pixel sprite does
        // not run over the right or bottom edge. The half pixel subtracted is the Direct3D 9 shift
        // that lines texels up with pixel centres.
        const f32 x = f32(rnd() % (W - 16)) - 0.5f, y = f32(rnd() % (H - 16)) - 0.5f;
        // The top byte is set to 0xFF, so sprites differ in colour but have full vertex alpha.
        const u32 c = 0xFF000000u | (rnd() << 8) | (rnd() & 0xFF);
        v.push_back({x, y, 0, 1, c, 0, 0});
        v.push_back({x + 16, y, 0, 1, c, 1, 0});
        v.push_back({x + 16, y + 16, 0, 1, c, 1, 1});
        v.push_back({x, y + 16, 0, 1, c, 0, 1});
    }
    return v;
}

// Builds a shader blob: a 4-byte tag, the stage at byte 4, four bytes left zero by the vector,
// then the source from byte 12 without its terminating zero. Create passes stage 0 for the vertex
// program and 1 for the pixel program.
std::vector<u8> Payload(u32 stage, const char* body)
{
    std::vector<u8> p(12 + std::strlen(body));
    std::memcpy(p.data(), "KGLS", 4);
    std::memcpy(p.data() + 4, &stage, 4);
    std::memcpy(p.data() + 12, body, std::strlen(body));
    return p;
}

// The same sprite program the render interface uses, made by hand.
struct SDirect
{
    Gfx::Ref<Gfx::Shader> m_Vs, m_Ps;
    Gfx::Ref<Gfx::VertexLayout> m_Layout;
    Gfx::Ref<Gfx::Surface> m_Back;
    std::vector<u16> m_Indices;

    bool Create(Gfx::Device& d)
    {
        // Turns pixel coordinates into clip space using the target size in constant 214, which
        // Frame must set before drawing. At a width of 1280, x = 640 gives 0 and x = 1280 gives 1;
        // y is flipped because pixel rows count downwards.
        const auto vs = Payload(0, "void vs_main() {\n"
                                   "  vec2 s = C(214).xy;\n"
                                   "  dx_OutPosition = vec4(2.0 * dx_Position.x / s.x - 1.0, 1.0 - 2.0 * "
                                   "dx_Position.y / s.y, 0.0, 1.0);\n"
                                   "  dx_VColor0 = dx_Color0;\n"
                                   "  dx_VTex[0] = dx_TexCoord0;\n"
                                   "}\n");
        const auto ps = Payload(1, "uniform sampler2D s0;\n"
                                   "void ps_main() { dx_FragColor = texture(s0, dx_VTex[0].xy) * dx_VColor0; }\n");
        // The offsets must match Kavu::SSpriteVertex: four position floats take bytes 0 to 15, the
        // colour 16 to 19 and the texture coordinates start at 20.
        const Gfx::VertexElement e[3] = {{0, 0, Gfx::DeclType::Float4, Gfx::DeclUsage::PositionT, 0},
                                         {0, 16, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0},
                                         {0, 20, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 0}};
        // One index list for a full batch serves each draw, since a draw passes the address of its
        // own first vertex. Sprite 1 gets 4, 5, 7 and 7, 5, 6. The highest index is 4 * 255 + 3 =
        // 1023, well within 16 bits.
        for (u32 k = 0; k < BATCH; ++k)
        {
            const u16 b = u16(4 * k);
            m_Indices.insert(m_Indices.end(), {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)});
        }
        return d.CreateVertexShader(vs.data(), vs.size(), &m_Vs) == Gfx::Ok &&
               d.CreatePixelShader(ps.data(), ps.size(), &m_Ps) == Gfx::Ok &&
               d.CreateVertexLayout(e, 3, &m_Layout) == Gfx::Ok && d.GetBackBuffer(&m_Back) == Gfx::Ok;
    }

    // Sets its target, programs, layout, texture, blend and depth state anew each frame, because
    // the render interface has just drawn on the same device and left its own state behind. Create
    // must have succeeded first.
    void Frame(Gfx::Device& d, Gfx::Texture* texture, const std::vector<Kavu::SSpriteVertex>& sprites)
    {
        d.BeginScene();
        d.SetRenderTarget(0, m_Back.Get());
        d.SetDepthStencilSurface(nullptr);
        d.Clear(0, nullptr, Gfx::ClearTarget, 0xFF000000u, 1.0f, 0);
        const f32 size[4] = {f32(W), f32(H), 0, 0};
        d.SetVertexShaderConstantF(214, size, 1);
        d.SetVertexShader(m_Vs.Get());
        d.SetPixelShader(m_Ps.Get());
        d.SetVertexLayout(m_Layout.Get());
        d.SetTexture(0, texture);
        d.SetBlend(false, Gfx::Blend::One, Gfx::Blend::Zero);
        d.SetDepth(true, false, Gfx::Cmp::Always);
        for (u32 first = 0; first < SPRITES; first += BATCH)
        {
            // The last batch starts at sprite 9,984 and holds 16 sprites, drawn as 64 vertices and
            // 32 triangles from the start of the same index list.
            const u32 n = std::min(BATCH, SPRITES - first);
            d.DrawIndexedPrimitiveUP(Gfx::Primitive::TriangleList, 0, n * 4, n * 2, m_Indices.data(),
                                     Gfx::Format::Index16, &sprites[first * 4], sizeof(Kavu::SSpriteVertex));
        }
        d.EndScene();
        d.Present();
    }
};

// Blocks until the GPU has passed a fence issued after the work so far, so that a frame's drawing
// is charged to the path that submitted it. If no fence can be created it returns without waiting.
void WaitForGpu(Gfx::Device& d)
{
    Gfx::Ref<Gfx::Fence> fence;
    if (d.CreateFence(&fence) != Gfx::Ok)
    {
        return;
    }
    fence->Issue();
    while (!fence->Poll(true))
    {
    }
}

void BM_SpritesThroughRenderInterface(benchmark::State& state)
{
    KavuDx9::CRenderDataFactory factory;
    Gfx::Ref<Gfx::Device> device;
    if (JxHost::Headless::CreateHeadlessDevice(W, H, &device) != Gfx::Ok)
    {
        state.SkipWithError("no device");
        return;
    }
    auto* manager = new KavuDx9::CTextureManager();
    auto* ri = new KavuDx9::CRenderInterface();
    // Switched off before the init command is submitted, so that waiting for the display does not
    // hide the drawing cost. The swap interval set on the device further down does the same for
    // the direct path.
    ri->m_VSync = false;
    // Starts false so that an initialisation that reports nothing counts as a failure and the
    // benchmark is skipped.
    bool ready = false;
    Kavu::SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(device.Get(), KavuDx9::SDeviceSettings{}, &ready);
    Kavu::TTextureHandle handle;
    manager->CreateEmptyTexture("sprite", true, 16, 16, Kavu::CTexture::eFormatARGB32, &handle);
    Kavu::CTextureHandle view(handle.GetTexture());
    SDirect direct;
    if (!ready || !direct.Create(*device))
    {
        state.SkipWithError("no render interface");
        return;
    }
    device->SetSwapInterval(Gfx::PresentInterval::Immediate);
    const std::vector<Kavu::SSpriteVertex> sprites = MakeSprites();
    using Clock = std::chrono::steady_clock;
    // The two paths are summed separately, because the benchmark's own time covers both of them
    // together.
    f64 interfaceSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        ri->BeginFrame();
        ri->Enter2D();
        for (u32 first = 0; first < SPRITES; first += BATCH)
        {
            ri->DrawSprites(&sprites[first * 4], std::min(BATCH, SPRITES - first), &view, false, 1);
        }
        ri->Leave2D();
        ri->EndFrame();
        WaitForGpu(*device);
        // This one reading ends the interface's span and starts the direct one. It comes after the
        // wait, so GPU work left from the first path cannot leak into the second.
        const auto t1 = Clock::now();
        // Takes the device texture behind the same handle, so both paths sample the same image.
        direct.Frame(*device, KavuDx9::DeviceTextureOf(&view), sprites);
        WaitForGpu(*device);
        const auto t2 = Clock::now();
        interfaceSeconds += std::chrono::duration<f64>(t1 - t0).count();
        directSeconds += std::chrono::duration<f64>(t2 - t1).count();
    }
    state.counters["interface_ms"] = interfaceSeconds * 1000.0 / f64(state.iterations());
    state.counters["direct_ms"] = directSeconds * 1000.0 / f64(state.iterations());
    // The ratio of total times: 3 s through the interface against 2 s direct gives 1.5. The test
    // avoids dividing by zero when nothing was timed.
    state.counters["overhead"] = directSeconds > 0 ? interfaceSeconds / directSeconds : 0.0;
    // Assigning an empty object drops the references to the programs, the layout and the back
    // buffer. This, the texture handle and the render targets go before DeleteDevice, so that they
    // do not hold device objects while it runs; the interface itself is deleted last because it
    // makes that call.
    direct = SDirect();
    handle.Release();
    ri->ReleaseRenderTargets();
    delete manager;
    ri->DeleteDevice();
    delete ri;
}
BENCHMARK(BM_SpritesThroughRenderInterface)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
