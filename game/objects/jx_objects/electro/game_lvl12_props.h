// The props of the electro shaft level 1-2: checkpoints taken only upwards,
// eggs and webs that glow while the player touches them (the fixed webs
// also hold the player), song webs that sound when touched, and the power
// station charged by pulses on every other pulse tick.
//
// What the model may leave out (a glow or web animation, a layer, one of
// the station's four lights) skips the step that needs it; list entries
// that name nothing, or no activable, are skipped.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_player/actions/game_player_actions.h"

#include "jx_core/names/jx_crc32.h"

namespace Kavu
{
class CAnimation;
} // namespace Kavu

namespace game
{

// Taken only when it lies higher than the level-1-2 checkpoint in use.
class CAssetCheckpointL12 : public CAssetCheckpoint
{
public:
    JX_ASSET_CLASS(CAssetCheckpointL12, CAssetCheckpoint)

public:
    void OnTriggerEnter(CContactInfo& contact) override;
    // "load" without the theme's flash.
    void ShowActivation() override;
};

// Replays its glow while the player touches it; the fixed web also counts
// the player in its web counter.
class CAssetLvl12Glow : public CAsset
{
public:
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseGlow(); }
    void Resume() override { ResumeGlow(); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;

    Kavu::CAnimation* GetGlow() const { return m_Glow; }

    bool m_Leaving = false;
    bool m_Glowing = false;

protected:
    CAssetLvl12Glow(const char* animation, bool holdsPlayer);

private:
    void PauseGlow();
    void ResumeGlow();

    const char* m_AnimationName;
    bool m_HoldsPlayer;
    Kavu::CAnimation* m_Glow = nullptr;
};

class CAssetLvl12EggGlow : public CAssetLvl12Glow
{
public:
    JX_ASSET_CLASS(CAssetLvl12EggGlow, CAsset)

public:
    static constexpr const char* ANIMATION = "lvl12_egg_glow";
    CAssetLvl12EggGlow() : CAssetLvl12Glow(ANIMATION, false) {}
};

class CAssetLvl12FixWeb : public CAssetLvl12Glow
{
public:
    JX_ASSET_CLASS(CAssetLvl12FixWeb, CAsset)

public:
    static constexpr const char* ANIMATION = "lvl12_fix_web";
    CAssetLvl12FixWeb() : CAssetLvl12Glow(ANIMATION, true) {}
};

// One of four web models ("id_dae" 1..4, clamped); touched, it plays its
// sound and its animation from the start.
class CAssetLvl12SongWeb : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetLvl12SongWeb, CAsset)

public:
    static constexpr u32 MODELS = 4;

    CAssetLvl12SongWeb();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void OnTriggerEnter(CContactInfo& contact) override;

    // The model number an "id_dae" value picks.
    static u32 ModelNumberOf(s32 idDae);
    Kavu::CAnimation* GetWebAnimation() const { return m_Web; }

    u32 m_SoundCode = 0;
    u32 m_ModelNumber = 1;

private:
    Kavu::CAnimation* m_Web = nullptr;
};

class CAssetLvl12PowerStation : public CAssetPulse, public IPlayerPulseFailure
{
public:
    JX_ASSET_CLASS(CAssetLvl12PowerStation, CAssetPulse)

public:
    static constexpr u32 DIODES = 4;
    static constexpr u32 RESET_ANIMATION = KCRC32::Hash("diode00");
    static constexpr u32 RESET_SOUND = ('R' << 24) | ('E' << 16) | ('S' << 8) | '1';
    static constexpr u32 CHARGE_SOUND = ('H' << 24) | ('E' << 16) | ('B' << 8) | '1';

    CAssetLvl12PowerStation();
    ~CAssetLvl12PowerStation() override;
    CAssetLvl12PowerStation(const CAssetLvl12PowerStation&) = delete;
    CAssetLvl12PowerStation& operator=(const CAssetLvl12PowerStation&) = delete;

    void OnTriggerEnter(CContactInfo& contact) override { (void)contact; }
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override { StartLoop(); }
    void OnBeat(u32 step) override;
    void OnPulse() override;
    void OnPulseTick() override { ++m_PulseTicks; }

    // The player's pulse here failed; a done station keeps its diodes (the
    // player may still stand in its trigger).
    void OnPlayerPulseFailed() override
    {
        if (!m_Done)
        {
            Reset();
        }
    }
    // The progress starts over: "diode00" loops and "RES1" sounds.
    void Reset();

    // The diode animation of a progress (0..4).
    static u32 DiodeAnimation(u32 progress);

    bool m_Done = false;
    u32 m_Progress = 0;
    u8 m_PulseTicks = 0;
    u32 m_SoundCode = 0;
    u32 m_LoopHandle = 0;
    f32 m_SoundRadius = 0.0f;
    CObjectAssetList m_ToActivate;

private:
    void StartLoop();
    void StopLoop();
    // Odd beats light "green01" and "red02", even ones "green02" and "red01".
    void ShowLights(bool odd);

    // The light entities the model has, by name; absent ones stay null.
    const char* m_Lights[4] = {};
};

u32 LinkLvl12PropClasses();

} // namespace game
