// The electro world's heart-shaped gauge: pulses in time charge it by 25,
// three beats without one start draining it by 25 a beat, and a full charge
// switches its two lists once and for good. Its loop sound, its animation
// band, its heart beat and its material fade show the charge.
//
// What the model may leave out (a layer, "heart", "artereG", "artereD",
// "dummy_fx", a second mesh, a "FadeLevel" parameter) skips the step that
// needs it; list entries that name nothing, or no activable, are skipped.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/names/jx_crc32.h"

namespace Kavu
{
class CNode;
class IMaterial;
} // namespace Kavu

namespace game
{

class CAssetMetronome : public CAssetPulse, public ILevelMusicRestart, public ILevelMetronome
{
public:
    JX_ASSET_CLASS(CAssetMetronome, CAssetPulse)

public:
    static constexpr u32 GAIN = 25;
    static constexpr u32 LOSS = 25;
    static constexpr u32 FULL = 100;
    // Pulse ticks after the last pulse before the third one drains.
    static constexpr u32 IDLE_TICKS = 3;
    // The arrays' 8-bit counter.
    static constexpr u32 MAX_TARGETS = 255;
    static constexpr f32 RUMBLE_DISTANCE = 20.0f;
    static constexpr u32 RUMBLE_MS = 200;
    // "HEART_BEAT_1_0": index 0, the game's number 1.
    static constexpr s32 ACHIEVEMENT = 1;
    static constexpr const char* TEXTURE = "metronome01";
    static constexpr const char* BEAT_EFFECT = "common/vfx/pyro/explosion_triangle.pyro";

    CAssetMetronome();
    ~CAssetMetronome() override;
    CAssetMetronome(const CAssetMetronome&) = delete;
    CAssetMetronome& operator=(const CAssetMetronome&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Start() override { StartLoop(m_IdleSound); }
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void OnPulse() override;
    void OnPulseTick() override;

    // The level's music cycle starts (after the count-in, or the beat clock
    // is reset): the idle loop starts over.
    void RestartSound() { StartLoop(m_IdleSound); }
    void OnLevelMusicRestart() override { RestartSound(); }
    bool IsActivated() const override { return m_Activated; }

    // The heart scale of a beat position (whole ms) at an amplitude.
    static f32 HeartScale(u32 beatMs, f32 amplitude);

    u32 m_Charge = 0;
    u32 m_DisplayedCharge = 0;
    u32 m_Gain = GAIN;
    u32 m_Loss = LOSS;
    u32 m_TicksWithoutPulse = 0;
    bool m_Activated = false;
    u32 m_IdleSound = 0;
    u32 m_ActivatedSound = 0;
    // The loop now playing (0: none) and the code last started.
    u32 m_LoopHandle = 0;
    u32 m_LoopCode = 0;
    f32 m_SoundRadius = 0.0f;
    CKArray<CAsset*> m_ToActivate;
    CKArray<CAsset*> m_ToDeactivate;
    f32 m_HeartScale = 1.0f;
    f32 m_HeartAmplitude = 0.05f;
    // The band animation last asked for on layer 0.
    u32 m_Animation = 0;
    Kavu::TTextureHandle m_ActivatedTexture;
    u32 m_BeatEffect = 0;

private:
    struct SBand
    {
        u32 m_Animation;
        f32 m_Amplitude;
        u32 m_Sound;
    };
    static const SBand& BandOf(u32 charge);

    void ResolveTargets(u32 key, CKArray<CAsset*>& targets) const;
    void StartLoop(u32 code);
    void StopLoop();
    void ShowBand(bool withSound);
    void BecomeFull();
    void Rumble();
    void ThrowBeatEffect();
    void UpdateDisplayedCharge(u32 dtMs);
    void UpdateFade();
    void UpdateHeart();

    // Every registry a load, Enable or Disable put it in or took it out of.
    bool m_InBeats = true;
    bool m_InPulses = true;
    Kavu::CNode* m_Heart[3] = {};
    Kavu::CNode* m_EffectNode = nullptr;
    CKArray<Kavu::IMaterial*> m_FadeMaterials;
};

u32 LinkMetronomeClass();

} // namespace game
