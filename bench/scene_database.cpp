// CollectVisible over 8,000 entities of which about 5 % are in view: the
// octree and the quadtree against the flat list, measured in the same run
// ("x_flat": time per collection over the flat list's; below 1 is faster).
// Run with --benchmark_repetitions=9 for medians.
#include "kavu/database/kavu_database.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace Kavu;

namespace
{
constexpr u32 kEntities = 8000;
constexpr f32 kWorld = 2000.0f;
// Time per collection of the last flat-list run. While it is 0, the trees report no "x_flat".
double g_FlatNs = 0.0;

struct SWorld
{
    // The databases are given raw pointers to these items. Each item has its own allocation, so
    // its address holds while the vector grows.
    std::vector<std::unique_ptr<CEntityRenderData>> m_Items;
    CCamera m_Camera;
    u32 m_InView = 0;

    SWorld()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<f32> at(-kWorld / 2, kWorld / 2), size(0.5f, 4.0f);
        for (u32 i = 0; i < kEntities; ++i)
        {
            m_Items.push_back(std::make_unique<CEntityRenderData>(nullptr));
            CEntityRenderData* e = m_Items.back().get();
            e->m_Shown = 1;
            // Measure reads its results from bucket 0, so each item is put there.
            e->m_Buckets[0] = 0;
            // Centres spread over 1,000 either way in x and z but only 50 in y, a flat world.
            e->m_WorldBox.m_Centre = CKVector3(at(random), at(random) * 0.05f, at(random));
            const f32 s = size(random);
            e->m_WorldBox.m_HalfSize = CKVector3(s, s, s);
        }
        // A box frustum of 450 across x and 225 across z: about
        // 5 % of the area, every height.
        CKMatrix4 projection, view;
        // These scales set how far the view reaches: x = 225 maps to 1, the edge, while the
        // highest box top, 50 + 4 = 54, maps to 0.054 and stays well inside.
        projection.m[0] = 1.0f / 225.0f;
        projection.m[5] = 1.0f / 1000.0f;
        projection.m[10] = 1.0f / 225.0f;
        projection.m[14] = 0.5f;
        m_Camera.GetFrustum().SetProjectionMatrix(projection);
        m_Camera.GetFrustum().SetViewMatrix(view);
        // The planes are derived from both matrices, so this comes after both are set and before
        // the first visibility test.
        m_Camera.GetFrustum().UpdatePlanes();
        for (auto& e : m_Items)
            m_InView += m_Camera.GetFrustum().IsAabbVisible(e->m_WorldBox) ? 1 : 0;
    }
};

SWorld& World()
{
    static SWorld world;
    return world;
}

// Fills the given empty database with the shared items, then times only CollectVisible. The
// caller's database and the visible set are local to one run, while the items live on in World().
double Measure(benchmark::State& state, CDatabase& database)
{
    SWorld& world = World();
    for (auto& e : world.m_Items)
        database.Insert(e.get());
    CVisibleSet set;
    double ns = 0.0;
    u64 collections = 0;
    for (auto _ : state)
    {
        // The same set is reused and emptied before the clock starts, so neither its construction
        // nor the reset is timed.
        set.Reset();
        const auto start = std::chrono::steady_clock::now();
        database.CollectVisible(set, &world.m_Camera, 0);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        ++collections;
        // Keeps the compiler from dropping a collection whose result is otherwise unread.
        benchmark::DoNotOptimize(set.GetBucket(0).data());
    }
    const double perCollection = ns / double(collections);
    // The set still holds the last collection, as Reset runs only at the start of an iteration.
    state.counters["visible"] = double(set.GetBucket(0).size());
    state.counters["visible_share"] = double(world.m_InView) / double(kEntities);
    state.counters["ns_per_collection"] = perCollection;
    return perCollection;
}

void BM_CollectFlat(benchmark::State& state)
{
    CDatabaseDefault flat;
    g_FlatNs = Measure(state, flat);
}

void BM_CollectOctree(benchmark::State& state)
{
    CDatabaseOctree octree(CKVector3(kWorld, kWorld, kWorld), CKVector3(), 0.0005f, 16384);
    const double ns = Measure(state, octree);
    if (g_FlatNs > 0.0)
        state.counters["x_flat"] = ns / g_FlatNs;
}

void BM_CollectQuadtree(benchmark::State& state)
{
    // The quadtree splits only x and z. Since the view takes in every height here, y could not
    // separate visible items from hidden ones anyway.
    CDatabaseQuadtree quadtree(CKVector2(kWorld, kWorld), CKVector2(0, 0), 0.0005f);
    const double ns = Measure(state, quadtree);
    if (g_FlatNs > 0.0)
        state.counters["x_flat"] = ns / g_FlatNs;
}
} // namespace

// The flat list has to run before the trees, which divide by the time it leaves in g_FlatNs.
BENCHMARK(BM_CollectFlat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectOctree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectQuadtree)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
