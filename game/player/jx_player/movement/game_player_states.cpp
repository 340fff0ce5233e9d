// The state handlers of the player and the movement they integrate: speeds
// in units per second, accelerations applied as a x dt / 1000 per frame.
#include "jx_player/movement/game_player_movement.h"
#include "jx_player/record/game_asset_player.h"
#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/settings/game_settings.h"

#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <cmath>

namespace game
{

namespace
{

constexpr f32 OVER_SPEED_DECAY = 64.0f;
// Units per second on the way to the attach target.
constexpr f32 ATTACH_SPEED = 36.0f;
// Within this distance the player counts as arrived.
constexpr f32 ATTACH_EPSILON = 0.00001f;
constexpr u32 DEATH_ANIMATION_MS = 500;
constexpr u32 POWER_HOVER_MS = 600;

// Asked for again on each use, so gaining or losing super power changes the speeds from the next
// step on.
const SPlayerMoveSet& MoveSet(bool superPower)
{
    const CPlayerTuning& tuning = CPlayerTuning::Get();
    return superPower ? tuning.m_Power : tuning.m_Base;
}

// Towards 0 by step, never past it.
f32 DecayTowardsZero(f32 speed, f32 step)
{
    if (speed > 0.0f)
    {
        return std::max(0.0f, speed - step);
    }
    if (speed < 0.0f)
    {
        return std::min(0.0f, speed + step);
    }
    return speed;
}

// Limits only speed in the facing direction. With a limit of 10 and facing right, 12 becomes 10
// but -12 stays, to be worked off by the turn acceleration.
f32 ClampToFacing(f32 speed, f32 facing, f32 maxSpeed)
{
    if (std::fabs(speed) > maxSpeed && speed * facing > 0.0f)
    {
        return facing * maxSpeed;
    }
    return speed;
}

bool IsCountingIn()
{
    const CBeatClock* clock = PlayerBeatClock();
    return clock != nullptr && clock->IsCountingIn();
}

bool IsThemeDLevel0()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr && settings->GetThemeLetter() == 'D' && settings->m_CurrentLevel == 0;
}

// The ball spawner of theme 'B' level 1 hears of every pound's landing.
void TellBallSpawnerOfPound()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    const CAssetManager* manager = CAssetManager::GetInstance();
    if (settings == nullptr || manager == nullptr || settings->GetThemeLetter() != 'B' || settings->m_CurrentLevel != 1)
    {
        return;
    }
    // The spawner is reached through its role; when none is found, or it lacks the role, nobody is
    // told.
    if (auto* spawner = dynamic_cast<IPlayerPoundLanding*>(FindFirstSpawnerPhysicBalls(*manager)))
    {
        spawner->OnGroundPoundLanding();
    }
}

} // namespace

// ---- handlers -----------------------------------------------------------------

void CAssetPlayer::HandleIdle(u32 dt)
{
    // A fixed small downward speed replaces any fall speed left over and keeps the body pressed
    // towards the ground that CheckFallOff asks about.
    m_Velocity.z = -1.0f;
    m_SlamAfterJump = false;
    UpdateIdle(dt);
    CheckRunInput();
    // CheckRunInput may just have started the run loop. If a later check leaves Run in the same
    // frame, HandleRun never gets to fade it, so this handler does.
    const bool ranAfterInput = m_State == PlayerState::Run;
    // Evaluated anew before every check, since each may change the state; the first action that
    // does keeps the later ones from running.
    auto onGround = [this] { return m_State == PlayerState::Idle || m_State == PlayerState::Run; };
    if (onGround())
    {
        CheckJumpInput();
    }
    if (onGround())
    {
        CheckDashInput();
    }
    if (onGround())
    {
        CheckSlamInput();
    }
    if (onGround())
    {
        CheckFallOff();
    }
    if (ranAfterInput && m_State != PlayerState::Run)
    {
        FadeOutRunLoop();
    }
    m_Tilt = 0.0f;
    // Only time in which the player has control counts as idle.
    if (!m_InputBlocked && !m_Hold.m_ScriptedControl)
    {
        m_IdleTime += dt;
    }
}

void CAssetPlayer::HandleRun(u32 dt)
{
    m_Velocity.z = -1.0f;
    m_Tilt = 0.0f;
    m_SlamAfterJump = false;
    UpdateRun(dt);
    CheckJumpInput();
    if (m_State == PlayerState::Run)
    {
        CheckDashInput();
    }
    if (m_State == PlayerState::Run)
    {
        CheckSlamInput();
    }
    if (m_State == PlayerState::Run)
    {
        CheckFallOff();
    }
    if (m_State == PlayerState::Run)
    {
        // Comes last, so that an action or a fall in this frame is not overwritten by Idle.
        CheckStopRun();
    }
    // The one way out for the run loop, whichever check ended the run.
    if (m_State != PlayerState::Run)
    {
        FadeOutRunLoop();
    }
}

void CAssetPlayer::HandleJump(u32 dt)
{
    UpdateJump(dt);
    m_CarrierElevator = nullptr;
    // While stuck to a wall UpdateJump holds the speed at 0; steering would pull the player off.
    if (!m_WallStick)
    {
        if (m_JumpPhase == 3)
        {
            UpdateTopJumpControl(dt);
        }
        else
        {
            UpdateAirControl(dt);
        }
    }
    if (m_JumpPhase > 2)
    {
        CheckSlamInput();
    }
    // CheckLanding itself ignores the first two jump phases, so the ground just left does not end
    // the jump.
    CheckLanding();
    if (!m_SlamAfterJump)
    {
        CheckJumpInput();
        if (!m_SlamAfterJump)
        {
            CheckDashInput();
        }
    }
    // A start speed of 0, as a jump height of 0 gives, would make the division below fail.
    if (m_WallSide == 0 && (m_JumpPhase == 1 || m_JumpPhase == 2) && m_JumpStartSpeed != 0.0f)
    {
        // The tilt follows the share of the start speed: 10 at full speed, 5 at half.
        m_Tilt = m_Velocity.z / m_JumpStartSpeed * 10.0f;
    }
    else
    {
        m_Tilt = 0.0f;
    }
}

void CAssetPlayer::HandleFall(u32 dt)
{
    // Example: a gravity of 50 and a 16 ms frame take 0.8 off the vertical speed.
    m_Velocity.z -= f32(dt) * CPlayerTuning::Get().m_Gravity / 1000.0f;
    UpdateAirControl(dt);
    CheckLanding();
    CheckJumpInput();
    if (m_State != PlayerState::Jump && !m_SlamAfterJump)
    {
        CheckDashInput();
    }
    // CheckLanding above may already have put the player on the ground, so Idle and Run are let
    // through as well.
    if (m_State == PlayerState::Fall || m_State == PlayerState::Idle || m_State == PlayerState::Run)
    {
        CheckSlamInput();
    }
}

void CAssetPlayer::HandleGroundPound(u32 dt)
{
    UpdateGroundPound(dt);
    CheckLanding();
    // The turn belongs to the hover; dropping or having landed sets the model upright.
    if (m_State != PlayerState::GroundPound || m_PoundPhase != 1)
    {
        m_Tilt = 0.0f;
        return;
    }
    const f32 period = std::max(1.0f, f32(PlayerBeatPeriod()));
    const CBeatClock* clock = PlayerBeatClock();
    const f32 position = clock != nullptr ? f32(clock->GetBeatPosition()) : 0.0f;
    // The tilt unwinds over the beat. Facing right it is -180 at the start of the beat, -90 at
    // half and 0 at its end; facing left the signs are turned.
    m_Tilt = -f32(m_Facing) * (180.0f - position / period * 180.0f);
}

void CAssetPlayer::HandleDash(u32 dt)
{
    UpdateDash(dt);
    CheckJumpInput();
    if (m_State != PlayerState::Jump)
    {
        CheckSlamInput();
    }
    if (m_State != PlayerState::Jump)
    {
        CheckDashInput();
    }
    // The model leans 20 towards its facing, but stays upright against a wall.
    m_Tilt = m_WallSide == 0 ? f32(m_Facing) * 20.0f : 0.0f;
}

void CAssetPlayer::HandleDead(u32 dt)
{
    // In this level the time is not counted, so the handler never brings the player back.
    if (IsThemeDLevel0())
    {
        return;
    }
    m_SlamAfterJump = false;
    // The time the death animation has run (the death effect's actor comes
    // with the variants; the respawn keeps the same 500 ms without it).
    m_Move.m_DeadMs += dt;
    // Checked once a frame: with 16 ms frames the 32nd, at 512 ms, is the first to pass.
    if (m_Move.m_DeadMs >= DEATH_ANIMATION_MS)
    {
        // Cleared for the next death, which would otherwise start with time already on the count.
        m_Move.m_DeadMs = 0;
        if (CComponentActor* actor = GetActor())
        {
            actor->SetVisible(true);
        }
        m_State = PlayerState::Idle;
        StopTrailEffect();
        PlayAnimation(0);
    }
}

void CAssetPlayer::HandleAttached(u32 dt)
{
    // Without a target node (a road lacking "dummy_music_road") the player
    // stays put, as if it had arrived.
    if (m_AttachTarget == nullptr)
    {
        return;
    }
    const CKVector3 at = GetWorldPosition();
    const CKVector3 d = m_AttachTarget->GetWorldPosition() - at;
    const f32 length = d.Length();
    // Also keeps the division below from a length of 0.
    if (length <= ATTACH_EPSILON)
    {
        return;
    }
    const CKVector3 direction = d * (1.0f / length);
    // Held to the distance left, so the player cannot overshoot. A 16 ms frame moves 0.576, but
    // with 0.3 to go it moves 0.3.
    const f32 step = std::min(ATTACH_SPEED * f32(dt) / 1000.0f, length);
    SetBodyVelocity(direction.x * ATTACH_SPEED, direction.z * ATTACH_SPEED);
    SetPosition(at + direction * step);
    if (CComponentPhysic* physic = GetPhysic())
    {
        // Actor and body are given the same place, so neither lags behind the other.
        physic->SetPosition(at + direction * step);
    }
    TurnWithAttachTarget();
}

// Needs m_AttachTarget to be set; HandleAttached returns before this call when it is null.
void CAssetPlayer::TurnWithAttachTarget()
{
    CComponentActor* actor = GetActor();
    Kavu::CNode* root = actor != nullptr ? actor->GetModelRoot() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    // The road's node turns about the depth axis; the model leans against it.
    CKQuaternion target;
    target.FromMatrix4x3(m_AttachTarget->GetWorldMatrix());
    CKQuaternion turn;
    // Only the y angle of the target is taken, with its sign turned; its other angles do not reach
    // the model.
    turn.SetAxisAngle(CKVector3(0.0f, 1.0f, 0.0f), -QuaternionToEuler(target).y);
    root->GetLocalTransformer().SetRotation(turn);
    root->SetTransformDirty();
}

// ---- movement -----------------------------------------------------------------

void CAssetPlayer::UpdateIdle(u32 dt)
{
    m_IdleFeverTimer += dt;
    const f32 decel = MoveSet(m_SuperPower).m_RunDeceleration;
    m_Velocity.x = DecayTowardsZero(m_Velocity.x, decel * f32(dt) / 1000.0f);
}

void CAssetPlayer::UpdateRun(u32 dt)
{
    if (m_FeverTarget < 0.5f)
    {
        // Running alone raises the target to 0.5 at most, and a higher one is left as it is. With
        // a run percent of 1, going from 0 to 0.5 takes 250 ms.
        m_FeverTarget = std::min(0.5f, m_FeverTarget + f32(dt) * m_RunPercent / 500.0f);
    }
    if (IsRightHeld())
    {
        m_Facing = 1;
        // Started only on a change, or the animation would begin again every frame.
        if (m_CurrentAnim != 8)
        {
            PlayAnimation(8);
        }
    }
    else if (IsLeftHeld())
    {
        m_Facing = -1;
        if (m_CurrentAnim != 9)
        {
            PlayAnimation(9);
        }
    }
    const SPlayerMoveSet& set = MoveSet(m_SuperPower);
    const f32 facing = f32(m_Facing);
    const f32 maxSpeed = set.m_RunSpeed * m_SpeedFactor;
    const f32 seconds = f32(dt) / 1000.0f;
    f32 speed = m_Velocity.x;
    // Against the facing, the turn acceleration is applied first and the normal one in the same
    // frame. From -5 facing right, with 100 and 50 over 10 ms: -5 + 1 + 0.5 = -3.5.
    if (speed * facing < 0.0f)
    {
        speed = ClampToFacing(speed + facing * set.m_RunTurnAcceleration * seconds, facing, maxSpeed);
    }
    if (std::fabs(speed) < maxSpeed)
    {
        speed = ClampToFacing(speed + facing * set.m_RunAcceleration * seconds, facing, maxSpeed);
    }
    if (std::fabs(speed) > maxSpeed && speed * facing > 0.0f)
    {
        // Speed above the limit is worn down rather than cut. At a limit of 10, a speed of 12
        // drops to 10.976 in 16 ms.
        speed -= facing * OVER_SPEED_DECAY * seconds;
    }
    m_Velocity.x = speed;
}

void CAssetPlayer::CheckRunInput()
{
    if (m_InputBlocked || (m_ActionMask & ActionMask::MOVE) == 0)
    {
        return;
    }
    const bool right = IsRightHeld();
    if (!right && !IsLeftHeld())
    {
        return;
    }
    m_State = PlayerState::Run;
    // The run starts silently during the count-in.
    if (!IsCountingIn())
    {
        FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, 50);
        FadeLoop(SPlayerSoundSet::eLoopRun, 1.0f, m_FadeTimes[eFadeRunIn]);
    }
    PlayAnimation(right ? 8 : 9);
    m_IdleFeverTimer = 0;
}

void CAssetPlayer::CheckStopRun()
{
    if (!IsMovementAllowed())
    {
        m_State = PlayerState::Idle;
        PlayAnimation(m_Facing >= 0 ? 0 : 1);
        return;
    }
    if (!IsRightHeld() && !IsLeftHeld())
    {
        m_IdleFeverTimer = 0;
        m_State = PlayerState::Idle;
        PlayAnimation(m_Facing >= 0 ? 0 : 1);
    }
}

void CAssetPlayer::CheckFallOff()
{
    if (!IsGrounded())
    {
        m_State = PlayerState::Fall;
    }
}

void CAssetPlayer::UpdateJump(u32 dt)
{
    const CBeatClock* clock = PlayerBeatClock();
    const u32 period = PlayerBeatPeriod();
    if (m_JumpPhase == 1)
    {
        m_WallStick = false;
        // The beat the jump is tied to; the wall stick below is timed from it.
        m_JumpWindow = clock != nullptr ? u32(clock->GetExpectedBeat()) : 0u;
    }
    // A wall holds the player only once the counter has passed the jump's beat and the clock is
    // not in mid-beat.
    if (clock != nullptr && m_WallSide != 0 && s32(m_JumpWindow) < clock->GetBeatCounter() && !clock->IsInMidBeat())
    {
        m_WallStick = true;
    }
    if (m_WallStick)
    {
        m_Velocity.x = 0.0f;
        m_Velocity.z = 0.0f;
        // For a jump tied to beat 8 the hold can begin at beat 9 and ends from beat 10 on, a
        // quarter of the period in: 125 ms at a period of 500.
        if (clock != nullptr && clock->GetBeatCounter() > s32(m_JumpWindow) + 1 &&
            f32(clock->GetBeatPosition()) >= f32(period) * 0.25f)
        {
            m_State = PlayerState::Fall;
        }
        // Returning here stops the jump time, so the phases do not advance during the hold.
        return;
    }
    m_JumpTime += dt;
    const SPlayerMoveSet& set = MoveSet(m_SuperPower);
    const f32 h = set.m_JumpHeight;
    const f32 g = set.m_TopJumpGravity;
    const f32 cs = set.m_JumpStartDurationCoeff;
    const f32 ch = set.m_JumpHighDurationCoeff;
    switch (m_JumpPhase)
    {
    case 1:
    {
        m_JumpTime = 0;
        // The speed that covers the jump height in the start duration: height 3, period 500 and
        // coefficient 0.4 give 3 / 0.2 s = 15.
        f32 speed = h / (PlayerDivisorMs(period, cs) / 1000.0f);
        if (m_SuperPower)
        {
            speed *= m_SuperPowerFactor;
        }
        m_Velocity.z = speed;
        m_JumpStartSpeed = speed;
        m_JumpPhase = 2;
        break;
    }
    case 2:
        if (f32(m_JumpTime) >= f32(period) * cs)
        {
            m_JumpPhase = 3;
            // A height, a gravity or their product below 0 gives no lift.
            const f32 lift = h * 0.3f * CPlayerTuning::Get().m_Base.m_TopJumpGravity;
            // The lift starts phase 3, less the gravity for the time the frame ran past the
            // switch. With lift 36, gravity 40 and 8 ms over: 6 - 0.32 = 5.68. The lift uses the
            // base gravity even under super power, the correction the current set's.
            m_Velocity.z = (lift > 0.0f ? std::sqrt(lift) : 0.0f) - (f32(m_JumpTime) - f32(period) * cs) * g / 1000.0f;
            StopTrailEffect();
        }
        break;
    case 3:
        // With super power gravity stops once the rise is used up, so the player hovers until the
        // phase ends.
        if (!m_SuperPower || m_Velocity.z > 0.0f)
        {
            m_Velocity.z -= f32(dt) * g / 1000.0f;
        }
        // Measured from the start of the jump, not of this phase: 500 x (0.4 + 0.3) ends it at 350
        // ms.
        if (f32(m_JumpTime) >= f32(period) * (cs + ch))
        {
            m_State = PlayerState::Fall;
        }
        break;
    default:
        break;
    }
}

// Shared by the air and top-of-jump controls, which differ only in the figures they pass. After a
// launch the held directions are ignored and the speed just decays.
void CAssetPlayer::SteerInAir(u32 dt, f32 accel, f32 turn, f32 decel, f32 maxSpeed)
{
    const f32 seconds = f32(dt) / 1000.0f;
    const bool right = IsRightHeld();
    const bool left = !right && IsLeftHeld();
    if ((!right && !left) || m_Launched)
    {
        m_Velocity.x = DecayTowardsZero(m_Velocity.x, decel * seconds);
        return;
    }
    m_Facing = right ? 1 : -1;
    const s32 kind = right ? 8 : 9;
    if (m_CurrentAnim != kind)
    {
        PlayAnimation(kind);
    }
    const f32 facing = f32(m_Facing);
    f32 speed = m_Velocity.x;
    // Steering against the current movement uses the turn figure, steering along it the normal
    // one.
    speed += facing * (speed * facing < 0.0f ? turn : accel) * seconds;
    if (speed > maxSpeed)
    {
        // Above the limit three times the deceleration works against the input, but never takes
        // the speed below the limit. After steering, 12 with limit 10 and deceleration 20 becomes
        // 11.04 in 16 ms.
        speed = std::max(maxSpeed, speed - 3.0f * decel * seconds);
    }
    else if (speed < -maxSpeed)
    {
        speed = std::min(-maxSpeed, speed + 3.0f * decel * seconds);
    }
    m_Velocity.x = speed;
}

void CAssetPlayer::UpdateAirControl(u32 dt)
{
    // Without control the sideways speed is kept as it is, not even decayed.
    if (m_InputBlocked || (m_ActionMask & ActionMask::AIR_CONTROL) == 0)
    {
        return;
    }
    const SPlayerMoveSet& set = MoveSet(m_SuperPower);
    SteerInAir(dt, set.m_AirAcceleration, set.m_AirTurnAcceleration, set.m_AirDeceleration, set.m_AirSpeedX);
}

void CAssetPlayer::UpdateTopJumpControl(u32 dt)
{
    if (m_InputBlocked || (m_ActionMask & ActionMask::AIR_CONTROL) == 0)
    {
        return;
    }
    const SPlayerMoveSet& set = MoveSet(m_SuperPower);
    SteerInAir(dt, set.m_TopJumpAcceleration, set.m_TopJumpTurnAcceleration, set.m_TopJumpDeceleration,
               set.m_TopJumpSpeedX);
}

void CAssetPlayer::UpdateDash(u32 dt)
{
    const CPlayerTuning& tuning = CPlayerTuning::Get();
    const f32 length = MoveSet(m_SuperPower).m_DashLength;
    const u32 period = PlayerBeatPeriod();
    const f32 duration = f32(period) * tuning.m_DashDurationCoeff;
    m_DashTime += dt;
    if (f32(m_DashTime) <= duration)
    {
        m_Velocity.z = 0.0f;
        // The dash length spread over its duration: length 6 in 250 ms gives 24 units per second.
        f32 speed = f32(m_Facing) * length / (PlayerDivisorMs(period, tuning.m_DashDurationCoeff) / 1000.0f);
        if (m_SuperPower)
        {
            speed *= m_SuperPowerFactor;
        }
        m_Velocity.x = speed;
        return;
    }
    m_Tilt = 0.0f;
    // Past its duration the dash drops into Fall with no sideways speed, so its speed does not
    // carry into the air.
    m_State = PlayerState::Fall;
    m_Velocity.x = 0.0f;
    FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
}

void CAssetPlayer::UpdateGroundPound(u32 dt)
{
    if (m_PoundPhase == 1)
    {
        m_HoverTime += dt;
        m_Velocity.x = 0.0f;
        m_Velocity.z = 0.0f;
        if (m_SuperPower && GetActor() != nullptr)
        {
            // The animation speeds up over the hover, from 1 at the start to 5.5 at 300 ms and 10
            // at 600 ms.
            GetActor()->SetAnimationSpeed(f32(m_HoverTime) / f32(POWER_HOVER_MS) * 9.0f + 1.0f);
        }
        // With super power a fixed time ends the hover, otherwise the end of the animation on
        // layer 0. With no actor or no layer there is nothing to wait for and the drop comes at
        // once.
        const bool drop = m_SuperPower ? m_HoverTime > POWER_HOVER_MS
                                       : (GetActor() == nullptr || GetActor()->GetLayerCount() == 0 ||
                                          GetActor()->IsAnimationFinished(0));
        if (drop)
        {
            m_PoundPhase = 2;
        }
    }
    else if (m_PoundPhase == 2)
    {
        m_Tilt = 0.0f;
        m_Velocity.x = 0.0f;
        if (m_CurrentAnim != 0)
        {
            PlayAnimation(0);
        }
        // Set anew each frame, so the drop has a constant speed instead of gathering it.
        m_Velocity.z = -CPlayerTuning::Get().m_GroundPoundSpeed * (m_SuperPower ? 140.0f : 1.0f);
    }
}

// Turns ground contact into a landing: restores the jump count, plays the effects of a pound and
// picks Run or Idle.
void CAssetPlayer::CheckLanding()
{
    if (!IsGrounded())
    {
        // The suppression lasts until the player has really left the ground.
        m_LandingSuppressed = false;
        return;
    }
    // Ground contact while still rising, or in the first two jump phases, is the ground being
    // left, not a landing.
    if (m_Velocity.z > 0.0f || (m_State == PlayerState::Jump && m_JumpPhase <= 2) || m_LandingSuppressed)
    {
        return;
    }
    if (m_SkipNextLanding)
    {
        // Used up by one landing that would otherwise have counted.
        m_SkipNextLanding = false;
        return;
    }
    m_JumpCount = 1;
    // Must come before the state is replaced below, as it is the only sign that a pound led here.
    if (m_State == PlayerState::GroundPound)
    {
        TellBallSpawnerOfPound();
        PlayAnimation(m_Facing >= 0 ? 4 : 5);
        PlaySlamImpactEffect();
        PlayActionSound(m_Sounds.m_PoundImpact);
        if (auto* camera = dynamic_cast<CAssetCamera*>(m_CameraAsset))
        {
            if (m_SuperPower)
            {
                camera->StartSecondaryShake();
            }
            else
            {
                camera->StartShortShake();
            }
        }
        m_Velocity.z = 0.0f;
    }
    if ((IsRightHeld() || IsLeftHeld()) && IsMovementAllowed())
    {
        m_State = PlayerState::Run;
        if (!IsCountingIn())
        {
            FadeLoop(SPlayerSoundSet::eLoopRun, 1.0f, m_FadeTimes[eFadeRunIn]);
        }
    }
    else
    {
        m_State = PlayerState::Idle;
        // Animations 12 and 13 are left running, and the idle timer with them.
        if (m_CurrentAnim != 12 && m_CurrentAnim != 13)
        {
            m_IdleFeverTimer = 0;
            PlayAnimation(m_Facing >= 0 ? 0 : 1);
        }
    }
    FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, m_FadeTimes[eFadeAirOut]);
}

} // namespace game
