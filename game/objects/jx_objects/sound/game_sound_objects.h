// The level's sound objects: a looping 3-D ambience at a point or riding a
// node of another asset's model, its twin with one loop per colour universe,
// the trigger boxes that start a level ambience (and switch the player's
// action sounds through another object) or put the sound effects under a
// reverb preset, the one-shot sound effect and the player-sound changer.
#pragma once

#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

namespace Kavu
{
class CNode;
}

namespace game
{

// The node of "asset_to_follow"'s model a sound rides on ("node_name", else
// the model's root); null without the setting, the asset or its model.
Kavu::CNode* FollowedSoundNode(const CGameObject& owner);

class CAssetAmbientSound : public CAssetActivable, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetAmbientSound, CAssetActivable)

public:
    // The frame time is capped at this: a frame that long restarts the loop.
    static constexpr u32 LONG_FRAME_MS = 100;

    CAssetAmbientSound();
    ~CAssetAmbientSound() override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnTransition() override;
    void Activate() override;
    void Deactivate() override;

    // The music restarts: a playing loop starts again.
    void RestartSound();
    void OnLevelMusicRestart() override { RestartSound(); }

    Kavu::CNode* m_FollowedNode = nullptr;
    f32 m_Volume = 1.0f;
    SObjectLoop m_Loop;

private:
    CKVector3 SoundPosition();
    void StartLoop();
};

class CAssetAmbientSoundUniverse : public CAssetUniverse, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetAmbientSoundUniverse, CAssetUniverse)

public:
    static constexpr u32 UNIVERSES = 3;
    static constexpr u32 FADE_MS = 1000;

    CAssetAmbientSoundUniverse();
    ~CAssetAmbientSoundUniverse() override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnTransition() override;
    void Activate() override;
    void Deactivate() override;
    void SetUniverse(u8 universe) override;

    // Every loop stopped and started again silent, the current one faded in.
    void RestartSounds();
    void OnLevelMusicRestart() override { RestartSounds(); }
    // The volume the current universe's loop fades to.
    f32 GetAudibleVolume() const;

    Kavu::CNode* m_FollowedNode = nullptr;
    u8 m_PendingUniverse = 0;
    f32 m_Volume = 1.0f;
    SObjectLoop m_Loops[UNIVERSES];

private:
    CKVector3 SoundPosition();
    void StopLoops();
    void StartLoops();
    // The loop of a universe faded to the volume; universes past the three
    // loops have none.
    void FadeUniverse(u8 universe, f32 volume) const;
};

// While the player is inside: one of the level's ambient sounds plays, and
// the player-sound asset is active.
class CAssetAmbientSoundTrigger : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetAmbientSoundTrigger, CAsset)

public:
    CAssetAmbientSoundTrigger();
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;

    s32 m_FadeInMs = 0;
    s32 m_FadeOutMs = 0;
    u32 m_SoundCode = 0;
    f32 m_Volume = 1.0f;
    // Kept only when it is an activable object.
    CAssetActivable* m_PlayerSoundAsset = nullptr;
};

// While the player is inside, every sound effect started takes the reverb
// preset (0..3) and the sound world's effects are on.
class CAssetReverbTrigger : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetReverbTrigger, CAsset)

public:
    static constexpr s32 PRESETS = 4;

    CAssetReverbTrigger();
    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;

    s32 m_Preset = 0;
};

// Plays its sound once at each activation; pausing the level pauses the
// last one it started.
class CAssetSoundFx : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSoundFx, CAssetActivable)

public:
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Activate() override;

    u32 m_SoundCode = 0;
    f32 m_Volume = 1.0f;
    u32 m_Handle = 0;
};

// Hands the level its fifteen player sounds at each activation; the player
// keeps them after a deactivation.
class CAssetSoundsPlayerChanger : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSoundsPlayerChanger, CAssetActivable)

public:
    static constexpr u32 SOUNDS = 15;
    // The setting of each code, in the order the level takes them.
    static const char* const SOUND_KEYS[SOUNDS];

    void Init() override;
    void Activate() override;
    void Deactivate() override;

    u32 m_Sounds[SOUNDS] = {};
};

} // namespace game
