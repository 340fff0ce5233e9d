// The level during play: play time, the time-attack countdown and its
// warnings, combo and score, the requests that start the ending, and the
// default services of the modes over the game's managers.
#include "jx_assets/level/game_level.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/settings/game_settings.h"

#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game
{
namespace
{

// How long each mode notice, time change or score gain, is held on the HUD.
constexpr u32 kModeNoticeMs = 1000;
constexpr u32 kPenaltyColour = 0xFFFF8080u;
constexpr u32 kDefaultNoticeColour = 0xFFFFFFFFu;
// 2^30 is the largest power of two an s32 holds. The doubling loop stops here because one more
// step would overflow.
constexpr s32 kMultiplierCap = 1 << 30;
constexpr s64 kScoreAchievement = 500000000;
constexpr u32 kRestartTips[4] = {42070028, 42070025, 42070026, 42070027};

// Null selects the built-in services. The pointer is not owned, so whoever sets an object must
// keep it alive until it is replaced or cleared.
CLevelModeServices* s_ModeServices = nullptr;

// Reads a tuning value by the case-insensitive CRC of its key. A missing settings asset yields the
// fallback, so callers need no null check.
s32 ModeSetting(const CAsset* settings, const char* key, s32 fallback)
{
    return settings != nullptr ? settings->GetSettingInt(KCRC32StringNoCase(key), fallback) : fallback;
}

} // namespace

// ---- rules ---------------------------------------------------------------------------

s32 ComboMultiplier(s32 combo, s32 combo2xStart, s32 combo4xStart)
{
    // With starts 4 and 16 the ratio is 3 and the thresholds run 4, 16, 64, 256. A combo of 3
    // gives 1, 4 gives 2, 16 gives 4, 64 gives 8 and 256 gives 16.
    s32 multiplier = 1;
    // The start is the divisor of the ratio below, so zero has to leave before it.
    if (combo2xStart <= 0)
    {
        return multiplier;
    }
    const f32 ratio = f32(combo4xStart - combo2xStart) / f32(combo2xStart);
    // Kept in 64 bits because a threshold can pass the s32 range before the loop ends.
    s64 t = combo2xStart;
    while (combo >= t && multiplier < kMultiplierCap)
    {
        multiplier *= 2;
        const s64 growth = s64(f32(t) * ratio);
        // With equal starts, such as 4 and 4, the ratio is 0 and t would stay put, doubling the
        // multiplier up to the cap. Leaving here keeps it at 2.
        if (growth <= 0)
        {
            break;
        }
        t += growth;
    }
    return multiplier;
}

u32 RestartTipText(u32 counter)
{
    // The low two bits cycle through the four tips: counter 5 picks entry 1. The cycle stays even
    // when the unsigned counter wraps.
    return kRestartTips[counter & 3];
}

// Looks for an exact theme and level in the tip table first; a hit returns its tip with the flag
// off. Otherwise the tip is 0 and the flag is off for the listed levels alone: ('C', 2) gives {0,
// false}, ('A', 1) gives {0, true}.
SNextLevelLoading NextStoryLevelLoading(char theme, s32 level)
{
    struct STip
    {
        char m_Theme;
        s32 m_Level;
        u32 m_Tip;
    };
    static const STip tips[] = {{'C', 0, 42053653}, {'C', 1, 42053654}, {'B', 0, 42020875}, {'B', 1, 42053655}};
    for (const STip& tip : tips)
    {
        if (tip.m_Theme == theme && tip.m_Level == level)
        {
            return {tip.m_Tip, false};
        }
    }
    const bool noLevelFlag =
        theme == 'D' || (theme == 'C' && (level == 2 || level == 3 || level == 4)) || (theme == 'B' && level == 3);
    return {0, !noLevelFlag};
}

// ---- default services ---------------------------------------------------------------

u32 CLevelModeServices::PlayOnce(u32 code, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // Without an audio manager the handle is 0, which IsPlaying and the countdown both treat as no
    // sound.
    return audio != nullptr ? audio->PlaySfx(code, volume, "CLevelModeServices::PlayOnce") : 0;
}

u32 CLevelModeServices::PlayLoop(u32 code, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlayLoopAtVolume(code, volume, "CLevelModeServices::PlayLoop") : 0;
}

void CLevelModeServices::StopSound(u32 handle, u32 fadeMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopSound(handle, fadeMs);
    }
}

bool CLevelModeServices::IsPlaying(u32 handle)
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    // Handle 0 or a missing sound world counts as not playing, so callers may pass a handle that
    // was not set.
    return audio != nullptr && audio->GetWorld() != nullptr && handle != 0 && !audio->IsSoundStopped(handle);
}

void CLevelModeServices::FadeOutAllEffects(u32 fadeMs)
{
    if (CKSoundFXManager* fx = CKSoundFXManager::GetInstance())
    {
        fx->StopAll(fadeMs);
    }
    // The music streams fade with the effects, so that the next state does
    // not inherit them.
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopAllMusic(fadeMs);
    }
}

void CLevelModeServices::ShowNotice(const char* text, u32 colour, u32 durationMs, const CKVector3& at)
{
    CHudNotificationManager* hud = CHudNotificationManager::GetInstance();
    if (hud == nullptr)
    {
        return;
    }
    SHudNotification notice;
    notice.m_Text = text;
    notice.m_Colour = colour;
    notice.m_Hold = durationMs;
    notice.m_WorldPosition = at;
    hud->Add(notice);
}

void CLevelModeServices::UnlockAchievement(const char* id)
{
    // Maps the text identifier to its number. Indices start at 0 and achievement numbers at 1,
    // hence the added one; an unknown identifier does nothing.
    for (u32 index = 0; index < ACHIEVEMENT_COUNT; ++index)
    {
        if (std::strcmp(GetAchievementId(index), id) == 0)
        {
            UnlockAchievementNumber(s32(index) + 1);
            return;
        }
    }
}

void CLevelModeServices::UnlockAchievementNumber(s32 number)
{
    // The qualifier is needed: inside the class the plain name finds the member taking a string,
    // which hides the free function.
    game::UnlockAchievement(number);
}

bool CLevelModeServices::IsLevelFinished()
{
    const CGame* game = CGame::GetInstance();
    return game != nullptr && game->m_LevelFlag != 0;
}

void CLevelModeServices::SetMenuPage(const char* page)
{
    CMenuStateArgument& argument = CMenuState::GetPendingArgument();
    // Cleared explicitly so that a value left in the shared pending argument does not carry over
    // to this request.
    argument.m_QuitAtEnd = 0;
    argument.SetPage(page);
}

void CLevelModeServices::RequestState(FStateFactory factory, u32 tipText, bool nextIsLevel)
{
    if (CGame* game = CGame::GetInstance())
    {
        game->RequestState(factory, tipText, nextIsLevel);
    }
}

void CLevelModeServices::SaveProgression()
{
    if (CGame* game = CGame::GetInstance())
    {
        game->SaveProgression();
    }
}

void CLevelModeServices::ClearLevelSoundContext()
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetSoundContext(0);
    }
}

CLevelModeServices* GetLevelModeServices()
{
    // Built on the first call and kept for the rest of the run, so returning its address is valid.
    static CLevelModeServices s_Default;
    return s_ModeServices != nullptr ? s_ModeServices : &s_Default;
}

void SetLevelModeServices(CLevelModeServices* services)
{
    s_ModeServices = services;
}

// ---- the level's operations ---------------------------------------------------------

void CLevel::AddTimeAttackTime(s32 ms)
{
    // A penalty breaks the combo, while the best combo of the run in m_ComboMax is kept.
    if (ms < 0)
    {
        m_Mode.m_Combo = 0;
        m_Mode.m_Multiplier = 1;
    }
    // Added in 64 bits so that a large bonus saturates at the s32 maximum instead of wrapping. A
    // penalty of 5000 with 3000 left gives -2000, which becomes 0 and requests the quit that
    // UpdateModes turns into the ending.
    const s64 sum = s64(m_TimeAttackMs) + s64(ms);
    m_TimeAttackMs = s32(std::min<s64>(sum, 0x7FFFFFFF));
    if (m_TimeAttackMs < 0)
    {
        m_TimeAttackMs = 0;
        m_QuitRequested = true;
    }
    // Widened before the sign change because the lowest s32 has no positive counterpart. The
    // division drops fractions, so -1500 shows as "-1 sec".
    const s64 seconds = (ms < 0 ? -s64(ms) : s64(ms)) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, ms < 0 ? "-%lld sec" : "+%lld sec", static_cast<long long>(seconds));
    CKVector3 at = m_Player != nullptr ? m_Player->GetWorldPosition() : CKVector3(0, 0, 0);
    // Score notices are shifted the opposite way, which keeps the two kinds apart around the
    // player.
    at.x += 2.0f;
    at.z -= 2.0f;
    GetLevelModeServices()->ShowNotice(text, ms < 0 ? kPenaltyColour : kDefaultNoticeColour, kModeNoticeMs, at);
}

// The combo grows before the multiplier is computed, so the hit that reaches a threshold is
// already paid at the new rate. With the default starts, a 16th hit worth 100 points adds 400.
void CLevel::AddComboScore(s32 points)
{
    // The count saturates, since one more step at the s32 maximum would overflow.
    if (m_Mode.m_Combo < 0x7FFFFFFF)
    {
        ++m_Mode.m_Combo;
    }
    m_Mode.m_ComboMax = std::max(m_Mode.m_ComboMax, m_Mode.m_Combo);
    m_Mode.m_Multiplier = ComboMultiplier(
        m_Mode.m_Combo, ModeSetting(m_TimeAttackSettings, "combo_2x_start", SLevelModeState::kDefaultCombo2xStart),
        ModeSetting(m_TimeAttackSettings, "combo_4x_start", SLevelModeState::kDefaultCombo4xStart));
    CLevelModeServices* services = GetLevelModeServices();
    if (m_Mode.m_Multiplier >= 16)
    {
        services->UnlockAchievement("TIME_ATTACK_COMBO_1_23");
    }
    // Both factors are widened first; a multiplier near its cap would overflow a 32-bit product.
    const s64 gain = s64(m_Mode.m_Multiplier) * s64(points);
    m_Mode.m_Score += gain;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(gain));
    CKVector3 at = m_Player != nullptr ? m_Player->GetWorldPosition() : CKVector3(0, 0, 0);
    at.x -= 2.0f;
    at.z += 2.0f;
    services->ShowNotice(text, kDefaultNoticeColour, kModeNoticeMs, at);
    if (m_Mode.m_Score >= kScoreAchievement)
    {
        services->UnlockAchievement("TIME_ATTACK_SCORE_1_22");
    }
}

// Sets just the next state, so the level stays in its current one until TakeNextPlayState runs.
// ReachExit differs by changing both at once.
void CLevel::StartOutro()
{
    m_Mode.m_TutorialOutro = m_Theme == 'Z';
    m_NextPlayState = eFinishing;
}

void CLevel::ReachExit(bool tutorialOutro)
{
    m_Mode.m_TutorialOutro = tutorialOutro;
    m_PlayState = eFinishing;
    // The next state must match, or TakeNextPlayState would put the older request back over
    // eFinishing.
    m_NextPlayState = eFinishing;
}

bool CLevel::IsExitActive() const
{
    // The class check has to come before the static cast, which verifies nothing itself.
    return m_Exit != nullptr && m_Exit->IsA(CAssetActivable::CLASS_ID) &&
           static_cast<const CAssetActivable*>(m_Exit)->IsActive();
}

// ---- frame ---------------------------------------------------------------------------

void CLevel::UpdateModes(u32 elapsedMs)
{
    // The script binding's requests, until it calls the level itself.
    if (m_ScriptState.m_OutroRequested)
    {
        // Cleared so that one script request starts the outro once and not on each frame.
        m_ScriptState.m_OutroRequested = false;
        StartOutro();
    }
    if (!m_Paused)
    {
        // Either flag freezes the play time; the countdown below runs regardless of them.
        if (!m_Mode.m_StopInGameTime && !m_ScriptState.m_InGameTimeStopped)
        {
            m_Mode.m_InGameTime += elapsedMs;
        }
        UpdateCountdown(elapsedMs);
    }
    // Outside the pause test, so a quit or restart asked for while paused still takes effect. It
    // also follows the countdown, so a time-out in this frame starts the ending in the same frame.
    if (m_PlayState != eEnding && (m_QuitRequested || m_RestartRequested))
    {
        BeginEnding();
    }
}

void CLevel::UpdateCountdown(u32 elapsedMs)
{
    // Zero also marks an expired countdown, so the warnings and the time-over sound are not
    // repeated afterwards.
    if (m_GameMode != eGameModeTimeAttack || m_TimeAttackMs == 0)
    {
        return;
    }
    const ILevelPlayer* player = GetLevelPlayer();
    // The clock holds while the player has no control, so scripted scenes cost no time.
    if (player != nullptr && (player->IsScriptedControl() || player->IsInputBlocked()))
    {
        return;
    }
    // In this level the clock also holds while the green-screen mini game is active.
    if (m_Theme == 'C' && GameLevelNumber() == 0)
    {
        CAsset* game = FindFirstGreenScreenMiniGame(*m_AssetManager);
        if (game != nullptr && game->IsA(CAssetActivable::CLASS_ID) && static_cast<CAssetActivable*>(game)->IsActive())
        {
            return;
        }
    }
    CLevelModeServices* services = GetLevelModeServices();
    const s32 old = m_TimeAttackMs;
    // The subtraction is done in 64 bits and clamped because elapsedMs is unsigned and may exceed
    // what an s32 can take away.
    const s32 now = s32(std::max<s64>(s64(old) - s64(elapsedMs), -0x7FFFFFFF));
    if (now <= SLevelModeState::kWarningLoopMs)
    {
        // Comparing the old and new time starts the loop on the crossing frame alone: 10010 less
        // 16 gives 9994 and starts it, and the next frame begins at 9994 and does not.
        if (old > SLevelModeState::kWarningLoopMs)
        {
            m_Mode.m_TimeWarningLoop = services->PlayLoop(JxFourCC('T', 'A', 'W', 'A'), 1.0f);
        }
    }
    else if (m_Mode.m_TimeWarningLoop != 0 && services->IsPlaying(m_Mode.m_TimeWarningLoop))
    {
        services->StopSound(m_Mode.m_TimeWarningLoop, 200);
        m_Mode.m_TimeWarningLoop = 0;
    }
    if (now <= SLevelModeState::kWarningOnceMs)
    {
        if (old > SLevelModeState::kWarningOnceMs)
        {
            m_Mode.m_TimeWarning5 = services->PlayOnce(JxFourCC('T', 'A', 'W', '5'), 1.0f);
        }
    }
    else if (m_Mode.m_TimeWarning5 != 0 && services->IsPlaying(m_Mode.m_TimeWarning5))
    {
        services->StopSound(m_Mode.m_TimeWarning5, 0);
        m_Mode.m_TimeWarning5 = 0;
    }
    m_TimeAttackMs = now;
    if (now <= 0)
    {
        // One long frame can cross both warning limits and zero together, so the loop stopped here
        // may have been started just above.
        if (old > 0)
        {
            services->StopSound(m_Mode.m_TimeWarningLoop, 0);
            m_Mode.m_TimeWarningLoop = 0;
            services->PlayOnce(JxFourCC('T', 'A', 'G', 'O'), 1.0f);
            m_QuitRequested = true;
        }
        m_TimeAttackMs = 0;
    }
}

void CLevel::TakeNextPlayState()
{
    // The timer restarts on entry to the ending alone. Resetting it on later calls, while the
    // state is already eEnding, would keep it from advancing.
    if (m_NextPlayState == eEnding && m_PlayState != eEnding)
    {
        m_StateTimerMs = 0;
    }
    m_PlayState = m_NextPlayState;
}

// Holds the player and sets the end view on each call in either closing state, then asks for
// eEnding. The change itself happens at the next TakeNextPlayState.
void CLevel::UpdateFinishing()
{
    if (m_PlayState != eFinishing && m_PlayState != eEnding)
    {
        return;
    }
    if (m_Player != nullptr)
    {
        m_Player->SetHeld(true);
    }
    // The lookup accepts a null player and returns null, so no separate test is needed.
    if (ILevelPlayerResults* results = LevelRoleOf<ILevelPlayerResults>(m_Player))
    {
        const s32 level = GameLevelNumber();
        const bool plain = m_Theme == 'Z' || (m_Theme == 'A' && level == 2) || (m_Theme == 'B' && level == 0) ||
                           (m_Theme == 'C' && (level == 0 || level == 1));
        if (plain)
        {
            results->SetEndOfLevelView(1.0f, 0.0f);
        }
        else
        {
            results->SetEndOfLevelView(m_Mode.m_ScreenCorner.x, m_Mode.m_ScreenCorner.y);
        }
    }
    m_NextPlayState = eEnding;
}

// Reads the current settings, not the request stored on entry. Without settings it returns 0,
// which is also a real level number, so callers cannot tell the two apart.
s32 CLevel::GameLevelNumber() const
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? settings->m_CurrentLevel.load() : 0;
}

} // namespace game
