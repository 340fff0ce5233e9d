// A scripted run through the demo level A0, headless: the level's lists
// compiled from the game's data texts, every object linked, the player
// given a body, and an input recording (text: time, action or stick, value)
// replayed through the input manager over scripted devices, at fixed 10 ms
// frames with the frame timer replaced.
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/registry/game_class_registry.h"

#include "jx_app/input/game_input_manager.h"

#include "tests/support/game_level_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using game::CAssetPlayer;
using game::PlayerState;
using test_assets::CLevelWorld;

constexpr u32 FRAME_MS = 10;
constexpr u32 PAD_KEYS = 32;

std::string ReadDemoFile(const char* name)
{
    std::ifstream in(std::string(JX_DEMO_LEVEL_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CRunPad : public CKPadController
{
public:
    CRunPad()
    {
        InitKeys(PAD_KEYS, PAD_KEYS);
        for (u32 id = 0; id < PAD_KEYS; ++id)
            BindKey(id, id);
    }
    u32 GetPadKind() const override { return 2; }
    void Update(u32 elapsed) override
    {
        for (u32 id = 0; id < PAD_KEYS; ++id)
            UpdateKey(id, elapsed, m_Held[id] ? 1.0f : 0.0f);
    }
    void SetStickX(f32 x) { m_Left = {x, 0.0f}; }
    bool m_Held[PAD_KEYS] = {};
};

class CRunInput : public CKInput
{
public:
    CRunInput() { m_Pad.SetConnected(true); }
    CKController* GetController(u32 index, u32 kind) const override
    {
        auto* self = const_cast<CRunInput*>(this);
        return kind == KCONTROLLER_PAD && index == 0 ? &self->m_Pad : nullptr;
    }
    void Update(u32 elapsed) override { m_Pad.Update(elapsed); }
    CRunPad m_Pad;
};

// One line of a recording: from its time on, the action is held (value 1)
// or released (0), or the stick stands at the value.
struct SInputEvent
{
    u32 m_Ms = 0;
    std::string m_What;
    f32 m_Value = 0.0f;
};

std::vector<SInputEvent> ParseRecording(const std::string& text)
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

const std::map<std::string, u32>& ActionNames()
{
    static const std::map<std::string, u32> names = {
        {"JUMP", game::eActionJump},
        {"DASH", game::eActionDash},
        {"SLAM", game::eActionSlam},
        {"MOVE_LEFT", game::eActionMoveLeft},
        {"MOVE_RIGHT", game::eActionMoveRight},
        {"PULSE", game::eActionPulse},
    };
    return names;
}

// The player as a variant builds it: a body, and the kinds it plays become
// the current kind. Registered under its own name; the demo level's player
// line names it in the test's copy of the list.
class CAssetRunPlayer final : public CAssetPlayer
{
public:
    JX_ASSET_CLASS(CAssetRunPlayer, CAssetPlayer)

    CAssetRunPlayer() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
    void PlayAnimation(s32 kind) override { m_CurrentAnim = kind; }
};

std::string WithRunPlayer(std::string text)
{
    const std::string key = "type=\"CAssetPlayer";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const size_t end = text.find('"', at + 6);
    return text.replace(at, end - at, "type=\"CAssetRunPlayer");
}

struct SFrame
{
    u32 m_Ms;
    PlayerState m_State;
    f32 m_X, m_Z, m_Vx, m_Vz;
    s32 m_Beat;
    bool m_InMidBeat;
    u32 m_JumpPhase;
};

class DemoRun : public ::testing::Test
{
protected:
    DemoRun()
    {
        game::LinkPlayerClass();
        game::LinkObjectClasses();
        if (game::CClassRegistry::Get().Find(CAssetRunPlayer::CLASS_ID) == nullptr)
            game::CClassRegistry::Get().Insert(CAssetRunPlayer::CLASS_ID, &CAssetRunPlayer::Create);
        for (const char* list : {"level", "cameras", "sound"})
        {
            std::string text = ReadDemoFile((std::string(list) + ".xml").c_str());
            if (std::string(list) == "level")
                text = WithRunPlayer(text);
            EXPECT_FALSE(text.empty()) << list;
            m_World.WriteCompiled(CLevelWorld::MapFile('A', "demo_beat", std::string(list) + ".xmc"), text);
        }
        m_World.WriteText(CLevelWorld::MapFile('A', "demo_beat", "script.lua"), ReadDemoFile("script.lua"));
        // The player's body as the variants describe it: the "player" shape.
        m_World.m_Data.AddDescriptions(
            "<root><asset type=\"CAssetRunPlayer\"><component type=\"CComponentPhysic\">"
            "<mode name=\"stand\"><shape name=\"stand_box\" type=\"player\" size_x=\"0.4\" size_z=\"0.9\""
            " group=\"Player\"/></mode></component></asset></root>");
        m_World.Select('A', 0);
        game::CPlayerTuning::Get().ResetToProgramStart();
        auto input = std::make_unique<CRunInput>();
        m_Devices = input.get();
        m_Input = std::make_unique<game::CInputManager>(std::move(input));
        m_World.m_Services.m_FrameSource = [] { return FRAME_MS / 1000.0; };
    }
    ~DemoRun() override { m_World.m_Services.m_FrameSource = nullptr; }

    void Apply(const SInputEvent& e)
    {
        if (e.m_What == "STICK_X")
        {
            m_Devices->m_Pad.SetStickX(e.m_Value);
            return;
        }
        const auto found = ActionNames().find(e.m_What);
        ASSERT_NE(found, ActionNames().end()) << e.m_What;
        m_Devices->m_Pad.m_Held[m_Input->GetPadButton(found->second)] = e.m_Value > 0.0f;
    }

    // Plays the recording to its end plus tailMs; one entry a frame.
    std::vector<SFrame> Play(game::CLevel& level, const std::string& recording, u32 tailMs)
    {
        const std::vector<SInputEvent> events = ParseRecording(recording);
        std::vector<SFrame> frames;
        const u32 endMs = (events.empty() ? 0 : events.back().m_Ms) + tailMs;
        size_t next = 0;
        auto* player = game::AsPlayer(level.GetPlayer());
        for (u32 t = 0; t <= endMs; t += FRAME_MS)
        {
            while (next < events.size() && events[next].m_Ms <= t)
                Apply(events[next++]);
            m_Input->Update(FRAME_MS);
            level.Update(FRAME_MS);
            level.PostUpdate(FRAME_MS);
            const CKVector3 at = player->GetWorldPosition();
            const game::CBeatClock& clock = level.GetClock();
            frames.push_back({t, player->GetState(), at.x, at.z, player->m_Velocity.x, player->m_Velocity.z,
                              clock.GetExpectedBeat(), clock.IsInMidBeat(), player->m_JumpPhase});
        }
        return frames;
    }

    CLevelWorld m_World{{{'A', {"demo_beat"}}}};
    CRunInput* m_Devices = nullptr;
    std::unique_ptr<game::CInputManager> m_Input;
};

TEST_F(DemoRun, Probe)
{
    game::CLevel level;
    level.Enter();
    ASSERT_TRUE(level.IsLoaded());
    level.OnLoaded();
    ASSERT_NE(game::AsPlayer(level.GetPlayer()), nullptr);
    const auto frames = Play(level, "0 MOVE_RIGHT 1\n1500 MOVE_RIGHT 0\n", 1000);
    for (const SFrame& f : frames)
        if (f.m_Ms % 50 == 0)
            std::printf("%5u st%d x%.3f z%.3f vx%.2f vz%.2f beat%d mid%d jp%u\n", f.m_Ms, int(f.m_State), f.m_X, f.m_Z,
                        f.m_Vx, f.m_Vz, f.m_Beat, int(f.m_InMidBeat), f.m_JumpPhase);
}

} // namespace
