// The level's pause and resume, and the part of its update that the HUD
// owns: the script fade, the video and its end, the cross-fade and the
// pause menu while paused.
#include "jx_assets/level/game_level.h"
#include "jx_assets/level/game_level_player.h"
#include "jx_assets/level/game_level_runtime.h"
#include "jx_assets/level/game_level_services.h"

#include "jx_app/sequence/game_animation_sequence.h"

#include <algorithm>

namespace game
{

namespace
{

constexpr s32 kAnimationPlaying = 1;
constexpr s32 kAnimationPaused = 2;
constexpr f32 kPauseDeviceValue = 0.8f;

bool IsRunningAnimationState(s32 state)
{
    return state == kAnimationPlaying || state == 3 || state == 4;
}

} // namespace

void CLevel::Pause()
{
    if (m_PlayState != ePlaying)
    {
        return;
    }
    CLevelServices& services = Services();
    for (Kavu::CAnimation* animation : {m_LevelAnimation, m_MusicRoadAnimation})
    {
        if (animation != nullptr && IsRunningAnimationState(services.GetAnimationPlayState(animation)))
        {
            services.SetAnimationPlayState(animation, kAnimationPaused);
        }
    }
    services.PauseSounds();
    services.PausePadVibration(true);
    m_AnimationSequences->PauseAll();
    m_PlayState = ePaused;
    m_NextPlayState = ePaused;
    m_Paused = true;
    m_AssetManager->PauseAll();
    for (f32& value : m_ScriptState.m_Device0PauseValues)
    {
        value = kPauseDeviceValue;
    }
}

void CLevel::Resume()
{
    // Only a paused level resumes: a script's Resume while the level ends
    // leaves it ending.
    if (!m_Paused)
    {
        return;
    }
    m_Paused = false;
    if (m_AssetManager->IsPaused())
    {
        m_AssetManager->ResumeAll();
    }
    m_AnimationSequences->ResumeAll();
    CLevelServices& services = Services();
    for (Kavu::CAnimation* animation : {m_LevelAnimation, m_MusicRoadAnimation})
    {
        if (animation != nullptr && services.GetAnimationPlayState(animation) == kAnimationPaused)
        {
            services.SetAnimationPlayState(animation, kAnimationPlaying);
        }
    }
    // The frame timer starts again from now: the paused time never reaches
    // the level clock, so the interrupted beat ends after what was left of it.
    services.ReadFrameSeconds();
    services.ResumeSounds();
    services.PausePadVibration(false);
    m_PlayState = ePlaying;
    m_NextPlayState = ePlaying;
}

bool CLevel::CheckPauseAction()
{
    if ((m_PlayState != ePlaying && m_PlayState != eFinishing) || IsExitActive() || !Services().WasPausePressed())
    {
        return false;
    }
    Pause();
    return m_Paused;
}

void CLevel::CreatePauseMenu()
{
    m_ScriptState.m_PauseMenu = Services().CreatePauseMenu();
}

void CLevel::StartFadeToBlack(u32 durationMs)
{
    SLevelScriptState& state = m_ScriptState;
    state.m_FadeDurationMs = durationMs;
    state.m_FadeElapsedMs = 0;
    // Half of 0 or 1 ms is no time: such a fade is over at once.
    state.m_FadeRunning = durationMs / 2 > 0;
    state.m_FadeValue = state.m_FadeRunning ? 1.0f : 0.0f;
}

void CLevel::StartScreenOverlay(u32 durationMs)
{
    m_ScreenOverlay = true;
    m_ScreenOverlayMs = durationMs;
    m_ScreenOverlayElapsedMs = 0;
}

void CLevel::UpdateHud(u32 elapsedMs)
{
    UpdateCrossFade(elapsedMs);
    SLevelScriptState& state = m_ScriptState;
    if (m_Paused)
    {
        Services().UpdatePauseMenu(state.m_PauseMenu.get(), elapsedMs);
        return;
    }
    if (state.m_FadeRunning)
    {
        state.m_FadeElapsedMs += elapsedMs;
        const u32 half = state.m_FadeDurationMs / 2;
        if (state.m_FadeElapsedMs > state.m_FadeDurationMs)
        {
            state.m_FadeRunning = false;
            state.m_FadeValue = 0.0f;
        }
        else if (state.m_FadeElapsedMs < half)
        {
            state.m_FadeValue = 1.0f - f32(state.m_FadeElapsedMs) / f32(half);
        }
        else
        {
            state.m_FadeValue = f32(state.m_FadeElapsedMs - half) / f32(half);
        }
    }
    if (m_ScreenOverlay)
    {
        m_ScreenOverlayElapsedMs += elapsedMs;
        m_ScreenOverlay = m_ScreenOverlayElapsedMs <= m_ScreenOverlayMs;
    }
    if (state.m_VideoFade)
    {
        state.m_VideoFadeElapsedMs += elapsedMs;
        if (state.m_VideoFadeElapsedMs > state.m_VideoFadeMs)
        {
            state.m_VideoFade = false;
        }
    }
    UpdateVideo(elapsedMs);
}

void CLevel::UpdateVideo(u32 elapsedMs)
{
    SLevelScriptState& state = m_ScriptState;
    if (!state.m_PlayingVideo)
    {
        return;
    }
    CLevelServices& services = Services();
    services.UpdateVideo(elapsedMs);
    // Level C3 ends its video itself.
    if (services.IsVideoPlaying() || (m_Theme == 'C' && m_RequestedLevel == 3))
    {
        return;
    }
    state.m_VideoFade = true;
    state.m_VideoFadeMs = SLevelScriptState::kVideoEndFadeMs;
    state.m_VideoFadeElapsedMs = 0;
    services.StopFullScreenVideo();
    state.m_PlayingVideo = false;
    if (ILevelPlayer* player = GetLevelPlayer())
    {
        player->SetVideoInputBlock(false);
        player->SetHidden(false);
    }
}

} // namespace game
