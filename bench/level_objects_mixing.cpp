// The mixing world's moving objects in one level frame against the physics
// step of the same frame: twenty physic universe lasers, each cut by a box
// that slides along its beam (so every laser rebuilds its bar every frame),
// twenty movable platforms on the beat, ten slider knobs ridden and tuned
// (five of them leading a synced one) and one equalizer whose system steps
// its bands, with the equalizer's nine platforms and death zones.
//
// BM_MixingObjectsVsPhysicsStep: an A1 level entered from a list written to
// a temporary data root (120 beats a minute), with the game's descriptions
// and models of the platforms, knobs and equalizer, and the renderer's beam
// lights casting through its Box2D world. One iteration is ten 16 ms frames
// in the asset manager's order: the boxes moved (untimed), the beats (every
// 31 frames), the knobs' riders' reports and tune keys, the objects'
// components and PreUpdate, their Update, their bodies and triggers
// brought to their nodes; the physics step; the beam lights' rays, the
// bodies read back and the objects' PostUpdate (the lasers' bar rebuilds
// among them). Peer: that CPhysicManager::Step(16) of each frame. The two
// interleave as in the game, so each is timed within the frame, less what
// the clock's reads add to a slice ("clock_read_us").
// "x_step" = the objects' time / the step's.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_equalizer.h"
#include "jx_objects/mixing/game_movable_platforms.h"
#include "jx_objects/mixing/game_universe_objects.h"
#include "jx_objects/remaining/game_death_zone.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_factory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr u32 kFrames = 10;
constexpr u32 kFrameMs = 16;
constexpr u32 kLasers = 20;
constexpr u32 kPlatforms = 20;
constexpr u32 kKnobs = 10;
// Knobs 0..4 lead knobs 5..9.
constexpr u32 kLeaders = kKnobs / 2;
constexpr f32 kLaneHeight = 3.0f;
// A beat of 500 ms in 16 ms frames.
constexpr u32 kBeatFrames = 31;

std::string LaserBenchDescriptions()
{
    return "<descriptions>"
           "<asset type=\"CAssetLaserAbs\"><component type=\"CComponentPhysic\"><mode name=\"laser\"><shape "
           "name=\"coll\" type=\"box\" size_x=\"0.25\" size_y=\"1\" size_z=\"0.25\" is_static=\"true\"/></mode>"
           "</component></asset>"
           "<asset type=\"CAssetObstacleDestroyable\"><component type=\"CComponentPhysic\"><mode name=\"o\"><shape "
           "name=\"o\" type=\"box\" size_x=\"1\" size_y=\"1\" size_z=\"1\" is_static=\"true\"/></mode>"
           "</component></asset>"
           "</descriptions>";
}

// One of the game's description files.
std::string GameDescriptions(const char* file)
{
    std::ifstream in(std::string(JX_BENCH_DATA_DIR "/common/assets/descriptions/") + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Asset(const char* type, const std::string& id, f32 x, f32 z, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\"><settings>" << settings << "</settings></asset>";
    return out.str();
}

std::string Setting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// The lasers and their boxes at x 0..20, the platforms from x 40, the
// knobs from x 200, the equalizer and its system at x 300; the player far
// away at x -200.
std::string MixingBenchList()
{
    std::ostringstream list;
    list << "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\"><settings>" << Setting("bpm", "int", "120")
         << "</settings></asset>" << Asset("CAssetPlayerElectro", "2:2", -200.0f, 1.0f);
    for (u32 i = 0; i < kLasers; ++i)
    {
        const f32 z = 1.0f + kLaneHeight * f32(i);
        list << Asset("CAssetLaserAbs", "30:" + std::to_string(i + 1), 0.0f, z, Setting("universe0_type", "int", "1"))
             << Asset("CAssetObstacleDestroyable", "31:" + std::to_string(i + 1), 10.0f, z);
    }
    std::string everyOtherStep;
    for (u32 s = 0; s < 16; ++s)
    {
        everyOtherStep += std::string(s > 0 ? ";" : "") + (s % 2 == 0 ? "true" : "false");
    }
    for (u32 i = 0; i < kPlatforms; ++i)
    {
        list << Asset("CAssetMovablePlatform", "32:" + std::to_string(i + 1), 40.0f + 6.0f * f32(i), 2.0f,
                      Setting("tempo", "rythm", everyOtherStep) + Setting("offset_z", "float", "4"));
    }
    for (u32 i = 0; i < kKnobs; ++i)
    {
        const std::string sync =
            i < kLeaders ? Setting("cursors_to_sync", "asset_list", "33:" + std::to_string(i + kLeaders + 1)) : "";
        list << Asset("CAssetCursorPulsable", "33:" + std::to_string(i + 1), 200.0f + 8.0f * f32(i), 2.0f,
                      Setting("offset_x", "float", "4") + sync);
    }
    list << Asset("CAssetEqualizer", "34:1", 300.0f, 0.0f) << Asset("CAssetEqualizerSystem", "34:2", 300.0f, 0.0f)
         << "</level>";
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

// The engine's model services the level's models load through.
struct SModelServices
{
    // The key buffers the display makes in the game: without them the
    // equalizer's band animations would not raise its bars.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    game::C3DResourceManager m_Resources;
};

void CopyModels(const JxBench::CBenchDataRoot& root)
{
    for (const char* folder : {"movable_platform", "cursor", "surface/equalizer"})
    {
        root.CopyFolder(std::string(JX_BENCH_STAGE_DIR "/common/assets/") + folder,
                        std::string("common/assets/") + folder);
    }
}

struct SMixingObjects
{
    std::vector<game::CAssetLaserAbs*> m_Lasers;
    std::vector<game::CAssetObstacleDestroyable*> m_Boxes;
    std::vector<game::CAssetMovablePlatform*> m_Platforms;
    std::vector<game::CAssetCursorPulsable*> m_Knobs;
    std::vector<game::CAssetEqualizer*> m_Equalizers;
    std::vector<game::CAssetEqualizerSystem*> m_Systems;
    // Every object of the frame but the boxes, in the level's order.
    std::vector<game::CAsset*> m_All;

    explicit SMixingObjects(game::CLevel& level)
        : m_Lasers(AllOf<game::CAssetLaserAbs>(level)), m_Boxes(AllOf<game::CAssetObstacleDestroyable>(level)),
          m_Platforms(AllOf<game::CAssetMovablePlatform>(level)), m_Knobs(AllOf<game::CAssetCursorPulsable>(level)),
          m_Equalizers(AllOf<game::CAssetEqualizer>(level)), m_Systems(AllOf<game::CAssetEqualizerSystem>(level))
    {
        for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
        {
            if (asset->IsA(game::CAssetLaserAbs::CLASS_ID) || asset->IsA(game::CAssetMovablePlatform::CLASS_ID) ||
                asset->IsA(game::CAssetCursorPulsable::CLASS_ID) || asset->IsA(game::CAssetEqualizer::CLASS_ID) ||
                asset->IsA(game::CAssetEqualizerCluster::CLASS_ID) || asset->IsA(game::CAssetDeathZone::CLASS_ID) ||
                asset->IsA(game::CAssetEqualizerSystem::CLASS_ID))
            {
                m_All.push_back(asset);
            }
        }
    }
    bool Complete() const
    {
        return m_Lasers.size() == kLasers && m_Boxes.size() == kLasers && m_Platforms.size() == kPlatforms &&
               m_Knobs.size() == kKnobs && m_Equalizers.size() == 1 && m_Systems.size() == 1 &&
               m_All.size() == kLasers + kPlatforms + kKnobs + 2 + 2 * game::CAssetEqualizer::BARS;
    }
};

// The rider standing on a leading knob, as the physics reports it, with the
// tune key held towards the far end for one second of every two.
void RideKnobs(const SMixingObjects& objects, game::CAssetPlayer* player, u32 frame)
{
    game::CContactInfo contact{};
    contact.m_Kind = game::eContactStay;
    contact.m_OtherAsset = player;
    contact.m_PointCount = 1;
    contact.m_Points[0].m_Normal = CKVector3(0.0f, 0.0f, 1.0f);
    const bool up = (frame / (1000 / kFrameMs)) % 2 == 0;
    for (u32 i = 0; i < kLeaders; ++i)
    {
        objects.m_Knobs[i]->OnCollision(contact);
        objects.m_Knobs[i]->Hold(up);
    }
}

// The beat: the platforms set off away or home as their mask says; every
// fourth beat the system steps a band, up to the top and down again.
void Beat(const SMixingObjects& objects, u32 beat)
{
    for (game::CAssetMovablePlatform* platform : objects.m_Platforms)
        platform->OnBeat(beat & 15u);
    if (beat % 4 != 0)
        return;
    const u32 step = (beat / 4) % 12;
    const u32 band = 1 + step % 3;
    if (step < 6)
        objects.m_Systems[0]->StepUp(band);
    else
        objects.m_Systems[0]->StepDown(band);
}

void BM_MixingObjectsVsPhysicsStep(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_mixing_common", GameDescriptions("common.xml"));
    for (const char* file : {"mixing_platforms.xml", "cursor_objects.xml", "equalizer_objects.xml"})
        JxBench::RegisterBenchDescriptions("jx_bench_mixing_descriptions", GameDescriptions(file));
    JxBench::RegisterBenchDescriptions("jx_bench_laser_descriptions", LaserBenchDescriptions());
    {
        SModelServices models;
        Kavu::CRenderInterface renderInterface;
        game::CRenderer renderer;
        renderer.Init(nullptr);
        renderer.CreateLightManagers();
        game::CShadow2DLightManager* lights = renderer.GetLightManagerA();
        lights->SetRayWorld(&game::CPhysicShadowRayWorld::GetGameWorld());
        {
            JxBench::CBenchLevel bench("jx_bench_mixing", 'A', 1, MixingBenchList(), kFrameMs / 1000.0, CopyModels);
            game::CLevel& level = bench.Level();
            game::CPhysicManager& physics = bench.Physics();
            level.Update(kFrameMs);
            level.PostUpdate(kFrameMs);
            const SMixingObjects objects(level);
            if (!objects.Complete())
            {
                state.SkipWithError("the level does not hold the lasers, boxes, platforms, knobs and equalizer");
            }
            game::CAssetPlayer* player = game::AssetAs<game::CAssetPlayer>(level.GetPlayer());
            u32 frame = 0;
            u32 rebuilds = 0;
            u32 platformsMoving = 0;
            u32 knobsMoving = 0;
            u32 clustersMoving = 0;
            JxBench::SSideBySide times;
            // Each frame times three slices: the clock's reads come off each.
            const double overhead = JxBench::ClockOverhead();
            for (auto _ : state)
            {
                if (!objects.Complete())
                    break;
                double ours = 0.0;
                double peer = 0.0;
                for (u32 f = 0; f < kFrames; ++f, ++frame)
                {
                    // Each box slides between 3 and 17 along its beam.
                    const f32 x = 10.0f + 7.0f * std::sin(f32(frame) * 0.05f);
                    for (u32 i = 0; i < objects.m_Boxes.size(); ++i)
                    {
                        b2Body* body = objects.m_Boxes[i]->GetPhysic()->GetMainBody();
                        body->SetTransform(b2Vec2(x, 1.0f + kLaneHeight * f32(i)), 0.0f);
                    }
                    const CKVector3 knobWas = objects.m_Knobs[0]->GetWorldPosition();
                    const f32 barsBefore = objects.m_Lasers[0]->GetBarHalfLength();
                    ours += JxBench::Seconds(
                        [&]
                        {
                            if (frame % kBeatFrames == 0)
                                Beat(objects, frame / kBeatFrames);
                            RideKnobs(objects, player, frame);
                            for (game::CAsset* asset : objects.m_All)
                                asset->UpdateComponents(kFrameMs);
                            for (game::CAsset* asset : objects.m_All)
                                asset->UpdateWithBehaviours(kFrameMs);
                            for (game::CAsset* asset : objects.m_All)
                            {
                                if (asset->GetPhysic() != nullptr)
                                    asset->SyncPhysicBody();
                                if (asset->GetTrigger() != nullptr)
                                    asset->SyncTriggerBoxes();
                            }
                        });
                    peer += JxBench::Seconds([&] { physics.Step(kFrameMs); });
                    ours += JxBench::Seconds(
                        [&]
                        {
                            lights->UpdateLights(kFrameMs);
                            for (game::CAsset* asset : objects.m_All)
                            {
                                if (asset->GetPhysic() != nullptr)
                                    asset->SyncPhysicBody();
                            }
                            for (game::CAsset* asset : objects.m_All)
                                asset->PostUpdateWithBehaviours(kFrameMs);
                        });
                    rebuilds += objects.m_Lasers[0]->GetBarHalfLength() != barsBefore ? 1 : 0;
                    for (game::CAssetMovablePlatform* platform : objects.m_Platforms)
                        platformsMoving += platform->m_FollowDelta.Length() > 0.0f ? 1 : 0;
                    knobsMoving += (objects.m_Knobs[0]->GetWorldPosition() - knobWas).Length() > 0.0f ? 1 : 0;
                    for (game::CAsset* cluster : objects.m_Equalizers[0]->m_Clusters)
                    {
                        auto* platform = game::AssetAs<game::CAssetEqualizerCluster>(cluster);
                        clustersMoving += platform != nullptr && platform->m_FollowDelta.z != 0.0f ? 1 : 0;
                    }
                }
                times.Add(ours - 2.0 * kFrames * overhead, peer - kFrames * overhead);
            }
            times.ReportTime(state, "x_step");
            const double frames = frame > 0 ? double(frame) : 1.0;
            state.counters["objects"] = double(objects.m_All.size());
            state.counters["clock_read_us"] = overhead * 1e6;
            state.counters["bar_changes_per_frame"] = double(rebuilds) / frames;
            state.counters["platforms_moving"] = double(platformsMoving) / frames;
            state.counters["knob_moving"] = double(knobsMoving) / frames;
            state.counters["clusters_moving"] = double(clustersMoving) / frames;
        }
        renderInterface.FlushGPU(true);
    }
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_MixingObjectsVsPhysicsStep)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
