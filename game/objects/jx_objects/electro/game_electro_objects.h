// Level objects of the electro world and the mixing props as the level and
// the player use them: pulsable cursors, the carrying cursor and quake,
// tunable objects (basses) and the round buttons that tune them, the level
// 1-2 sequences, breakable
// walls and equalizers. The metronome, the elevator, the musical spider web,
// the stem boxes, the music box, the spiders and the level 1-2 and 1-3 props
// have headers of their own beside this one.
#pragma once

#include "jx_objects/electro/game_elevator.h"
#include "jx_objects/electro/game_lvl12_props.h"
#include "jx_objects/electro/game_metronome.h"
#include "jx_objects/electro/game_rtc_end.h"
#include "jx_objects/electro/game_spider_web.h"
#include "jx_objects/mixing/game_beat_travel.h"
#include "jx_objects/mixing/game_cursor_sounds.h"
#include "jx_objects/mixing/game_mixing_table.h"
#include "jx_objects/mixing/game_tape_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/level/game_level_hooks.h"

namespace Kavu
{
class CActor;
}

namespace game
{

// The knob of a mixing slider: standing on it, the player's tune keys send
// it to the end of its slot with the larger x (z for a vertical slider) or
// the other, one slot length a second; its place t (0 at home A, 1 at the
// far end B) cross-fades its start and end sounds, and the knobs of
// "cursors_to_sync" follow it. A knob moved since the current checkpoint
// slides home by itself after a respawn.
class CAssetCursorPulsable : public CAssetTuner,
                             public CFollowCarrier,
                             public STravelTrip,
                             public ILevelMusicRestart,
                             public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetCursorPulsable, CAssetTuner)

public:
    static constexpr f32 CARRY_LIFT = 1.05f;
    static constexpr f32 RETURN_DISTANCE = 0.00001f;
    static constexpr u32 LOOP_IN_MS = 100;
    static constexpr u32 LOOP_OUT_MS = 250;

    CAssetCursorPulsable();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override;
    void PreUpdate(u32 dtMs) override;
    void Hold(bool up) override;

    // A synced knob takes the leader's place (nothing while it returns home).
    void SetValue(f32 value, bool arrived);
    // After the player respawned: home again when moved since the current
    // checkpoint.
    void ResetOnRespawn();
    void OnLevelCheckpointRestore() override { ResetOnRespawn(); }
    // The loop starts again, silent, while the knob is enabled.
    void OnLevelMusicRestart() override;

    CKVector3 m_Home;
    CKVector3 m_Far;
    f32 m_OffsetX = 0.0f;
    f32 m_OffsetZ = 0.0f;
    bool m_AutoReturn = false;
    f32 m_Value = 0.0f;
    // The trip's speed is the slot length a second.
    f32 m_Length = 0.0f;
    bool m_PlayerOnTop = false;
    CAsset* m_HeldCheckpoint = nullptr;
    // The knobs that follow this one (other classes' entries are skipped).
    CObjectAssetList m_Synced;
    CCursorCrossFade m_Sounds;
    // The loop while enabled (code "id_loop_sfx"), and the volume and fade
    // last asked of it.
    SObjectLoop m_Loop;
    f32 m_LoopVolume = 0.0f;
    u32 m_LoopFadeMs = 0;
    // The body's velocity as last written.
    CKVector2 m_Velocity;

private:
    void FadeLoop(f32 volume, u32 fadeMs);
    void StartLoop();
    void ChooseDirection(bool towardsFar);
    // The trip's step of the frame (where the knob is to stand).
    CKVector3 Slide(u32 dtMs);
};

// The knob of a vertical mixing fader worked by the player's weight: it
// sinks to the bottom of its slot (A - |offset_z|) while the player stands
// on it and rises back to the top A when the player steps off. Its place t
// (0 at the top, 1 at the bottom) cross-fades its top and bottom sounds; it
// carries the player as the moving platforms do.
class CAssetCursor : public CAssetNeedToFollow, public CFollowCarrier, public STravelTrip
{
public:
    JX_ASSET_CLASS(CAssetCursor, CAssetNeedToFollow)

public:
    static constexpr f32 CARRY_LIFT = 3.05f;

    CAssetCursor();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override { m_Sounds.Apply(m_Value); }
    void PreUpdate(u32 dtMs) override;

    // Offers itself as the player's carrier by the moving carriers' rule.
    void CarryPlayer(CAssetPlayer& player);

    CKVector3 m_Top;
    CKVector3 m_Bottom;
    f32 m_OffsetZ = 0.0f;
    f32 m_Value = 0.0f;
    f32 m_PreviousValue = 0.0f;
    f32 m_SpeedUp = 1.0f;
    f32 m_SpeedDown = 3.0f;
    bool m_PlayerOnTop = false;
    CCursorCrossFade m_Sounds;
    // The body's velocity as last written.
    CKVector2 m_Velocity;
};

class CAssetQuake : public CAssetActivable, public CFollowCarrier
{
public:
    JX_ASSET_CLASS(CAssetQuake, CAssetActivable)

public:
    static constexpr u32 START01 = KCRC32::Hash("start01");
    static constexpr u32 SHAKE01 = KCRC32::Hash("shake01");
    static constexpr u32 START02 = KCRC32::Hash("start02");
    static constexpr u32 SHAKE02 = KCRC32::Hash("shake02");
    static constexpr u32 PHASE_MS = 4000;
    static constexpr u32 HALF_MS = 1000;
    // A carried player stands this high above the body.
    static constexpr f32 CARRY_LIFT = 15.1f;

    // What a layer was last asked to play: the animation started, the time
    // it was sought to (-1 for none) and whether it is frozen.
    struct SLayerLook
    {
        u32 m_Animation = 0;
        s32 m_SeekMs = -1;
        bool m_Frozen = false;
    };

    CAssetQuake();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { SetLayersPaused(true); }
    void Resume() override { SetLayersPaused(false); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void Activate() override { m_Pending = true; }
    void CarryPlayer(CAssetPlayer& player) { player.SetCarrierPlatform(this); }

    bool m_Pending = false;
    u32 m_Stage = 0;
    s32 m_PhaseA = 0;
    s32 m_PhaseB = 0;
    u32 m_TimerA = 0;
    u32 m_TimerB = 0;
    bool m_CounterPhase = false;
    SBodyRecord* m_CarriedBody = nullptr;
    f32 m_ReferenceX = 0.0f;
    f32 m_ReferenceZ = 0.0f;
    SLayerLook m_Layers[2];
    // Camera shakes asked for (each also reaches the level's camera when
    // there is one).
    u32 m_Shakes = 0;
    // Frames in which a standing player was handed the body's move.
    u32 m_Carries = 0;

private:
    void SetPhase(s32 phase);
    void StartOnLayer(u32 layer, u32 animation);
    void Seek(u32 layer, s32 ms);
    void Freeze(u32 layer);
    void ShakeCamera();
    void SetLayersPaused(bool paused);
    void UpdateFirstStage(u32 dtMs);
    void UpdateSecondStage(u32 dtMs);
    void Carry();
};

// A level object whose strength is set from outside (round buttons, the
// level's script): the level is stored first, then OnLevelChanged hears it.
class CAssetTunable : public CAssetRhythmic, public ILevelTunable
{
public:
    JX_ASSET_CLASS(CAssetTunable, CAssetRhythmic)

public:
    virtual void OnLevelChanged(f32 level) { (void)level; }
    void ChangeLevel(f32 level) override
    {
        m_Level = level;
        OnLevelChanged(level);
    }
    f32 GetCurrentLevel() const override { return m_Level; }

    f32 m_Level = 0.0f;
};

// A bass speaker lying face up: on its masked beats the membrane ("tympan")
// pops, a ring ("wave") rises and fades, and a player standing on it is
// thrown up by the tuned level. Its ambient loop follows the level. A model
// without "wave", its material or "tympan" skips that part of the beat.
class CAssetBass : public CAssetTunable, public ILevelMusicRestart
{
public:
    JX_ASSET_CLASS(CAssetBass, CAssetTunable)

public:
    static constexpr u32 ANIMATION_MS = 400;
    // A contact normal steeper than this is a landing on the membrane.
    static constexpr f32 LANDING_NORMAL = 0.9f;

    CAssetBass();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // The music starts over: the loop restarts in step with it (not while
    // the bass is disabled).
    void RestartSound();
    void OnLevelMusicRestart() override { RestartSound(); }
    // Throwing the player ends its dash; it falls.
    void ThrowPlayer(CAssetPlayer& player);
    // The share of the top speed a level gives (1 at level 1).
    static f32 LaunchFactor(f32 level);

    u32 m_HitSound = 0;
    bool m_Landed = false;
    f32 m_MaxSpeedBass = 50.0f;
    bool m_Animating = true;
    u32 m_AnimElapsed = 0;
    // The ambient loop: its code, handle and range (the sound radius).
    SObjectLoop m_Loop;
    // Between an Enable and a Disable (the level's load counts as Enable).
    bool m_Enabled = true;

private:
    void ShowBeat();
};

// A rotary knob the player turns with the tune keys: its value turns the
// gauge ("jauge", skipped when missing), cross-fades two of the level's
// ambient sounds and sets the level of every tunable object it lists.
class CAssetRoundButton : public CAssetTuner
{
public:
    JX_ASSET_CLASS(CAssetRoundButton, CAssetTuner)

public:
    // The gauge turns from 0 to -120 degrees about the up axis.
    static constexpr f32 GAUGE_TURN = -2.0943952f;
    static constexpr u32 LOOP_FADE_MS = 100;

    CAssetRoundButton();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override { ApplyValue(); }
    void Update(u32 dtMs) override;

    void ApplyValue();

    u32 m_LeftSound = 0;
    u32 m_RightSound = 0;
    f32 m_LeftMaxVolume = 1.0f;
    f32 m_RightMaxVolume = 1.0f;
    // Entries that name no tunable object are kept as they are and skipped.
    CObjectAssetList m_Tunables;
    // The turning loop, started silent.
    SObjectLoop m_Loop;

private:
    void SetAmbientVolume(u32 code, f32 volume) const;
};

class CAssetBreakableWall : public CAsset, public IPlayerDashBreakable
{
public:
    JX_ASSET_CLASS(CAssetBreakableWall, CAsset)

public:
    static constexpr const char* EFFECT = "common/vfx/pyro/plateform_break.pyro";
    static constexpr u32 BREAK_SOUND = ('B' << 24) | ('R' << 16) | ('E' << 8) | 'W';
    static constexpr u32 RUMBLE_MS = 200;

    CAssetBreakableWall();
    ~CAssetBreakableWall() override;
    CAssetBreakableWall(const CAssetBreakableWall&) = delete;
    CAssetBreakableWall& operator=(const CAssetBreakableWall&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // Dashed into head-on: once, while its collision is on.
    virtual void Break();
    void BreakByDash() override { Break(); }
    void SpawnBreakEffect();

    bool m_BreakPending = false;
    bool m_Intact = true;
    u32 m_SoundCode = 0;
    u32 m_Effect = 0;
};

class CAssetEqualizerButton;

// Nine bars in three bands whose centres the band's layer animation raises;
// the side bars lean towards their neighbours, a platform rides on every bar
// and a death zone reaches to every bar's top. The equalizer system sets the
// levels and marks the bands it turns each frame; the buttons the player
// stands at highlight the bands they change.
class CAssetEqualizer : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetEqualizer, CAsset)

public:
    static constexpr u32 BANDS = 3;
    static constexpr u32 BARS = 9;
    static constexpr u8 LEVELS = 4;
    // A side bar stays this close to its band's centre.
    static constexpr f32 SIDE_REACH = 5.0f;
    static constexpr f32 ZONE_HALF_WIDTH = 1.9f;
    static constexpr f32 ZONE_HALF_HEIGHT = 15.0f;
    static constexpr f32 WHEEL_HEIGHT = 15.0f;
    static const char* const BAR_NODES[BARS];
    static const f32 BAR_OFFSETS[BARS];

    CAssetEqualizer();
    ~CAssetEqualizer() override;
    CAssetEqualizer(const CAssetEqualizer&) = delete;
    CAssetEqualizer& operator=(const CAssetEqualizer&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    // band 1..3, level 0..3 (another level is stored, nothing plays).
    void SetBandLevel(u32 band, u32 level);
    // band index 0..2.
    void MarkChanging(u32 band, bool up);
    void AddButton(CAssetEqualizerButton* button);
    void RemoveButton(CAssetEqualizerButton* button);
    void UpdateHighlights();

    // The text of its sound code, as the level's four-character texts give it.
    const char* GetSoundText() const;

    u32 m_SoundCode = 0;
    CAsset* m_Clusters[BARS] = {};
    CAsset* m_DeathZones[BARS] = {};
    f32 m_StartHeight = 0.0f;
    f32 m_EndHeight = 0.0f;
    u8 m_BandLevel[BANDS] = {};
    CAssetEqualizerButton* m_FrontButton = nullptr;
    CAssetEqualizerButton* m_BackButton = nullptr;
    Kavu::CActor* m_Highlights[BANDS] = {};
    Kavu::CActor* m_Wheels[BANDS] = {};
    bool m_Highlighted[BANDS] = {};
    bool m_Changing[BANDS] = {};
    bool m_Up[BANDS] = {true, true, true};
    f32 m_WheelAngle[BANDS] = {};

private:
    Kavu::CActor* LoadExtraModel(const char* model, const char* description, const CKVector3& at, bool shown);
    void CreateBarObjects();
    void UpdateSideBars();
    void PlaceDeathZones(const f32 barHeights[BARS]);
    void TurnWheels(u32 dtMs);
};

} // namespace game
