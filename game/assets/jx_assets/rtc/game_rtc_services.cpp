/*
 * Carries out the cut-scene actions' requests by passing them to the engine's managers.
 * GetRTCServices gives the object in use, either the default one here or a replacement set through
 * SetRTCServices. Each method fetches its manager anew on every call and falls back to a neutral
 * result when there is none, so actions need no checks of their own. Drawing calls take virtual
 * screen coordinates and convert them just before they reach the display or the text manager.
 */
#include "jx_assets/rtc/game_rtc_services.h"

#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/scene/kavu_node.h"
#include "ui/text/jx_text_manager.h"

namespace game
{

namespace
{

CRTCServices s_DefaultRtcServices;
// Not owned: whoever sets a replacement keeps it alive until another one, or null, is set.
CRTCServices* s_RtcServices = nullptr;

} // namespace

CRTCServices& GetRTCServices()
{
    // Decided on each call, so a replacement takes effect at once for callers that do not keep the
    // reference.
    return s_RtcServices != nullptr ? *s_RtcServices : s_DefaultRtcServices;
}

void SetRTCServices(CRTCServices* services)
{
    s_RtcServices = services;
}

u32 CRTCServices::PlaySfx(u32 code, f32 volume)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlaySfx(code, volume, "CRTCServices::PlaySfx") : 0;
}

u32 CRTCServices::PlayLoop(u32 code)
{
    CAudioManager* audio = CAudioManager::GetInstance();
    return audio != nullptr ? audio->PlayLoop(code, "CRTCServices::PlayLoop") : 0;
}

bool CRTCServices::IsSoundAlive(u32 handle)
{
    const CAudioManager* audio = CAudioManager::GetInstance();
    // Handle 0 means no sound and is never alive, so an action waiting for a sound that failed to
    // start does not wait.
    return audio != nullptr && handle != 0 && !audio->IsSoundStopped(handle);
}

void CRTCServices::PauseSound(u32 handle)
{
    // Pausing and resuming go straight to the sound world, while starting and stopping go through
    // the audio manager.
    if (CKSoundWorld* world = GameSoundWorld(); world != nullptr && handle != 0)
    {
        world->PauseSound(handle);
    }
}

void CRTCServices::ResumeSound(u32 handle)
{
    if (CKSoundWorld* world = GameSoundWorld(); world != nullptr && handle != 0)
    {
        world->ResumeSound(handle);
    }
}

void CRTCServices::StopSound(u32 handle, u32 fadeMs)
{
    if (CAudioManager* audio = CAudioManager::GetInstance())
    {
        audio->StopSound(handle, fadeMs);
    }
}

s32 CRTCServices::GetGameMode()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? s32(settings->m_GameMode) : 0;
}

char CRTCServices::GetThemeLetter()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the theme is 'A', so a path built from the letter is still well formed.
    return settings != nullptr ? settings->GetThemeLetter() : 'A';
}

s32 CRTCServices::GetLevelIndex()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    return settings != nullptr ? settings->m_CurrentLevel.load() : 0;
}

bool CRTCServices::WasActionPressed(u32 action)
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->WasActionPressed(action);
}

bool CRTCServices::IsKeyboardUsedLast()
{
    const CInputManager* input = CInputManager::GetInstance();
    // Without an input manager the keyboard counts as the device used last.
    return input == nullptr || input->IsKeyboardUsedLast();
}

bool CRTCServices::FindText(u32 id, std::string& out)
{
    // Cleared first, so that every failing path leaves out empty.
    out.clear();
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return false;
    }
    CKStrUTF8 found;
    // Held until the function returns, which covers both the look-up and the copy into out.
    KSystem::CMutexScope guard(text->GetLock());
    if (!text->GetText(found, id, 0))
    {
        return false;
    }
    out = found.GetText();
    return true;
}

u32 CRTCServices::GetDialogFontId()
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return 0;
    }
    KSystem::CMutexScope guard(text->GetLock());
    return text->GetFontId("Bad Mofo_black", 70, nullptr);
}

f32 CRTCServices::GetScreenScale()
{
    // The game:: prefix is needed: without it the name would mean this member, which would call
    // itself without end.
    return game::GetScreenScale();
}

void CRTCServices::GetTextureHandle(const char* name, Kavu::TTextureHandle* handle)
{
    // Without a texture manager or a name the handle keeps its earlier value, so the caller should
    // start with an empty one.
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance(); textures != nullptr && name != nullptr)
    {
        textures->GetTextureHandle(name, handle);
    }
}

void CRTCServices::DrawSprite(const Kavu::TTextureHandle& texture, const CKVector2& position, f32 width, f32 height,
                              u32 colour)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    Kavu::CSprite2D sprite;
    sprite.SetTexture(texture);
    sprite.SetPosition(VirtualToScreen(position));
    sprite.SetSize(ScaleScreenX(width), ScaleScreenY(height));
    sprite.SetColour(colour);
    // Each sprite gets its own Begin2D and End2D pair, so this must not be called inside an open
    // one.
    display->Begin2D();
    display->DrawSprite(sprite);
    display->End2D();
}

void CRTCServices::DrawText(const char* text, const SRTCTextDraw& draw)
{
    CKTextManager* manager = CKTextManager::GetInstance();
    if (manager == nullptr || text == nullptr)
    {
        return;
    }
    CKTextStyle style;
    style.m_FontId = draw.m_FontId;
    style.m_Colour = draw.m_Colour;
    style.m_BoxWidth = ScaleScreenX(draw.m_BoxWidth);
    style.m_BoxHeight = ScaleScreenY(draw.m_BoxHeight);
    // Passed on as it is, unlike the position and the box, so any factor for the screen size must
    // already be in m_Scale.
    style.m_ScaleX = style.m_ScaleY = draw.m_Scale;
    style.m_Modifier = draw.m_Modifier;
    const CKVector2 at = VirtualToScreen(draw.m_Position);
    // Receives the drawn area, which is not used here.
    CKTextRect drawn;
    manager->DrawText(&drawn, text, &style, at.x, at.y);
}

u32 CRTCServices::StartEffect(const char* path, const CKVector3& position, Kavu::CNode* parent)
{
    IParticleInstances* instances = GetParticleInstances();
    if (instances == nullptr || path == nullptr)
    {
        return 0;
    }
    // Starts as null so that an instance created without a root node can be told apart below.
    Kavu::CNode* root = nullptr;
    const u32 id = instances->CreateInstance(path, position, &root);
    // The id is returned even when nothing is attached: an effect without a parent or root still
    // counts as started.
    if (id != 0 && root != nullptr && parent != nullptr)
    {
        root->SetParent(parent, false);
    }
    return id;
}

} // namespace game
