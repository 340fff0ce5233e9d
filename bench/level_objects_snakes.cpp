// Twenty snakes of five squares (the level's pools in full) stepping along
// a 125-cell track in the snake system's Update, against a plain loop making
// the same position, rotation, visibility and body calls on the same pooled
// assets.
//
// BM_SnakeStepsVsPlainLoop: a C1 level entered from a list written to a
// temporary data root (a player and one snake system, 120 beats a minute),
// twenty snakes started; one iteration is 100 steps of all twenty. Peer: for
// the same steps, each snake's moved square put on its cell, shown and its
// body switched on, its head turned and put on the next cell. The snakes are
// started again, untimed, before every iteration. "x_plain" = our time / the
// peer's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/club_rock/game_club_rock_objects.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/ops/game_ops.h"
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

constexpr u32 kSnakes = 20;
constexpr u32 kSquares = 5;
constexpr u32 kSteps = 100;

std::string SnakeLevelList()
{
    return "<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
           "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
           "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>"
           "<asset type=\"CAssetSnakeSystem\" ID=\"10:10\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"><settings>"
           "<setting name=\"tempo\" type=\"rythm\" value=\"true;false;false;false;false;false;false;false;false;"
           "false;false;false;false;false;false;false\"/>"
           "<setting name=\"nb_square\" type=\"int\" value=\"5\"/></settings>"
           "<path><mesh2D><shape><vertex x=\"0\" y=\"0\"/><vertex x=\"400\" y=\"0\"/></shape></mesh2D></path>"
           "</asset></level>";
}

struct SSnakeParts
{
    game::CAsset* m_Head;
    game::CAsset* m_Body[kSquares];
};

// Every snake back in the pools, then twenty started from the track's start.
std::vector<SSnakeParts> RestartSnakes(game::CAssetSnakeSystem& system)
{
    system.Disable(game::CAssetManager::CATEGORY_MIDDLE);
    system.Enable(game::CAssetManager::CATEGORY_MIDDLE);
    for (u32 i = 0; i < kSnakes; ++i)
        system.OnBeat(0);
    std::vector<SSnakeParts> parts;
    for (u32 i = 0; i < system.GetSnakeCount(); ++i)
    {
        const game::CAssetSnakeSystem::Snake* snake = system.GetSnake(i);
        SSnakeParts p{snake->head, {}};
        for (u32 q = 0; q < kSquares && q < snake->body.GetCount(); ++q)
            p.m_Body[q] = snake->body[q];
        parts.push_back(p);
    }
    return parts;
}

void BM_SnakeStepsVsPlainLoop(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    {
        JxBench::CBenchLevel bench("jx_bench_snakes", 'C', 1, SnakeLevelList(), 0.02);
        game::CLevel& level = bench.Level();
        auto* system = game::AssetAs<game::CAssetSnakeSystem>(
            level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("10:10"), 0));
        if (system == nullptr || system->GetTrackCount() < kSteps + 2)
        {
            state.SkipWithError("the level has no snake system with its track");
        }
        else
        {
            system->Activate();
            if (RestartSnakes(*system).size() != kSnakes)
                state.SkipWithError("the level's pools do not hold twenty snakes of five");
        }
        JxBench::SSideBySide times;
        for (auto _ : state)
        {
            if (system == nullptr)
                break;
            std::vector<SSnakeParts> parts = RestartSnakes(*system);
            const u32 interval = system->m_StepInterval;
            times.Run(
                [&]
                {
                    for (u32 s = 0; s < kSteps; ++s)
                        system->Update(interval);
                },
                [&]
                {
                    CKQuaternion turn;
                    turn.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), 1.5707964f);
                    for (u32 s = 0; s < kSteps; ++s)
                    {
                        const CKVector3 cell = system->GetTrackPosition(u8(s));
                        const CKVector3 next = system->GetTrackPosition(u8(s + 1));
                        for (SSnakeParts& p : parts)
                        {
                            game::CAsset& square = *p.m_Body[s % kSquares];
                            square.SetPosition(cell);
                            square.m_PhysicsPositionDirty = true;
                            game::ShowObjectModel(square, true);
                            game::EnableObjectBody(square, true);
                            p.m_Head->SetRotation(turn);
                            p.m_Head->SetPosition(next);
                        }
                    }
                });
        }
        times.ReportTime(state, "x_plain");
        state.counters["snakes"] = double(kSnakes);
    }
}

} // namespace

BENCHMARK(BM_SnakeStepsVsPlainLoop)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
