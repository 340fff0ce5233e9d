// The frame operations of the game object: the update that drives input,
// sound, the current state and the managers in a fixed order (or only keeps
// the loading screen alive while a switch runs), and the render that draws
// the loading screen or the state's scene, then the black bars.
#include "jx_app/game/game.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/credits/game_credits.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/render/game_renderer.h"

#include "jx_app/game/game_screen.h"
#include "jx_app/game/game_services.h"
#include "jx_app/loading/game_loading_screen.h"
#include "jx_app/particles/game_particles.h"
#include "jx_app/state/game_loading_thread.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/system/jx_timer.h"
#include "kavu/display/kavu_display.h"

#include <ctime>

namespace game
{

// The show timer wins while both timers are set, and each counts down over 500 ms. The height is
// the sum of the top and bottom bars, at most a quarter of the display's height. On a
// 720-pixel-high display with 250 ms left the quarter is 180 and the height 90, which
// ComputeScreenBars splits into two bars of 45.
void CGame::UpdateCinemaBars(u32 elapsedMs)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    const f32 quarter = display != nullptr ? f32(display->GetHeight()) / 4.0f : 0.0f;
    const s32 dt = s32(elapsedMs);
    if (m_CinemaShowTimer > 0)
    {
        // Stopping at exactly 0 lets the fraction reach 1, so the bars keep their full height once
        // neither branch runs any more. A negative timer would push them past the quarter.
        m_CinemaShowTimer = m_CinemaShowTimer > dt ? m_CinemaShowTimer - dt : 0;
        m_CinemaBarHeight = s32(quarter * (f32(500 - m_CinemaShowTimer) / 500.0f));
    }
    else if (m_CinemaHideTimer > 0)
    {
        m_CinemaHideTimer = m_CinemaHideTimer > dt ? m_CinemaHideTimer - dt : 0;
        m_CinemaBarHeight = s32(quarter * (f32(m_CinemaHideTimer) / 500.0f));
    }
}

void CGame::CheckScreenshotKey()
{
    if (!m_Services->IsScreenshotKeyPressed())
    {
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char path[KFILE_MAX_PATH];
    FormatScreenshotName(utc, path, sizeof path);
    // The folder has to exist first, since the path made above lies inside it.
    KFileCreatePath(SCREENSHOT_FOLDER);
    m_Services->TakeScreenshot(path);
}

// The result is the display's answer, except in the update that ends a switch: that one returns
// true without updating the display.
bool CGame::Update(u32 elapsedMs)
{
    // Render clears the list only after a running scene, so clearing here keeps lines from piling
    // up over frames that were not drawn or that belonged to a switch.
    m_DebugLines.Clear();
    AddDebugLine(m_Services->IsKeyboardCurrent() ? "Keyboard" : "Gamepad");
    m_TotalTime += elapsedMs;
    if (IsSwitching())
    {
        // Sampled before the pause below: a thread that finishes during the pause is noticed one
        // update later.
        const bool loading = m_LoadingThread != nullptr && m_LoadingThread->IsRunning();
        m_Services->PaceFrame(16);
        // Both must be over, the thread's work and the loading screen's own run. A missing thread
        // or screen counts as finished.
        if (!loading && (m_LoadingScreen == nullptr || m_LoadingScreen->IsDone()))
        {
            // Release order makes this thread's earlier writes visible to a thread that sees the
            // cleared flag through an acquire load.
            m_Switching.store(false, std::memory_order_release);
        }
        // Read again because the store above may just have ended the switch. In that case control
        // falls through to EndStateSwitch within the same update.
        if (IsSwitching())
        {
            if (IsRunning())
            {
                m_Services->UpdateAudio(elapsedMs);
            }
            m_Services->UpdatePlatform(elapsedMs);
            const bool shown = m_Services->UpdateDisplay();
            if (m_LoadingScreen != nullptr)
            {
                m_LoadingScreen->Update(elapsedMs);
            }
            return shown;
        }
        EndStateSwitch();
        // The new state's clock starts at zero, so the loading time counts in m_TotalTime only.
        m_StateTime = 0;
        return true;
    }
    m_StateTime += elapsedMs;
    // While m_SwitchBlocked is set the request stays pending and the current state goes on with
    // normal frames. Once the switch starts, this update skips input, audio and the state.
    if (HasPendingState() && !m_SwitchBlocked)
    {
        StartStateSwitch();
        const bool shown = m_Services->UpdateDisplay();
        m_Services->UpdatePlatform(elapsedMs);
        return shown;
    }
    if (!IsRunning())
    {
        const bool shown = m_Services->UpdateDisplay();
        m_Services->UpdatePlatform(elapsedMs);
        return shown;
    }
    m_Services->UpdateInput(elapsedMs);
    // Must follow UpdateInput, because it tests the key state that call has just refreshed.
    CheckScreenshotKey();
    if (m_AchievementPopup)
    {
        m_AchievementPopup->Update(elapsedMs);
    }
    UpdateCinemaBars(elapsedMs);
    m_Services->UpdateAudio(elapsedMs);
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->Update(elapsedMs);
    }
    if (CCreditManager* credits = CCreditManager::GetInstance())
    {
        credits->Update(elapsedMs);
    }
    // The scene and the particles update here, before the post-processes.
    if (m_Particles)
    {
        m_Particles->Update(elapsedMs);
    }
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->Update(elapsedMs);
    }
    if (m_CurrentState != nullptr)
    {
        m_CurrentState->PostUpdate(elapsedMs);
    }
    if (CRenderer* renderer = CRenderer::GetInstance())
    {
        renderer->Update(elapsedMs);
    }
    const bool shown = m_Services->UpdateDisplay();
    // Only full updates count: each path that returns earlier leaves the counter alone.
    m_FrameCounter.fetch_add(1, std::memory_order_acq_rel);
    m_Services->UpdatePlatform(elapsedMs);
    if (m_Observer != nullptr)
    {
        // Called last, so the observer finds the counter already raised and every step of the
        // frame done.
        m_Observer->OnFullUpdate();
    }
    return shown;
}

void CGame::RenderScene()
{
    if (m_CurrentState == nullptr)
    {
        return;
    }
    if (CRenderer* renderer = CRenderer::GetInstance())
    {
        renderer->EnableStages();
    }
    // The engine's post-process chain runs between the passes 1 and 2, once
    // it exists.
    m_CurrentState->Render(0);
    m_CurrentState->Render(1);
    m_CurrentState->Render(2);
    m_CurrentState->Render(3);
    // The credits are drawn last.
    if (CCreditManager* credits = CCreditManager::GetInstance())
    {
        credits->Draw();
    }
}

void CGame::Render()
{
    // Also guards the calls below: the default BeginFrame and EndFrame use the display without a
    // null check.
    if (!m_Services->CanDrawFrame())
    {
        return;
    }
    m_Services->BeginFrame();
    if (IsSwitching())
    {
        if (m_LoadingScreen != nullptr)
        {
            m_LoadingScreen->Draw();
        }
    }
    else if (IsRunning())
    {
        RenderScene();
        // A negative height is cut to 0 before the cast, which would otherwise wrap it to a huge
        // unsigned value. The bars come after the scene to cover it, and the popup after the bars
        // to stay visible on top of them.
        m_Services->DrawBars(u32(m_CinemaBarHeight > 0 ? m_CinemaBarHeight : 0));
        if (m_AchievementPopup)
        {
            m_AchievementPopup->Draw(m_PopupFont);
        }
        m_DebugLines.Clear();
    }
    m_Services->EndFrame();
}

} // namespace game
