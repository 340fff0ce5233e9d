// A level frame with 500 rhythmic and 500 pulse objects against a plain
// loop making the same calls, measured in the same run.
//
// BM_LevelFrameVsPlainLoop: a level entered from a list written to a
// temporary data root (a player, 500 rhythmic and 500 pulse objects, the
// default 120 beats a minute), then 600 frames of 1/60 s of the level's
// Update and PostUpdate (frame clock, beat clock with its dispatch, the
// asset manager's passes and physics step). Peer: on the same frames, the
// objects' Update and PostUpdate in a plain loop and, where the level's
// clock made them, the same OnBeat and OnPulseTick calls. "x_plain" = our
// time / the peer's; "frame_share" = our time of one frame / 16.67 ms.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_core/file/jx_file.h"
#include "xmlc/xmlc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr u32 kObjects = 500;
constexpr u32 kFrames = 600;

// The level's player when no player class is linked (a plain asset that
// answers to the player's class id).
class CBenchPlayer : public game::CAsset
{
public:
    static game::CAsset* Create() { return new CBenchPlayer(); }
    u32 GetClassId() const override { return game::AssetClass::kPlayer; }
    bool IsA(u32 classId) const override { return classId == game::AssetClass::kPlayer || CAsset::IsA(classId); }
};

struct SFrameCalls
{
    bool m_Beat;
    u32 m_Step;
    bool m_Tick;
};

void BM_LevelFrameVsPlainLoop(benchmark::State& state)
{
    std::string list = "<level><asset type=\"CAssetPlayer\"/>";
    for (u32 i = 0; i < kObjects; ++i)
    {
        list += "<asset type=\"CAssetRhythmic\"/><asset type=\"CAssetPulse\"/>";
    }
    if (game::CClassRegistry::Get().Find(game::AssetClass::kPlayer) == nullptr)
    {
        game::CClassRegistry::Get().Insert(game::AssetClass::kPlayer, &CBenchPlayer::Create);
    }
    {
        JxBench::CBenchLevel bench("jx_bench_level", 'A', 0, list + "</level>", 1.0 / 60.0);
        game::CLevel& level = bench.Level();

        // The calls of each frame, from one run of the level's clock.
        game::CBeatClock& clock = level.GetClock();
        std::vector<SFrameCalls> schedule;
        for (u32 f = 0; f < kFrames; ++f)
        {
            const s32 counter = clock.GetBeatCounter();
            const s32 ticked = clock.GetTickedBeat();
            level.Update(16);
            level.PostUpdate(16);
            schedule.push_back({clock.GetBeatCounter() != counter, u32(clock.GetBeatCounter()) & 15,
                                clock.GetTickedBeat() > ticked && clock.GetBeatCounter() == counter});
        }
        std::vector<game::CAsset*> assets(level.GetAssetManager()->GetUpdateList().begin(),
                                          level.GetAssetManager()->GetUpdateList().end());
        std::vector<game::IBeatReceiver*> beats;
        std::vector<game::IPulseReceiver*> ticks;
        for (u32 i = 0; i < clock.GetRhythmicCount(); ++i)
            beats.push_back(clock.GetRhythmic(i));
        for (u32 i = 0; i < clock.GetPulseCount(); ++i)
            ticks.push_back(clock.GetPulse(i));

        JxBench::SSideBySide times;
        for (auto _ : state)
        {
            times.Run(
                [&]
                {
                    for (u32 f = 0; f < kFrames; ++f)
                    {
                        level.Update(16);
                        level.PostUpdate(16);
                    }
                },
                [&]
                {
                    for (const SFrameCalls& calls : schedule)
                    {
                        for (game::CAsset* a : assets)
                            a->Update(16);
                        if (calls.m_Tick)
                        {
                            for (game::IPulseReceiver* p : ticks)
                                p->OnPulseTick();
                        }
                        if (calls.m_Beat)
                        {
                            for (game::IBeatReceiver* r : beats)
                                r->OnBeat(calls.m_Step);
                        }
                        for (game::CAsset* a : assets)
                            a->PostUpdate(16);
                    }
                });
        }
        times.ReportTime(state, "x_plain");
        if (times.m_Runs > 0)
            state.counters["frame_share"] = times.m_Ours / double(times.m_Runs) / kFrames / (1.0 / 60.0);
        state.counters["objects"] = double(beats.size() + ticks.size());
    }
}

} // namespace

BENCHMARK(BM_LevelFrameVsPlainLoop)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
