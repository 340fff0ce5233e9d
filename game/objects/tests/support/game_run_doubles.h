// What the scripted runs through the demo levels share: scripted pads behind
// the input manager, input recordings (text: time, action or stick, value),
// the player as a variant builds it, and one sample of the player a frame.
#pragma once

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/input/game_input_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

} // namespace test_objects
