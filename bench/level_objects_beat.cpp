// One beat of a level holding 1,000 of the bar's level objects (beat
// platforms, burning spots and loop boxes) through the level's beat clock,
// against a plain loop making the same calls on the same objects.
//
// BM_LevelObjectsBeatVsPlainLoop: a level entered from a list written to a
// temporary data root (a player, 250 platforms on the alternating mask, 250
// spots on step 0 and 500 loop boxes: the clock's 500 of each kind, 120 beats a minute), then the 25
// frames of 20 ms of one beat on the level's clock (frame advance, the
// dispatch to its rhythmic objects and the tick of its pulse objects, the
// frame's end). Peer: on the same frames, the same OnBeat and OnPulseTick
// calls over plain arrays of the clock's own entries. "x_plain" = our time
// / the peer's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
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
#include <string>
#include <vector>

namespace
{

// The clock registers at most 500 objects of each kind.
constexpr u32 kPlatforms = 250;
constexpr u32 kSpots = 250;
constexpr u32 kLoops = 500;
constexpr u32 kFramesPerBeat = 25;
constexpr u32 kFrameMs = 20;
constexpr double kFrameSeconds = kFrameMs / 1000.0;

std::string Object(const char* type, u32 index, const char* tempo)
{
    std::string text = "<asset type=\"" + std::string(type) + "\" pos_x=\"" + std::to_string(index % 40) +
                       "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">";
    if (tempo != nullptr)
        text += "<settings><setting name=\"tempo\" type=\"rythm\" value=\"" + std::string(tempo) + "\"/></settings>";
    return text + "</asset>";
}

std::string LevelList()
{
    const char* alternate = "true;false;true;false;true;false;true;false;true;false;true;false;true;false;true;false";
    const char* stepZero =
        "true;false;false;false;false;false;false;false;false;false;false;false;false;false;false;false";
    std::string list = "<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
                       "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>";
    for (u32 i = 0; i < kPlatforms; ++i)
        list += Object("CAssetPlatform", i, alternate);
    for (u32 i = 0; i < kSpots; ++i)
        list += Object("CAssetBurningSpot", i, stepZero);
    for (u32 i = 0; i < kLoops; ++i)
        list += Object("CAssetLoop", i, nullptr);
    return list + "</level>";
}

struct SFrameCalls
{
    bool m_Beat;
    u32 m_Step;
    bool m_Tick;
};

void AdvanceFrame(game::CBeatClock& clock)
{
    clock.AdvanceFrame(kFrameSeconds, kFrameMs, false);
    clock.Update();
    clock.FinishFrame();
}

void BM_LevelObjectsBeatVsPlainLoop(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    {
        JxBench::CBenchLevel bench("jx_bench_objects_beat", 'A', 0, LevelList(), kFrameSeconds);
        game::CLevel& level = bench.Level();
        // Without a camera the culling lists leave the objects off: every
        // object comes into view, as beside the player.
        for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
        {
            asset->m_CulledCategories = asset->m_CullingCategories;
            asset->m_Culled = asset->m_CullingCategories != 0;
        }
        level.GetAssetManager()->UncullAll();

        // Half a beat of whole level frames; then the calls of each frame of
        // two beats, from one run of the level's clock: every
        // window of 25 frames from here on holds one beat and its tick.
        for (u32 f = 0; f < kFramesPerBeat / 2; ++f)
        {
            level.Update(kFrameMs);
            level.PostUpdate(kFrameMs);
        }
        game::CBeatClock& clock = level.GetClock();
        std::vector<SFrameCalls> schedule;
        for (u32 f = 0; f < 2 * kFramesPerBeat; ++f)
        {
            const s32 counter = clock.GetBeatCounter();
            const s32 ticked = clock.GetTickedBeat();
            AdvanceFrame(clock);
            schedule.push_back({clock.GetBeatCounter() != counter, u32(clock.GetBeatCounter()) & 15,
                                clock.GetTickedBeat() > ticked && clock.GetBeatCounter() == counter});
        }
        if (clock.GetRhythmicCount() != kPlatforms + kSpots || clock.GetPulseCount() < kLoops)
            state.SkipWithError("an object of the level is missing from the clock's registries");
        std::vector<game::IBeatReceiver*> beats;
        std::vector<game::IPulseReceiver*> ticks;
        for (u32 i = 0; i < clock.GetRhythmicCount(); ++i)
            beats.push_back(clock.GetRhythmic(i));
        for (u32 i = 0; i < clock.GetPulseCount(); ++i)
            ticks.push_back(clock.GetPulse(i));

        // Each half of the schedule holds one beat and one tick, as each
        // window of 25 frames of the level's clock does.
        for (u32 half = 0; half < 2; ++half)
        {
            u32 beatsSeen = 0;
            u32 ticksSeen = 0;
            for (u32 f = half * kFramesPerBeat; f < (half + 1) * kFramesPerBeat; ++f)
            {
                beatsSeen += schedule[f].m_Beat ? 1 : 0;
                ticksSeen += schedule[f].m_Tick ? 1 : 0;
            }
            if (beatsSeen != 1 || ticksSeen != 1)
                state.SkipWithError("a beat of the schedule does not hold one dispatch and one tick");
        }
        JxBench::SSideBySide times;
        u32 beat = 0;
        for (auto _ : state)
        {
            // One beat: the frames of the first or the second beat of the
            // schedule, so that both the even and the odd step are played.
            const u32 first = (beat++ & 1) * kFramesPerBeat;
            times.Run(
                [&]
                {
                    for (u32 f = 0; f < kFramesPerBeat; ++f)
                        AdvanceFrame(clock);
                },
                [&]
                {
                    for (u32 f = first; f < first + kFramesPerBeat; ++f)
                    {
                        const SFrameCalls& calls = schedule[f];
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
                    }
                });
        }
        times.ReportTime(state, "x_plain");
        state.counters["rhythmic"] = double(beats.size());
        state.counters["pulse"] = double(ticks.size());
    }
}

} // namespace

BENCHMARK(BM_LevelObjectsBeatVsPlainLoop)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
