// The stick-player sound puzzle: triggers that, on the beats of their
// pattern, validate when the player stands in them and miss when it is
// elsewhere, and the system that counts them. The set completes at the pulse
// tick after the last validation; its sound plays on the beat after that. A
// trigger marked "first_stick" holds the player between its beats.
//
// A trigger whose "stick_player_sound_trigger" names no system validates and
// glows but counts nowhere; a model without "glow" or its layers skips what
// needs them.
#pragma once

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_hooks.h"

namespace Kavu
{
class CNode;
}

namespace game
{

class CAssetStickPlayerSoundSystem;

class CAssetStickPlayerSoundTrigger : public CAssetRhythmic, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetStickPlayerSoundTrigger, CAssetRhythmic)

public:
    static constexpr u32 MISS_MS = 200;
    // Where "glow" starts when a finished trigger comes back into view.
    static constexpr s32 FINISHED_GLOW_MS = 165;

    CAssetStickPlayerSoundTrigger();

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void OnTransition() override { Reset(); }
    void OnLevelMusicRestart() override { RestartSound(); }

    void RestartSound() { m_Loop.Restart(GetWorldPosition()); }
    // What the system calls: the completed set, or a reset of the count.
    void Finish();
    void Reset();

    // Holding: the player's speed factor is the trigger's (not in time
    // attack); a dashing player falls and its dash ends.
    void HoldPlayer(CAssetPlayer& player);
    // Letting go after the set completed: the fever gauge full and (not in
    // time attack) the speed factor back to 1.
    void ReleasePlayer(CAssetPlayer& player);

    bool IsGlowShown() const { return m_GlowShown; }

    CAssetStickPlayerSoundSystem* m_System = nullptr;
    u32 m_SoundCode = 0;
    u32 m_BeatClock = 0;
    bool m_Missed = false;
    bool m_Inside = false;
    bool m_Finished = false;
    bool m_Validated = false;
    bool m_NeedReset = false;
    u8 m_CurrentStep = 0;
    bool m_FirstStick = false;
    // The player's speed factor while held ("slowdown_ratio").
    f32 m_SpeedFactor = 0.25f;
    SObjectLoop m_Loop;
    Kavu::CNode* m_GlowEntity = nullptr;

private:
    bool IsMarked(u32 step) const { return m_BeatMask[step & 7u]; }
    void ShowGlow(bool shown);
    void PlayOnLayer1(const char* name, s32 startMs = 0);
    void SetPlayerSpeed(f32 factor) const;

    bool m_GlowShown = false;
    bool m_InBeats = true;
};

class CAssetStickPlayerSoundSystem : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetStickPlayerSoundSystem, CAssetPulse)

public:
    static constexpr u32 REQUIRED_KEY = 0xE42E16DFu;
    static constexpr u32 TRIGGER_CAPACITY = 16;
    static constexpr u32 MAX_TRIGGERS = 100;

    CAssetStickPlayerSoundSystem();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void OnBeat(u32 step) override;
    void OnPulseTick() override;

    // A trigger joins the count; false past MAX_TRIGGERS (or twice).
    bool AddTrigger(CAssetStickPlayerSoundTrigger* trigger);
    void OnTriggerValidated() { ++m_ValidatedCount; }
    void RequestReset() { m_ResetRequested = true; }

    bool m_Done = false;
    u32 m_SoundCode = 0;
    u8 m_RequiredCount = 1;
    u8 m_ValidatedCount = 0;
    CObjectAssetList m_ToActivate;
    CKArray<CAssetStickPlayerSoundTrigger*> m_Triggers;
    bool m_SoundPending = false;
    bool m_ResetRequested = false;

private:
    bool m_InBeats = true;
    bool m_InPulses = true;
};

} // namespace game
