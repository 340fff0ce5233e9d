// The spotlight chain: stage spots with a 2-D cone light that flash on their
// beat pattern, the machine a pulse starts that switches spots on, the
// loader that the player must pulse in time to light its spots one by one,
// and the cameraman who bars the way until the loader is won.
#pragma once

#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/collection/jx_collection_array.h"

namespace Kavu
{
class CNode;
class IMaterial;
} // namespace Kavu

namespace game
{

class CShadow2DConeLight;

class CAssetActivatingSpot : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetActivatingSpot, CAssetActivable)

public:
    static constexpr u32 COLOR_COUNT = 4;

    CAssetActivatingSpot();
    ~CAssetActivatingSpot() override;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void OnBeat(u32 step) override;
    void Activate() override;
    void Deactivate() override;

    // Indices past the four colours are ignored (level data hands a byte).
    void SetColorIndex(u32 index);
    void SetBeatDriven(bool beatDriven) { m_BeatDriven = beatDriven; }
    // The "spotlight" effect under "dummy_fx" until the spot is activated.
    void AttachSpotlightEffect();

    bool IsLit() const { return m_Lit; }
    bool IsBeatDriven() const { return m_BeatDriven; }
    CShadow2DConeLight* GetLight() const { return m_Light; }
    u32 GetEffectInstance() const { return m_EffectInstance; }
    const f32* GetColor(u32 index) const { return index < COLOR_COUNT ? m_Colors[index] : nullptr; }

private:
    void SwitchLight(bool on);
    void StopSpotlightEffect();

    f32 m_Colors[COLOR_COUNT][4] = {};
    bool m_Lit = false;
    CShadow2DConeLight* m_Light = nullptr;
    bool m_BeatDriven = true;
    u32 m_EffectInstance = 0;
    Kavu::CNode* m_EffectNode = nullptr;
};

class CAssetSpotMachine : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetSpotMachine, CAssetPulse)

public:
    // "FX08"
    static constexpr u32 LOOP_SOUND = 0x46583038u;

    CAssetSpotMachine();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void OnPulse() override;

    bool IsStarted() const { return m_Started; }
    const SObjectLoop& GetLoop() const { return m_Loop; }
    const CKArray<CAsset*>& GetTargets() const { return m_Targets; }

private:
    CKArray<CAsset*> m_Targets;
    bool m_Started = false;
    SObjectLoop m_Loop;
};

class CAssetCameraman;

class CAssetLoaderActivatingSpot : public CAssetPulse, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetLoaderActivatingSpot, CAssetPulse)

public:
    static constexpr u32 CYCLE_STEPS = 8;
    static constexpr u32 FLASH_MS = 200;
    static constexpr f32 RUMBLE_DISTANCE = 20.0f;
    static constexpr u32 RUMBLE_MS = 200;

    CAssetLoaderActivatingSpot();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void OnPulse() override;
    void OnPulseTick() override;

    void OnLevelMusicRestart() override { m_BeatCount = 0; }

    bool IsDone() const { return m_Done; }
    u32 GetSound() const { return m_Sound; }
    u32 GetProgress() const { return m_Progress; }
    u32 GetBeatIndex() const { return m_BeatIndex; }
    bool IsFlashPending() const { return m_FlashPending; }
    CAssetCameraman* GetCameraman() const { return m_Cameraman; }
    const CKArray<CAsset*>& GetTargets() const { return m_Targets; }
    const CKArray<CAssetActivatingSpot*>& GetSpots() const { return m_Spots; }
    // The neon's "DiffuseColor" as last set (white until a pulse changes it).
    const f32* GetNeonColor() const { return m_NeonColor; }

    u32 m_BeatCount = 0;

private:
    void Rumble();
    void SetNeonColor(const f32 (&colour)[4]);
    void Complete();

    bool m_Done = false;
    CKArray<CAsset*> m_Targets;
    CKArray<CAssetActivatingSpot*> m_Spots;
    u32 m_Sound = 0;
    u32 m_SoundHandle = 0;
    bool m_Pulsed = false;
    u32 m_BeatIndex = 0;
    bool m_AllSpotsOn = true;
    bool m_FlashPending = false;
    u32 m_FlashTime = 0;
    CAssetCameraman* m_Cameraman = nullptr;
    u32 m_Progress = 0;
    Kavu::IMaterial* m_Neon = nullptr;
    f32 m_NeonColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class CAssetCameraman : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetCameraman, CAssetActivable)

public:
    static constexpr const char* NOWAY_SEQUENCE = "cameraman_noway";

    CAssetCameraman();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void Activate() override;

    // The loader was won: up (direction not 0) or down out of the way.
    void MoveAway();
    // The loader was failed: "fail", unless he has just refused the player.
    void OnLoaderFailed();
    void ReleasePlayer(CAssetPlayer& player) { player.SetState(PlayerState::Run); }

    bool HasMoved() const { return m_Moved; }
    bool HasJustRefused() const { return m_JustRefused; }
    u8 GetMoveDirection() const { return m_MoveDirection; }

private:
    void Play(const char* animation, bool loop, s32 startMs = 0);

    bool m_Moved = false;
    bool m_JustRefused = false;
    u8 m_MoveDirection = 0;
};

// Keeps the spot classes (and their registrations) in programs that link them.
u32 LinkSpotObjectClasses();

} // namespace game
