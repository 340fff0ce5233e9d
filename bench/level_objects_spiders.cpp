// Fifteen running electric spiders casting their rays to the player, eight
// spider hunters and four spider cameras watching the player, among 200
// static boxes of the level's background, against the physics step of the
// same frame.
//
// BM_SpiderObjectsVsPhysicsStep: an A1 level entered from a list written to
// a temporary data root (120 beats a minute; A1 so that the level fills its
// spider pool); fifteen spiders hatched and running. One iteration is ten
// 16 ms frames of the objects' Update and PostUpdate (the spiders' and the
// cameras' rays through the Box2D world among them). Peer: ten
// CPhysicManager::Step(16) of the same world. The spiders' run timers are
// put back, untimed, before every iteration so that they keep running.
// "x_step" = the objects' time / the step's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_assets/manager/game_asset_manager.h"

#include "jx_app/ops/game_ops.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr u32 kSpiders = 15;
constexpr u32 kHunters = 8;
constexpr u32 kCameras = 4;
constexpr u32 kBoxes = 200;
constexpr u32 kFrames = 10;
constexpr u32 kFrameMs = 16;

std::string SpiderBenchAsset(const char* type, const std::string& id, f32 x, f32 z, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\"><settings>" << settings << "</settings></asset>";
    return out.str();
}

// The floor, 200 boxes in rows above it (out of the spiders' way), the
// player at x 0, the spawner, the hunters and the cameras; each object has
// its component descriptions inline.
std::string SpiderBenchList()
{
    std::ostringstream list;
    list << "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1:1\"><settings>"
            "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings>"
            "<component type=\"CComponentPhysic\"><mode name=\"course\">"
            "<shape name=\"floor\" type=\"box\" size_x=\"200\" size_y=\"1\" size_z=\"1\" offset_3D_z=\"1\" "
            "is_static=\"true\"/>";
    for (u32 i = 0; i < kBoxes; ++i)
    {
        list << "<shape name=\"box" << i << "\" type=\"box\" size_x=\"0.5\" size_y=\"1\" size_z=\"0.5\" offset_3D_x=\""
             << -(-100.0f + f32(i % 50) * 4.0f) << "\" offset_3D_z=\"" << -(12.0f + f32(i / 50) * 3.0f)
             << "\" is_static=\"true\"/>";
    }
    list << "</mode></component></asset>"
            "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0.1\" rot_w=\"1\"/>";
    list << SpiderBenchAsset("CAssetSpawnerSpiderElectric", "20:1", -30.0f, 3.0f);
    for (u32 i = 0; i < kHunters; ++i)
    {
        list << SpiderBenchAsset("CAssetSpiderHunter", std::to_string(30 + i) + ":1", -60.0f + 15.0f * f32(i), 0.5f);
    }
    for (u32 i = 0; i < kCameras; ++i)
    {
        list << SpiderBenchAsset("CAssetSpiderCamera", std::to_string(50 + i) + ":1", -6.0f + 4.0f * f32(i), 8.0f,
                                 "<setting name=\"angle_start\" type=\"float\" value=\"270\"/>"
                                 "<setting name=\"angle\" type=\"float\" value=\"60\"/>");
    }
    list << "</level>";
    return list.str();
}

const char* SpiderBenchDescriptions()
{
    return "<descriptions>"
           "<asset type=\"CAssetSpiderElectric\">"
           "<component type=\"CComponentTrigger\"><mode name=\"spider\"><shape name=\"trigger\" type=\"box\" "
           "size_x=\"1.2\" size_y=\"0.9\" offset_3D_y=\"-0.45\"/></mode></component>"
           "<component type=\"CComponentActor\"/>"
           "<component type=\"CComponentPhysic\"><mode name=\"spider\"><shape name=\"body\" type=\"box\" "
           "size_x=\"0.5\" size_y=\"0.5\" size_z=\"0.35\" offset_3D_z=\"-0.35\" friction=\"0\"/></mode></component>"
           "</asset>"
           "<asset type=\"CAssetSpiderHunter\">"
           "<component type=\"CComponentActor\"/>"
           "<component type=\"CComponentPhysic\"><mode name=\"hunter\"><shape name=\"body\" type=\"box\" "
           "size_x=\"1\" size_y=\"0.5\" size_z=\"0.7\" offset_3D_z=\"-0.7\" friction=\"0\"/></mode></component>"
           "<component type=\"CComponentTrigger\"><mode name=\"sight\"><shape name=\"sight\" type=\"box\" "
           "size_x=\"8\" size_y=\"3\" offset_3D_y=\"-1.5\"/></mode></component>"
           "</asset>"
           "<asset type=\"CAssetPlayerElectro\"><component type=\"CComponentPhysic\" group=\"Player\">"
           "<mode name=\"player\"><shape name=\"player\" type=\"player\" size_x=\"0.8\" size_z=\"1.8\" "
           "offset_3D_z=\"0.9\" friction=\"0\"/></mode></component></asset>"
           "</descriptions>";
}

// The level's objects of the three classes.
struct SSpiderBenchObjects
{
    std::vector<game::CAsset*> m_All;
    std::vector<game::CAssetSpiderElectric*> m_Spiders;
};

SSpiderBenchObjects CollectSpiderBenchObjects(game::CLevel& level)
{
    SSpiderBenchObjects objects;
    for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
    {
        if (auto* spider = game::AssetAs<game::CAssetSpiderElectric>(asset))
        {
            if (!spider->m_Disabled)
            {
                objects.m_Spiders.push_back(spider);
                objects.m_All.push_back(spider);
            }
        }
        else if (asset->IsA(game::CAssetSpiderHunter::CLASS_ID) || asset->IsA(game::CAssetSpiderCamera::CLASS_ID))
        {
            objects.m_All.push_back(asset);
        }
    }
    return objects;
}

void BM_SpiderObjectsVsPhysicsStep(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_spider_descriptions", SpiderBenchDescriptions());
    {
        JxBench::CBenchLevel bench("jx_bench_spiders", 'A', 1, SpiderBenchList(), kFrameMs / 1000.0);
        game::CLevel& level = bench.Level();
        game::CPhysicManager& physics = bench.Physics();
        level.Update(kFrameMs);
        level.PostUpdate(kFrameMs);
        auto* spawner = game::AssetAs<game::CAssetSpawnerSpiderElectric>(
            level.GetAssetManager()->FindByNetworkId(game::ParseAssetId("20:1"), 0));
        for (u32 i = 0; spawner != nullptr && i < kSpiders; ++i)
        {
            spawner->Spawn(nullptr);
        }
        // Hatched, fallen and running; the hunters past their start delay.
        for (u32 i = 0; i < 60; ++i)
        {
            level.Update(kFrameMs);
            level.PostUpdate(kFrameMs);
        }
        SSpiderBenchObjects objects = CollectSpiderBenchObjects(level);
        if (objects.m_Spiders.size() != kSpiders || objects.m_All.size() != kSpiders + kHunters + kCameras)
        {
            state.SkipWithError("the level does not hold the spiders, hunters and cameras");
        }
        JxBench::SSideBySide times;
        for (auto _ : state)
        {
            if (objects.m_Spiders.size() != kSpiders)
                break;
            for (game::CAssetSpiderElectric* spider : objects.m_Spiders)
            {
                spider->m_State = game::CAssetSpiderElectric::STATE_RUNNING;
                spider->m_StateTimer = 0;
            }
            times.Run(
                [&]
                {
                    for (u32 f = 0; f < kFrames; ++f)
                    {
                        for (game::CAsset* asset : objects.m_All)
                            asset->Update(kFrameMs);
                        for (game::CAsset* asset : objects.m_All)
                            asset->PostUpdate(kFrameMs);
                    }
                },
                [&]
                {
                    for (u32 f = 0; f < kFrames; ++f)
                        physics.Step(kFrameMs);
                });
        }
        times.ReportTime(state, "x_step");
        state.counters["objects"] = double(objects.m_All.size());
    }
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_SpiderObjectsVsPhysicsStep)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
