/*
 * Carries out the game object's engine steps by looking up the singleton concerned on each call
 * and forwarding to it. CGame::Update drives the input, audio, display and platform steps;
 * CGame::Render asks CanDrawFrame, then puts its drawing between BeginFrame and EndFrame. Where a
 * manager is missing, the queries about loading report no outstanding work. The only state held
 * here is the frame pacing flag.
 */
#include "jx_app/game/game_services.h"

#include "jx_app/input/game_input_manager.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"

#include "jx_core/system/jx_thread.h"
#include "jx_platform/input/jx_controller.h"
#include "jx_platform/system/jx_platform_system.h"
#include "jx_script/state/jx_script_state.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace game
{
namespace
{

constexpr u32 SCREENSHOT_KEY = 85;

Kavu::CDisplay* Display()
{
    return Kavu::CDisplay::GetInstance();
}

} // namespace

void CGameServices::UpdateInput(u32 elapsedMs)
{
    // The input manager updates the devices it owns; without one the bare
    // engine input is refreshed.
    if (CInputManager* manager = CInputManager::GetInstance())
    {
        manager->Update(elapsedMs);
        // Leaves before the fallback, so the engine input gets no second update in the same frame.
        return;
    }
    if (CKInput* input = CKInput::GetInstance())
    {
        input->Update(elapsedMs);
    }
}

// Without an input manager the answer is false, and the debug line of CGame::Update then reads
// "Gamepad".
bool CGameServices::IsKeyboardCurrent()
{
    const CInputManager* manager = CInputManager::GetInstance();
    return manager != nullptr && manager->IsKeyboardUsedLast();
}

void CGameServices::UpdateAudio(u32 elapsedMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->Update(elapsedMs);
    }
}

// A missing display counts as success here, so CGame::Update does not report false for it.
// CanDrawFrame answers the opposite way, which makes CGame::Render skip the frame.
bool CGameServices::UpdateDisplay()
{
    Kavu::CDisplay* display = Display();
    return display == nullptr || display->Update();
}

void CGameServices::UpdatePlatform(u32 elapsedMs)
{
    if (KPlatformUtility::CPlatformSystem* platform = KPlatformUtility::CPlatformSystem::GetInstance())
    {
        platform->Update(elapsedMs);
    }
}

// Input and keyboard may each be missing, which counts as not pressed. Only keyboard 0 is asked.
bool CGameServices::IsScreenshotKeyPressed()
{
    CKInput* input = CKInput::GetInstance();
    CKKeyboardController* keyboard = input != nullptr ? input->GetKeyboard(0) : nullptr;
    return keyboard != nullptr && keyboard->GetKeyState(SCREENSHOT_KEY).m_Pressed != 0;
}

void CGameServices::TakeScreenshot(const char* path)
{
    if (Kavu::CDisplay* display = Display())
    {
        display->Screenshot(path);
    }
}

bool CGameServices::CanDrawFrame()
{
    Kavu::CDisplay* display = Display();
    return display != nullptr && display->IsReady();
}

// Needs an existing display, as does EndFrame; CGame::Render calls both only after CanDrawFrame
// has returned true.
void CGameServices::BeginFrame()
{
    Display()->BeginFrame();
}

void CGameServices::EndFrame()
{
    Display()->EndFrame();
}

void CGameServices::DrawBars(u32 cinemaBarHeight)
{
    Kavu::CDisplay* display = Display();
    const SScreenBars bars = ComputeScreenBars(GetScreenSize(), s32(cinemaBarHeight));
    // Leaving before Begin2D keeps Begin2D and End2D paired. A 16:9 screen without cinema bars has
    // a count of 0 and ends here.
    if (display == nullptr || bars.m_Count == 0)
    {
        return;
    }
    display->Begin2D();
    display->SetFilteringMode(2);
    for (u32 i = 0; i < bars.m_Count; ++i)
    {
        const CKVector2& c = bars.m_Centre[i];
        const CKVector2& s = bars.m_Size[i];
        // The bars are stored by centre, while the draw call gets the top left corner: a pillar
        // centred at x 160 and 320 wide starts at x 0. The empty texture handle leaves the opaque
        // black colour to fill the rectangle.
        display->DrawTexture(Kavu::TTextureHandle(), c.x - s.x / 2, c.y - s.y / 2, s.x, s.y, 0xFF000000u, 1);
    }
    display->End2D();
}

void CGameServices::BindLoadingRing()
{
    if (Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance())
    {
        ri->BindLoadingRing();
    }
}

void CGameServices::UnbindLoadingRing()
{
    if (Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance())
    {
        ri->UnbindLoadingRing();
    }
}

// Without a render interface the ring counts as empty, so its absence does not look like
// unfinished loading.
bool CGameServices::IsLoadingRingEmpty()
{
    Kavu::CRenderInterface* ri = Kavu::CRenderInterface::GetInstance();
    return ri == nullptr || ri->IsLoadingRingEmpty();
}

s32 CGameServices::GetPendingTextureLoads()
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    return textures != nullptr ? textures->GetPendingLoadCount() : 0;
}

void CGameServices::SetTextureStreaming(bool on)
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->SetStreaming(on);
    }
}

void CGameServices::SetTextureStreamingPaused(bool paused)
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->SetStreamingPaused(paused);
    }
}

void CGameServices::FlushDeferredTextures()
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->FlushDeferredDestroyList();
    }
}

void CGameServices::CollectScriptGarbage()
{
    CGame* game = CGame::GetInstance();
    // The script state is reached through the game object, and either can be absent; then nothing
    // is collected.
    if (game != nullptr && game->GetScriptState() != nullptr)
    {
        game->GetScriptState()->CollectGarbage();
    }
}

void CGameServices::Sleep(u32 milliseconds)
{
    KSystem::Sleep(milliseconds);
}

void CGameServices::PaceFrame(u32 milliseconds)
{
    // Goes through the virtual Sleep, so an override of that sees these pauses too. Turning pacing
    // off skips only this pause; direct calls of Sleep still wait.
    if (m_FramePacing)
    {
        Sleep(milliseconds);
    }
}

CGameServices* GetDefaultGameServices()
{
    // Built on the first call and shared by every caller, including its pacing flag. It has static
    // storage, so the returned pointer must not be deleted.
    static CGameServices s_Services;
    return &s_Services;
}

} // namespace game
