// The 2-D shadow light's ray pass against the same ray casts made directly:
// a 256-ray point light updated (rays cast through the ray world, hits
// kept, the fan's vertices coloured and handed to the render side) beside a
// plain loop that casts the same 256 rays into the same world with a
// callback keeping only the nearest hit. The world is a field of 64 boxes
// tested one by one, the same for both sides. Read "light_over_direct" (our
// time / the direct loop's; the light's extra work is the vertex fill and
// the render-side copy).
#include "bench_side_by_side.h"

#include "jx_app/lights/game_shadow_light_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct SBenchBox
{
    f32 m_MinX, m_MinY, m_MaxX, m_MaxY;
};

class CBenchBoxWorld final : public game::IShadowRayWorld
{
public:
    CBenchBoxWorld()
    {
        for (s32 i = 0; i < 64; ++i)
        {
            const f32 a = f32(i) * 0.3926991f, r = 3.0f + f32(i % 7);
            const f32 x = std::cos(a) * r, y = std::sin(a) * r;
            m_Boxes.push_back({x - 0.4f, y - 0.4f, x + 0.4f, y + 0.4f});
        }
    }
    void RayCast(game::IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) override
    {
        f32 clip = 1.0f;
        const f32 dx = to.x - from.x, dy = to.y - from.y;
        for (const SBenchBox& b : m_Boxes)
        {
            f32 enter = 0.0f, leave = clip;
            if (!Slab(from.x, dx, b.m_MinX, b.m_MaxX, enter, leave) ||
                !Slab(from.y, dy, b.m_MinY, b.m_MaxY, enter, leave))
                continue;
            game::SShadowRayHit hit;
            hit.m_Point = CKVector2(from.x + dx * enter, from.y + dy * enter);
            hit.m_Fraction = enter;
            const f32 answer = callback.ReportHit(hit);
            if (answer == 0.0f)
                return;
            if (answer > 0.0f)
                clip = answer;
        }
    }

private:
    static bool Slab(f32 o, f32 d, f32 lo, f32 hi, f32& enter, f32& leave)
    {
        if (std::fabs(d) < 1e-9f)
            return o >= lo && o <= hi;
        f32 t0 = (lo - o) / d, t1 = (hi - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        return enter <= leave;
    }
    std::vector<SBenchBox> m_Boxes;
};

class CNearest final : public game::IShadowRayCallback
{
public:
    f32 ReportHit(const game::SShadowRayHit& hit) override
    {
        m_Fraction = std::min(m_Fraction, hit.m_Fraction);
        return hit.m_Fraction;
    }
    f32 m_Fraction = 1.0f;
};

void ShadowLightRays(benchmark::State& state)
{
    CBenchBoxWorld world;
    game::CShadow2DLightManager manager;
    manager.SetRayWorld(&world);
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    game::CShadow2DPointLight light(&manager, 256, white, 12.0f, 0.0f, 0.0f);
    std::vector<CKVector2> ends;
    for (s32 i = 0; i < 256; ++i)
        ends.push_back(light.GetRayEnd(i));
    JxBench::SSideBySide timing;
    f32 sink = 0.0f;
    for (auto _ : state)
    {
        timing.Run([&] { manager.UpdateLights(16); },
                   [&]
                   {
                       for (const CKVector2& e : ends)
                       {
                           CNearest nearest;
                           world.RayCast(nearest, CKVector2(0.0f, 0.0f), e);
                           sink += nearest.m_Fraction;
                       }
                   });
    }
    benchmark::DoNotOptimize(sink);
    timing.ReportTime(state, "light_over_direct");
}
BENCHMARK(ShadowLightRays)->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
