// 10,000 sprites a frame through the display with a render thread: the game
// thread's cost per sprite (batching and queuing) against writing the same
// vertices straight into an array, both on the game thread and timed side
// by side by its processor time. "x_array" is the display's time per sprite
// divided by the array's. The render interface is a bare one that only
// counts the sprites it is asked to draw.
#include "bench_side_by_side.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/render/kavu_render_interface.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

using namespace Kavu;

namespace
{

constexpr u32 SPRITES = 10000;

class CCountingRenderInterface final : public CRenderInterface
{
public:
    u32 GetBackBufferWidth() override { return 1280; }
    u32 GetBackBufferHeight() override { return 720; }
    void DrawSprites(const SSpriteVertex*, u32 spriteCount, CTextureHandle*, bool, s32) override
    {
        m_Sprites.fetch_add(spriteCount, std::memory_order_relaxed);
    }
    std::atomic<u64> m_Sprites{0};
};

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

void BM_SpritesThroughDisplay(benchmark::State& state)
{
    CCountingRenderInterface renderInterface;
    std::vector<CSprite2D> displayed = MakeSprites();
    std::vector<CSprite2D> written = MakeSprites();
    std::vector<SSpriteVertex> vertices(SPRITES * 4);
    JxBench::SSideBySide times(state.range(0) != 0 ? JxBench::EClock::Wall : JxBench::EClock::Thread);
    {
        CDisplay display;
        display.Init(CDisplay::INIT_RENDER_THREAD);
        for (auto _ : state)
        {
            display.BeginFrame();
            display.Begin2D();
            times.Run(
                [&]
                {
                    for (u32 i = 0; i < SPRITES; ++i)
                    {
                        // Recomputed, as a moving sprite is.
                        displayed[i].SetRotation(displayed[i].GetRotation() + 1e-6f);
                        display.DrawSprite(displayed[i]);
                    }
                },
                [&]
                {
                    for (u32 i = 0; i < SPRITES; ++i)
                    {
                        written[i].SetRotation(written[i].GetRotation() + 1e-6f);
                        written[i].BuildVertices(&vertices[i * 4]);
                    }
                    benchmark::ClobberMemory();
                });
            display.End2D();
            display.EndFrame();
        }
        display.SyncGPU();
    }
    renderInterface.StopRenderThread();
    times.ReportTime(state, "x_array");
    state.counters["ns_per_sprite"] = times.m_Ours * 1e9 / (double(times.m_Runs) * SPRITES);
    state.counters["array_ns_per_sprite"] = times.m_Peer * 1e9 / (double(times.m_Runs) * SPRITES);
    if (renderInterface.m_Sprites.load() != u64(state.iterations()) * SPRITES)
        state.SkipWithError("the render thread did not draw every sprite");
}

BENCHMARK(BM_SpritesThroughDisplay)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("wall")
    ->Unit(benchmark::kMicrosecond)
    ->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
