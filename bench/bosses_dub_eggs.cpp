// One frame of the dub boss's egg phase against the physics step of the
// same frame.
//
// BM_DubEggFrameVsPhysicsStep: a D2 level entered from a list written to a
// temporary data root (the dub boss's descriptions from the game data, a
// floor, the player, the boss and 100 death zones along the floor, 120
// beats a minute), the boss put in its egg phase, then the four eggs of its
// pool falling and its four spiders running, taken again whenever they have
// gone back. One iteration is one level frame of 10 ms (Update and
// PostUpdate: the boss, its phase, the grid, the zones, eggs and spiders,
// with the frame's physics step). Peer: the physics step of that frame
// alone. "x_physics" = our time / the peer's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/dub/game_dub_eggs.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_asset_factory.h"

#include "jx_app/ops/game_ops.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

constexpr u32 kDubZones = 100;
constexpr u32 kDubFrameMs = 10;

std::string DubLevelList()
{
    std::string list = "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1:1\" rot_w=\"1\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings>"
                       "<component type=\"CComponentPhysic\"><mode name=\"arena\"><mesh2D>"
                       "<shape name=\"floor\" type=\"edge\" is_static=\"true\"><vertex x=\"-300\" y=\"0\"/>"
                       "<vertex x=\"300\" y=\"0\"/></shape></mesh2D></mode></component></asset>"
                       "<asset type=\"CAssetPlayer\" ID=\"2:2\" pos_x=\"250\" pos_z=\"1\" rot_w=\"1\"/>"
                       "<asset type=\"CAssetBossDub\" ID=\"30:30\" rot_w=\"1\"/>";
    for (u32 i = 0; i < kDubZones; ++i)
    {
        list += "<asset type=\"CAssetDeathZone\" pos_x=\"" + std::to_string(-99.0f + 2.0f * f32(i)) +
                "\" pos_z=\"0\" rot_w=\"1\"/>";
    }
    return list + "</level>";
}

std::string DubDescriptions()
{
    std::ifstream in(JX_BENCH_DATA_DIR "/common/assets/descriptions/bosses_dub.xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every egg and spider of the pools out, the eggs high up, the spiders in
// the arena.
void DubTakeAll(game::CDubBossPhase3& phase)
{
    for (u32 i = 0; i < game::CDubBossPhase3::POOL_SIZE; ++i)
    {
        if (game::CDubBossPhase3Egg* egg = phase.GetEggs().Take(CKVector3(-10.0f + 5.0f * f32(i), 0.0f, 7.5f)))
            egg->Drop(&phase);
        if (game::CDubBossPhase3SmallSpider* spider =
                phase.GetSpiders().Take(CKVector3(-15.0f + 6.0f * f32(i), 0.0f, 0.5f)))
            spider->Activate(&phase);
    }
}

void BM_DubEggFrameVsPhysicsStep(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    game::LinkDubBossClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_dub_descriptions", DubDescriptions());
    {
        JxBench::CBenchLevel bench("jx_bench_dub", 'D', 2, DubLevelList(), kDubFrameMs / 1000.0);
        game::CLevel& level = bench.Level();
        auto* boss = game::AssetAs<game::CAssetBossDub>(
            level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("30:30"), 0));
        if (boss == nullptr || boss->GetDeathZones().GetCount() != kDubZones)
        {
            state.SkipWithError("the level has no dub boss with its hundred death zones");
        }
        JxBench::SSideBySide times;
        for (auto _ : state)
        {
            if (boss == nullptr)
                break;
            if (boss->GetPhase() != game::CAssetBossDub::ePhaseEggs)
                boss->SetPhase(game::CAssetBossDub::ePhaseEggs);
            DubTakeAll(*boss->GetPhase3());
            times.Run(
                [&]
                {
                    level.Update(kDubFrameMs);
                    level.PostUpdate(kDubFrameMs);
                },
                [&] { bench.Physics().Step(kDubFrameMs); });
        }
        times.ReportTime(state, "x_physics");
        if (boss != nullptr)
            state.counters["zones"] = double(boss->GetDeathZones().GetCount());
    }
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_DubEggFrameVsPhysicsStep)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
