// The fever gauge, the beat help fades, the music low-pass and the
// propulsor push, death and the beat tracking reset.
#include "jx_player/record/game_asset_player.h"

#include "jx_player/effects/game_player_particles.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"

#include "kavu/actor/kavu_actor.h"

#include <algorithm>
#include <cstdio>

namespace game
{

namespace
{

constexpr u32 DEATH_SOUND = ('D' << 24) | ('E' << 16) | ('A' << 8) | 'T';
constexpr u32 ELEVATOR_CLASS = KCRC32::Hash("CAssetElevator");
constexpr u32 ELEVATOR_AMBIENT = ('A' << 24) | ('S' << 16) | ('S' << 8) | '9';
// Time to cross a full unit of fever: a 16 ms frame moves the level by about 0.036.
constexpr f32 FEVER_MS_PER_UNIT = 450.0f;
constexpr f32 FEVER_TRAIL_THRESHOLD = 0.7f;
constexpr f32 MUSIC_CUTOFF_MAX = 44000.0f;
constexpr f32 MUSIC_CUTOFF_MIN = 5000.0f;
constexpr u32 MUSIC_CUTOFF_HOLD_MS = 500;
constexpr u32 HELP_FADE_MS = 1000;
constexpr u32 HELP_MIN_ENTRIES = 4;

bool LevelBeatHelpOn()
{
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    return level != nullptr && level->GetClock().m_BeatHelp;
}

char FeverTheme()
{
    // Without settings the theme counts as 'A', so the strength then goes to that theme's
    // post-process.
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? settings->GetThemeLetter() : 'A';
}

void ReleaseDeathTuner(CAsset* asset)
{
    if (IPlayerTuner* tuner = PlayerTunerOf(asset))
    {
        tuner->ReleasePlayerTune();
    }
}

} // namespace

// Moves the level towards its target at a fixed rate, then derives the trail, the particle
// emission and the post-process strength from it. With super power on or fever disabled, all of
// these keep their last values.
void CAssetPlayer::UpdateFever(u32 dt)
{
    if (m_SuperPower || !m_FeverEnabled)
    {
        return;
    }
    const f32 step = f32(dt) / FEVER_MS_PER_UNIT;
    // A level already at its target also comes this way: the step takes it just below and the
    // clamp puts it back, which lets the low-target case below run at rest too.
    if (m_FeverTarget <= m_FeverLevel)
    {
        m_FeverLevel -= step;
        if (m_FeverLevel < m_FeverTarget)
        {
            m_FeverLevel = m_FeverTarget;
            if (m_FeverTarget < 0.49999f)
            {
                // A low target is only a dip: once reached, it gives way to the floor and the
                // level climbs again. After a death with floor 0.5, the first update sets the
                // target to 0.5 and the climb takes about 225 ms.
                m_FeverTarget = m_FeverFloor;
            }
        }
    }
    else
    {
        m_FeverLevel = std::min(m_FeverLevel + step, m_FeverTarget);
    }
    m_FeverLevel = std::max(m_FeverLevel, 0.0f);

    f32 emission = 0.0f;
    if (m_FeverLevel > FEVER_TRAIL_THRESHOLD && m_Shown)
    {
        UpdateTrailEffect();
        // Starts just above 0.1 at the threshold and reaches 1.0 at level 1.0 (0.3 * 3 + 0.1).
        emission = (m_FeverLevel - FEVER_TRAIL_THRESHOLD) * 3.0f + 0.1f;
    }
    else if (m_State != PlayerState::Jump)
    {
        StopTrailEffect();
    }
    IPlayerParticles& particles = GetPlayerParticles();
    particles.SetEmission(m_FeverEffect, emission, emission + 1.0f);
    if (m_MirrorActive)
    {
        particles.SetEmission(m_MirrorFeverEffect, emission, emission + 1.0f);
    }

    IPlayerActionHost& host = GetPlayerActionHost();
    // Strongest with no fever and gone from half up: level 0 gives 0.5, level 0.3 gives 0.2, level
    // 0.5 or more gives 0.
    host.SetFeverPostStrength(FeverTheme(), std::min(std::max(0.5f - m_FeverLevel, 0.0f), 0.5f));
    char line[32];
    std::snprintf(line, sizeof(line), "Fever : %f", double(m_FeverLevel));
    host.AddDebugLine(line);
}

void CAssetPlayer::UpdateBeatHelp(u32 dt)
{
    const u32 entries = m_ActionHistory.GetCount();
    // At least five results are needed, so one or two early misses do not bring up the help.
    if (entries > HELP_MIN_ENTRIES)
    {
        u32 successes = 0;
        for (u32 i = 0; i < entries; ++i)
        {
            successes += m_ActionHistory[i] != 0 ? 1 : 0;
        }
        const f32 ratio = f32(successes) / f32(entries);
        // The gap between the two limits keeps the help from flickering. With five results, 2
        // successes (0.4) show it, 3 (0.6) change nothing and 4 (0.8) hide it.
        if (ratio < 0.5f && !m_HelpFadingIn && !m_HelpShown)
        {
            m_HelpFadingIn = true;
            m_HelpFadingOut = false;
            m_HelpFadeTime = 0;
        }
        if (ratio >= 0.7f && m_HelpShown && !m_HelpFadingOut)
        {
            m_HelpFadingOut = true;
            m_HelpFadingIn = false;
            m_HelpFadeTime = 0;
        }
    }
    if (LevelBeatHelpOn())
    {
        // While the level's own help is on, failures do not build up a streak. The alpha is set
        // before the fades below, so a running fade still has the last word on it.
        m_FailStreak = 0;
        m_HelpAlpha = 1.0f;
    }
    if (m_HelpFadingIn)
    {
        m_HelpFadeTime += dt;
        m_HelpShown = true;
        m_HelpAlpha = std::min(f32(m_HelpFadeTime) / f32(HELP_FADE_MS), 1.0f);
        // The fade ends only after the alpha is worked out, so its last frame gives exactly 1. At
        // 16 ms a frame that is the 63rd, at 1008 ms.
        m_HelpFadingIn = m_HelpFadeTime < HELP_FADE_MS;
    }
    else if (m_HelpFadingOut)
    {
        m_HelpFadeTime += dt;
        m_HelpAlpha = std::max(1.0f - f32(m_HelpFadeTime) / f32(HELP_FADE_MS), 0.0f);
        if (m_HelpFadeTime >= HELP_FADE_MS)
        {
            m_HelpShown = false;
            m_HelpFadingOut = false;
        }
    }
}

// Muffles the music while the player is in a propulsor and opens it again afterwards. It also
// applies the propulsor's push, so it has to run each frame and not just when the sound matters.
void CAssetPlayer::UpdateMusicCutoff(u32 dt)
{
    m_CutoffTimer += dt;
    IPlayerActionHost& host = GetPlayerActionHost();
    if (!m_InPropulsor)
    {
        // The timer is set to zero on each propulsor frame, so the filter starts to open only once
        // more than 500 ms have passed since the last one.
        if (m_MusicCutoff < MUSIC_CUTOFF_MAX && m_CutoffTimer > MUSIC_CUTOFF_HOLD_MS)
        {
            // Opening is slower than closing: from 5000 to 44000 takes about 1.9 s, while the way
            // down below takes about 0.4 s.
            m_MusicCutoff = std::min(m_MusicCutoff + f32(dt) * 20500.0f / 1000.0f, MUSIC_CUTOFF_MAX);
            host.SetMusicLowPass(u32(m_MusicCutoff));
        }
        return;
    }
    m_CutoffTimer = 0;
    const bool wallJump = m_State == PlayerState::Jump && m_WallSide != 0 && !IsGrounded();
    // A wall jump or a dash is cut short before the push is applied.
    if (wallJump || m_State == PlayerState::Dash)
    {
        SetState(PlayerState::Idle);
    }
    m_Velocity.x -= f32(dt) * m_HitDeceleration / 1000.0f;
    if (m_MusicCutoff > MUSIC_CUTOFF_MIN)
    {
        m_MusicCutoff = std::max(m_MusicCutoff - f32(dt) * 100500.0f / 1000.0f, MUSIC_CUTOFF_MIN);
    }
    host.SetMusicLowPass(u32(m_MusicCutoff));
    // The flag lasts for one update: it must be set again before the next one for the player to
    // count as still inside.
    m_InPropulsor = false;
}

void CAssetPlayer::KillPlayer()
{
    if (!CanBeKilled())
    {
        return;
    }
    // Counted after the guard, so a refused kill costs neither a fail nor time.
    ++m_FailCount;
    IPlayerActionHost& host = GetPlayerActionHost();
    STimeAttackActionValues values;
    if (host.GetTimeAttack(values))
    {
        host.AddTimeAttackTime(-values.m_DeathMs);
    }
    m_JumpCount = 1;
    m_AfterimagePath.Clear();

    FadeLoop(SPlayerSoundSet::eLoopWall, 0.0f, m_FadeTimes[eFadeWallOut]);
    FadeLoop(SPlayerSoundSet::eLoopDash, 0.0f, m_FadeTimes[eFadeDashOut]);
    FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, m_FadeTimes[eFadeAirOut]);
    FadeLoop(SPlayerSoundSet::eLoopRun, 0.0f, m_FadeTimes[eFadeRunOut]);
    StopTrailEffect();
    // Comes before the move to the respawn position, while the player is still where it died.
    PlayDeathEffect();
    host.StartVibration(200, 1.0f, 1.0f);
    host.PlaySound(DEATH_SOUND, 1.0f);

    SetPosition(m_RespawnPosition);
    m_Velocity = CKVector3();
    // The physics body is moved and stopped along with the asset, or it would keep the place and
    // speed of the death.
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetPosition(m_RespawnPosition);
        physic->SetLinearVelocity3D(CKVector3());
    }
    m_State = PlayerState::Dead;
    const CGameSettings* settings = CGameSettings::GetInstance();
    const bool dancingHall = settings != nullptr && settings->GetThemeLetter() == 'D' && settings->m_CurrentLevel == 0;
    if (!dancingHall)
    {
        PlayAnimation(0);
    }
    if (CComponentActor* actor = GetActor())
    {
        actor->SetVisible(false);
    }
    for (Kavu::CActor* wall : {m_WallModelLeft, m_WallModelRight})
    {
        if (wall != nullptr)
        {
            wall->SetVisible(false);
        }
    }

    // Must be read before the target is cleared below. A target of 0.9 with a death percent of 0.2
    // leaves a floor of 0.7; 0.6 would leave 0.4, which is raised to 0.5. UpdateFever later climbs
    // back to this floor.
    const f32 floor = m_FeverTarget - m_DeathPercent;
    m_CarrierPlatform = m_CarrierSpotBar = m_CarrierElevator = nullptr;
    m_FeverFloor = std::max(floor, 0.5f);
    m_FeverTarget = 0.0f;
    m_FeverLevel = 0.0f;

    NotifyPlayerDeath();
    m_RespawnPending = true;
    // Any of the three may be null; the role lookup then gives null and nothing is released.
    ReleaseDeathTuner(m_TunerA);
    ReleaseDeathTuner(m_TunerB);
    ReleaseDeathTuner(m_ActivableTuner);
}

void CAssetPlayer::NotifyPlayerDeath()
{
    const CAssetManager* manager = CAssetManager::GetInstance();
    if (manager == nullptr)
    {
        return;
    }
    CLevelRuntime* level = CLevelRuntime::GetInstance();
    const CKArray<CAsset*>& assets = manager->GetAssets();
    for (u32 i = 0; i < assets.GetCount(); ++i)
    {
        ILevelPlayerDeath* role = LevelRoleOf<ILevelPlayerDeath>(assets[i]);
        if (role == nullptr)
        {
            continue;
        }
        role->OnLevelPlayerDeath();
        // Only assets with the death role get this far. The list is read again after the role's
        // call, so that call must not reorder it.
        if (level != nullptr && assets[i]->IsA(ELEVATOR_CLASS))
        {
            level->GetAmbient().RemoveAmbient(ELEVATOR_AMBIENT, 250);
        }
    }
}

// Clears the windows so that numbers from an earlier count cannot match or outrun the new one.
// Zero is also a beat number: while the expected beat is 0, the action checks take its chance as
// already used.
void CAssetPlayer::ResetBeatTracking()
{
    m_LastDashWindow = 0;
    m_LastSlamWindow = 0;
    m_LastJumpWindow = 0;
    m_LastActionWindow = 0;
    // A running player gets the run loop back in place of the air loop; other states keep their
    // loops as they are.
    if (m_State == PlayerState::Run)
    {
        FadeLoop(SPlayerSoundSet::eLoopAir, 0.0f, m_FadeTimes[eFadeAirOut]);
        FadeLoop(SPlayerSoundSet::eLoopRun, 1.0f, m_FadeTimes[eFadeRunIn]);
    }
}

} // namespace game
