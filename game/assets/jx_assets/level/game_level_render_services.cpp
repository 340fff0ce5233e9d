// The engine side of the level's pause, HUD and passes: the sound world and
// the pads while paused, the pause menu's Flash player, sprites and texts
// on the virtual screen, the scene pass, the full-screen video, the
// universe change's effect and the one-shot effects.
#include "jx_assets/level/game_level_services.h"

#include "jx_app/achievements/game_achievements.h"
#include "jx_app/audio/game_audio_manager.h"
#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/hud/game_hud_notifications.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/video/game_fmv_player.h"
#include "jx_app/video_sprite/game_video_sprite.h"

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_platform/sound/jx_sound_world.h"
#include "jx_platform/sound/jx_sound_world_xa2.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/device/kavu_hd_display.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/world/kavu_scene.h"
#include "ui/draw/jx_text_style.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/text/jx_text_manager.h"

#include <cmath>

namespace game
{

namespace
{

constexpr const char* kPauseMenuFolder = "/menus/flash/";
constexpr const char* kPauseMenuMovie = "pause.swf";
constexpr f32 kPauseVirtualWidth = 1280.0f;
constexpr f32 kPauseVirtualHeight = 720.0f;
constexpr const char* kBackgroundEffect = "background";

// Looks the font up by name and size and loads it when the id is 0, so text drawn each frame can
// ask for its font without reloading it. The lock is held over both steps so that another holder
// of it cannot load the same font in between.
u32 EnsureLevelFont(CKTextManager* text, const char* name, s32 size)
{
    KSystem::CMutexScope guard(text->GetLock());
    const u32 id = text->GetFontId(name, size, nullptr);
    return id != 0 ? id : text->LoadFont(name, size, nullptr);
}

} // namespace

void CLevelServices::PauseSounds()
{
    if (CKSoundWorld* world = GameSoundWorld())
    {
        world->PauseAll();
    }
}

// The looping sounds are restarted after the world has resumed, and also when there is no sound
// world.
void CLevelServices::ResumeSounds()
{
    if (CKSoundWorld* world = GameSoundWorld())
    {
        world->ResumeAll();
    }
    RestartLoopingSounds();
}

void CLevelServices::PausePadVibration(bool paused)
{
    CInputManager* input = CInputManager::GetInstance();
    if (input == nullptr)
    {
        return;
    }
    if (paused)
    {
        input->PausePadVibration();
    }
    else
    {
        input->ResumePadVibration();
    }
}

// Answers 0 for a missing animation. SetAnimationPlayState ignores 0, so a state read here can be
// handed back there without a separate check.
s32 CLevelServices::GetAnimationPlayState(Kavu::CAnimation* animation)
{
    return animation != nullptr ? s32(animation->GetState()) : 0;
}

void CLevelServices::SetAnimationPlayState(Kavu::CAnimation* animation, s32 state)
{
    if (animation == nullptr)
    {
        return;
    }
    // State 2 pauses and state 1 resumes; other values leave the animation as it is.
    if (state == 2)
    {
        animation->Pause();
    }
    else if (state == 1)
    {
        animation->Resume();
    }
}

bool CLevelServices::WasPausePressed()
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->WasActionPressed(0);
}

bool CLevelServices::WasHelpPressed()
{
    CInputManager* input = CInputManager::GetInstance();
    return input != nullptr && input->WasActionPressed(13);
}

// Builds the player in steps: script state and folder, then the movie, then fonts, key bindings
// and viewport. If the movie does not load the answer is null, which UpdatePauseMenu and
// DrawPauseMenu accept by doing nothing.
std::shared_ptr<CKFlashPlayer> CLevelServices::CreatePauseMenu()
{
    CKTextManager* text = CKTextManager::GetInstance();
    auto menu = std::make_shared<CKFlashPlayer>();
    menu->Init(kPauseMenuFolder, GetGameScriptState());
    menu->SetFolder(kPauseMenuFolder);
    if (menu->LoadMovie(kPauseMenuMovie) == nullptr)
    {
        return nullptr;
    }
    // Without a text manager the menu is still created, just without the two engine fonts.
    if (text != nullptr)
    {
        menu->AddEngineFont(EnsureLevelFont(text, "buttons", 30));
        menu->AddEngineFont(EnsureLevelFont(text, "buttons_pc", 60));
    }
    AddMenuKeyBindings(menu->GetKeyBindings());
    const SScreenSize screen = GetScreenSize();
    const f32 scale = GetScreenScale(screen);
    const CKVector2 origin = VirtualToScreen(screen, CKVector2(0.0f, 0.0f));
    // The viewport covers the virtual screen in real pixels: at a scale of 1.5 it is 1920 by 1080,
    // placed where virtual (0, 0) falls. It is worked out from the screen size at creation; the
    // update and draw calls here do not set it again.
    menu->SetViewport(origin.x, origin.y, kPauseVirtualWidth * scale, kPauseVirtualHeight * scale);
    return menu;
}

KScript::CScriptState* CLevelServices::GetGameScriptState()
{
    CGame* game = CGame::GetInstance();
    return game != nullptr ? game->GetScriptState() : nullptr;
}

void CLevelServices::UpdatePauseMenu(CKFlashPlayer* menu, u32 elapsedMs)
{
    if (menu != nullptr)
    {
        menu->Update(elapsedMs);
    }
}

void CLevelServices::DrawPauseMenu(CKFlashPlayer* menu)
{
    if (menu != nullptr)
    {
        menu->Render();
    }
}

// Turns a world position into virtual-screen units by undoing VirtualToScreen: project to pixels,
// take off the virtual origin, divide by the scale. Callers must use the point only when the
// answer is true, since a result that is not finite has already been written to it.
bool CLevelServices::ProjectToVirtual(const CKVector3& world, CKVector2* point)
{
    if (Kavu::CDisplay::GetInstance() == nullptr)
    {
        return false;
    }
    const SScreenSize screen = GetScreenSize();
    const f32 scale = GetScreenScale(screen);
    // Written as a negated comparison so that a scale that is not a number is refused together
    // with zero and negative ones; the division below needs a positive scale.
    if (!(scale > 0.0f))
    {
        return false;
    }
    const CKVector2 pixels = CHudNotificationManager::DefaultProjector(world);
    // With the origin at pixel x 100 and a scale of 1.5, pixel x 1060 becomes (1060 - 100) / 1.5 =
    // 640, the middle of the virtual width.
    const CKVector2 origin = VirtualToScreen(screen, CKVector2(0.0f, 0.0f));
    *point = CKVector2((pixels.x - origin.x) / scale, (pixels.y - origin.y) / scale);
    return std::isfinite(point->x) && std::isfinite(point->y);
}

// Expects fractions of the virtual screen, as RenderBackground works them out, not virtual units.
void CLevelServices::SetChangeWorldCentre(f32 x, f32 y)
{
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        const f32 centre[2] = {x, y};
        post->SetShockwaveCenter(centre);
    }
}

void CLevelServices::StartShockwave(const CKVector3& world, f32 a, f32 b, f32 c)
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    if (post == nullptr)
    {
        return;
    }
    // The wave starts from the middle of the screen when the world position cannot be projected,
    // so the effect still plays.
    f32 centre[2] = {0.5f, 0.5f};
    CKVector2 point;
    if (ProjectToVirtual(world, &point))
    {
        centre[0] = point.x / kPauseVirtualWidth;
        centre[1] = point.y / kPauseVirtualHeight;
    }
    post->StartShockwave(centre, a, b, c);
}

void CLevelServices::FlashScreen(bool slow)
{
    if (CPostProcessManager* post = CPostProcessManager::GetInstance())
    {
        post->FlashScreen(slow);
    }
}

bool CLevelServices::HasSceneCamera()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    return display != nullptr && display->GetCamera() != nullptr;
}

namespace
{

// Answers 0 without an effect manager. HasBackgroundEffect compares against the effect of key 0,
// so the key has to be the same one that DrawSprite uses, which is why both take it from here.
u32 BackgroundEffectKey()
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    return effects != nullptr ? effects->GetKey(kBackgroundEffect, Kavu::CLASS_TAG_RESOURCE) : 0;
}

// The values go to the effect ahead of the sprite they belong to.
void SetBackgroundEffectValues(KavuHD::CDisplay& display, const SLevelBackgroundEffect& values)
{
    // The parameter names are hashed on the first call and kept, as this runs for a sprite in each
    // background pass.
    static const u32 kMask = KCRC32String("MaskTexture");
    static const u32 kSecond = KCRC32String("SecondTexture");
    static const u32 kFade = KCRC32String("Fade");
    static const u32 kOffset = KCRC32String("OffsetUV");
    static const u32 kCrystal = KCRC32String("CrystalPos");
    // A missing texture is sent as an empty handle instead of being skipped, so the parameter does
    // not keep the texture of an earlier sprite.
    const Kavu::TTextureHandle none;
    display.SetSpriteWithEffectValue(kMask, values.m_MaskTexture != nullptr ? *values.m_MaskTexture : none);
    display.SetSpriteWithEffectValue(kSecond, values.m_SecondTexture != nullptr ? *values.m_SecondTexture : none);
    display.SetSpriteWithEffectValue(kFade, values.m_Fade);
    display.SetSpriteWithEffectValue(kOffset, values.m_OffsetUV);
    display.SetSpriteWithEffectValue(kCrystal, values.m_CrystalPos);
}

} // namespace

bool CLevelServices::HasBackgroundEffect()
{
    Kavu::CResourceManager<Kavu::CEffect>* effects = Kavu::CResourceManager<Kavu::CEffect>::GetInstance();
    // The sprite effect calls exist on the KavuHD display, so another kind of display counts as
    // having no effect and RenderBackground draws the layer plainly.
    if (effects == nullptr || dynamic_cast<KavuHD::CDisplay*>(Kavu::CDisplay::GetInstance()) == nullptr)
    {
        return false;
    }
    // An unknown key answers the default effect.
    return effects->Get(BackgroundEffectKey()) != effects->Get(0);
}

CKVector2 CLevelServices::VirtualToScreenPoint(const CKVector2& point)
{
    return VirtualToScreen(GetScreenSize(), point);
}

// Converts the sprite from virtual units to pixels and draws it at once in its own 2-D bracket.
// Later calls therefore land on top of earlier ones, which the level's passes rely on.
void CLevelServices::DrawSprite(const SLevelSprite& sprite)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    const f32 scale = GetScreenScale(screen);
    Kavu::CSprite2D out;
    if (sprite.m_Texture != nullptr)
    {
        out.SetTexture(*sprite.m_Texture);
    }
    out.SetPosition(VirtualToScreen(screen, sprite.m_Centre));
    // Width and height share one scale, so sprites keep their proportions: at 1.5 a 1280 by 720
    // sprite becomes 1920 by 1080.
    out.SetSize(sprite.m_Size.x * scale, sprite.m_Size.y * scale);
    out.SetRotation(sprite.m_Angle);
    out.SetColour(sprite.m_Colour);
    out.SetUVRect(sprite.m_UVMin, sprite.m_UVMax);
    display->Begin2D();
    // On a display that is not KavuHD the effect is dropped and the sprite is drawn with its
    // texture alone.
    KavuHD::CDisplay* shaded = sprite.m_Effect != nullptr ? dynamic_cast<KavuHD::CDisplay*>(display) : nullptr;
    if (shaded != nullptr)
    {
        // The effect has to be begun before its values are set, and both must come before the
        // draw; it is ended inside the same 2-D bracket.
        shaded->BeginSpriteWithEffect(BackgroundEffectKey());
        SetBackgroundEffectValues(*shaded, *sprite.m_Effect);
    }
    display->DrawSprite(out);
    if (shaded != nullptr)
    {
        shaded->EndSpriteWithEffect();
    }
    display->End2D();
}

void CLevelServices::DrawText(const SLevelText& style, const char* text)
{
    CKTextManager* manager = CKTextManager::GetInstance();
    if (manager == nullptr || text == nullptr)
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    CKTextStyle out;
    // The font is fetched at its virtual size, and the screen scale is applied through the style
    // below. A new window size thus changes the scale and does not load another font.
    out.m_FontId = EnsureLevelFont(manager, style.m_Font, style.m_Size);
    out.m_Colour = style.m_Colour;
    out.m_ScaleX = out.m_ScaleY = GetScreenScale(screen) * style.m_Scale;
    if (style.m_Centred)
    {
        out.m_HorizontalAlign = CKTextStyle::ALIGN_CENTRE;
        out.m_VerticalAlign = CKTextStyle::ALIGN_MIDDLE;
    }
    const CKVector2 at = VirtualToScreen(screen, style.m_Position);
    // DrawText wants a rectangle to fill in; its result is not used here.
    CKTextRect drawn;
    manager->DrawText(&drawn, text, &out, at.x, at.y);
}

void CLevelServices::RenderScenePass()
{
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        scene->Render();
    }
}

void CLevelServices::DrawFullScreenVideo()
{
    if (CFMVPlayer* video = CFMVPlayer::GetInstance())
    {
        video->DrawFullScreen();
    }
}

void CLevelServices::DrawHudNotifications()
{
    if (CHudNotificationManager* notifications = CHudNotificationManager::GetInstance())
    {
        notifications->Draw();
    }
}

std::string CLevelServices::GetText(u32 textId)
{
    CKTextManager* manager = CKTextManager::GetInstance();
    CKStrUTF8 text;
    // A missing manager or an unknown text gives an empty string, so callers such as DrawFades can
    // take c_str() without a check.
    if (manager == nullptr || !manager->GetText(text, textId, 0))
    {
        return std::string();
    }
    return text.GetText();
}

void CLevelServices::PlayVideo(const char* path)
{
    if (CFMVPlayer* video = CFMVPlayer::GetInstance())
    {
        video->Play(path, false);
    }
}

bool CLevelServices::IsVideoPlaying()
{
    const CFMVPlayer* video = CFMVPlayer::GetInstance();
    return video != nullptr && video->IsPlaying();
}

void CLevelServices::UpdateVideo(u32 elapsedMs)
{
    if (CFMVPlayer* video = CFMVPlayer::GetInstance())
    {
        video->Update(elapsedMs);
    }
}

void CLevelServices::UpdateVideoSprites(u32 elapsedMs)
{
    if (CVideoSprite3dManager* sprites = CVideoSprite3dManager::GetInstance())
    {
        // The update comes first so that the published frame belongs to the time just advanced.
        sprites->Update(elapsedMs);
        sprites->PublishFrame();
    }
}

void CLevelServices::CreateOneShotEffect(const char* name, const CKVector3& position)
{
    IParticleInstances* instances = GetParticleInstances();
    Kavu::CNode* root = nullptr;
    // Both a non-zero instance and a root node are needed; the root starts as null so that it can
    // be tested after the call.
    if (instances == nullptr || instances->CreateInstance(name, position, &root) == 0 || root == nullptr)
    {
        return;
    }
    // A quarter turn about the x axis: the effects are authored lying down.
    CKQuaternion turn;
    turn.SetAxisAngle(CKVector3(1.0f, 0.0f, 0.0f), 1.5707964f);
    root->GetLocalTransformer().SetRotation(turn);
    // The new rotation reaches the world matrix through these two calls: mark the transform as
    // changed, then rebuild. Without them the matrix would still hold the old orientation when
    // this method returns.
    root->SetTransformDirty();
    root->UpdateWorldMatrix();
}

void CLevelServices::UnlockAchievement(s32 number)
{
    // The game:: prefix is needed: without it the name would find this method itself and call it
    // without end.
    game::UnlockAchievement(number);
}

} // namespace game
