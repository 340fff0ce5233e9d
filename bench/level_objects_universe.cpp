// The level's ChangeUniverse over 300 universe set pieces against the same
// call over 300 base universe objects.
//
// BM_ChangeUniverseSetPieces: an A level entered from a list written to a
// temporary data root (120 beats a minute, a player) with 100 sound path
// systems (each with its three paths), 100 sound walls and 100 wells, from
// the game's descriptions (no models: the bench level has no resource
// manager). One iteration switches the level to the next universe (1, 2,
// 0, ...): every set piece switches its paths and layers, its breakable
// state and idle animation. A physics step, untimed, follows each switch.
// BM_ChangeUniverseBase: the same call over 300 `CAssetUniverse` objects,
// which only store the universe.
// Each reports its time per call; the ratio is the set pieces' median over
// the base objects' median of one run.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/universe/game_universe_set_pieces.h"

#include "jx_assets/manager/game_asset_manager.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

constexpr u32 kUniverseObjects = 300;

std::string UniverseBenchAsset(const char* type, u32 group, u32 index, f32 x, const std::string& settings = "")
{
    std::string asset = "<asset type=\"" + std::string(type) + "\" ID=\"" + std::to_string(group) + ":" +
                        std::to_string(index) + "\" pos_x=\"" + std::to_string(x) + "\" pos_z=\"1\" rot_w=\"1\">";
    if (!settings.empty())
    {
        asset += "<settings>" + settings + "</settings>";
    }
    return asset + "</asset>";
}

std::string UniverseBenchSetting(const char* name, const char* type, const std::string& value)
{
    return "<setting name=\"" + std::string(name) + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

std::string UniverseBenchHead()
{
    return "<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
           "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
           "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>";
}

std::string SetPieceBenchList()
{
    std::string list = UniverseBenchHead();
    for (u32 i = 0; i < kUniverseObjects / 3; ++i)
    {
        const f32 x = 10.0f + 12.0f * f32(i);
        std::string paths;
        for (u32 u = 0; u < 3; ++u)
        {
            const u32 path = 3 * i + u + 1;
            paths += UniverseBenchSetting(("universe_" + std::to_string(u + 1) + "_sound_path").c_str(), "asset",
                                          "61:" + std::to_string(path));
            list += "<asset type=\"CAssetSoundPath\" ID=\"61:" + std::to_string(path) +
                    "\" pos_x=\"0\" pos_z=\"0\" rot_w=\"1\"><path><mesh2D><shape><vertex x=\"0\" y=\"" +
                    std::to_string(2 * u) + "\"/><vertex x=\"4\" y=\"" + std::to_string(2 * u) +
                    "\"/></shape></mesh2D></path></asset>";
        }
        list += UniverseBenchAsset("CAssetSoundPathSystem", 60, i + 1, x, paths);
        list += UniverseBenchAsset("CAssetSoundWall", 62, i + 1, x + 5.0f,
                                   UniverseBenchSetting("universe_for_destroy", "int", std::to_string(i % 3)));
        list += UniverseBenchAsset("CAssetWellAbs", 63, i + 1, x + 8.0f,
                                   UniverseBenchSetting("universe_changer", "int", std::to_string(i % 3)));
    }
    return list + "</level>";
}

std::string BaseBenchList()
{
    std::string list = UniverseBenchHead();
    for (u32 i = 0; i < kUniverseObjects; ++i)
    {
        list += UniverseBenchAsset("CAssetUniverse", 64, i + 1, 10.0f + 4.0f * f32(i));
    }
    return list + "</level>";
}

std::string UniverseBenchDescriptions()
{
    std::ifstream in(std::string(JX_BENCH_DATA_DIR) + "/common/assets/descriptions/universe_set_pieces.xml",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

u32 UniverseObjectCount(game::CLevel& level)
{
    u32 count = 0;
    for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
    {
        count += asset->IsA(game::CAssetUniverse::CLASS_ID) ? 1 : 0;
    }
    return count;
}

void RunChangeUniverse(benchmark::State& state, const std::string& list)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_universe_desc", UniverseBenchDescriptions());
    {
        JxBench::CBenchLevel bench("jx_bench_universe", 'A', 0, list, 0.016);
        game::CLevel& level = bench.Level();
        level.Update(16);
        level.PostUpdate(16);
        if (UniverseObjectCount(level) != kUniverseObjects)
        {
            state.SkipWithError("the level does not hold 300 universe objects");
        }
        u8 universe = level.m_Universe;
        for (auto _ : state)
        {
            universe = u8((universe + 1) % 3);
            level.ChangeUniverse(nullptr, universe);
            // A physics step between switches, untimed, as every frame has:
            // it takes the bodies switched on out of the broad phase's move
            // buffer, which would otherwise grow from switch to switch.
            state.PauseTiming();
            bench.Physics().Step(16);
            state.ResumeTiming();
        }
        state.counters["objects"] = double(UniverseObjectCount(level));
    }
    game::CAssetFactory::GetInstance()->Clear();
}

void BM_ChangeUniverseSetPieces(benchmark::State& state)
{
    RunChangeUniverse(state, SetPieceBenchList());
}

void BM_ChangeUniverseBase(benchmark::State& state)
{
    RunChangeUniverse(state, BaseBenchList());
}

} // namespace

BENCHMARK(BM_ChangeUniverseSetPieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeUniverseBase)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
