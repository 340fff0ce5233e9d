// 10,000 untextured sprites a frame at 1280x720 on the headless device
// (SDL_VIDEODRIVER=offscreen): through the device display with its render
// thread (sprite batches, command ring, render interface), against the same
// sprite vertices drawn straight on the display's device by one render-thread
// job per frame (a dynamic vertex buffer, one draw per 256 sprites). Both
// wait for the GPU at the end of every frame. "x_device" is the display's
// time per frame divided by the direct drawing's, both measured here.
#include "host/gfx/device.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/render/kavu_render_command.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
namespace Gfx = JxHost::Gfx;

constexpr u32 SPRITES = 10000;
// One draw covers at most 256 quads, so its largest index is 255 * 4 + 3 = 1023, well inside the
// 16-bit index format.
constexpr u32 BATCH = 256;
constexpr u32 WIDTH = 1280, HEIGHT = 720;
// Carries the mean of the last BM_SpritesThroughDisplay call over to BM_SpritesOnDevice, which
// divides it by its own. It stays 0 when the display benchmark was filtered out or skipped, and
// then no ratio is reported.
double g_DisplayNsPerFrame = 0.0;

std::vector<Kavu::CSprite2D> MakeSprites()
{
    std::vector<Kavu::CSprite2D> sprites(SPRITES);
    for (u32 i = 0; i < SPRITES; ++i)
    {
        sprites[i].SetPosition(CKVector2(f32(i % 1200) + 8.0f, f32((i * 7) % 700) + 8.0f));
        sprites[i].SetSize(16.0f, 16.0f);
        // The product wraps at 32 bits and the shift leaves its top 24 bits, so the alpha stays
        // 0xFF while neighbours get unlike colours: i = 1 gives 0x9E3779B1 >> 8, hence 0xFF9E3779.
        sprites[i].SetColour(0xFF000000u | (i * 2654435761u >> 8));
        sprites[i].SetRotation(f32(i) * 0.001f);
    }
    return sprites;
}

// Creates the display on the first call and hands the same one to both benchmarks, so they draw on
// the same device. After a failed Init the pointer is empty again: the caller gets null and skips,
// and the next call tries afresh.
KavuDx9::CDisplay* Display()
{
    static std::unique_ptr<KavuDx9::CDisplay> display;
    if (!display)
    {
        display = std::make_unique<KavuDx9::CDisplay>();
        display->SetDefaultSize(WIDTH, HEIGHT);
        display->SetVSync(false);
        if (!display->Init(Kavu::CDisplay::INIT_HIDDEN | Kavu::CDisplay::INIT_RENDER_THREAD))
        {
            display.reset();
        }
    }
    return display.get();
}

// Runs a caller's function as a render command. It keeps only a pointer, so the std::function and
// all it captures must live until the command has executed; the benchmark below calls SyncGPU
// after each submission for that reason.
class CJobRenderCommand final : public Kavu::CRenderCommand
{
public:
    explicit CJobRenderCommand(std::function<void()>* job)
        : Kavu::CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Job(job)
    {
    }
    void Execute() override { (*m_Job)(); }
    const char* GetName() const override { return "CJobRenderCommand"; }

private:
    std::function<void()>* m_Job;
};

// Builds shader bytes for the device: "KGLS", the stage (0 for the vertex shader, 1 for the pixel
// shader in the calls below), four bytes left at zero by the vector, then the source from byte 12
// without its terminating null.
std::vector<u8> Payload(u32 stage, const char* body)
{
    std::vector<u8> p(12 + std::strlen(body));
    std::memcpy(p.data(), "KGLS", 4);
    std::memcpy(p.data() + 4, &stage, 4);
    std::memcpy(p.data() + 12, body, std::strlen(body));
    return p;
}

void BM_SpritesThroughDisplay(benchmark::State& state)
{
    KavuDx9::CDisplay* display = Display();
    if (display == nullptr)
    {
        state.SkipWithError("no display");
        return;
    }
    std::vector<Kavu::CSprite2D> sprites = MakeSprites();
    double ns = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        display->BeginFrame();
        display->Begin2D();
        for (Kavu::CSprite2D& sprite : sprites)
        {
            // Both benchmarks nudge every angle, so both build vertices from changed sprites. Even
            // the largest start angle, 9.999, still moves, because floats there lie about 9.5e-7
            // apart.
            sprite.SetRotation(sprite.GetRotation() + 1e-6f);
            display->DrawSprite(sprite);
        }
        display->End2D();
        display->EndFrame();
        display->SyncGPU();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    // The library may call this function several times with growing iteration counts; each call
    // overwrites the value, so the longest, final run is the one compared.
    g_DisplayNsPerFrame = ns / double(state.iterations());
    state.counters["ms_per_frame"] = g_DisplayNsPerFrame * 1e-6;
}

// Works through three jobs sent as render commands: setUp creates the device objects, frame draws
// once, tearDown releases them. The objects are locals captured by reference, and the SyncGPU
// after each submission keeps this thread from going on while a job still uses them.
void BM_SpritesOnDevice(benchmark::State& state)
{
    KavuDx9::CDisplay* display = Display();
    if (display == nullptr)
    {
        state.SkipWithError("no display");
        return;
    }
    std::vector<Kavu::CSprite2D> sprites = MakeSprites();
    std::vector<Kavu::SSpriteVertex> vertices(SPRITES * 4);
    Gfx::Ref<Gfx::Shader> vs, ps;
    Gfx::Ref<Gfx::VertexLayout> layout;
    Gfx::Ref<Gfx::VertexBuffer> vb;
    Gfx::Ref<Gfx::IndexBuffer> ib;
    Gfx::Ref<Gfx::Fence> fence;
    Gfx::Device* dev = nullptr;
    std::function<void()> setUp = [&]
    {
        dev = display->GetRenderInterface()->GetDevice();
        // Maps pixels to clip space with the target size in register 214, which the frame job
        // fills: (0, 0) becomes (-1, 1), (640, 360) becomes (0, 0) and (1280, 720) becomes (1,
        // -1).
        const std::vector<u8> vsp = Payload(
            0, "void vs_main() {\n  vec2 s = C(214).xy;\n"
               "  dx_OutPosition = vec4(dx_Position.x / s.x * 2.0 - 1.0, 1.0 - dx_Position.y / s.y * 2.0, 0, 1);\n"
               "  dx_VColor0 = dx_Color0;\n}\n");
        const std::vector<u8> psp = Payload(1, "void ps_main() { dx_FragColor = dx_VColor0; }\n");
        dev->CreateVertexShader(vsp.data(), vsp.size(), &vs);
        dev->CreatePixelShader(psp.data(), psp.size(), &ps);
        // The offsets must follow SSpriteVertex, since its bytes are copied raw and its size is
        // the stride. The texture coordinates are declared although neither shader reads them.
        const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float4, Gfx::DeclUsage::Position, 0},
                                        {0, 16, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0},
                                        {0, 20, Gfx::DeclType::Float2, Gfx::DeclUsage::TexCoord, 0}};
        dev->CreateVertexLayout(e, 3, &layout);
        dev->CreateVertexBuffer(BATCH * 4 * sizeof(Kavu::SSpriteVertex), Gfx::UsageWriteOnly | Gfx::UsageDynamic, &vb);
        std::vector<u16> indices;
        for (u32 q = 0; q < BATCH; ++q)
        {
            const u16 b = u16(q * 4);
            // Two triangles share the diagonal between corners 1 and 3; quad 1 gives 4, 5, 7 and
            // 7, 5, 6. This fills the quad only while BuildVertices writes the corners in order
            // around it.
            indices.insert(indices.end(), {b, u16(b + 1), u16(b + 3), u16(b + 3), u16(b + 1), u16(b + 2)});
        }
        dev->CreateIndexBuffer(u32(indices.size() * 2), Gfx::UsageWriteOnly, Gfx::Format::Index16, &ib);
        void* p = nullptr;
        ib->Lock(0, 0, &p);
        std::memcpy(p, indices.data(), indices.size() * 2);
        ib->Unlock();
        dev->CreateFence(&fence);
    };
    // Does a whole frame in one job, vertex building included. The device belongs to the display,
    // so the target, shaders, layout and blending are set again here rather than taken as left
    // over from earlier work.
    std::function<void()> frame = [&]
    {
        for (u32 i = 0; i < SPRITES; ++i)
        {
            sprites[i].SetRotation(sprites[i].GetRotation() + 1e-6f);
            sprites[i].BuildVertices(&vertices[size_t(i) * 4]);
        }
        Gfx::Ref<Gfx::Surface> back;
        dev->GetBackBuffer(&back);
        dev->SetRenderTarget(0, back.Get());
        dev->SetVertexShader(vs.Get());
        dev->SetPixelShader(ps.Get());
        dev->SetVertexLayout(layout.Get());
        dev->SetCull(Gfx::Cull::None);
        dev->SetDepth(false, false, Gfx::Cmp::Always);
        dev->SetBlend(true, Gfx::Blend::SrcAlpha, Gfx::Blend::InvSrcAlpha);
        const f32 size[4] = {f32(WIDTH), f32(HEIGHT), 0, 0};
        dev->SetVertexShaderConstantF(214, size, 1);
        dev->SetIndices(ib.Get());
        dev->BeginScene();
        dev->Clear(0, nullptr, Gfx::ClearTarget, 0xFF000000u, 1, 0);
        // 10,000 sprites make 39 full batches and a last one of 16. The buffer holds a single
        // batch, so each turn locks it with discard: earlier draws keep the data they were given
        // while new vertices are written.
        for (u32 first = 0; first < SPRITES; first += BATCH)
        {
            const u32 n = std::min(BATCH, SPRITES - first);
            void* p = nullptr;
            vb->Lock(0, n * 4 * sizeof(Kavu::SSpriteVertex), &p, Gfx::LockDiscard);
            std::memcpy(p, &vertices[size_t(first) * 4], n * 4 * sizeof(Kavu::SSpriteVertex));
            vb->Unlock();
            dev->SetStreamSource(0, vb.Get(), 0, sizeof(Kavu::SSpriteVertex));
            dev->DrawIndexedPrimitive(Gfx::Primitive::TriangleList, 0, 0, n * 4, 0, n * 2);
        }
        dev->EndScene();
        dev->Present();
        // The fence is issued after the draws and Present, so polling it until it reports done
        // keeps the job from ending before the GPU is through with the frame.
        fence->Issue();
        while (!fence->Poll(true))
        {
        }
    };
    // Empties the references inside a render command, so that the locals have nothing left to
    // release when the function returns on the benchmark's thread.
    std::function<void()> tearDown = [&]
    {
        vs = nullptr;
        ps = nullptr;
        layout = nullptr;
        vb = nullptr;
        ib = nullptr;
        fence = nullptr;
    };
    Kavu::SubmitRenderCommand<CJobRenderCommand>(&setUp);
    // Keeps setup out of the timing and makes sure dev and the shaders are in place before the
    // first frame job uses them.
    display->SyncGPU();
    double ns = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        Kavu::SubmitRenderCommand<CJobRenderCommand>(&frame);
        display->SyncGPU();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    Kavu::SubmitRenderCommand<CJobRenderCommand>(&tearDown);
    display->SyncGPU();
    const double perFrame = ns / double(state.iterations());
    state.counters["ms_per_frame"] = perFrame * 1e-6;
    if (perFrame > 0.0 && g_DisplayNsPerFrame > 0.0)
    {
        // Above 1 the display is the slower side: 3 ms through it against 2 ms directly gives 1.5.
        state.counters["x_device"] = g_DisplayNsPerFrame / perFrame;
    }
}

// Registered first because the benchmark below needs its result. Real time is used since much of
// the work runs on the render thread, which this thread's processor time would miss.
BENCHMARK(BM_SpritesThroughDisplay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SpritesOnDevice)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
