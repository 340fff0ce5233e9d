// Level objects of the remaining families as the level and the player use
// them: time-attack settings, tuners, checkpoints, the
// exit and the pulse indicator, universes and universe changers,
// destroyable obstacles and doors. The sound objects are in jx_objects/sound,
// the physics-ball puzzle in game_physic_balls.h.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_boss_scroller.h"
#include "jx_objects/remaining/game_door.h"
#include "jx_objects/remaining/game_flash_panel.h"
#include "jx_objects/remaining/game_lua_script.h"
#include "jx_objects/remaining/game_music_road.h"
#include "jx_objects/remaining/game_physic_balls.h"
#include "jx_objects/remaining/game_stick_player_sound.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_player/actions/game_player_actions.h"
#include "jx_player/movement/game_player_movement.h"

namespace game
{

class CAssetTimeAttackSettings : public CAsset, public ITimeAttackActionValues
{
public:
    JX_ASSET_CLASS(CAssetTimeAttackSettings, CAsset)

public:
    void Init() override;
    // The player's actions take one failed-action time for every action:
    // the jump's.
    STimeAttackActionValues GetActionValues() const override
    {
        return {m_JumpPoints, m_DashPoints, m_SlamPoints, m_PulsePoints, m_JumpFailTime, m_KilledTime};
    }

    s32 m_StartTime = 180000;
    s32 m_JumpPoints = 10;
    s32 m_JumpFailTime = 1000;
    s32 m_DashPoints = 10;
    s32 m_DashFailTime = 1000;
    s32 m_SlamPoints = 10;
    s32 m_SlamFailTime = 1000;
    s32 m_PulsePoints = 10;
    s32 m_PulseFailTime = 1000;
    s32 m_KilledTime = 1000;
    s32 m_Combo2xStart = 4;
    s32 m_Combo4xStart = 16;
};

// A knob or fader whose value runs from 0 to 1 while the player holds it
// with the tune keys ("speed_tune" a second).
class CAssetTuner : public CAssetRhythmic, public IPlayerTuner
{
public:
    JX_ASSET_CLASS(CAssetTuner, CAssetRhythmic)

public:
    CAssetTuner();
    void Init() override;
    void Update(u32 dtMs) override;

    // The player's tune keys.
    bool IsTuneEnabled() const override { return m_Tunable; }
    void TunePlayer(bool up) override { Hold(up); }
    void ReleasePlayerTune() override { Release(); }

    virtual void Release() { m_Held = false; }
    // up: raise the value, else lower it.
    virtual void Hold(bool up)
    {
        m_Held = true;
        m_Up = up;
    }

    bool m_Held = false;
    bool m_Up = true;
    f32 m_Value = 0.0f;
    bool m_UseHorizontalTune = true;
    bool m_Tunable = true;
    f32 m_SpeedTune = 0.22f;
};

// The tuner's law on an activable object; the player always accepts it.
class CAssetActivableTuner : public CAssetActivable, public IPlayerTuner
{
public:
    JX_ASSET_CLASS(CAssetActivableTuner, CAssetActivable)

public:
    CAssetActivableTuner();
    void Init() override;
    void Update(u32 dtMs) override;

    // The player's tune keys (it has no tuning flag of its own).
    bool IsTuneEnabled() const override { return true; }
    void TunePlayer(bool up) override { Hold(up); }
    void ReleasePlayerTune() override { Release(); }

    virtual void Release() { m_Held = false; }
    virtual void Hold(bool up)
    {
        m_Held = true;
        m_Up = up;
    }

    bool m_Held = false;
    bool m_Up = true;
    f32 m_Value = 0.0f;
    bool m_UseHorizontalTune = true;
    f32 m_SpeedTune = 0.22f;
};

// The respawn point the player takes by walking into its trigger.
class CAssetCheckpoint : public CAsset, public ILevelCheckpoint
{
public:
    JX_ASSET_CLASS(CAssetCheckpoint, CAsset)

public:
    static constexpr u32 LOAD_ANIMATION = KCRC32::Hash("load");
    static constexpr u32 IDLE_ANIMATION = KCRC32::Hash("off");
    static constexpr u32 OFF_ANIMATION = 0xC86DCFFCu;

    CAssetCheckpoint();
    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    // "load" and the theme's screen flash.
    virtual void ShowActivation();
    // A later checkpoint was taken.
    virtual void ShowDeactivation();
    void OnCheckpointReplaced() override { ShowDeactivation(); }

    u32 m_SoundHandle = 0;
};

// The respawn point another object or a script activates.
class CAssetActivableCheckpoint : public CAssetActivable, public ILevelCheckpoint
{
public:
    JX_ASSET_CLASS(CAssetActivableCheckpoint, CAssetActivable)

public:
    static constexpr u32 OFF_ANIMATION = CAssetCheckpoint::OFF_ANIMATION;

    CAssetActivableCheckpoint();
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Activate() override;
    void ShowActivation();
    // A later checkpoint was taken: the model plays its off animation.
    void ShowDeactivation();
    void OnCheckpointReplaced() override { ShowDeactivation(); }

    u32 m_SoundHandle = 0;
};

// Ends the level once: the achievement of some levels, then the level's
// exit state.
class CAssetExit : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetExit, CAssetActivable)

public:
    // Leaves the beat registry: the exit does not act on beats.
    void Init() override;
    void Activate() override;
    void Deactivate() override {}

    // The achievement number (1..25) finishing the level unlocks, 0 for none.
    static s32 AchievementOf(char theme, s32 level);
};

// The marker a pulse object shows at its "dummy_activable" node: its model
// comes from its description; it loops "loop" while it invites a pulse and
// plays "downscale" once when its object is done, then hides.
class CAssetActivableIndicator : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetActivableIndicator, CAsset)

public:
    static constexpr u32 LOOP_ANIMATION = KCRC32::Hash("loop");
    static constexpr u32 DOWNSCALE_ANIMATION = KCRC32::Hash("downscale");

    CAssetActivableIndicator();
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // Shows the model and loops "loop".
    void StartLoop();
    // Plays "downscale" once and joins the update list.
    void StartDownscale();
    // "DiffuseColor" of the first mesh's material (red, green, blue, alpha).
    void SetColor(const f32 colour[4]);
    // StartDownscale of a pulse object's indicator, when it is one.
    static void StartDownscaleOf(CAsset* indicator);

    bool m_Looping = true;
    bool m_Downscaling = false;
    CObjectMaterial m_Material;
};

// The three colour universes' colours (red, blue, green), RGBA.
extern const f32 UNIVERSE_COLOURS[3][4];

class CAssetUniverse : public CAssetActivable, public ILevelUniverseSwitch, public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetUniverse, CAssetActivable)

public:
    virtual void SetUniverse(u8 universe) { m_Universe = universe; }
    virtual void ResetUniverse() {}
    void OnLevelUniverseSwitch(u8 universe) override { SetUniverse(universe); }
    void OnLevelCheckpointRestore() override { ResetUniverse(); }

    u8 m_Universe = 0;
};

// Switches the level to its universe when the player pulses at it, and
// blends its indicator's colour over 1000 ms.
class CAssetUniverseChanger : public CAssetUniverse, public IPlayerUniverseChanger
{
public:
    JX_ASSET_CLASS(CAssetUniverseChanger, CAssetUniverse)

public:
    static constexpr u32 BLEND_MS = 1000;

    CAssetUniverseChanger();
    ~CAssetUniverseChanger() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;

    // The player pulsed at it on the ground.
    void SwitchUniverseFrom(u8 levelUniverse) override { SwitchTo(levelUniverse); }
    // Called with the level's universe when the player pulses at it: false
    // (nothing done) when the level is in the changer's universe already or
    // the changer's universe does not exist.
    virtual bool SwitchTo(u8 levelUniverse);
    void ResetUniverse() override;

    u8 m_Current = 0;
    u8 m_Initial = 0;
    CAsset* m_Indicator = nullptr;
    f32 m_BlendFrom[4] = {};
    f32 m_BlendTo[4] = {};
    u32 m_BlendElapsed = 0;
    bool m_Blending = false;
};

// A block the death beams of the universe lasers break: an effect, a
// camera shake, "BREW" and its own sound, a pad rumble; its body stays
// solid until the update after the break.
class CAssetObstacleDestroyable : public CAssetActivable, public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetObstacleDestroyable, CAssetActivable)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/obstacle_fx.pyro";
    static constexpr u32 BREAK_SOUND = (u32('B') << 24) | (u32('R') << 16) | (u32('E') << 8) | u32('W');
    static constexpr u32 RUMBLE_MS = 200;

    CAssetObstacleDestroyable();
    ~CAssetObstacleDestroyable() override;
    void Disable(u32 cullCategory) override;
    // Only an intact obstacle comes back.
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    // Once: a second call in the same frame, or after the body went off,
    // does nothing.
    void Break();
    void SpawnBreakEffect();

    // Back after a death: shown, physics on, on the update list, intact.
    void OnLevelCheckpointRestore() override;

    bool m_Visible = true;
    bool m_Intact = true;
    bool m_Breaking = false;
    u32 m_SoundCode = 0;
    u32 m_BreakEffect = 0;
};

} // namespace game
