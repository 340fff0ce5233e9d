// The kung-fu boss's ghost trail, one frame of its PostUpdate, against a
// plain loop writing the same 30 ghost placements and colours.
//
// BM_KungfuTrailVsPlainLoop: the boss in its running state with a player
// node that moves 2 units a frame, so that its 15 path samples resample into
// the full 50 poses every frame and all 30 ghosts are placed (position, yaw
// quaternion, scale) and coloured. Peer: the same 30 placements and colours
// written from poses computed beforehand. "x_plain" = our time / the peer's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_bosses/qte/game_boss_kungfu.h"

#include "kavu/scene/kavu_node.h"
#include "kavu/scene/kavu_transformer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{

using game::CAssetBossKungfu;

void BM_KungfuTrailVsPlainLoop(benchmark::State& state)
{
    CAssetBossKungfu boss;
    Kavu::CNode player;
    boss.m_State = CAssetBossKungfu::eRunning;
    boss.m_PlayerNode = &player;
    f32 x = 0.0f;
    const auto step = [&]
    {
        x += 2.0f;
        player.GetBaseTransformer().SetPosition(CKVector3(x, 0.0f, 1.0f));
        player.SetTransformDirty();
        boss.PostUpdate(CAssetBossKungfu::kSampleMs);
    };
    for (u32 i = 0; i < CAssetBossKungfu::kMaxSamples; ++i)
    {
        step();
    }
    if (boss.m_GhostPoses.GetCount() != CAssetBossKungfu::kMaxPoses || !boss.m_GhostLooks[29].m_Shown)
    {
        state.SkipWithError("the trail does not reach 50 poses and 30 ghosts");
        return;
    }
    // The peer's input: the poses of one frame, their rotations, scales and colours.
    std::array<CAssetBossKungfu::SGhostPose, CAssetBossKungfu::kMaxPoses> poses;
    for (u32 i = 0; i < poses.size(); ++i)
    {
        poses[i] = boss.m_GhostPoses[i];
    }
    std::array<CAssetBossKungfu::SGhostLook, CAssetBossKungfu::kGhosts> looks{};
    JxBench::SSideBySide times;
    for (auto _ : state)
    {
        times.Run(step,
                  [&]
                  {
                      const u32 n = u32(poses.size());
                      for (u32 j = 0; j < CAssetBossKungfu::kGhosts; ++j)
                      {
                          const auto& pose = poses[n - 1 - j];
                          const f32 share = f32(j) / f32(n);
                          auto& look = looks[j];
                          look.m_Shown = true;
                          look.m_Position = pose.m_Position;
                          look.m_Rotation =
                              CKQuaternion(0.0f, std::sin(pose.m_Yaw * 0.5f), 0.0f, std::cos(pose.m_Yaw * 0.5f));
                          look.m_Scale = CKVector3(1.0f - 0.2f * share, 1.0f, 1.0f - 0.2f * share);
                          look.m_Colour = ((127u - u32(127.0f * share)) << 24) | 0x00FFFFFFu;
                      }
                      benchmark::DoNotOptimize(looks);
                  });
        benchmark::DoNotOptimize(boss.m_GhostLooks);
    }
    times.ReportTime(state, "x_plain");
    state.counters["poses"] = double(boss.m_GhostPoses.GetCount());
}

} // namespace

BENCHMARK(BM_KungfuTrailVsPlainLoop)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
