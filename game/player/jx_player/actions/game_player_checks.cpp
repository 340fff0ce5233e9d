// The four action checks against the level's beat clock, and the tune keys.
// On the beat means the clock is not between the margins of two beats; each
// beat gives one chance to act (lastActionWindow against the expected beat).
#include "jx_player/record/game_asset_player.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/input/game_input_manager.h"

namespace game
{

namespace
{

// The beat as the checks see it: no level counts as off the beat.
struct SJudgedBeat
{
    bool m_OnBeat = false;
    u32 m_Expected = 0;
    s32 m_Counter = 0;
};

// Reads the clock once, so that a check judges one consistent set of values. Without a level the
// beat stays off, and a judged press fails.
SJudgedBeat JudgedBeat()
{
    SJudgedBeat beat;
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    if (level == nullptr)
    {
        return beat;
    }
    const CBeatClock& clock = level->GetClock();
    beat.m_OnBeat = !clock.IsInMidBeat();
    beat.m_Expected = u32(clock.GetExpectedBeat());
    beat.m_Counter = clock.GetBeatCounter();
    return beat;
}

void TuneOrRelease(IPlayerTuner* tuner, bool tune, bool up)
{
    if (tune)
    {
        tuner->TunePlayer(up);
        return;
    }
    tuner->ReleasePlayerTune();
}

// Input blocked, the mask bit clear, or (for jump, dash and slam) the
// special moves off: the check does nothing.
bool CanTryAction(const CAssetPlayer& player, u32 maskBit, bool special)
{
    if (player.m_InputBlocked || (player.m_ActionMask & maskBit) == 0)
    {
        return false;
    }
    return !(special && player.m_SpecialMovesDisabled);
}

} // namespace

bool CAssetPlayer::IsActionPressed(u32 action)
{
    // Under scripted control the presses come from the input record, and the host's input is not
    // asked.
    if (m_Hold.m_ScriptedControl)
    {
        return GetInputRecord().WasPressed(action);
    }
    return GetPlayerActionHost().WasActionPressed(action);
}

void CAssetPlayer::CheckJumpInput()
{
    if (!CanTryAction(*this, ActionMask::JUMP, true) || !IsActionPressed(eActionJump))
    {
        return;
    }
    const SJudgedBeat beat = JudgedBeat();
    // A second press within the same expected beat fails here, whereas the other three checks
    // ignore it. Scripted jumps are judged by the beat as well.
    if (beat.m_OnBeat && m_LastActionWindow != beat.m_Expected)
    {
        StartJump();
        return;
    }
    FailAction();
}

void CAssetPlayer::CheckDashInput()
{
    if (!CanTryAction(*this, ActionMask::DASH, true) || !IsActionPressed(eActionDash))
    {
        return;
    }
    const SJudgedBeat beat = JudgedBeat();
    // A scripted dash skips the beat test and earns no fever, but still records its window for the
    // spacing rule below.
    if (m_Hold.m_ScriptedControl)
    {
        m_LastDashWindow = beat.m_Expected;
        StartDash();
        return;
    }
    if (!beat.m_OnBeat)
    {
        FailAction();
        return;
    }
    if (m_LastActionWindow == beat.m_Expected)
    {
        return;
    }
    // The beat's chance is spent before the spacing test, so a dash refused for coming too soon
    // still uses up the beat, though it does not count as a failure.
    m_LastActionWindow = beat.m_Expected;
    // The expected beat can only be lower if the count has started again; the old number would
    // then block dashes until the count caught up.
    if (beat.m_Expected < m_LastDashWindow)
    {
        m_LastDashWindow = 0;
    }
    // One whole beat must lie between dashes: after a dash on beat 4, beat 5 is refused (5 < 5
    // fails) and beat 6 passes (5 < 6). Super power lifts this.
    if (m_LastDashWindow + 1 < beat.m_Expected || m_SuperPower)
    {
        m_LastDashWindow = beat.m_Expected;
        StartDash();
        FeverSuccess();
    }
}

void CAssetPlayer::CheckSlamInput()
{
    if (!CanTryAction(*this, ActionMask::SLAM, true))
    {
        return;
    }
    const SJudgedBeat beat = JudgedBeat();
    // A slam begun on the ground finishes here without a new press, so this must come before the
    // press test. While the slam is blocked or masked the early return above keeps it pending.
    if (m_SlamAfterJump)
    {
        if (u32(beat.m_Counter) != m_SlamAfterJumpWindow)
        {
            m_SlamAfterJump = false;
            StartGroundPound();
        }
        return;
    }
    if (!IsActionPressed(eActionSlam))
    {
        return;
    }
    if (m_Hold.m_ScriptedControl)
    {
        StartGroundPound();
        return;
    }
    if (!beat.m_OnBeat)
    {
        FailAction();
        return;
    }
    if (m_LastActionWindow == beat.m_Expected)
    {
        return;
    }
    // From the ground the press becomes a jump, and a later check adds the slam. This path earns
    // no fever; only a slam started in the air does.
    if (IsGrounded())
    {
        StartJump();
        m_SlamAfterJump = true;
        m_SlamAfterJumpWindow = beat.m_Expected;
        return;
    }
    StartGroundPound();
    FeverSuccess();
}

void CAssetPlayer::CheckPulseInput()
{
    if (!CanTryAction(*this, ActionMask::PULSE, false) || !IsActionPressed(eActionPulse))
    {
        return;
    }
    if (m_Hold.m_ScriptedControl)
    {
        StartPulse();
        return;
    }
    const SJudgedBeat beat = JudgedBeat();
    if (!beat.m_OnBeat)
    {
        FailAction();
        // The target may be null or have no such role; both give null here. The failure itself
        // counts in any case, but the target reacts only to a grounded player.
        IPlayerPulseFailure* station = PlayerPulseFailureOf(m_PulseTarget);
        if (station != nullptr && IsGrounded())
        {
            station->OnPlayerPulseFailed();
        }
        return;
    }
    if (m_LastActionWindow == beat.m_Expected)
    {
        return;
    }
    StartPulse();
    FeverSuccess();
    // Restarted only by a pulse judged on the beat; scripted and failed pulses leave it running.
    m_IdleFeverTimer = 0;
}

void CAssetPlayer::TuneCheck()
{
    if (!m_NearTuner)
    {
        return;
    }
    const bool scripted = m_Hold.m_ScriptedControl;
    IPlayerActionHost& host = GetPlayerActionHost();
    const bool up = scripted ? GetInputRecord().IsDown(eActionTuneUp) : host.IsActionDown(eActionTuneUp);
    const bool down = scripted ? GetInputRecord().IsDown(eActionTuneDown) : host.IsActionDown(eActionTuneDown);
    IPlayerTuner* a = PlayerTunerOf(m_TunerA);
    IPlayerTuner* b = PlayerTunerOf(m_TunerB);
    IPlayerTuner* activable = PlayerTunerOf(m_ActivableTuner);
    const bool tune = up || down;
    IPlayerTuner* target = nullptr;
    if (tune)
    {
        // With a key held, tuner A goes before B, and each must have its tuning flag on. With
        // neither key held the flag is not asked, so a tuner disabled in the meantime can still be
        // released.
        target = a != nullptr && a->IsTuneEnabled() ? a : (b != nullptr && b->IsTuneEnabled() ? b : nullptr);
    }
    else
    {
        target = a != nullptr ? a : b;
    }
    // Reached when neither A nor B qualified, for example when both are disabled while a key is
    // held.
    if (target == nullptr)
    {
        target = activable;
    }
    if (target != nullptr)
    {
        // With both keys held, up wins, since only the up flag is passed on.
        TuneOrRelease(target, tune, up);
    }
}

} // namespace game
