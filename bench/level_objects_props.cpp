// An idle level frame with 2,000 of the objects every level uses, in the mix
// of the gates demo A3, against the same frame with 2,000 plain assets
// carrying the same components.
//
// BM_PropsIdleFrame: a level entered from a list written to a temporary data
// root (120 beats a minute): per object of the demo 87 of its class (174 time
// bonuses, ground tiles, walked and activable checkpoints, 261 doors, 87 of
// the changer, the zone of a step, the tuner, the activable tuner, the
// bodies, the hanging wall, the death zone, the mesh zone, the timer, the
// activable model and the fx activable, 86 dummy actors) with the bloom
// settings, all in view and none activated. One iteration is ten 16 ms
// frames of the level (Update and PostUpdate).
// BM_PlainIdleFrame: the same frames over a level whose 2,000 objects are
// plain assets that only carry the same components (a model, a trigger, a
// body component, as each class does; plain CAsset for the timer and the fx
// activable, which load their effect themselves), described as the props.
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and divide the first median by the second.
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_services.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "jx_assets/registry/game_class_registry.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/physics/game_physic_manager.h"
#include "jx_app/save/game_save_object.h"
#include "jx_app/settings/game_settings.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

constexpr u32 kFrames = 10;
constexpr u32 kFrameMs = 16;

struct SPropGroup
{
    const char* m_Prop;
    const char* m_Plain;
    u32 m_Count;
};

const SPropGroup kPropGroups[] = {{"CAssetCollectable", "CBenchModelTrigger", 174},
                                  {"CAssetGroundTile", "CBenchBody", 174},
                                  {"CAssetCheckpoint", "CBenchModelTrigger", 174},
                                  {"CAssetActivableCheckpoint", "CBenchModel", 174},
                                  {"CAssetDoor", "CBenchModelBody", 261},
                                  {"CAssetUniverseChanger", "CBenchModelTrigger", 87},
                                  {"CAssetAlternativeDeathZone", "CBenchTrigger", 87},
                                  {"CAssetTuner", "CBenchTrigger", 87},
                                  {"CAssetActivableTuner", "CBenchTrigger", 87},
                                  {"CAssetActivablePhysic", "CBenchBody", 87},
                                  {"CAssetWallNoWallJump", "CBenchBody", 87},
                                  {"CAssetDeathZone", "CBenchTrigger", 87},
                                  {"CAssetDeathZoneMesh", "CBenchTrigger", 87},
                                  {"CAssetTimerActivable", "CAsset", 87},
                                  {"CAssetActivableDae", "CBenchModel", 87},
                                  {"CAssetFxActivable", "CAsset", 87},
                                  {"CAssetDummyActor", "CBenchModel", 86}};

class CPropBenchServices : public game::CLevelServices
{
public:
    double ReadFrameSeconds() override { return kFrameMs / 1000.0; }
};

void WritePropCompiled(const std::string& folder, const std::string& path, const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    XmlcCompile(text.data(), text.size(), bytes, error);
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + path).parent_path());
    std::ofstream(folder + "/" + path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Plain assets with a class's components and no behaviour of their own.
class CBenchModelTrigger final : public game::CAsset
{
    JX_ASSET_CLASS(CBenchModelTrigger, game::CAsset)

public:
    CBenchModelTrigger()
    {
        SetActor(AddComponent<game::CComponentActor>());
        SetTrigger(AddComponent<game::CComponentTrigger>());
    }
};
JX_REGISTER_ASSET_CLASS(CBenchModelTrigger);

class CBenchModel final : public game::CAsset
{
    JX_ASSET_CLASS(CBenchModel, game::CAsset)

public:
    CBenchModel() { SetActor(AddComponent<game::CComponentActor>()); }
};
JX_REGISTER_ASSET_CLASS(CBenchModel);

class CBenchTrigger final : public game::CAsset
{
    JX_ASSET_CLASS(CBenchTrigger, game::CAsset)

public:
    CBenchTrigger() { SetTrigger(AddComponent<game::CComponentTrigger>()); }
};
JX_REGISTER_ASSET_CLASS(CBenchTrigger);

class CBenchBody final : public game::CAsset
{
    JX_ASSET_CLASS(CBenchBody, game::CAsset)

public:
    CBenchBody() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
};
JX_REGISTER_ASSET_CLASS(CBenchBody);

class CBenchModelBody final : public game::CAsset
{
    JX_ASSET_CLASS(CBenchModelBody, game::CAsset)

public:
    CBenchModelBody()
    {
        SetActor(AddComponent<game::CComponentActor>());
        SetPhysic(AddComponent<game::CComponentPhysic>());
    }
};
JX_REGISTER_ASSET_CLASS(CBenchModelBody);

// The bonus's trigger box, on the bonus and on its stand-in.
const char* PlainDescriptions()
{
    return "<descriptions>"
           "<asset type=\"CBenchModelTrigger\"><component type=\"CComponentTrigger\"><mode name=\"m\"><shape "
           "name=\"s\" type=\"box\" size_x=\"0.75\" size_y=\"0.75\" size_z=\"0.75\"/></mode></component></asset>"
           "<asset type=\"CAssetCollectable\"><component type=\"CComponentTrigger\"><mode name=\"m\"><shape "
           "name=\"s\" type=\"box\" size_x=\"0.75\" size_y=\"0.75\" size_z=\"0.75\"/></mode></component></asset>"
           "</descriptions>";
}

std::string PropLevelList(bool props)
{
    std::string list = "<level><asset type=\"CAssetBackgroundPhysic\"><settings>"
                       "<setting name=\"bpm\" type=\"int\" value=\"120\"/></settings></asset>"
                       "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>";
    if (props)
    {
        list += "<asset type=\"CAssetFxBloom\"/>";
    }
    u32 index = 0;
    for (const SPropGroup& group : kPropGroups)
    {
        for (u32 i = 0; i < group.m_Count; ++i, ++index)
        {
            list += "<asset type=\"" + std::string(props ? group.m_Prop : group.m_Plain) + "\" pos_x=\"" +
                    std::to_string(index % 40) + "\" pos_y=\"0\" pos_z=\"" + std::to_string(index / 40) +
                    "\" rot_w=\"1\"/>";
        }
    }
    return list + "</level>";
}

void RegisterPlainDescriptions(std::vector<u8>& bytes, CKMemoryFile& file, CKXmlNodeLite& root)
{
    const std::string text = PlainDescriptions();
    std::string error;
    XmlcCompile(text.data(), text.size(), bytes, error);
    file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "props.xmc");
    if (!bytes.empty() && root.Load(&file))
    {
        game::CAssetFactory::GetInstance()->RegisterDocument(root);
    }
}

void RunIdleFrames(benchmark::State& state, bool props)
{
    std::string pattern = "/tmp/jx_bench_props_XXXXXX";
    const std::string folder = mkdtemp(pattern.data());
    const std::string previousRoot = KGetDataRoot();
    KSetDataRoot(("Z:" + folder + "/").c_str());
    WritePropCompiled(folder, "themes/theme_list.xmc", "<theme_list><theme id=\"A\" title=\"1\"/></theme_list>");
    WritePropCompiled(folder, "themes/theme_A/level_list.xmc",
                      "<level_list><level name=\"bench\" title=\"1\"/></level_list>");
    WritePropCompiled(folder, "themes/theme_A/maps/bench/level.xmc", PropLevelList(props));
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    {
        CPropBenchServices services;
        game::SetLevelServices(&services);
        game::CGlobalSettings::DestroyInstance();
        new game::CGlobalSettings();
        std::vector<u8> descriptionBytes;
        CKMemoryFile descriptionFile;
        CKXmlNodeLite descriptionRoot;
        RegisterPlainDescriptions(descriptionBytes, descriptionFile, descriptionRoot);
        game::CDefaultSaveObject save;
        save.SetFirstLaunch(false);
        game::CGameSettings settings;
        settings.LoadThemeList();
        settings.SetThemeLetter('A');
        settings.m_CurrentLevel = 0;
        game::CPhysicManager physics;
        physics.Init();
        game::CLevel level;
        level.Enter();
        level.OnLoaded();
        // Without a camera the culling lists leave the objects off: every
        // object comes into view, as beside the player.
        for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
        {
            asset->m_CulledCategories = asset->m_CullingCategories;
            asset->m_Culled = asset->m_CullingCategories != 0;
        }
        level.GetAssetManager()->UncullAll();
        if (level.GetAssetManager()->GetAssets().GetCount() < 2000)
        {
            state.SkipWithError("the level holds fewer than 2,000 objects");
        }
        for (auto _ : state)
        {
            for (u32 f = 0; f < kFrames; ++f)
            {
                level.Update(kFrameMs);
                level.PostUpdate(kFrameMs);
            }
        }
        game::SetLevelServices(nullptr);
        game::CAssetFactory::GetInstance()->Clear();
    }
    game::CGlobalSettings::DestroyInstance();
    KSetDataRoot(previousRoot.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void BM_PropsIdleFrame(benchmark::State& state)
{
    RunIdleFrames(state, true);
}

void BM_PlainIdleFrame(benchmark::State& state)
{
    RunIdleFrames(state, false);
}

} // namespace

BENCHMARK(BM_PropsIdleFrame)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK(BM_PlainIdleFrame)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
