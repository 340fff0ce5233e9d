// Twenty physic universe lasers, each cut by a box that moves along its beam
// every frame (so every laser rebuilds its bar every frame), and twenty
// travelling tape reels standing in for the movable platforms (a beat every
// 31 frames sets them off), against the physics step of the same frame.
// Knobs and the equalizer are not in this tree and are left out.
//
// BM_LaserObjectsVsPhysicsStep: an A1 level entered from a list written to a
// temporary data root (120 beats a minute), the renderer's beam lights
// casting through its Box2D world. One iteration is ten 16 ms frames of:
// the boxes moved, the beam lights' rays (the lasers' free fractions), the
// objects' Update and PostUpdate (the lasers' bar rebuilds among them).
// Peer: ten CPhysicManager::Step(16) of the same world.
// "x_step" = the objects' time / the step's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "jx_objects/mixing/game_universe_objects.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/render/game_renderer.h"

#include "kavu/render/kavu_render_interface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr u32 kFrames = 10;
constexpr u32 kFrameMs = 16;
constexpr u32 kLasers = 20;
constexpr u32 kReels = 20;
constexpr f32 kLaneHeight = 3.0f;

std::string LaserBenchDescriptions()
{
    return "<descriptions>"
           "<asset type=\"CAssetLaserAbs\"><component type=\"CComponentPhysic\"><mode name=\"laser\"><shape "
           "name=\"coll\" type=\"box\" size_x=\"0.25\" size_y=\"1\" size_z=\"0.25\" is_static=\"true\"/></mode>"
           "</component></asset>"
           "<asset type=\"CAssetObstacleDestroyable\"><component type=\"CComponentPhysic\"><mode name=\"o\"><shape "
           "name=\"o\" type=\"box\" size_x=\"1\" size_y=\"1\" size_z=\"1\" is_static=\"true\"/></mode>"
           "</component></asset>"
           "<asset type=\"CAssetBobine\"><component type=\"CComponentTrigger\"><mode name=\"r\"><shape name=\"r\" "
           "type=\"box\" size_x=\"2.5\" size_y=\"1.5\" size_z=\"1\"/></mode></component></asset>"
           "</descriptions>";
}

std::string LaserBenchList()
{
    std::ostringstream list;
    list << "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\"><settings>"
            "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
            "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"-200\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>";
    for (u32 i = 0; i < kLasers; ++i)
    {
        const f32 z = 1.0f + kLaneHeight * f32(i);
        list << "<asset type=\"CAssetLaserAbs\" ID=\"30:" << i + 1 << "\" pos_x=\"0\" pos_y=\"0\" pos_z=\"" << z
             << "\" rot_w=\"1\"><settings><setting name=\"universe0_type\" type=\"int\" value=\"1\"/></settings>"
                "</asset>"
             << "<asset type=\"CAssetObstacleDestroyable\" ID=\"31:" << i + 1 << "\" pos_x=\"10\" pos_y=\"0\" pos_z=\""
             << z << "\" rot_w=\"1\"/>";
    }
    std::string everyStep;
    for (u32 s = 0; s < 16; ++s)
    {
        everyStep += std::string(s > 0 ? ";" : "") + (s % 2 == 0 ? "true" : "false");
    }
    for (u32 i = 0; i < kReels; ++i)
    {
        list << "<asset type=\"CAssetBobine\" ID=\"32:" << i + 1 << "\" pos_x=\"" << 40 + 6 * i
             << "\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"><settings><setting name=\"tempo\" type=\"rythm\" value=\""
             << everyStep << "\"/><setting name=\"offset_z\" type=\"float\" value=\"4\"/></settings></asset>";
    }
    list << "</level>";
    return list.str();
}

template <class T> std::vector<T*> AllOf(game::CLevel& level)
{
    std::vector<T*> found;
    for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
    {
        if (T* t = game::AssetAs<T>(asset))
        {
            found.push_back(t);
        }
    }
    return found;
}

void BM_LaserObjectsVsPhysicsStep(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_laser_descriptions", LaserBenchDescriptions());
    {
        Kavu::CRenderInterface renderInterface;
        game::CRenderer renderer;
        renderer.Init(nullptr);
        renderer.CreateLightManagers();
        game::CShadow2DLightManager* lights = renderer.GetLightManagerA();
        lights->SetRayWorld(&game::CPhysicShadowRayWorld::GetGameWorld());
        {
            JxBench::CBenchLevel bench("jx_bench_lasers", 'A', 1, LaserBenchList(), kFrameMs / 1000.0);
            game::CLevel& level = bench.Level();
            game::CPhysicManager& physics = bench.Physics();
            level.Update(kFrameMs);
            level.PostUpdate(kFrameMs);
            std::vector<game::CAssetLaserAbs*> lasers = AllOf<game::CAssetLaserAbs>(level);
            std::vector<game::CAssetObstacleDestroyable*> boxes = AllOf<game::CAssetObstacleDestroyable>(level);
            std::vector<game::CAssetBobine*> reels = AllOf<game::CAssetBobine>(level);
            std::vector<game::CAsset*> objects(lasers.begin(), lasers.end());
            objects.insert(objects.end(), reels.begin(), reels.end());
            if (lasers.size() != kLasers || boxes.size() != kLasers || reels.size() != kReels)
            {
                state.SkipWithError("the level does not hold the lasers, boxes and reels");
            }
            u32 frame = 0;
            u32 rebuilds = 0;
            JxBench::SSideBySide times;
            for (auto _ : state)
            {
                if (lasers.size() != kLasers)
                    break;
                times.Run(
                    [&]
                    {
                        for (u32 f = 0; f < kFrames; ++f, ++frame)
                        {
                            // Each box slides between 3 and 17 along its beam.
                            const f32 x = 10.0f + 7.0f * std::sin(f32(frame) * 0.05f);
                            for (u32 i = 0; i < boxes.size(); ++i)
                            {
                                b2Body* body = boxes[i]->GetPhysic()->GetMainBody();
                                body->SetTransform(b2Vec2(x, 1.0f + kLaneHeight * f32(i)), 0.0f);
                            }
                            // A beat every 31 frames (about 500 ms): the reels
                            // set off away or home, as their mask says.
                            if (frame % 31 == 0)
                            {
                                for (game::CAssetBobine* reel : reels)
                                    reel->OnBeat((frame / 31) & 15u);
                            }
                            lights->UpdateLights(kFrameMs);
                            for (game::CAsset* asset : objects)
                                asset->Update(kFrameMs);
                            const f32 before = lasers[0]->GetBarHalfLength();
                            for (game::CAsset* asset : objects)
                                asset->PostUpdate(kFrameMs);
                            rebuilds += lasers[0]->GetBarHalfLength() != before ? 1 : 0;
                        }
                    },
                    [&]
                    {
                        for (u32 f = 0; f < kFrames; ++f)
                            physics.Step(kFrameMs);
                    });
            }
            times.ReportTime(state, "x_step");
            state.counters["objects"] = double(objects.size());
            state.counters["bar_changes_per_frame"] = frame > 0 ? double(rebuilds) / double(frame) : 0.0;
        }
        renderInterface.FlushGPU(true);
    }
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_LaserObjectsVsPhysicsStep)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
