// 10,000 sprites a frame through the display on the recording back end with
// a render thread: the game thread's cost per sprite (batching and queuing),
// against writing the same vertices straight into an array. "x_array" is the
// display's time per sprite divided by the array's, both measured here.
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "tests/support/kavu_render_recording.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace Kavu;

namespace
{

constexpr u32 SPRITES = 10000;
double g_ArrayNsPerSprite = 0.0;

std::vector<CSprite2D> MakeSprites()
{
    std::vector<CSprite2D> sprites(SPRITES);
    for (u32 i = 0; i < SPRITES; ++i)
    {
        sprites[i].SetPosition(CKVector2(f32(i % 640), f32(i / 640)));
        sprites[i].SetSize(8.0f, 8.0f);
        sprites[i].SetRotation(f32(i) * 0.001f);
    }
    return sprites;
}

void BM_VerticesIntoArray(benchmark::State& state)
{
    std::vector<CSprite2D> sprites = MakeSprites();
    std::vector<SSpriteVertex> vertices(SPRITES * 4);
    double ns = 0.0;
    u64 count = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < SPRITES; ++i)
        {
            sprites[i].SetRotation(sprites[i].GetRotation() + 1e-6f); // recomputed, as a moving sprite is
            sprites[i].BuildVertices(&vertices[i * 4]);
        }
        benchmark::ClobberMemory();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        count += SPRITES;
    }
    g_ArrayNsPerSprite = ns / double(count);
    state.counters["ns_per_sprite"] = g_ArrayNsPerSprite;
}

void BM_SpritesThroughDisplay(benchmark::State& state)
{
    CRecordingRenderInterface renderInterface;
    renderInterface.m_BackBufferWidth = 1280;
    renderInterface.m_BackBufferHeight = 720;
    std::vector<CSprite2D> sprites = MakeSprites();
    double ns = 0.0;
    u64 count = 0;
    {
        CDisplay display;
        display.Init(CDisplay::INIT_RENDER_THREAD);
        for (auto _ : state)
        {
            display.BeginFrame();
            display.Begin2D();
            const auto start = std::chrono::steady_clock::now();
            for (u32 i = 0; i < SPRITES; ++i)
            {
                sprites[i].SetRotation(sprites[i].GetRotation() + 1e-6f);
                display.DrawSprite(sprites[i]);
            }
            display.End2D();
            ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            display.EndFrame();
            count += SPRITES;
        }
        display.SyncGPU();
    }
    renderInterface.StopRenderThread();
    const double perSprite = ns / double(count);
    state.counters["ns_per_sprite"] = perSprite;
    if (g_ArrayNsPerSprite > 0.0)
    {
        state.counters["x_array"] = perSprite / g_ArrayNsPerSprite;
    }
}

BENCHMARK(BM_VerticesIntoArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpritesThroughDisplay)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
