// game::CAssetPlayer: the asset the player steers through a level.
//
// This is the record, its construction, the setup slots (PostLoad with the
// ground filter of contacts, InitPlayer by theme, OnLevelLoaded, Start),
// pause and resume, the scripted hold and the operations level objects and
// scripts call. The movement, the beat-judged actions and the action sounds
// build on it; the theme variants derive from it and call InitPlayer from
// their Init. What needs a component, a manager or a node that is missing is
// skipped.
#pragma once

#include "jx_player/actions/game_player_actions.h"
#include "jx_player/effects/game_player_look_state.h"
#include "jx_player/movement/game_player_movement.h"
#include "jx_player/record/game_player_hold.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/camera/game_camera_followed.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/physic/game_contact_player.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

namespace Kavu
{
class CActor;
class CNode;
} // namespace Kavu

namespace game
{

class CAssetPulse;
class CComponentActor;
class CPhysicBody;
class CShadow2DPointLight;

enum class PlayerState : s32
{
    Idle = 0,
    Run = 1,
    Jump = 2,
    Fall = 3,
    GroundPound = 4,
    Dash = 5,
    Dead = 6,
    Inert = 7,
    Attached = 8,
};

// Bits of the action mask.
namespace ActionMask
{
constexpr u32 MOVE = 1u << 0;
constexpr u32 JUMP = 1u << 1;
constexpr u32 DASH = 1u << 2;
constexpr u32 SLAM = 1u << 3;
constexpr u32 PULSE = 1u << 4;
constexpr u32 AIR_CONTROL = 1u << 5;
constexpr u32 ALL = 255;
} // namespace ActionMask

// What carries the player: its displacement of this frame (horizontal,
// depth, vertical) and the height it carries at. Moving platforms, cursors,
// tape slams, quakes, spot bars and elevators implement it.
class IPlayerCarrier
{
public:
    virtual CKVector3 GetCarryDelta() const = 0;
    virtual f32 GetCarryHeight() const = 0;

protected:
    ~IPlayerCarrier() = default;
};

// The effect files and the light colour of a theme's player.
struct SPlayerThemeLooks
{
    // Full paths under "common/vfx/pyro/"; null for none.
    const char* m_Trail = nullptr;
    const char* m_Fever = nullptr;
    const char* m_PowerFever = nullptr;
    const char* m_MirrorTrail = nullptr;
    const char* m_MirrorFever = nullptr;
    f32 m_LightColour[4] = {};
};
SPlayerThemeLooks PlayerThemeLooks(char theme, s32 level);

// The action sounds of one set (four-character codes, 0 for none).
struct SPlayerSoundSet
{
    static constexpr u32 LOOP_COUNT = 7;
    enum ELoop : u32
    {
        eLoopRun,
        eLoopWall,
        eLoopAir,
        eLoopDash,
        eLoopExtra1,
        eLoopExtra2,
        eLoopExtra3,
    };
    u32 m_Jump = 0;
    u32 m_JumpAlt = 0;
    u32 m_Dash = 0;
    u32 m_ChainedDash = 0;
    u32 m_PoundStart = 0;
    u32 m_WallJump = 0;
    u32 m_PoundImpact = 0;
    u32 m_Loops[LOOP_COUNT] = {};
};

class CAssetPlayer : public CAsset,
                     public IContactPlayer,
                     public ILevelPlayer,
                     public ILevelPlayerResults,
                     public ICameraFollowed
{
public:
    JX_ASSET_CLASS(CAssetPlayer, CAsset)

public:
    static constexpr u32 AFTERIMAGE_PATH = 15;
    static constexpr u32 AFTERIMAGE_POINTS = 30;
    static constexpr u32 HISTORY = 8;
    static constexpr u32 MIRROR_MESHES = 4;
    static constexpr u32 MAX_PULSE_IDS = 10;
    static constexpr u32 UNIVERSES = 3;
    static constexpr u32 FADE_TIMES = 10;
    // The four-character code that leaves a sound of a set unchanged.
    static constexpr u32 KEEP_SOUND = ('N' << 24) | ('O' << 16) | ('T' << 8) | 'O';

    enum EFade : u32
    {
        eFadeRunIn,
        eFadeRunOut,
        eFadeWallIn,
        eFadeWallOut,
        eFadeAirIn,
        eFadeAirOut,
        eFadeDashIn,
        eFadeDashOut,
    };

    CAssetPlayer();
    ~CAssetPlayer() override;

    // ---- slots ----
    void SetHeld(bool held) override;
    void Pause() override;
    void Resume() override;
    void PostLoad() override;
    // The variants call InitPlayer from theirs, after reading the tuning.
    void Init() override { InitPlayer(); }
    void OnLevelLoaded() override;
    void Start() override;
    // Afterimages, wall models, mirror, the SPI1 loop, the bass-hit flag.
    void PostUpdate(u32 dtMs) override;
    virtual void SetHidden(bool hide);
    // The variants play their animations.
    virtual void PlayAnimation(s32 kind) { (void)kind; }

    // ---- effects and action sounds (effects/) ----
    // One-shot effects by theme at the player (and the mirror).
    virtual void SpawnActionEffect();
    // The trail's emission from the fever, the speed and the power.
    virtual void UpdateTrailEffect();
    // Trail emission off unless the fever keeps it on.
    virtual void StopTrailEffect();
    virtual void PlayDeathEffect();
    virtual void PlayPulseEffect();
    virtual void PlaySlamImpactEffect();
    virtual void PlayOffsetEffect();
    void UpdateMirror();
    // A one-shot action sound at volume 1 (nothing while the level counts
    // in); its handle, 0 when none.
    u32 PlayActionSound(u32 id);
    // The jump sound of this beat: the jump sound on flipped beats, the
    // alternative one on the others.
    u32 GetJumpSound() const;
    // One of the seven loops (SPlayerSoundSet::ELoop) to target over ms: a
    // target above 0 is a fade-in (none while the level counts in), 0 a
    // fade-out. The usual times are in m_FadeTimes (EFade).
    void FadeLoop(u32 loop, f32 target, s32 ms);
    void FadeLoopIn(u32 loop);
    void FadeLoopOut(u32 loop);
    // Layer 0 of the body has finished (an actor without a model or layers
    // counts as finished): a fail animation waits for it.
    virtual bool IsAnimationLayerFinished() const;
    // Afterimage actor index shown or hidden (and remembered in m_Look).
    void SetAfterimageShown(u32 index, bool shown);
    void ShowAfterimages(bool shown, u32 count);
    // Every effect instance of the player, and the death animation while
    // Dead, paused or playing again.
    void PauseEffects(bool paused);

    void InitPlayer();

    // ---- what the level, level objects and scripts call ----
    void SetState(PlayerState state);
    // Own velocity and the body's linear velocity (when it has one) to zero.
    void StopMotion();
    PlayerState GetState() const { return m_State; }
    using CAsset::AttachTo;
    void AttachTo(Kavu::CNode* node);
    void SetLastBumper(CAsset* bumper);
    void RequestSpiLoop() { m_SpiLoopRequested = true; }
    void PlayBassHit(u32 soundId, f32 volume);
    void SetRespawnPosition(f32 x, f32 y, f32 z) { m_RespawnPosition = CKVector3(x, y, z); }
    void SetCarrierPlatform(IPlayerCarrier* platform);
    void SetCarrierSpotBar(IPlayerCarrier* spotBar) { m_CarrierSpotBar = spotBar; }
    void SetCarrierElevator(IPlayerCarrier* elevator) { m_CarrierElevator = elevator; }
    void CancelDash();
    bool IsSavedHudFlagSet() const { return m_Hold.m_SavedHudFlag; }

    // ---- ILevelPlayer: what the level calls ----
    void SetLevelCamera(CAsset* camera) override { m_CameraAsset = camera; }
    void ResetBeatTracking() override;
    void EnableSpecialMoves() override { m_SpecialMovesDisabled = false; }
    void CreateActionSounds() override;
    void FadeOutRunLoop() override;
    // Universe 0..2: its set becomes the current one.
    void SelectUniverseSoundSet(u8 universe) override;
    // The current set: a loop that has an id and no instance starts.
    void ApplySoundSet() override;
    void StartSquash() override;
    bool IsScriptedControl() const override { return m_Hold.m_ScriptedControl; }
    bool IsInputBlocked() const override { return m_InputBlocked; }
    // The level's respawn point (its scripts', checkpoints' and bosses').
    void SetRespawnPosition(const CKVector3& position) override { m_RespawnPosition = position; }

    // ---- ILevelPlayerResults: what the end of the level reads and sets ----
    s32 GetFailCount() const override { return s32(m_FailCount); }
    // Kept for the end-of-level view; nothing reads it yet.
    void SetEndOfLevelView(f32 x, f32 y) override { m_EndOfLevelView = CKVector2(x, y); }
    const CKVector2& GetEndOfLevelView() const { return m_EndOfLevelView; }

    // ---- ICameraFollowed ----
    bool IsFacingLeft() const override { return m_Facing < 1; }

    // 15 ids in the order jump, alternative jump, dash, chained dash,
    // ground-pound start, (ignored), run, wall, air and dash loops, wall
    // jump, ground-pound impact, three further loops; KEEP_SOUND keeps.
    void ApplySoundSet(const u32 ids[15]);
    void ApplyLevelSoundSet(const u32 codes[15]) override { ApplySoundSet(codes); }
    void ApplyUniverseSoundSet();
    // universe 1..3; 11 codes: jump, alternative jump, dash, chained dash,
    // ground-pound start, run, wall, air and dash loops, wall jump, impact.
    void SetUniverseSoundSet(u32 universe, const u32 ids[11]);

    // ---- the methods scripts reach ----
    void BlockInputsPlayer(s32 ms);
    void DisableSpecialMoves(bool disable) { m_SpecialMovesDisabled = disable; }
    void ActiveSuperPower(bool on, f32 factor);
    void ActivateMirror(s32 axis, f32 value);
    void DisableMirror();
    bool IsSpecialMovesDisabled() const { return m_SpecialMovesDisabled; }
    void EnableFeverSystem(bool enable);
    // False when the list is full (a code already there counts as added).
    bool AddPulseId(u32 id);
    void ResetPulseIds() { m_PulseIds.Clear(); }
    void BlockPlayerInput(bool block);
    void Hide(bool hide) { SetHidden(hide); }
    void ForcePosition(f32 x, f32 z);
    void SetPositionRespawn(f32 x, f32 z);
    void ChangeFadeInFadeOutLoops(const s32 times[FADE_TIMES]);
    void ResetPulseUniverseIds(u32 universe);
    // False for a universe outside 1..3 or a full list.
    bool AddPulseIdUniverse(u32 universe, u32 id);

    // ---- beat-judged actions (actions/) ----
    void StartJump();
    // The wall jump of StartJump (airborne against a wall).
    void StartWallJump(u32 expectedBeat);
    void StartDash();
    void StartGroundPound();
    void StartPulse();
    void FailAction();
    void FeverSuccess();
    void AddActionResult(bool success);
    // The level objects that react to the player's death.
    void NotifyPlayerDeath();
    // A press of this frame: the input's, or the scripted record's while held.
    bool IsActionPressed(u32 action);
    void OnEnterTrigger(CContactInfo& contact) override;
    void OnExitTrigger(CContactInfo& contact) override;
    void DrawHud() override;

    // ---- movement ----
    // UpdatePlayer: the state machine, the player's own velocity written to
    // the body, carriers, wall slides, squash and animation bookkeeping.
    void Update(u32 dtMs) override;
    bool OnCollision(CContactInfo& contact) override;
    void Launch(f32 vx, f32 vy);
    void UpdateIdle(u32 dt);
    void UpdateRun(u32 dt);
    void UpdateJump(u32 dt);
    void UpdateAirControl(u32 dt);
    void UpdateTopJumpControl(u32 dt);
    void UpdateDash(u32 dt);
    void UpdateGroundPound(u32 dt);
    void CheckRunInput();
    void CheckStopRun();
    void CheckFallOff();
    void CheckLanding();
    bool IsGrounded() const;
    // Stick beyond +-0.1 or the MOVE key (the scripted record while held).
    bool IsRightHeld() const;
    bool IsLeftHeld() const;
    bool IsMovementAllowed() const { return !m_InputBlocked && (m_ActionMask & ActionMask::MOVE) != 0; }

    // ---- actions (the beat-judged checks, fever, low-pass, help, death) ----
    void CheckJumpInput();
    void CheckDashInput();
    void CheckSlamInput();
    void CheckPulseInput();
    void TuneCheck();
    void UpdateFever(u32 dt);
    void UpdateMusicCutoff(u32 dt);
    void UpdateBeatHelp(u32 dt);
    void KillPlayer();
    // What KillPlayer asks first: not held by a script and not dead already.
    bool CanBeKilled() const { return !m_Hold.m_ScriptedControl && m_State != PlayerState::Dead; }

    // ---- IContactPlayer ----
    bool IsGroundPounding() const override { return m_State == PlayerState::GroundPound; }
    CKVector3 GetContactVelocity() const override { return m_Velocity; }
    bool HasSuperPower() const override { return m_SuperPower; }
    void MarkSlamHit() override { m_SkipNextLanding = true; }

    // Control and input.
    u32 m_SquashTime = 0;
    bool m_SquashActive = false;
    bool m_InputBlocked = false;
    s32 m_InputBlockTimer = 0;
    bool m_SpecialMovesDisabled = false;
    u32 m_ActionMask = ActionMask::ALL;
    bool m_Shown = true;
    bool m_Jumped = false;
    bool m_Dashed = false;
    bool m_Pulsed = false;
    bool m_Slammed = false;
    bool m_ChainedDash = false;
    f32 m_SpeedFactor = 1.0f;

    // Movement.
    PlayerState m_State = PlayerState::Idle;
    s32 m_CurrentAnim = 0;
    s32 m_QueuedAnim = 0;
    u32 m_IdleTime = 0;
    Kavu::CActor* m_WallModelLeft = nullptr;
    Kavu::CActor* m_WallModelRight = nullptr;
    bool m_Paused = false;
    CKVector3 m_Velocity;
    s8 m_Facing = 1;
    s32 m_WallSide = 0;
    u32 m_JumpPhase = 0;
    f32 m_JumpStartSpeed = 0.0f;
    u32 m_JumpWindow = 0;
    bool m_WallStick = false;
    u32 m_LastDashWindow = 0;
    bool m_DashAlternate = false;
    u32 m_LastSlamWindow = 0;
    u8 m_PoundPhase = 0;
    u32 m_HoverTime = 0;
    CKVector3 m_RespawnPosition;
    u32 m_TrailEffect = 0;
    CAsset* m_CameraAsset = nullptr;
    f32 m_SquashScale = 1.0f;
    f32 m_Tilt = 0.0f;
    bool m_SkipNextLanding = false;
    bool m_LandingSuppressed = false;
    u32 m_LastActionWindow = 0;
    u32 m_LastJumpWindow = 0;
    CKArray<CKVector3> m_AfterimagePath;
    CKArray<f32> m_AfterimagePoints; // 5 floats an entry
    CKArray<Kavu::CActor*> m_AfterimageActors;
    IPlayerCarrier* m_CarrierPlatform = nullptr;
    IPlayerCarrier* m_CarrierSpotBar = nullptr;
    IPlayerCarrier* m_CarrierElevator = nullptr;
    u32 m_PulseCount = 0;
    u32 m_FailStreakForAchievement = 0;
    CAsset* m_LastBumper = nullptr;
    bool m_BumperContact = false;
    CAssetPulse* m_PulseTarget = nullptr;
    CAsset* m_TunerA = nullptr;
    CAsset* m_TunerB = nullptr;
    CAsset* m_ActivableTuner = nullptr;
    bool m_NearTuner = false;
    CAsset* m_UniverseChanger = nullptr;
    CAsset* m_TapeDashContact = nullptr;
    CAsset* m_WallContact = nullptr;
    u32 m_JumpTime = 0;
    u32 m_DashTime = 0;
    s32 m_WebCount = 0;
    bool m_SlamAfterJump = false;
    u32 m_SlamAfterJumpWindow = 0;
    u8 m_JumpCount = 0;
    bool m_SuperPower = false;
    f32 m_SuperPowerFactor = 1.0f;
    CKArray<u8> m_ActionHistory;
    f32 m_MusicCutoff = 44000.0f;
    u32 m_CutoffTimer = 0;
    bool m_Launched = false;

    // Sounds.
    SPlayerSoundSet m_Sounds;
    CKArray<u32> m_PulseIds;
    u8 m_LastPulseIndex = 0;
    u32 m_LoopInstances[SPlayerSoundSet::LOOP_COUNT] = {};
    f32 m_LoopLengths[SPlayerSoundSet::LOOP_COUNT] = {};
    SPlayerSoundSet m_StoredSounds;
    SPlayerSoundSet m_UniverseSounds[UNIVERSES];
    CKArray<u32> m_UniversePulseIds[UNIVERSES];

    // Fever.
    bool m_FeverEnabled = true;
    f32 m_FeverLevel = 0.5f;
    f32 m_FeverTarget = 0.5f;
    f32 m_FeverFloor = 0.5f;
    u32 m_IdleFeverTimer = 0;
    u32 m_FailStreak = 0;
    f32 m_FailActionPercent = 0.0f;
    f32 m_DeathPercent = 0.0f;
    f32 m_FailCoeff = 0.0f;
    f32 m_SuccActionPercent = 0.0f;
    f32 m_IdlePercent = 0.0f;
    f32 m_RunPercent = 0.0f;
    f32 m_LightIntensityScale = 0.8f;
    u32 m_FeverEffect = 0;
    u32 m_PowerFeverEffect = 0;
    u32 m_MirrorTrailEffect = 0;
    u32 m_MirrorFeverEffect = 0;
    u32 m_PulseEffect = 0;
    u32 m_DeathEffect = 0;
    u32 m_ImpactEffect = 0;
    u32 m_OffsetEffect = 0;
    bool m_GroundSpecial = false;

    // Mirror.
    bool m_MirrorActive = false;
    s32 m_MirrorAxis = 0;
    f32 m_MirrorValue = 0.0f;
    CComponentActor* m_MirrorActor = nullptr;
    Kavu::CActor* m_MirrorWallLeft = nullptr;
    Kavu::CActor* m_MirrorWallRight = nullptr;
    CKArray<Kavu::CNode*> m_MirrorMeshes;

    // Scene.
    CPhysicBody* m_StandBox = nullptr;
    CShadow2DPointLight* m_PlayerLight = nullptr;
    Kavu::CNode* m_FxNode = nullptr;
    Kavu::CNode* m_FxOffsetNode = nullptr;
    Kavu::CNode* m_MirrorFxNode = nullptr;
    Kavu::CNode* m_MirrorFxOffsetNode = nullptr;
    Kavu::CNode* m_PlayerMesh = nullptr;
    Kavu::CNode* m_MirrorPlayerMesh = nullptr;
    bool m_InPropulsor = false;
    // The interactive ground that is lit under the player (null for none).
    CAsset* m_InteractiveGround = nullptr;
    s32 m_FadeTimes[FADE_TIMES] = {50, 250, 30, 250, 30, 50, 30, 700, 50, 250};
    u32 m_FailCount = 0;
    CKVector2 m_EndOfLevelView{0.0f, 0.0f};
    f32 m_HitDeceleration = 0.0f;
    u32 m_SpiLoop = 0;
    bool m_SpiLoopRequested = false;
    bool m_SpiLoopPlaying = false;
    s32 m_SavedBeatWindow = 0;
    u32 m_GhostTimer = 0;
    Kavu::CNode* m_AttachTarget = nullptr;
    bool m_HelpShown = false;
    u32 m_HelpFontKey = 0;
    char m_HelpStyle[64] = {};
    s32 m_HelpModes[2] = {};
    f32 m_HelpScale[2] = {};
    u32 m_HelpFadeTime = 0;
    bool m_HelpFadingOut = false;
    bool m_HelpFadingIn = false;
    f32 m_HelpAlpha = 0.0f;
    bool m_RespawnPending = false;
    bool m_Pinned = false;
    CKVector3 m_PinPosition;
    // scriptedControl and savedHudFlag.
    SPlayerHold m_Hold;
    bool m_BassHitThisFrame = false;
    // The movement's own bookkeeping.
    SPlayerMoveState m_Move;

    // Afterimage, wall-model and death-effect state of the look.
    SPlayerLookState m_Look;
    // The dash sound of the actions.
    SPlayerActionsState m_Actions;

private:
    // ---- movement steps ----
    bool RunStateHandler(u32 dt);
    void HandleIdle(u32 dt);
    void HandleRun(u32 dt);
    void HandleJump(u32 dt);
    void HandleFall(u32 dt);
    void HandleGroundPound(u32 dt);
    void HandleDash(u32 dt);
    void HandleDead(u32 dt);
    void HandleAttached(u32 dt);
    void TurnWithAttachTarget();
    void UpdatePlayerLight();
    bool IsWallSliding() const;
    void UpdateWallSlideWindow();
    void RestorePlayerCheckpoint();
    void PrepareBodies();
    void UpdateBumperContact();
    void ApplySquashScale();
    void UpdateWallSlideAnimation();
    void UpdateIdleVariants();
    void EndOneShotAnimation();
    void UpdateSquash(u32 dt);
    void HoldPin();
    void ApplyCarriers();
    void SetBodyVelocity(f32 vx, f32 vz);
    void PlaceBody(f32 x, f32 z);
    void SteerInAir(u32 dt, f32 accel, f32 turn, f32 decel, f32 maxSpeed);
    bool ContactSpiderHunter(CAsset* other, f32 nx);
    void ContactPoundHunters();

    void BuildAfterimagePoints();
    void PlaceAfterimages();
    CKVector3 GetMirrorOffset();
    void UpdateSpiLoop();
    void StartLoops();
    void StopLoops();
    void TakeSoundSet(const SPlayerSoundSet& set, u32 runFadeMs);
};

// The level's player: the asset when it is a CAssetPlayer (IsA), else null.
CAssetPlayer* AsPlayer(CAsset* asset);

// Keeps the class, its variants and the tutorial's classes (and their
// registrations) in programs that link the player.
u32 LinkPlayerClass();

} // namespace game
