/*
 * Gives the menus one replaceable object for sound, display, input, achievement, window, save and
 * bloom requests. GetMenuServices returns the installed object or a built-in default, whose
 * methods look up the engine or game singleton at the time of the call. A missing singleton turns
 * the request into no action or a neutral answer such as 0, -1 or an empty list. The bloom look
 * goes another way: it is only stored here, and the renderer fetches it through
 * GetRequestedBloomLook.
 */
#include "jx_app/menu/game_menu_services.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/post/game_post_process_manager.h"

#include "host/process/host_process.h"
#include "host/win/host_window.h"
#include "jx_platform/input/jx_controller.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_stream.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/post/kavu_post_process.h"

namespace game
{

namespace
{

// Not owned: nothing here deletes it, so whoever sets it must keep it alive until another object
// or null replaces it.
CMenuServices* s_MenuServices = nullptr;

// Null when there is no display and also when the current one is not the Direct3D 9 class, so
// callers handle both cases with one test.
KavuDx9::CDisplay* MenuDisplay()
{
    return dynamic_cast<KavuDx9::CDisplay*>(Kavu::CDisplay::GetInstance());
}

Kavu::CPostProcess* MenuBloom()
{
    Kavu::CPostProcessManager* manager = Kavu::CPostProcessManager::GetInstance();
    return manager != nullptr ? manager->FindByTag(Kavu::CLASS_TAG_POST_PROCESS_BLOOM) : nullptr;
}

// Holds the defaults of SBloomLook until the first SetBloomLook call.
SBloomLook s_RequestedBloom;

} // namespace

CMenuServices* GetMenuServices()
{
    // Built on the first call, so it does not depend on the start-up order of other globals.
    static CMenuServices s_Default;
    return s_MenuServices != nullptr ? s_MenuServices : &s_Default;
}

void SetMenuServices(CMenuServices* services)
{
    s_MenuServices = services;
}

// Returns a reference to the stored look, so a caller that keeps it sees later changes. Services
// that override SetBloomLook without calling the base leave it unchanged.
const SBloomLook& GetRequestedBloomLook()
{
    return s_RequestedBloom;
}

u32 CMenuServices::PlaySfx(u32 id, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlaySfx(id, volume, "CMenuServices::PlaySfx") : 0;
}

u32 CMenuServices::PlayLoop(u32 id)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlayLoop(id, "CMenuServices::PlayLoop") : 0;
}

u32 CMenuServices::PlayLoopAtVolume(u32 id, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlayLoopAtVolume(id, volume, "CMenuServices::PlayLoopAtVolume") : 0;
}

bool CMenuServices::IsSoundAlive(u32 handle)
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    // Handle 0 is rejected before the audio manager is asked, and without a manager no handle
    // counts as alive.
    return handle != 0 && audio != nullptr && !audio->IsSoundStopped(handle);
}

void CMenuServices::StopSound(u32 handle, u32 fadeMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopSound(handle, fadeMs);
    }
}

void CMenuServices::FadeSound(u32 handle, u32 fadeMs, f32 target)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        // The order of the arguments changes here: the target volume goes before the fade time.
        audio->SetSoundVolume(handle, target, fadeMs);
    }
}

void CMenuServices::StopAllMusic()
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopAllMusic(0);
    }
}

s32 CMenuServices::LoadBankOf(u32 id)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    // The fallback is -1 and not 0, because 0 can be the index of a bank.
    return audio != nullptr ? audio->LoadBankOf(id) : -1;
}

void CMenuServices::ApplyEffectsVolume(f32 volume)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetFxVolume(volume);
    }
}

void CMenuServices::ApplyMainVolume(f32 volume)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->SetMainVolume(volume);
    }
}

void CMenuServices::GetAdapterModes(std::vector<SMenuDisplayMode>* modes, u32 max)
{
    // Cleared before the display is looked up, so an early return leaves an empty list and not the
    // caller's old entries.
    modes->clear();
    KavuDx9::CDisplay* display = MenuDisplay();
    if (display == nullptr)
    {
        return;
    }
    std::vector<KavuDx9::CVideoMode> adapterModes;
    display->GetVideoModes(&adapterModes, 0);
    for (const KavuDx9::CVideoMode& mode : adapterModes)
    {
        // Tested before the push, so a max of 0 gives an empty list, and 150 adapter modes with a
        // max of 100 give the first 100.
        if (modes->size() >= max)
        {
            break;
        }
        modes->push_back({mode.m_Width, mode.m_Height, mode.m_BitsPerPixel});
    }
}

SMenuDisplayMode CMenuServices::GetDesktopMode()
{
    KavuDx9::CDisplay* display = MenuDisplay();
    const KavuDx9::CVideoMode* desktop = display != nullptr ? display->GetDesktopVideoMode() : nullptr;
    if (desktop == nullptr)
    {
        // All fields are 0, which makes the menu's resolution filter drop every mode that has a
        // size.
        return {};
    }
    return {desktop->m_Width, desktop->m_Height, desktop->m_BitsPerPixel};
}

void CMenuServices::ApplyVideoMode(u32 width, u32 height, bool fullScreen)
{
    if (CGame* game = CGame::GetInstance())
    {
        game->ApplyVideoMode(width, height, fullScreen);
    }
}

u32 CMenuServices::GetConnectedPadCount()
{
    CKInput* input = CKInput::GetInstance();
    if (input == nullptr)
    {
        return 0;
    }
    u32 count = 0;
    for (u32 i = 0; i < input->GetPadCount(); ++i)
    {
        const CKController* pad = input->GetPad(i);
        // The conditional covers the whole && expression, so an empty slot adds 0: with four slots
        // and pads 0 and 2 connected the count is 2.
        count += pad != nullptr && pad->IsConnected() ? 1 : 0;
    }
    return count;
}

bool CMenuServices::IsAchievementUnlocked(s32 index)
{
    // The functions behind this count from 1, so index 0 becomes 1. The game:: prefix is needed:
    // without it the name would find this method and call itself.
    return game::IsAchievementUnlocked(index + 1);
}

void CMenuServices::UnlockAchievement(s32 index)
{
    game::UnlockAchievement(index + 1);
}

bool CMenuServices::OpenWebPage(const char* url)
{
    return JxHost::OpenWebPage(url);
}

void CMenuServices::MinimizeWindow()
{
    if (JxHost::Win::Window* window = JxHost::Win::Window::GetCurrent())
    {
        window->Minimize();
    }
}

bool CMenuServices::IsUserLoggedOn()
{
    CGame* game = CGame::GetInstance();
    // All three must hold: a game object, its platform UI and a connection.
    return game != nullptr && game->GetPlatformUI() != nullptr && CGame::IsConnected();
}

void CMenuServices::RequestProgressionSave()
{
    if (CGame* game = CGame::GetInstance())
    {
        game->SaveProgression();
    }
}

void CMenuServices::SelectBloomChain()
{
    // The menus draw through the game's bloom-only chain; before the game's
    // post-processes exist, through the engine's default one.
    Kavu::CPostProcessManager* manager = Kavu::CPostProcessManager::GetInstance();
    if (manager == nullptr)
    {
        return;
    }
    // Two classes share this name: the unqualified one is the game's and supplies the chain, while
    // the Kavu one is the engine's and makes it active.
    const CPostProcessManager* game = CPostProcessManager::GetInstance();
    manager->SetActiveChain(game != nullptr ? game->GetChain(0) : nullptr);
}

void CMenuServices::SetBloomEnabled(bool enabled)
{
    // Acts on the pass at once and is not remembered, so a call made before the bloom pass exists
    // has no later effect.
    if (Kavu::CPostProcess* bloom = MenuBloom())
    {
        bloom->SetEnabled(enabled);
    }
}

void CMenuServices::SetBloomLook(const SBloomLook& look)
{
    // Copied and nothing more; the bloom pass itself is not touched, so this also works before the
    // pass exists.
    s_RequestedBloom = look;
}

void CMenuServices::RunPostProcess()
{
    if (Kavu::CPostProcessManager* manager = Kavu::CPostProcessManager::GetInstance())
    {
        manager->Render();
    }
}

} // namespace game
