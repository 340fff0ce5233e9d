// The level's beat clock with 500 rhythmic and 500 pulse objects against a
// plain loop making the same calls, measured in the same run.
//
// BM_BeatClockVsPlainLoop: 600 frames of 1/60 s at 128 beats a minute (21
// beats, each with its dispatch and its pulse tick). Ours: the frame clock,
// the beat clock and the frame's end of CBeatClock each frame. Peer: the
// same OnBeat and OnPulseTick calls, on the frames where the clock made
// them, over plain arrays. "x_plain" = our time / the peer's; "frame_share"
// = our time of one frame / 16.67 ms.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_assets/beat/game_beat_clock.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr u32 kObjects = 500;
constexpr u32 kFrames = 600;
constexpr double kFrameSeconds = 1.0 / 60.0;

struct SBenchObject : game::IBeatReceiver, game::IPulseReceiver
{
    u32 m_Sum = 0;
    void OnBeat(u32 step) override { m_Sum += step; }
    void OnTransition() override {}
    void OnMusicStart() override {}
    void OnPulseTick() override { ++m_Sum; }
};

struct SFrameCalls
{
    bool m_Beat;
    u32 m_Step;
    bool m_Tick;
};

void BM_BeatClockVsPlainLoop(benchmark::State& state)
{
    std::vector<SBenchObject> rhythmic(kObjects), pulse(kObjects);
    std::vector<game::IBeatReceiver*> beats;
    std::vector<game::IPulseReceiver*> ticks;
    game::CBeatClock::SetMargins(110, 110);
    auto makeClock = [&](game::CBeatClock& clock)
    {
        clock.SetBeatsPerMinute(128);
        clock.SetBeatMargin(110);
        for (u32 i = 0; i < kObjects; ++i)
        {
            clock.RegisterRhythmic(&rhythmic[i]);
            clock.RegisterPulse(&pulse[i]);
        }
    };
    // The calls of each frame, from one run of the clock.
    std::vector<SFrameCalls> schedule;
    {
        game::CBeatClock clock(nullptr);
        makeClock(clock);
        for (u32 f = 0; f < kFrames; ++f)
        {
            const s32 counter = clock.GetBeatCounter();
            const s32 ticked = clock.GetTickedBeat();
            clock.AdvanceFrame(kFrameSeconds, 16, false);
            clock.Update();
            clock.FinishFrame();
            schedule.push_back({clock.GetBeatCounter() != counter, u32(clock.GetBeatCounter()) & 15,
                                clock.GetTickedBeat() > ticked && clock.GetBeatCounter() == counter});
        }
    }
    for (u32 i = 0; i < kObjects; ++i)
    {
        beats.push_back(&rhythmic[i]);
        ticks.push_back(&pulse[i]);
    }
    JxBench::SSideBySide times;
    for (auto _ : state)
    {
        game::CBeatClock clock(nullptr);
        makeClock(clock);
        times.Run(
            [&]
            {
                for (u32 f = 0; f < kFrames; ++f)
                {
                    clock.AdvanceFrame(kFrameSeconds, 16, false);
                    clock.Update();
                    clock.FinishFrame();
                }
            },
            [&]
            {
                for (const SFrameCalls& calls : schedule)
                {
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
    benchmark::DoNotOptimize(rhythmic[0].m_Sum + pulse[0].m_Sum);
    times.ReportTime(state, "x_plain");
    if (times.m_Runs > 0)
        state.counters["frame_share"] = times.m_Ours / double(times.m_Runs) / kFrames / (1.0 / 60.0);
}

} // namespace

BENCHMARK(BM_BeatClockVsPlainLoop)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
