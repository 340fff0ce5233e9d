/*
 * Runs the screens around the menu and the levels as game states with Enter, Update and Render.
 * The init state starts the save load and moves on to the splash, which plays two videos, steps
 * through timed picture phases and requests the menu. The intro and outro video states play
 * through the same shared video player and use a common hold-to-skip timer and on-screen hint.
 * Updates advance the timers and the player, while drawing happens only in render pass 3. Most
 * services are singletons tested for null, so a missing one usually skips its step instead of
 * stopping the state.
 */
#include "jx_app/frontend/game_front_states.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/game/game_services.h"
#include "jx_app/loading/game_data.h"
#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_services.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/settings/game_settings.h"
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video_sprite/game_video_sprite.h"

#include "host/process/host_process.h"
#include "host/win/host_events.h"
#include "host/win/host_window.h"
#include "jx_core/file/jx_file.h"
#include "jx_platform/input/jx_controller.h"
#include "jx_platform/save/jx_save_manager.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>

namespace game
{
namespace
{

// A missing save manager counts as no task running, so the states that wait on this go on without
// one.
bool IsSaveTaskRunning()
{
    KPlatformUtility::CSaveManager* saves = KPlatformUtility::CSaveManager::GetInstance();
    return saves != nullptr && saves->IsTaskRunning();
}

// Does nothing when the audio manager, the effects manager or the bank is missing; a negative
// index from FindBank means no such bank.
void LoadSoundBank(const char* name)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    CKSoundFXManager* effects = audio != nullptr ? audio->GetWorld()->GetFXManager() : nullptr;
    if (effects != nullptr)
    {
        const s32 bank = effects->FindBank(name);
        if (bank >= 0)
        {
            effects->LoadBank(bank);
        }
    }
}

void StopAllEffects(u32 fadeMs)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    if (audio != nullptr && audio->GetWorld()->GetFXManager() != nullptr)
    {
        audio->GetWorld()->GetFXManager()->StopAll(fadeMs);
    }
}

// Returns 0 when there is no audio manager. The outro video keeps the result and reads 0 as no
// sound to follow.
u32 PlayEvent(u32 id)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlaySfx(id, 1.0f) : 0;
}

// The outro's menu sounds go through the menu services, like the menu's own.
void PlayOutroMenuSound(u32 id)
{
    GetMenuServices()->PlaySfx(id, 1.0f);
}

CFMVPlayer* Player()
{
    return CFMVPlayer::GetInstance();
}

bool IsVideoPlaying()
{
    return Player() != nullptr && Player()->IsPlaying();
}

// A sprite of w x h centred on (x, y).
void DrawSprite(Kavu::CDisplay* display, const Kavu::TTextureHandle& texture, f32 x, f32 y, f32 w, f32 h, u32 colour)
{
    Kavu::CSprite2D sprite;
    sprite.SetTexture(texture);
    sprite.SetSize(w, h);
    sprite.SetPosition(CKVector2(x, y));
    sprite.SetColour(colour);
    sprite.SetBlendingMode(4);
    display->DrawSprite(sprite);
}

// Gives only the top byte of a colour, so callers OR the RGB part in. Example: 0.5 gives 127, that
// is 0x7F000000, and with 0xFFFFFF the sprite colour is 0x7FFFFFFF.
u32 Alpha(f32 alpha)
{
    alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
    return u32(alpha * 255.0f) << 24;
}

} // namespace

// These factories are handed to RequestState as functions, so a state is not constructed at the
// moment it is requested. Each call returns a new object that the caller has to own.
CGameStateBase* CreateInitState()
{
    return new CInitState();
}

CGameStateBase* CreateSplashState()
{
    return new CSplashState();
}

CGameStateBase* CreateIntroState()
{
    return new CIntroState();
}

CGameStateBase* CreateOutroVideoState()
{
    return new COutroVideoState();
}

CGameStateBase* CreateOutroState()
{
    return new COutroState();
}

// ---- skip key ----------------------------------------------------------------------------

bool CSkipHold::Update(bool held, u32 elapsedMs)
{
    if (held)
    {
        // Hold time adds up over consecutive held updates only, because one released update sets
        // it back to 0.
        m_HoldTime += elapsedMs;
        m_HintVisible = true;
        m_ReleaseTime = 0;
        // The limit must be exceeded, not just reached. Clearing the time makes this return true
        // once per full hold; a key that stays down has to run through the whole limit again.
        if (m_HoldTime > SKIP_MS)
        {
            m_HintVisible = false;
            m_HoldTime = 0;
            return true;
        }
        return false;
    }
    // The hint outlives the release by HINT_MS, so a short tap still leaves it on screen long
    // enough to read.
    m_ReleaseTime += elapsedMs;
    m_HoldTime = 0;
    if (m_ReleaseTime > HINT_MS)
    {
        m_HintVisible = false;
    }
    return false;
}

void CSkipHold::Reset()
{
    *this = CSkipHold();
}

// ---- init ----------------------------------------------------------------------------------

void CInitState::Enter()
{
    CGame* game = CGame::GetInstance();
    game->LoadGameData();
    if (CVideoSprite3dManager::GetInstance() == nullptr)
    {
        new CVideoSprite3dManager();
    }
    // The save object's load task (creating the save when there is none);
    // Update waits for it before the splash.
    game->LoadOrCreate();
    LoadSoundBank("MENU");
    if (KavuDx9::CDisplay* display = game->GetDisplay())
    {
        // The mode is read back from the display, so the flag and the menu's Lua side start from
        // what is really in use.
        const bool fullScreen = display->GetCurrentVideoMode().m_FullScreen != 0;
        SetFullScreenFlag(fullScreen);
        if (CDefaultLuaInterface* lua = CDefaultLuaInterface::GetInstance())
        {
            lua->InitFromDisplay(display->GetWidth(), display->GetHeight(), fullScreen);
        }
    }
}

void CInitState::Update(u32)
{
    if (!IsSaveTaskRunning())
    {
        CGame::GetInstance()->RequestState(CreateSplashState, 0, false);
    }
}

// ---- splash ----------------------------------------------------------------------------------

CSplashState::CSplashState() = default;

// The player is shared and outlives this state, so a video still running is stopped here. The
// dictionary loaded in Enter is released only while its manager still exists.
CSplashState::~CSplashState()
{
    if (Player() != nullptr)
    {
        Player()->Stop();
    }
    if (m_MenuTextures != nullptr && Kavu::CTextureDictionaryManager::GetInstance() != nullptr)
    {
        Kavu::CTextureDictionaryManager::GetInstance()->Release(m_MenuTextures);
    }
}

void CSplashState::Enter()
{
    CGameSettings* settings = CGameSettings::GetInstance();
    // Quality 0 picks the low textures, 1 the medium ones and any other value the full set, which
    // is also the choice without settings.
    const s32 quality = settings != nullptr ? settings->GetImageQuality() : 2;
    const char* folder = quality == 0   ? "menus/flash/low_textures"
                         : quality == 1 ? "menus/flash/medium_textures"
                                        : "menus/flash/textures";
    if (Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance())
    {
        m_MenuTextures = dictionaries->Load(folder);
    }
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures != nullptr)
    {
        textures->GetTextureHandle("black", &m_Black);
        textures->GetTextureHandle("splashscreen", &m_SplashScreen);
    }
    // With the platform's own splash picture the splash begins with it.
    if (KFileExists(PLATFORM_SPLASH))
    {
        if (textures != nullptr)
        {
            textures->LoadTextureFile(PLATFORM_SPLASH, &m_PlatformSplash);
        }
        m_Phase = 0;
    }
    const SScreenSize screen = GetScreenSize();
    m_Style.m_BoxWidth = 800.0f * GetScreenScale(screen);
    m_Style.m_BoxHeight = 200.0f * GetScreenScale(screen);
    m_Style.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
    m_Style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    m_Style.m_ScaleX = m_Style.m_ScaleY = GetScreenScale(screen);
    if (CKTextManager* text = CKTextManager::GetInstance())
    {
        // The lock is held over the font lookups and loads together, so no other holder can come
        // between a FindFont and its LoadFont.
        KSystem::CMutexScope lock(text->GetLock());
        m_Style.m_FontId = text->LoadFont(TITLE_FONT, 70, nullptr);
        CKTextFontStyle caps;
        // The two button fonts are looked up first and loaded only if absent. The title font is
        // loaded without that test because its id is needed for the style.
        if (text->FindFont("buttons", 30, &caps) == nullptr)
        {
            text->LoadFont("buttons", 30, &caps);
        }
        if (text->FindFont("buttons_pc", 60, &caps) == nullptr)
        {
            text->LoadFont("buttons_pc", 60, &caps);
        }
    }
}

// Takes at most one phase step per call, however long the turn was. Phases 0 to 2 share one
// running clock, as do 3 to 5 and 6 to 7; the clock returns to 0 only on entering 3, 6 and 8. So
// phase 1 ends 4000 ms after phase 0 began, not after 4000 ms of its own. GetCoverAlpha relies on
// these shared clocks.
void CSplashState::AdvancePhases(u32 elapsedMs, bool saveTaskRunning)
{
    m_Elapsed += elapsedMs;
    switch (m_Phase)
    {
    case 0:
    case 3:
    case 6:
        if (m_Elapsed > 1000)
        {
            ++m_Phase;
        }
        break;
    case 1:
    case 4:
        if (m_Elapsed > 4000)
        {
            ++m_Phase;
        }
        break;
    case 2:
        if (m_Elapsed > 5000)
        {
            m_Phase = 3;
            m_Elapsed = 0;
        }
        break;
    case 5:
        if (m_Elapsed > 5000)
        {
            // The load starts here so that it can run behind the title picture; phase 7 then waits
            // for its task to finish.
            if (CGame* game = CGame::GetInstance())
            {
                game->LoadOrCreate();
            }
            m_Phase = 6;
            m_Elapsed = 0;
        }
        break;
    case 7:
        // Both conditions must hold: the title stays up for at least 3000 ms of the clock begun in
        // phase 6, and longer while a save task runs.
        if (m_Elapsed > 3000 && !saveTaskRunning)
        {
            m_Phase = 8;
            m_Elapsed = 0;
        }
        break;
    case 8:
        // Phase 8 has no successor and keeps running until the state is replaced, so the flag
        // limits the menu request to one.
        if (m_Elapsed > 1000 && !m_MenuRequested)
        {
            m_MenuRequested = true;
            // The pending argument is cleared before the request, so the menu cannot pick up one
            // left from an earlier visit.
            CMenuState::GetPendingArgument() = CMenuStateArgument();
            if (CGame* game = CGame::GetInstance())
            {
                game->RequestState(CreateMenuState, 0, false);
            }
        }
        break;
    default:
        break;
    }
}

// Opacity of the black sprite: it falls from 1 to 0 in phases 0 and 6 and rises in 2 and 8. Phase
// 2 subtracts 4 because its clock started in phase 0: at 4500 ms t is 4.5 and the alpha 0.5. In
// phase 8 it stays at 1 after the first second, which keeps the screen black until the menu takes
// over.
f32 CSplashState::GetCoverAlpha() const
{
    const f32 t = f32(m_Elapsed) / 1000.0f;
    switch (m_Phase)
    {
    case 0:
    case 6:
        return std::max(0.0f, 1.0f - t);
    case 2:
        return std::min(1.0f, std::max(0.0f, t - 4.0f));
    case 8:
        return std::min(1.0f, t);
    default:
        return 0.0f;
    }
}

// Plays the publisher video, then the studio video, and only then lets the phases advance. A video
// that does not start reads as not playing, so the sequence falls through to the next step in the
// same turn.
void CSplashState::Update(u32 elapsedMs)
{
    if (m_FirstUpdate)
    {
        m_FirstUpdate = false;
        // The input manager's cursor is switched off here.
        if (Player() != nullptr)
        {
            Player()->Play(PUBLISHER_VIDEO, false);
        }
    }
    CGame::GetInstance()->GetServices()->PaceFrame(UPDATE_SLEEP_MS);
    if (Player() != nullptr)
    {
        // The player advances before the test below, so a video that ends in this turn hands over
        // at once.
        Player()->Update(elapsedMs);
    }
    if (IsVideoPlaying())
    {
        return;
    }
    if (!m_SecondVideo)
    {
        m_SecondVideo = true;
        if (Player() != nullptr)
        {
            Player()->Play(STUDIO_VIDEO, false);
        }
        if (IsVideoPlaying())
        {
            return;
        }
    }
    AdvancePhases(elapsedMs, IsSaveTaskRunning());
}

void CSplashState::Render(u32 pass)
{
    if (pass != 3)
    {
        return;
    }
    if (IsVideoPlaying())
    {
        Player()->DrawFullScreen();
        return;
    }
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // Phases 3 to 5 draw nothing here, neither picture nor cover.
    if (display == nullptr || (m_Phase >= 3 && m_Phase <= 5))
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    display->Begin2D();
    display->SetFilteringMode(2);
    if (m_Phase <= 2)
    {
        // The height follows from the screen's width, so this picture always spans the full width,
        // unlike the title picture below, which is sized by the virtual screen's scale.
        const f32 w = screen.m_Width, h = screen.m_Width / VIRTUAL_ASPECT;
        DrawSprite(display, m_PlatformSplash, screen.m_Width / 2, screen.m_Height / 2, w, h, 0xFFFFFFFFu);
        DrawSprite(display, m_Black, screen.m_Width / 2, screen.m_Height / 2, w, h, Alpha(GetCoverAlpha()) | 0xFFFFFF);
    }
    else
    {
        const f32 scale = GetScreenScale(screen);
        const CKVector2 centre = VirtualToScreen(screen, CKVector2(VIRTUAL_WIDTH / 2, VIRTUAL_HEIGHT / 2));
        const f32 w = VIRTUAL_WIDTH * scale, h = VIRTUAL_HEIGHT * scale;
        DrawSprite(display, m_SplashScreen, centre.x, centre.y, w, h, 0xFFFFFFFFu);
        if (CKTextManager* text = CKTextManager::GetInstance())
        {
            // The style follows the screen, which may have changed since Enter.
            m_Style.m_BoxWidth = 800.0f * scale;
            m_Style.m_BoxHeight = 200.0f * scale;
            m_Style.m_ScaleX = m_Style.m_ScaleY = scale;
            const CKVector2 at = VirtualToScreen(screen, CKVector2(VIRTUAL_WIDTH / 2, VIRTUAL_HEIGHT * 0.35f));
            CKTextRect drawn;
            text->DrawTextById(&drawn, TITLE_TEXT, &m_Style, at.x, at.y);
        }
        // Drawn last, so the fade covers the title text as well as the picture.
        DrawSprite(display, m_Black, centre.x, centre.y, w, h, Alpha(GetCoverAlpha()) | 0xFFFFFF);
    }
    display->End2D();
}

// ---- intro ---------------------------------------------------------------------------------

void CVideoHint::Load()
{
    // The style is rebuilt from scratch on every load, so a reused hint keeps nothing from an
    // earlier screen size or language.
    const SScreenSize screen = GetScreenSize();
    m_Style = CKTextStyle();
    m_Style.m_BoxWidth = 720.0f * GetScreenScale(screen);
    m_Style.m_BoxHeight = 200.0f * GetScreenScale(screen);
    m_Style.m_HorizontalAlign = CKTextStyle::ALIGN_RIGHT;
    m_Style.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    m_Style.m_ScaleX = m_Style.m_ScaleY = GetScreenScale(screen) * 0.5f;
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return;
    }
    KSystem::CMutexScope lock(text->GetLock());
    const CGame* game = CGame::GetInstance();
    const s32 language = game != nullptr ? game->GetLanguageIndex() : 0;
    // Polish, Greek and Russian have no title font.
    const bool plain = language == 13 || language == 14 || language == 15;
    m_Style.m_FontId = plain ? text->LoadFont("Arial", 30, nullptr) : text->LoadFont(TITLE_FONT, 70, nullptr);
    CKStrUTF8 hint;
    // A text id without an entry leaves an empty string, not the previous language's text.
    m_Keyboard = text->GetText(hint, KEYBOARD_TEXT, 0) ? hint.GetText() : "";
    m_Pad = text->GetText(hint, PAD_TEXT, 0) ? hint.GetText() : "";
}

void CVideoHint::Draw(u32 holdTime, bool keyboard) const
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    // The hint turns from white towards red as the key is held. At 0 ms green and blue are 255; at
    // 500 ms fade is 95 and they are 160; at 1000 ms fade is 191 and they are 64. The clamp keeps
    // longer holds from wrapping into the other colour bytes.
    const s32 fade = s32(f32(holdTime) / 1000.0f * 255.0f * 0.75f);
    const u32 gb = u32(std::max(0, std::min(255, 255 - fade)));
    // A copy takes the colour, since this method is const and the loaded style stays as it was.
    CKTextStyle style = m_Style;
    style.m_Colour = 0xFFFF0000u | (gb << 8) | gb;
    const CKVector2 origin = VirtualToScreen(screen, CKVector2(0, 0));
    const f32 x = 0.85f * VIRTUAL_WIDTH * GetScreenScale(screen) - style.m_BoxWidth / 2 + origin.x;
    const f32 y = 0.9f * VIRTUAL_HEIGHT * GetScreenScale(screen) + origin.y;
    CKTextRect drawn;
    text->DrawText(&drawn, keyboard ? m_Keyboard.c_str() : m_Pad.c_str(), &style, x, y);
}

void CIntroState::Enter()
{
    m_Hint.Load();
    LoadSoundBank("VIDO");
}

// Reports the key as a level, true in every update while it is down, which is what CSkipHold needs
// to add up time. The keyboard or either of pads 0 and 4 is enough.
bool CIntroState::IsSkipHeld()
{
    CKInput* input = CKInput::GetInstance();
    if (input == nullptr)
    {
        return false;
    }
    CKKeyboardController* keyboard = input->GetKeyboard(0);
    if (keyboard != nullptr && keyboard->GetKeyState(SKIP_KEY).m_Down != 0)
    {
        return true;
    }
    for (u32 pad : {0u, 4u})
    {
        CKPadController* controller = input->GetPad(pad);
        if (controller != nullptr && controller->GetKeyState(SKIP_BUTTON).m_Down != 0)
        {
            return true;
        }
    }
    return false;
}

void CIntroState::Update(u32 elapsedMs)
{
    // The video starts in the first Update rather than in Enter, directly before its sound event,
    // so that picture and sound begin in the same turn.
    if (m_FirstUpdate)
    {
        m_FirstUpdate = false;
        if (Player() != nullptr)
        {
            Player()->Play(VIDEO, false);
        }
        PlayEvent('VIIN');
    }
    // Also reached when the video never started or there is no player, so a missing video leads
    // straight to the end of the intro.
    if (!IsVideoPlaying())
    {
        StopAllEffects(1000);
        CGameSettings* settings = CGameSettings::GetInstance();
        if (settings != nullptr && settings->GetBool("time_attack"))
        {
            settings->m_GameMode = eGameModeTimeAttack;
        }
        // The level is requested here (no tip, next is a level) once levels
        // exist.
        return;
    }
    // Stopping only ends the playback; the branch above notices it in the next update and does the
    // closing work.
    if (m_Skip.Update(IsSkipHeld(), elapsedMs) && Player() != nullptr)
    {
        Player()->Stop();
    }
    if (Player() != nullptr)
    {
        Player()->Update(elapsedMs);
    }
}

void CIntroState::Render(u32 pass)
{
    if (pass == 3 && Player() != nullptr)
    {
        Player()->DrawFullScreen();
        // Drawn after the video frame so that it lies on top of it.
        if (m_Skip.IsHintVisible())
        {
            // Which device was used last comes from the input manager, once
            // it exists: until then the keyboard's hint.
            m_Hint.Draw(m_Skip.GetHoldTime(), true);
        }
    }
}

// ---- outro video ------------------------------------------------------------------------------

void COutroVideoState::Enter()
{
    m_Hint.Load();
    LoadSoundBank("VIOU");
}

void COutroVideoState::Update(u32 elapsedMs)
{
    if (m_FirstUpdate)
    {
        m_FirstUpdate = false;
        // The sound event below is played even when the video file is absent, and the credits
        // timers run without a picture too.
        if (Player() != nullptr && KFileExists(VIDEO))
        {
            Player()->Play(VIDEO, false);
        }
        PlayEvent('VIDO');
    }
    m_TotalTime += elapsedMs;
    if (m_MusicTimer < CREDITS_MUSIC_MS)
    {
        // The clamp makes the timer land exactly on the limit. If 10 ms are left and the turn took
        // 16 ms, it stops at CREDITS_MUSIC_MS, the equality holds in that turn, and the outer test
        // then keeps the music from starting twice.
        m_MusicTimer = std::min(m_MusicTimer + elapsedMs, CREDITS_MUSIC_MS);
        if (m_MusicTimer == CREDITS_MUSIC_MS)
        {
            m_CreditsMusic = PlayEvent('CRED');
        }
    }
    if (m_TotalTime > CREDITS_AFTER_MS && m_CreditsAllowed && !m_CreditsStarted)
    {
        m_TotalTime = 0;
        m_CreditsStarted = true;
        // The credits start here once they exist.
    }
    // Tested before the credits branch, so a skip takes effect in the update after the one that
    // set the flag.
    if (m_ExitRequested)
    {
        StopAllEffects(2000);
        // Then the menu is requested (no tip, empty argument) once it exists.
        return;
    }
    if (m_CreditsStarted)
    {
        CAudioManager* audio = CAudioManager::GetInstance();
        // Once the credits music has stopped, a loop takes its place. Clearing the handle makes
        // that happen once; a handle of 0, from a sound that never started, gets no loop.
        if (m_CreditsMusic != 0 && audio != nullptr && audio->IsSoundStopped(m_CreditsMusic))
        {
            audio->PlayLoop('COLO');
            m_CreditsMusic = 0;
        }
        CKInput* input = CKInput::GetInstance();
        CKKeyboardController* keyboard = input != nullptr ? input->GetKeyboard(0) : nullptr;
        // Only the keyboard is read here, whereas the intro's IsSkipHeld also accepts the pads.
        const bool held = keyboard != nullptr && keyboard->GetKeyState(CIntroState::SKIP_KEY).m_Down != 0;
        if (m_Skip.Update(held, elapsedMs))
        {
            if (Player() != nullptr)
            {
                Player()->Stop();
            }
            m_ExitRequested = true;
        }
        // Leaves before the player update below, so the video is not advanced while the credits
        // run, though Render goes on drawing it.
        return;
    }
    if (Player() != nullptr)
    {
        Player()->Update(elapsedMs);
    }
}

void COutroVideoState::Render(u32 pass)
{
    if (pass != 3 || Player() == nullptr)
    {
        return;
    }
    Player()->DrawFullScreen();
    // The skip timer runs only during the credits, so the hint is tied to them too.
    if (m_CreditsStarted && m_Skip.IsHintVisible())
    {
        m_Hint.Draw(m_Skip.GetHoldTime(), true);
    }
}

void COutroVideoState::PlaySelectSFX()
{
    PlayOutroMenuSound('MVLD');
}

void COutroVideoState::PlayBackSFX()
{
    PlayOutroMenuSound('MBCK');
}

// Shares its sound id with PlayMoveUpSFX; a change to one has to be made in the other for them to
// stay alike.
void COutroVideoState::PlayMoveSFX()
{
    PlayOutroMenuSound('MNUP');
}

void COutroVideoState::PlayMoveLeftSFX()
{
    PlayOutroMenuSound('MLFT');
}

void COutroVideoState::PlayMoveRightSFX()
{
    PlayOutroMenuSound('MRGT');
}

void COutroVideoState::PlayMoveUpSFX()
{
    PlayOutroMenuSound('MNUP');
}

void COutroVideoState::PlayMoveDownSFX()
{
    PlayOutroMenuSound('MDWN');
}

void COutroVideoState::ShowGreenlightPage()
{
    // The address is checked before anything happens, so one that is not a web address leaves the
    // window as it is. The window is minimised first so that a full-screen game does not cover the
    // browser.
    if (JxHost::IsWebAddress(GREENLIGHT_PAGE))
    {
        if (JxHost::Win::Window* window = JxHost::Win::Window::GetCurrent())
        {
            window->Minimize();
        }
        JxHost::OpenWebPage(GREENLIGHT_PAGE);
    }
}

// Follows the same order as ShowGreenlightPage: check, minimise, open. Without a current window
// the page is still opened.
void COutroVideoState::ShowBuyPage()
{
    if (JxHost::IsWebAddress(BUY_PAGE))
    {
        if (JxHost::Win::Window* window = JxHost::Win::Window::GetCurrent())
        {
            window->Minimize();
        }
        JxHost::OpenWebPage(BUY_PAGE);
    }
}

void COutroVideoState::Quit()
{
    JxHost::Win::EventPump::PostQuit();
}

// ---- outro ------------------------------------------------------------------------------------

void COutroState::Update(u32)
{
    // The quit is tested first, so an update that quits leaves m_Shown as it was.
    if (m_Quit)
    {
        JxHost::Win::EventPump::PostQuit();
        return;
    }
    m_Shown = true;
}

} // namespace game
