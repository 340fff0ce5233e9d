// A model from the 3-D resource manager's cache (LoadDescription: a clone
// of the cached actor with its animation description applied) against the
// same model loaded afresh from its files (the ".kwo", its ".geo" and its
// ".ani" companion), measured side by side in the same run ("x_fresh": time
// per model over the fresh load's; below 1 is faster). The model is the
// menu background the build writes into the packages' staging folder.
// Run with --benchmark_repetitions=9 for medians.
#include "bench_side_by_side.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/file/jx_file.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

constexpr const char* kModel = "common/assets/menus/menu.kwo";

struct SModelWorld
{
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    Kavu::CAnimationDataManager m_Animations{256, 256};
    game::C3DResourceManager m_Resources;

    SModelWorld()
    {
        KSetDataRoot("Z:" JX_BENCH_STAGE_DIR "/");
        m_Resources.CreateModel(kModel);
    }
};

Kavu::CActor* LoadFresh()
{
    Kavu::CActor* actor = Kavu::LoadActor(kModel);
    Kavu::LoadGeometryResources(kModel, nullptr, &actor->GetBank());
    Kavu::LoadActorAnimations(actor, kModel);
    return actor;
}

void BM_CachedModelAgainstFreshLoad(benchmark::State& state)
{
    static SModelWorld world;
    if (!KFileExists(kModel))
    {
        state.SkipWithError("the menu model is not built (build the target game_packages)");
        return;
    }
    JxBench::SSideBySide timing;
    for (auto _ : state)
    {
        timing.Run(
            [&]
            {
                Kavu::CActor* clone = world.m_Resources.LoadDescription(kModel, nullptr, 1);
                benchmark::DoNotOptimize(clone);
                delete clone;
            },
            [&]
            {
                Kavu::CActor* fresh = LoadFresh();
                benchmark::DoNotOptimize(fresh);
                delete fresh;
            });
    }
    timing.ReportTime(state, "x_fresh");
}
BENCHMARK(BM_CachedModelAgainstFreshLoad)->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
