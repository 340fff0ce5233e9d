// The music box that sleeps until the player has collected its four music
// notes, and the notes themselves. Each note lights one more frame of the
// box; with all four the box takes one pulse: a "boom", the level's music
// moves on, and 600 ms after its electric effect the screen flashes, its
// lists are switched and its wave runs out from it.
//
// What the data may leave out is skipped where it is used: a list entry or
// a box id that names no asset of the class the call needs, a model without
// layers, animations or the node "dummy_fx", no light manager, no camera.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_core/names/jx_crc32.h"

namespace game
{

class CShadow2DPointLight;

class CAssetMusicBoxNote : public CAssetPulse
{
public:
    JX_ASSET_CLASS(CAssetMusicBoxNote, CAssetPulse)

public:
    static constexpr u32 NOTE_COUNT = 4;
    static constexpr u32 FRAMES[NOTE_COUNT] = {KCRC32::Hash("frame0"), KCRC32::Hash("frame1"), KCRC32::Hash("frame2"),
                                               KCRC32::Hash("frame3")};
    static constexpr u32 FULL = KCRC32::Hash("full");
    static constexpr u32 BOOM = KCRC32::Hash("boom");
    static constexpr u32 WAVE = KCRC32::Hash("wave");
    static constexpr f32 BOOM_SPEED = 1.43f;
    static constexpr u32 NOTE_SOUNDS[NOTE_COUNT] = {
        ('C' << 24) | ('O' << 16) | ('L' << 8) | '1', ('C' << 24) | ('O' << 16) | ('L' << 8) | '2',
        ('C' << 24) | ('O' << 16) | ('L' << 8) | '3', ('C' << 24) | ('O' << 16) | ('L' << 8) | '4'};
    static constexpr u32 DOOR_SOUND = ('D' << 24) | ('O' << 16) | ('O' << 8) | 'R';
    static constexpr const char* EFFECT = "common/vfx/pyro/electric_loader.pyro";
    static constexpr const char* WAVE_NODE = "dummy_fx";
    static constexpr u32 WAVE_DELAY_MS = 600;
    static constexpr s32 LIGHT_RAYS = 128;
    static constexpr f32 LIGHT_RADIUS = 20.0f;
    static constexpr f32 SHOCKWAVE[3] = {6.0f, 0.4f, 0.3f};

    CAssetMusicBoxNote();
    ~CAssetMusicBoxNote() override;
    CAssetMusicBoxNote(const CAssetMusicBoxNote&) = delete;
    CAssetMusicBoxNote& operator=(const CAssetMusicBoxNote&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnPulse() override;

    // One more of its notes was collected (past the fourth: ignored).
    void AddNote();
    // The wave's radius: the local x of "dummy_fx" (0 without it).
    f32 GetWaveX() const;
    bool IsDone() const { return m_Done; }

    u8 m_NotesCollected = 0;
    bool m_Done = false;
    CObjectAssetList m_ActivateList;
    CObjectAssetList m_DeactivateList;
    bool m_TransitionPending = false;
    bool m_WavePlaying = false;
    u32 m_MusicCode = 0;
    u32 m_TransitionCode = 0;
    CShadow2DPointLight* m_Light = nullptr;
    bool m_WavePending = false;
    u32 m_WaveTimer = 0;
    u32 m_Effect = 0;

private:
    void SwitchLight(bool on);
    void StartEffect();
    void StartWave();
    void Play(u32 animation, bool loop, f32 speed, s32 startMs);
};

class CAssetMusicNote : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetMusicNote, CAssetRhythmic)

public:
    static constexpr u32 SCALE = KCRC32::Hash("scale");

    CAssetMusicNote();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;

    bool m_Collected = false;
    // Looked up when collected: the box may be gone or be no box.
    u64 m_MusicBox = 0;
};

// Where a looping animation of that length starts to stay in step with the
// beat: the position modulo the length, 0 for a length of 0 or less.
u32 PhaseInAnimation(u32 positionMs, s32 lengthMs);

u32 LinkMusicBoxClasses();

} // namespace game
