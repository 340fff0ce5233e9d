// What the scripted runs through the demo levels share: scripted pads behind
// the input manager, input recordings (text: time, action or stick, value),
// the player as a variant builds it, and one sample of the player a frame.
#pragma once

#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_modes.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_app/lights/game_shadow_light_manager.h"
#include "jx_app/lights/game_shadow_ray_physics.h"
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

#include "tests/support/game_level_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace test_objects
{

constexpr u32 RUN_PAD_KEYS = 32;

class CRunPad : public CKPadController
{
public:
    CRunPad()
    {
        InitKeys(RUN_PAD_KEYS, RUN_PAD_KEYS);
        for (u32 id = 0; id < RUN_PAD_KEYS; ++id)
            BindKey(id, id);
    }
    u32 GetPadKind() const override { return 2; }
    void Update(u32 elapsed) override
    {
        for (u32 id = 0; id < RUN_PAD_KEYS; ++id)
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
    }
    void SetStickX(f32 x) { m_Left = {x, 0.0f}; }
    bool m_Held[RUN_PAD_KEYS] = {};
};

class CRunInput : public CKInput
{
public:
    CRunInput()
    {
        m_Pad.SetConnected(true);
        m_Pad4.SetConnected(true);
    }
    // Pad 0 (the first XInput slot) and pad 4 (the first other pad).
    CKController* GetController(u32 index, u32 kind) const override
    {
        auto* self = const_cast<CRunInput*>(this);
        if (kind != KCONTROLLER_PAD)
            return nullptr;
        return index == 0 ? &self->m_Pad : (index == 4 ? &self->m_Pad4 : nullptr);
    }
    void Update(u32 elapsed) override
    {
        m_Pad.Update(elapsed);
        m_Pad4.Update(elapsed);
    }
    CRunPad m_Pad;
    CRunPad m_Pad4;
};

// One line of a recording: from its time on, the action is held (value 1)
// or released (0), or the stick stands at the value.
struct SInputEvent
{
    u32 m_Ms = 0;
    std::string m_What;
    f32 m_Value = 0.0f;
};

inline std::vector<SInputEvent> ParseRecording(const std::string& text)
{
    std::vector<SInputEvent> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        SInputEvent e;
        if (fields >> e.m_Ms >> e.m_What >> e.m_Value)
            events.push_back(e);
    }
    return events;
}

inline const std::map<std::string, u32>& RunActionNames()
{
    static const std::map<std::string, u32> names = {
        {"JUMP", game::eActionJump},
        {"DASH", game::eActionDash},
        {"SLAM", game::eActionSlam},
        {"MOVE_LEFT", game::eActionMoveLeft},
        {"MOVE_RIGHT", game::eActionMoveRight},
        {"PULSE", game::eActionPulse},
        {"TUNE_UP", game::eActionTuneUp},
        {"TUNE_DOWN", game::eActionTuneDown},
    };
    return names;
}

// Applies one line of a recording to the pads.
inline void ApplyRunInput(const SInputEvent& e, CRunInput& devices, const game::CInputManager& input)
{
    if (e.m_What == "STICK_X" || e.m_What == "PAD4_STICK_X")
    {
        (e.m_What == "STICK_X" ? devices.m_Pad : devices.m_Pad4).SetStickX(e.m_Value);
        return;
    }
    const auto found = RunActionNames().find(e.m_What);
    ASSERT_NE(found, RunActionNames().end()) << e.m_What;
    devices.m_Pad.m_Held[input.GetPadButton(found->second)] = e.m_Value > 0.0f;
}

// The player as a variant builds it: a body, and the kinds it plays become
// the current kind. Registered under its own name; a demo level's player
// line names it in the test's copy of the list.
class CAssetRunPlayer final : public game::CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetRunPlayer, game::CAssetPlayer)

    CAssetRunPlayer() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
    void PlayAnimation(s32 kind) override { m_CurrentAnim = kind; }
};

// The level list with its player line naming the run's player.
inline std::string WithRunPlayer(std::string text)
{
    const std::string key = "type=\"CAssetPlayer";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const size_t end = text.find('"', at + 6);
    return text.replace(at, end - at, "type=\"CAssetRunPlayer");
}

// The run player's body as the variants describe it: the "player" shape.
constexpr const char* RUN_PLAYER_DESCRIPTION =
    "<root><asset type=\"CAssetRunPlayer\"><component type=\"CComponentPhysic\">"
    "<mode name=\"stand\"><shape name=\"stand_box\" type=\"player\" size_x=\"0.4\" size_z=\"0.9\""
    " group=\"Player\"/></mode></component></asset></root>";

struct SRunFrame
{
    u32 m_Ms;
    game::PlayerState m_State;
    f32 m_X, m_Z, m_Vx, m_Vz;
    s32 m_Beat;
    bool m_InMidBeat;
    u32 m_JumpPhase;
};

inline const SRunFrame& RunFrameAt(const std::vector<SRunFrame>& frames, u32 ms, u32 frameMs)
{
    return frames[std::min<size_t>(ms / frameMs, frames.size() - 1)];
}

// The first frame at or after fromMs in the state (the last frame if none).
inline const SRunFrame& FirstRunFrameIn(const std::vector<SRunFrame>& frames, u32 fromMs, u32 frameMs,
                                        game::PlayerState state)
{
    for (size_t i = fromMs / frameMs; i < frames.size(); ++i)
        if (frames[i].m_State == state)
            return frames[i];
    return frames.back();
}

// A file's whole text ("" when it cannot be read).
// The level's asset of that network id when it is a T, else null.
template <class T> T* FindRunAsset(game::CLevel& level, const char* id)
{
    game::CAsset* asset = level.GetAssetManager()->FindByNetworkId(game::ParseAssetId(id), 0);
    return asset != nullptr && asset->IsA(T::CLASS_ID) ? static_cast<T*>(asset) : nullptr;
}

inline std::string ReadRunFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run player's class, once for the program, beside the game's classes.
inline void LinkRunClasses()
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    if (game::CClassRegistry::Get().Find(CAssetRunPlayer::CLASS_ID) == nullptr)
        game::CClassRegistry::Get().Insert(CAssetRunPlayer::CLASS_ID, &CAssetRunPlayer::Create);
}

// A demo level's four lists from its map folder, compiled into the world
// (the level's player replaced by the run player), then the objects'
// descriptions from the descriptions folder and the run player's.
inline void WriteRunLevel(test_assets::CLevelWorld& world, char theme, const char* map, const std::string& mapDir,
                          const std::string& descriptionsDir, std::initializer_list<const char*> descriptions)
{
    for (const char* list : {"level", "cameras", "sound", "rtc_sequences"})
    {
        std::string text = ReadRunFile(mapDir + "/" + list + ".xml");
        EXPECT_FALSE(text.empty()) << list;
        if (std::string(list) == "level")
            text = WithRunPlayer(text);
        world.WriteCompiled(test_assets::CLevelWorld::MapFile(theme, map, std::string(list) + ".xmc"), text);
    }
    for (const char* file : descriptions)
    {
        const std::string text = ReadRunFile(descriptionsDir + "/" + file);
        EXPECT_FALSE(text.empty()) << file;
        world.m_Data.AddDescriptions(text);
    }
    world.m_Data.AddDescriptions(RUN_PLAYER_DESCRIPTION);
}

// A change of the level's objects and the first frame (time and beat) it
// showed on.
struct SRunEvent
{
    const char* m_Name;
    std::function<bool()> m_Happened;
    s32 m_Ms = -1;
    s32 m_Beat = -1;
};

// Plays the inputs to the last one's time plus tailMs in frames of frameMs
// (apply hands each input to the devices, when it is due): one sample of the
// player a frame, and the first frame of each event. dumpEveryMs above 0
// prints the player every that many ms and the events at the end.
inline std::vector<SRunFrame> PlayRun(game::CLevel& level, const std::vector<SInputEvent>& inputs, u32 tailMs,
                                      u32 frameMs, game::CInputManager& input,
                                      const std::function<void(const SInputEvent&)>& apply,
                                      std::vector<SRunEvent>& events, u32 dumpEveryMs)
{
    std::vector<SRunFrame> frames;
    const u32 endMs = (inputs.empty() ? 0 : inputs.back().m_Ms) + tailMs;
    size_t next = 0;
    auto* player = game::AsPlayer(level.GetPlayer());
    for (u32 t = 0; t <= endMs && !level.IsUnloaded(); t += frameMs)
    {
        while (next < inputs.size() && inputs[next].m_Ms <= t)
            apply(inputs[next++]);
        input.Update(frameMs);
        level.Update(frameMs);
        level.PostUpdate(frameMs);
        // An unloaded level has freed its player and objects.
        if (level.IsUnloaded())
            break;
        const CKVector3 at = player->GetWorldPosition();
        const game::CBeatClock& clock = level.GetClock();
        frames.push_back({t, player->GetState(), at.x, at.z, player->m_Velocity.x, player->m_Velocity.z,
                          clock.GetBeatCounter(), clock.IsInMidBeat(), player->m_JumpPhase});
        for (SRunEvent& e : events)
        {
            if (e.m_Ms < 0 && e.m_Happened())
            {
                e.m_Ms = s32(t);
                e.m_Beat = clock.GetBeatCounter();
            }
        }
        if (dumpEveryMs > 0 && t % dumpEveryMs == 0)
            std::printf("%5u st %d x %7.3f z %7.3f vx %6.2f vz %6.2f beat %d\n", t, int(player->GetState()), at.x, at.z,
                        player->m_Velocity.x, player->m_Velocity.z, clock.GetBeatCounter());
    }
    if (dumpEveryMs > 0)
        for (const SRunEvent& e : events)
            std::printf("event %s at %d ms, beat %d\n", e.m_Name, e.m_Ms, e.m_Beat);
    return frames;
}

// The level entered and loaded as the level state does it, with its player.
inline ::testing::AssertionResult EnterRunLevel(game::CLevel& level)
{
    level.Enter();
    if (!level.IsLoaded())
        return ::testing::AssertionFailure() << "the level did not load";
    level.OnLoaded();
    if (game::AsPlayer(level.GetPlayer()) == nullptr)
        return ::testing::AssertionFailure() << "the level has no player";
    return ::testing::AssertionSuccess();
}

// The run's pads behind a new input manager (devices points at them), the
// player's tuning as at the program's start and the level's fixed frame time.
inline std::unique_ptr<game::CInputManager> StartRunControls(test_assets::CLevelWorld& world, u32 frameMs,
                                                             CRunInput*& devices)
{
    game::CPlayerTuning::Get().ResetToProgramStart();
    auto pads = std::make_unique<CRunInput>();
    devices = pads.get();
    auto input = std::make_unique<game::CInputManager>(std::move(pads));
    world.m_Services.m_FrameSource = [frameMs] { return frameMs / 1000.0; };
    return input;
}

// A recording's text played on the run's pads; the player is printed every
// dumpEveryMs when the environment names dumpVariable.
inline std::vector<SRunFrame> PlayRunRecording(game::CLevel& level, const std::string& recording, u32 tailMs,
                                               u32 frameMs, game::CInputManager& input, CRunInput& devices,
                                               std::vector<SRunEvent>& events, const char* dumpVariable,
                                               u32 dumpEveryMs)
{
    return PlayRun(
        level, ParseRecording(recording), tailMs, frameMs, input,
        [&](const SInputEvent& e) { ApplyRunInput(e, devices, input); }, events,
        std::getenv(dumpVariable) != nullptr ? dumpEveryMs : 0);
}

// The state the level asks for when it leaves, and how often it asked.
class CRunModes : public game::CLevelModeServices
{
public:
    CRunModes() { game::SetLevelModeServices(this); }
    ~CRunModes() override { game::SetLevelModeServices(nullptr); }
    CRunModes(const CRunModes&) = delete;
    CRunModes& operator=(const CRunModes&) = delete;
    void RequestState(game::FStateFactory factory, u32, bool) override
    {
        m_Factory = factory;
        ++m_Requests;
    }
    game::FStateFactory m_Factory = nullptr;
    u32 m_Requests = 0;
};

// What an event of a run is expected to show: its beat and, where the run
// pins it, its time (-1: not checked).
struct SRunBeat
{
    const char* m_Name;
    s32 m_Beat;
    s32 m_Ms = -1;
};

// Each event, in order, on the beat (and at the time) the recording aims at.
inline void ExpectRunBeats(const std::vector<SRunEvent>& events, std::initializer_list<SRunBeat> expected)
{
    ASSERT_EQ(expected.size(), events.size());
    size_t i = 0;
    for (const SRunBeat& want : expected)
    {
        SCOPED_TRACE(events[i].m_Name);
        EXPECT_STREQ(want.m_Name, events[i].m_Name);
        EXPECT_EQ(want.m_Beat, events[i].m_Beat);
        if (want.m_Ms >= 0)
        {
            EXPECT_EQ(want.m_Ms, events[i].m_Ms);
        }
        ++i;
    }
}

// What a run's models need of the engine, made in this order and released in
// the reverse one: with beams, the render interface and a renderer whose
// light managers cast through the game's physics world; with animations,
// the key buffers and animation data; always the node classes of the actor
// files, what the geometry banks fill and the materials; and the 3-D
// resource manager, made once the models are written.
struct SRunSceneOptions
{
    bool m_Beams = false;
    bool m_Animations = true;
    u32 m_KeyBufferBlocks = 256;
};

class CRunScene
{
public:
    explicit CRunScene(const SRunSceneOptions& options = {})
        : m_Ri(options.m_Beams ? std::make_unique<Kavu::CRenderInterface>() : nullptr),
          m_KeyBuffers(options.m_Animations
                           ? std::make_unique<Kavu::CAnimationKeyBufferManager>(256, options.m_KeyBufferBlocks)
                           : nullptr),
          m_AnimationData(options.m_Animations ? std::make_unique<Kavu::CAnimationDataManager>(256, 64) : nullptr)
    {
        if (!options.m_Beams)
            return;
        m_Renderer = std::make_unique<game::CRenderer>();
        m_Renderer->Init(nullptr);
        m_Renderer->CreateLightManagers();
        m_Renderer->GetLightManagerA()->SetRayWorld(&game::CPhysicShadowRayWorld::GetGameWorld());
    }
    ~CRunScene()
    {
        Release();
        m_Renderer.reset();
    }
    CRunScene(const CRunScene&) = delete;
    CRunScene& operator=(const CRunScene&) = delete;

    void MakeResources() { m_Resources = std::make_unique<game::C3DResourceManager>(); }
    // The resources, then what the render thread still holds of them.
    void Release()
    {
        m_Resources.reset();
        if (m_Ri != nullptr)
            m_Ri->FlushGPU(true);
    }

private:
    std::unique_ptr<Kavu::CRenderInterface> m_Ri;
    std::unique_ptr<Kavu::CAnimationKeyBufferManager> m_KeyBuffers;
    std::unique_ptr<Kavu::CAnimationDataManager> m_AnimationData;
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<game::C3DResourceManager> m_Resources;
    std::unique_ptr<game::CRenderer> m_Renderer;
};

} // namespace test_objects
