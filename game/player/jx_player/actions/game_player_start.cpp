// Starting an accepted action, the common failure, the success that feeds
// the fever, and the eight-entry history.
#include "jx_player/record/game_asset_player.h"

#include "jx_player/tuning/game_player_tuning.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_runtime.h"

namespace game
{

namespace
{

// Packs four characters into one number with 'F' in the top byte, which gives 0x4641494C.
constexpr u32 FAIL_SOUND = ('F' << 24) | ('A' << 16) | ('I' << 8) | 'L';
constexpr u32 DASH_SOUND_STOP_MS = 250;
constexpr u32 FAIL_STREAK_FOR_ACHIEVEMENT = 5;
// StartPulse tests for a count above this value, so the achievement falls due on the 20th pulse,
// not the 19th.
constexpr u32 PULSES_FOR_ACHIEVEMENT = 19;

// Each enumerator is an index into the points array of FeedComboScore, so the order here and the
// order there must stay the same.
enum class ETimeAttackAction
{
    eJump,
    eDash,
    eSlam,
    ePulse,
};

// Gives null while there is no level runtime, so the helpers below test the pointer before they
// read the beat.
const CBeatClock* StartClock()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr ? &level->GetClock() : nullptr;
}

// Without a clock the beat reads as 0, so callers can store the result as an action window without
// a test of their own.
u32 StartExpectedBeat()
{
    const CBeatClock* clock = StartClock();
    return clock != nullptr ? u32(clock->GetExpectedBeat()) : 0;
}

// A missing level counts as not counting in, so sounds and loops still start then.
bool StartCountingIn()
{
    const CBeatClock* clock = StartClock();
    return clock != nullptr && clock->IsCountingIn();
}

// An action sound at volume 1; none while the level counts in.
u32 PlayStartSound(u32 code)
{
    if (code == 0 || StartCountingIn())
    {
        // Zero stands for no sound. StartDash stores this result in m_DashSound, so a muted dash
        // leaves the handle at 0.
        return 0;
    }
    return GetPlayerActionHost().PlaySound(code, 1.0f);
}

void FeedComboScore(ETimeAttackAction action)
{
    IPlayerActionHost& host = GetPlayerActionHost();
    STimeAttackActionValues values;
    // When the host hands out no time attack values there are no points to give, and the action
    // goes unscored.
    if (!host.GetTimeAttack(values))
    {
        return;
    }
    const s32 points[] = {values.m_JumpPoints, values.m_DashPoints, values.m_SlamPoints, values.m_PulsePoints};
    host.AddComboScore(points[u32(action)]);
}

} // namespace

// The oldest result sits at index 0 and the newest at the end. Room is made before the push, so
// the list does not grow past HISTORY entries here.
void CAssetPlayer::AddActionResult(bool success)
{
    if (m_ActionHistory.GetCount() >= HISTORY)
    {
        m_ActionHistory.RemoveAt(0);
    }
    m_ActionHistory.PushBack(success ? 1 : 0);
}

// The first success after a failure only clears the streak and earns no fever. From the second one
// on, each success adds m_SuccActionPercent to the target, capped at 1.
void CAssetPlayer::FeverSuccess()
{
    if (m_FailStreak == 0)
    {
        m_FeverTarget = std::min(1.0f, m_FeverTarget + m_SuccActionPercent);
    }
    else
    {
        m_FailStreak = 0;
    }
    m_FailStreakForAchievement = 0;
}

void CAssetPlayer::FailAction()
{
    // Animations come in pairs, the first for facing right and the second for facing left, as
    // m_Facing is 1 for right and -1 for left.
    PlayAnimation(m_Facing > 0 ? 12 : 13);
    ++m_FailCount;
    IPlayerActionHost& host = GetPlayerActionHost();
    STimeAttackActionValues values;
    if (host.GetTimeAttack(values))
    {
        host.AddTimeAttackTime(-values.m_FailedActionMs);
    }
    // Counts failures in a row, since FeverSuccess resets it. The fifth reaches the limit.
    if (++m_FailStreakForAchievement >= FAIL_STREAK_FOR_ACHIEVEMENT)
    {
        host.UnlockAchievement(FAIL_STREAK_ACHIEVEMENT);
    }
    ++m_FailStreak;
    // The penalty grows with the streak, which is raised first, so even a first failure pays the
    // coefficient once. With a coefficient of 0.1 and a base of 0.2, the third failure in a row
    // costs 0.5.
    const f32 penalty = m_FailCoeff * f32(m_FailStreak) + m_FailActionPercent;
    m_FeverTarget = penalty > m_FeverTarget ? 0.0f : m_FeverTarget - penalty;
    // The floor is taken from the reduced target before that target is cleared below, so these
    // lines can't be swapped. A target of 0.8 less a penalty of 0.1 leaves a floor of 0.7, while
    // anything under 0.5 is lifted to 0.5.
    m_FeverFloor = std::max(m_FeverTarget, 0.5f);
    m_FeverTarget = 0.0f;
    m_FeverLevel = 0.0f;
    AddActionResult(false);
    host.PlaySound(FAIL_SOUND, 1.0f);
}

// Routes the jump: in the air beside a wall it becomes a wall jump, in the air with the jumps used
// up it is dropped, and otherwise the normal jump starts.
void CAssetPlayer::StartJump()
{
    AddActionResult(true);
    const bool dashing = m_State == PlayerState::Dash;
    // With the super power a jump out of a dash drops the dash speed: run speed if a direction is
    // held, else none.
    if (m_SuperPower && dashing)
    {
        const bool held = IsRightHeld() || IsLeftHeld();
        m_Velocity.x = held ? f32(m_Facing) * CPlayerTuning::Get().m_Power.m_RunSpeed : 0.0f;
    }
    if (dashing)
    {
        FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
    }
    FadeLoop(SPlayerSoundSet::eLoopRun, 0.0f, m_FadeTimes[eFadeAirOut]);
    const u32 expected = StartExpectedBeat();
    const bool airborne = !IsGrounded();
    if (airborne && m_WallSide != 0)
    {
        StartWallJump(expected);
        return;
    }
    // A count of 0 or 1 still lets an airborne jump through, and from 2 on it takes the super
    // power.
    if (airborne && m_JumpCount > 1 && !m_SuperPower)
    {
        return;
    }
    m_Jumped = true;
    m_IdleFeverTimer = 0;
    FeverSuccess();
    ++m_JumpCount;
    m_LastActionWindow = m_LastJumpWindow = expected;
    const CBeatClock* clock = StartClock();
    const bool flip = clock != nullptr && clock->GetBeatFlip();
    // The clock's beat flip picks between two jump sounds. Without a clock it is the alternate
    // one.
    PlayStartSound(flip ? m_Sounds.m_Jump : m_Sounds.m_JumpAlt);
    FadeLoop(SPlayerSoundSet::eLoopRun, 0.0f, 50);
    if (!StartCountingIn())
    {
        FadeLoop(SPlayerSoundSet::eLoopAir, 1.0f, m_FadeTimes[eFadeAirIn]);
    }
    SpawnActionEffect();
    UpdateTrailEffect();
    FeedComboScore(ETimeAttackAction::eJump);
    m_State = PlayerState::Jump;
    m_JumpPhase = 1;
    PlayAnimation(m_Facing > 0 ? 10 : 11);
    // Runs the jump update at once with no time elapsed. It comes last because state, phase and
    // animation have to be set by then.
    UpdateJump(0);
}

// Needs a nonzero m_WallSide, which StartJump has checked. The side's sign gives both the push and
// the new facing, so a wall at 1 sends the player towards -1.
void CAssetPlayer::StartWallJump(u32 expected)
{
    m_IdleFeverTimer = 0;
    m_LastActionWindow = expected;
    FeverSuccess();
    m_State = PlayerState::Jump;
    m_JumpPhase = 1;
    const bool away = m_WallSide > 0 ? IsLeftHeld() : IsRightHeld();
    const f32 speed = CPlayerTuning::Get().m_WallJumpSpeed;
    // Holding the direction away from the wall gives the full speed, anything else half of it.
    m_Velocity.x = f32(-m_WallSide) * (away ? speed : speed * 0.5f);
    m_Facing = s8(-m_WallSide);
    m_WallStick = false;
    SpawnActionEffect();
    UpdateTrailEffect();
    FeedComboScore(ETimeAttackAction::eJump);
    if (!StartCountingIn())
    {
        PlayStartSound(m_Sounds.m_WallJump);
        FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, m_FadeTimes[eFadeAirOut]);
        FadeLoop(SPlayerSoundSet::eLoopWall, 1.0f, m_FadeTimes[eFadeWallIn]);
    }
    const s32 anim = m_Facing < 0 ? 21 : 20;
    if (m_CurrentAnim != anim)
    {
        PlayAnimation(anim);
    }
    m_LastJumpWindow = expected;
    // Counts as both jumps, so StartJump refuses another airborne one away from a wall unless the
    // super power is on.
    m_JumpCount = 2;
    UpdateJump(0);
}

void CAssetPlayer::StartDash()
{
    AddActionResult(true);
    FadeLoop(SPlayerSoundSet::eLoopWall, 0.0f, m_FadeTimes[eFadeWallOut]);
    SpawnActionEffect();
    FeedComboScore(ETimeAttackAction::eDash);
    m_DashAlternate = !m_DashAlternate;
    IPlayerActionHost& host = GetPlayerActionHost();
    // Fades out the previous dash sound before its handle is replaced, as the handle would be lost
    // otherwise.
    host.StopSound(m_Actions.m_DashSound, DASH_SOUND_STOP_MS);
    m_Actions.m_DashSound = 0;
    // The dash is chained when the stored dash window comes exactly one beat after the last jump
    // window, for example jump 7 and dash 8.
    const bool chained = m_LastJumpWindow + 1 == m_LastDashWindow;
    if (chained)
    {
        m_ChainedDash = true;
        m_Actions.m_DashSound = PlayStartSound(m_Sounds.m_ChainedDash);
    }
    else
    {
        m_Dashed = true;
        m_Actions.m_DashSound = PlayStartSound(m_Sounds.m_Dash);
    }
    if (!StartCountingIn())
    {
        FadeLoop(SPlayerSoundSet::eLoopDash, 1.0f, m_FadeTimes[eFadeDashIn]);
    }
    m_State = PlayerState::Dash;
    // Airborne beside a wall with neither contact set, the dash goes away from the wall whatever
    // is held.
    const bool offWall = m_WallSide != 0 && !IsGrounded() && m_WallContact == nullptr && m_TapeDashContact == nullptr;
    if (offWall)
    {
        m_Facing = s8(-m_WallSide);
    }
    else if (IsMovementAllowed())
    {
        if (IsRightHeld())
        {
            m_Facing = 1;
        }
        // Tested after right, so left wins when both are held.
        if (IsLeftHeld())
        {
            m_Facing = -1;
        }
    }
    PlayAnimation(m_Facing > 0 ? 14 : 15);
    m_DashTime = 0;
}

void CAssetPlayer::StartGroundPound()
{
    AddActionResult(true);
    m_HoverTime = 0;
    m_LastActionWindow = m_LastSlamWindow = StartExpectedBeat();
    m_State = PlayerState::GroundPound;
    m_PoundPhase = 1;
    m_Slammed = true;
    SpawnActionEffect();
    FeedComboScore(ETimeAttackAction::eSlam);
    FadeLoop(SPlayerSoundSet::eLoopWall, 0.0f, m_FadeTimes[eFadeWallOut]);
    FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
    PlayStartSound(m_Sounds.m_PoundStart);
    PlayAnimation(m_Facing > 0 ? 6 : 7);
}

void CAssetPlayer::StartPulse()
{
    AddActionResult(true);
    m_Pulsed = true;
    m_LastActionWindow = StartExpectedBeat();
    if (m_PulseTarget != nullptr)
    {
        m_PulseTarget->OnPulse();
    }
    IPlayerActionHost& host = GetPlayerActionHost();
    IPlayerUniverseChanger* changer = PlayerUniverseChangerOf(m_UniverseChanger);
    const CLevel* level = CLevel::GetInstance();
    // On the ground a universe changer takes the pulse and no pulse sound is chosen. In the air,
    // or without a changer, one of the pulse sounds plays.
    if (changer != nullptr && IsGrounded())
    {
        changer->SwitchUniverseFrom(level != nullptr ? level->m_Universe : 0);
    }
    else if (m_PulseIds.GetCount() > 0)
    {
        // The last index goes into the choice and is stored again afterwards. It is kept in eight
        // bits, so the list must stay within 256 sounds.
        const u32 index = ChoosePulseIndex(host.ReadCounter(), m_PulseIds.GetCount(), m_LastPulseIndex);
        host.PlaySound(m_PulseIds[index], 1.0f);
        m_LastPulseIndex = u8(index);
    }
    constexpr s32 pulseAchievement = s32(PULSE_ACHIEVEMENT_INDEX) + 1;
    // The count keeps rising after the limit, so the unlocked test is what stops a repeated
    // request.
    if (++m_PulseCount > PULSES_FOR_ACHIEVEMENT && !host.IsAchievementUnlocked(pulseAchievement))
    {
        host.UnlockAchievement(pulseAchievement);
    }
    PlayPulseEffect();
    FeedComboScore(ETimeAttackAction::ePulse);
}

} // namespace game
