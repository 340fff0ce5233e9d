// The club's rock corner: the snake system with its pooled heads and body
// squares, the looping and one-shot rockers, the rock propulsors with their
// waves and guitarist, and the step-sequencer figures with the gatekeeper
// that opens when every group of figures dances.
//
// What the data may leave out is skipped where it is used: a snake pool that
// is empty (snakes exist only where the level keeps pools), a model without
// an animation or node, an id that names no asset of the expected class.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/names/jx_crc32.h"

#include <string>

namespace Kavu
{
class CAnimation;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetPlayer;
class CAssetSnakeSystem;
class CAssetSquareSnake;
class CPhysicBody;

// What these objects play: one-shot codes, positioned or not, and the pause,
// resume and stop of a playing one by its handle (0 names none). The default
// goes to the audio manager and its sound world; tests put their own.
class IClubRockSounds
{
public:
    virtual ~IClubRockSounds() = default;
    virtual u32 Play(u32 code, f32 volume);
    virtual u32 Play3D(u32 code, const CKVector3& position, f32 range, f32 volume);
    // A looping 3-D sound at volume 1 (the electro world's gauges).
    virtual u32 PlayLoop3D(u32 code, const CKVector3& position, f32 range);
    virtual void Pause(u32 handle);
    virtual void Resume(u32 handle);
    virtual void Stop(u32 handle);
    // The sound world's listener height (0 without a world).
    virtual f32 ListenerHeight();
};
// Null puts the default back.
void SetClubRockSounds(IClubRockSounds* sounds);
IClubRockSounds& ClubRockSounds();

// The model's own animations (the level objects' shared helpers).
inline Kavu::CAnimation* ClubModelAnimation(const CAsset& asset, const char* name)
{
    return ModelAnimation(asset, name);
}
inline bool IsClubAnimationRunning(const Kavu::CAnimation* animation)
{
    return IsModelAnimationRunning(animation);
}
inline void PlayClubAnimation(Kavu::CAnimation* animation, u32 loops, s32 startMs = 0)
{
    PlayModelAnimation(animation, loops, startMs);
}
inline void StopClubAnimation(Kavu::CAnimation* animation)
{
    StopModelAnimation(animation);
}

// ---- snakes ---------------------------------------------------------------------------

// A snake's head: kills the player on contact while armed.
class CAssetSnakeDeathZone : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSnakeDeathZone, CAsset)

public:
    static constexpr const char* ANIMATION = "Snake_head";

    CAssetSnakeDeathZone();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;

    bool m_Armed = false;
};

// One solid body square of a snake.
class CAssetSquareSnake : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetSquareSnake, CAsset)

public:
    static constexpr const char* ANIMATION = "Snake";

    CAssetSquareSnake();
};

class CAssetSnakeSystem : public CAssetActivable
{
public:
    JX_ASSET_CLASS(CAssetSnakeSystem, CAssetActivable)

public:
    static constexpr f32 CELL = 2.5f;
    // Step numbers are signed 8-bit values: the track holds its start and at
    // most this many cells.
    static constexpr u32 MAX_CELLS = 125;
    static constexpr f32 DEFAULT_RADIUS = 15.0f;

    struct Snake
    {
        CKArray<CAssetSquareSnake*> body;
        // Wider than the track needs: a long body on a full track steps past 127.
        s16 step = -1;
        CAssetSnakeDeathZone* head = nullptr;
        s16 tail = -1;
        u8 retired = 0;
        u32 timer = 0;
    };

    CAssetSnakeSystem();
    ~CAssetSnakeSystem() override;
    CAssetSnakeSystem(const CAssetSnakeSystem&) = delete;
    CAssetSnakeSystem& operator=(const CAssetSnakeSystem&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void Activate() override { m_Active = true; }

    // Track entry i (the start for an index past the end).
    CKVector3 GetTrackPosition(u8 index) const;
    u32 GetTrackCount() const { return m_Track.GetCount(); }
    u32 GetSnakeCount() const { return m_Snakes.GetCount(); }
    const Snake* GetSnake(u32 index) const { return index < m_Snakes.GetCount() ? m_Snakes[index] : nullptr; }

    // A pooled square snake and snake death zone of the level (null when no
    // level runs or its pool is empty).
    CAsset* TakeSquareSnake(const CKVector3& at);
    CAsset* TakeSnakeDeathZone(const CKVector3& at);

    // The "sfxs" text read into one code per track entry (entry N at index
    // N - 1; numbers that are no plain decimal or fall outside are ignored).
    static void ParseCellSounds(const char* text, CKArray<u32>& sounds);

    u8 m_BodyLength = 0;
    u32 m_StepInterval = 0;
    u8 m_CellCount = 2;
    CKArray<Snake*> m_Snakes;
    Snake* m_FinishedSnake = nullptr;
    CKArray<CKVector3> m_Track;
    CKArray<u32> m_CellSounds;
    f32 m_SoundRange = 0.0f;

private:
    void BuildTrack();
    void AppendCell(const CKVector3& cell);
    void StartSnake();
    void StepSnake(Snake& snake);
    void TurnHead(CAssetSnakeDeathZone& head, u32 from, u32 to) const;
    void DropSnake(Snake* snake);
    void DropAllSnakes();
};

// ---- rockers --------------------------------------------------------------------------

// A looping rocker: its move over and over; touching it kills.
class CAssetRocker : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetRocker, CAsset)

public:
    CAssetRocker();

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override {}
    void Update(u32 dtMs) override { (void)dtMs; }

    Kavu::CAnimation* m_Animation = nullptr;

protected:
    // The model and the trigger; the subclasses' constructors add them.
    void AddParts();
    void PlayMove(const char* animation);
};

#define JX_LOOPING_ROCKER(Name, Move)                                                                                  \
    class Name : public CAssetRocker                                                                                   \
    {                                                                                                                  \
    public:                                                                                                            \
        JX_ASSET_CLASS(Name, CAssetRocker)                                                                             \
                                                                                                                       \
    public:                                                                                                            \
        static constexpr const char* MOVE = Move;                                                                      \
        Name() { AddParts(); }                                                                                         \
        void Init() override { PlayMove(MOVE); }                                                                       \
    };

JX_LOOPING_ROCKER(CAssetRockerDash, "01_dash")
JX_LOOPING_ROCKER(CAssetRockerJump, "02_jump")
JX_LOOPING_ROCKER(CAssetRockerPingPong, "03_pingpong")
JX_LOOPING_ROCKER(CAssetRockerPogot, "04_pogot")
JX_LOOPING_ROCKER(CAssetRocker05Jump, "05_jump")
JX_LOOPING_ROCKER(CAssetRocker06JumpDash, "06_jumpdash")
JX_LOOPING_ROCKER(CAssetRocker07Dash, "07_dash")
JX_LOOPING_ROCKER(CAssetRocker08JumpDash, "08_jumpdash")
JX_LOOPING_ROCKER(CAssetRocker09DoubleJump, "09_doublejump")
JX_LOOPING_ROCKER(CAssetRocker10HeadBang, "10_headbang")

#undef JX_LOOPING_ROCKER

// What the three one-shot rockers share (each is an activable of its own
// class): idle until activated, the attack at the next half beat or beat,
// bursts, and Reset when the level restores its checkpoint.
class CRockerOneshotCommon : public CAssetActivable, public ILevelCheckpointRestore
{
public:
    static constexpr const char* MODEL_FOLDER = "common/assets/rockeurs/oneshot/";
    static constexpr const char* BURST_EFFECT = "rockeur_death";
    static constexpr const char* FX_NODES[3] = {"ctrl_pj1", "ctrl_pj2", "ctrl_pj3"};
    // Entity names read from one list setting.
    static constexpr u32 MAX_ENTITIES = 50;

    CRockerOneshotCommon(u32 figures);

    void OnTriggerEnter(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void Activate() override;
    // Back to the idle state (the respawn's restore calls it).
    virtual void Reset() = 0;
    void OnLevelCheckpointRestore() override { Reset(); }

    // A model file name from level data: whole, and nothing that leaves the
    // rockers' folder.
    static bool IsSafeModelName(const std::string& name);
    // The model entities named in a ";"-list (unknown names skipped).
    static void CollectEntities(const CAsset& asset, const char* list, CKArray<Kavu::CNode*>& entities);

    std::string m_AttackName;
    std::string m_IdleName;
    Kavu::CAnimation* m_AttackAnimation = nullptr;
    Kavu::CAnimation* m_IdleAnimation = nullptr;
    Kavu::CNode* m_FxNodes[3] = {};
    u32 m_EffectId = 0;
    bool m_Dead = false;
    bool m_AttackStarting = false;
    bool m_AttackOnBeat = false;
    bool m_AttackOnHalfBeat = false;
    u32 m_Timer = 0;
    u8 m_Phase = 0;
    u32 m_SoundCode = 0;
    u32 m_SoundHandle = 0;
    bool m_Attacking = false;
    // The bursts so far (tests and the camera shake read them).
    u32 m_Bursts = 0;

    // The touched figure of a trigger box (0, 1 or 2).
    virtual u32 FigureOfBox(const CPhysicBody* box) const = 0;

protected:
    void StartAttack();
    // The burst effect at figure i's node (the asset's position without it).
    void Burst(u32 figure);
    bool IsHalfBeatReached() const;
    virtual bool IsDangerous() const = 0;
    virtual void UpdateAttack(u32 dtMs) = 0;
    virtual bool ShowsModelWhenEnabled() const { return m_IdleAnimation != nullptr; }
    // Animations pause one by one (the single rocker, with its sound) or
    // through layer 0.
    virtual void PauseParts(bool paused);

    u32 m_Figures;
};

class CAssetRockerOneshot : public CRockerOneshotCommon
{
public:
    JX_ASSET_CLASS(CAssetRockerOneshot, CAssetActivable)

public:
    CAssetRockerOneshot();
    ~CAssetRockerOneshot() override;
    CAssetRockerOneshot(const CAssetRockerOneshot&) = delete;
    CAssetRockerOneshot& operator=(const CAssetRockerOneshot&) = delete;

    void Reset() override;
    u32 FigureOfBox(const CPhysicBody* box) const override
    {
        (void)box;
        return 0;
    }

protected:
    bool IsDangerous() const override { return !m_Dead && !m_AttackStarting && !m_AttackOnBeat; }
    void UpdateAttack(u32 dtMs) override;
    void PauseParts(bool paused) override;
};

class CAssetTwoRockersOneshot : public CRockerOneshotCommon
{
public:
    JX_ASSET_CLASS(CAssetTwoRockersOneshot, CAssetActivable)

public:
    static constexpr const char* FIRST_BOX = "01_ctrl";

    CAssetTwoRockersOneshot();

    void Init() override;
    void Reset() override;

    u32 m_TimeFirstFx = 500;
    u32 m_TimeSecondFx = 1000;
    CKArray<Kavu::CNode*> m_FirstRockerEntities;
    u32 FigureOfBox(const CPhysicBody* box) const override;

protected:
    bool IsDangerous() const override { return m_Active && !m_Dead && !m_AttackStarting && !m_AttackOnBeat; }
    void UpdateAttack(u32 dtMs) override;
    bool ShowsModelWhenEnabled() const override { return m_IdleAnimation != nullptr && !m_Dead; }
};

class CAssetThreeRockersOneshot : public CRockerOneshotCommon
{
public:
    JX_ASSET_CLASS(CAssetThreeRockersOneshot, CAssetActivable)

public:
    CAssetThreeRockersOneshot();

    void Init() override;
    void Reset() override;

    u32 m_TimeFirstFx = 500;
    u32 m_TimeSecondFx = 1000;
    u32 m_TimeThirdFx = 1500;
    CKArray<Kavu::CNode*> m_FirstRockerEntities;
    CKArray<Kavu::CNode*> m_SecondRockerEntities;
    u32 FigureOfBox(const CPhysicBody* box) const override;

protected:
    bool IsDangerous() const override { return m_Active && !m_Dead && !m_AttackStarting && !m_AttackOnBeat; }
    void UpdateAttack(u32 dtMs) override;
    bool ShowsModelWhenEnabled() const override { return m_IdleAnimation != nullptr && !m_Dead; }
};

// ---- rock propulsors ------------------------------------------------------------------

class CAssetRockPropulsorGuitarist;

// One wave: flies its run along -x and holds the player while he is inside.
class CAssetRockPropulsorTrigger : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetRockPropulsorTrigger, CAsset)

public:
    static constexpr u32 LENGTH_KEY = 0xD80D3957u;
    static constexpr u32 EFFECT_KEY = 0x52D2548Au;
    static constexpr f32 DEFAULT_LENGTH = 30.0f;
    static constexpr f32 DEFAULT_SPEED = 7.0f;
    static constexpr f32 HEIGHT = 1.6f;

    CAssetRockPropulsorTrigger();
    ~CAssetRockPropulsorTrigger() override;
    CAssetRockPropulsorTrigger(const CAssetRockPropulsorTrigger&) = delete;
    CAssetRockPropulsorTrigger& operator=(const CAssetRockPropulsorTrigger&) = delete;

    void OnTriggerEnter(CContactInfo& contact) override;
    void OnTriggerExit(CContactInfo& contact) override;
    void Pause() override;
    void Resume() override;
    void PreUpdate(u32 dtMs) override;
    // Once, right after the propulsor made the wave.
    virtual void Launch();

    bool IsDestroyRequested() const { return m_DestroyRequested; }

    bool m_PlayerInside = false;
    CKVector3 m_Start;
    CKVector3 m_End;
    f32 m_Speed = DEFAULT_SPEED;
    u32 m_EffectId = 0;

private:
    void RequestDestroy();

    bool m_DestroyRequested = false;
};

class CAssetRockPropulsor : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetRockPropulsor, CAssetRhythmic)

public:
    static constexpr const char* WAVE_CLASS = "CAssetRockPropulsorTrigger";
    static constexpr u32 CHORD_SPEAKER_1 = 0xDF70170Fu;
    static constexpr u32 CHORD_SPEAKER_2 = 0xF7300F0Cu;
    static constexpr u32 PLAY = KCRC32::Hash("guitarist_play");

    CAssetRockPropulsor();

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void ComputeBounds() override;
    void Init() override;
    void Update(u32 dtMs) override { (void)dtMs; }
    void OnBeat(u32 step) override;

    // Where the wave of this speaker starts.
    CKVector3 WaveStart();

    CAssetRockPropulsorGuitarist* m_Guitarist = nullptr;
    u8 m_SpeakerId = 1;
    CAssetRockPropulsorTrigger* m_LastWave = nullptr;
};

class CAssetRockPropulsorGuitarist : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetRockPropulsorGuitarist, CAsset)

public:
    static constexpr u32 IDLE = KCRC32::Hash("guitarist_idle");
    static constexpr u32 STUN = KCRC32::Hash("guitarist_stun");
    static constexpr u32 STUNNED_IDLE = 0xC8B18F8Cu;
    static constexpr u32 SECOND_IDLE = 0x37EB2A22u;
    static constexpr u32 SECOND_STUNNED = 0x9F6CE2EFu;
    static constexpr const char* GLASSES = "lunette";
    static constexpr u32 MUSIC_LAYER = 0x5A493136u; // "ZI16"
    static constexpr u32 STUN_SOUND = 0x46583037u;  // "FX07"
    static constexpr u32 MUSIC_FADE_MS = 200;

    CAssetRockPropulsorGuitarist();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Update(u32 dtMs) override;

    bool IsStunned() const { return m_Stunned; }
    // A chord for the speaker (1 or 2; another plays none on layer 1).
    void PlayChord(u8 speaker);

    bool m_Stunned = false;
    CPhysicBody* m_Lunette = nullptr;

private:
    bool HasSecondLayer() const;
};

// ---- step sequencers ------------------------------------------------------------------

class CAssetBailerStepSequencer;

// A dancing figure the player switches with a pulse.
class CAssetStepSequencer : public CAssetPulse, public ILevelCheckpointRestore
{
public:
    JX_ASSET_CLASS(CAssetStepSequencer, CAssetPulse)

public:
    static constexpr const char* MODEL = "common/assets/dancing_boy/pnj/pnj%i.dae";
    static constexpr u8 FIGURES = 14;

    CAssetStepSequencer();
    ~CAssetStepSequencer() override;
    CAssetStepSequencer(const CAssetStepSequencer&) = delete;
    CAssetStepSequencer& operator=(const CAssetStepSequencer&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override;
    void Resume() override;
    void Init() override;
    void Start() override {}
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;
    void OnPulse() override;
    // The level's "StopSoundSequencer" keeps these; the dance reads none.
    void OnLevelCheckpointRestore() override;

    // Group 1 (figures 1, 2), 2 (3 to 6) or 3 (7 to 14).
    static u8 GroupOf(u8 index);
    // Whether a figure dances on the step (0 to 15) of the bar.
    static bool DancesOn(u8 index, u32 step);
    // "index" as 8 bits into 1..14.
    static u8 ClampIndex(s32 index);

    bool m_On = false;
    u32 m_SoundCode = 0;
    u8 m_Index = 1;
    CAssetBailerStepSequencer* m_Bailer = nullptr;
    u32 m_SoundHandle = 0;
    Kavu::CAnimation* m_DanceAnimation = nullptr;
    Kavu::CAnimation* m_IdleAnimation = nullptr;
    Kavu::CAnimation* m_IdleOnAnimation = nullptr;
    bool m_ReturnToIdle = false;
    bool m_Stopped = false;
    u32 m_Timer = 0;
    u32 m_Step = 0;
};

// The gatekeeper: blocks the way until every group has a figure on.
class CAssetBailerStepSequencer : public CAssetRhythmic
{
public:
    JX_ASSET_CLASS(CAssetBailerStepSequencer, CAssetRhythmic)

public:
    static constexpr u32 IDLE = KCRC32::Hash("bailer_idle");
    static constexpr u32 BACK = KCRC32::Hash("bailer_back");
    static constexpr u32 REJECT = KCRC32::Hash("bailer_reject");
    static constexpr u32 HEADBANG = KCRC32::Hash("bailer_headbang");
    static constexpr f32 REJECT_X = -30.0f;
    static constexpr f32 REJECT_Z = 18.0f;
    static constexpr s32 ACHIEVEMENT = 10;
    static constexpr u8 GROUP_SIZES[3] = {2, 4, 8};

    CAssetBailerStepSequencer();

    bool OnCollision(CContactInfo& contact) override;
    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Pause() override { PauseLayer0(*this); }
    void Resume() override { ResumeLayer0(*this); }
    void Init() override;
    void Update(u32 dtMs) override;
    void OnBeat(u32 step) override;

    // A figure of the group (1 to 3) was switched on or off.
    void ReportFigure(bool on, u8 group);
    bool AllGroupsOn() const;
    bool IsBodyOn() const;

    bool m_SwitchOffBody = false;
    u8 m_GroupCounts[3] = {};
    bool m_Open = false;
    bool m_Opening = false;
    CAssetSnakeSystem* m_Snake = nullptr;

private:
    void PlayBack(f32 speed);
};

// Keep the classes of this corner (and their registrations).
u32 LinkClubRockObjectClasses();
u32 LinkSnakeObjectClasses();
u32 LinkRockerObjectClasses();
u32 LinkPropulsorObjectClasses();

} // namespace game
