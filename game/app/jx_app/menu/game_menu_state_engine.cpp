// The engine side of the menu state: the Flash movie, the background actor,
// its camera and animations, and the passes it draws.
#include "jx_app/game/game.h"
#include "jx_app/game/game_screen.h"
#include "jx_app/input/game_input_manager.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_platform/input/jx_controller.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_actor_animations.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture_dictionary.h"
#include "kavu/world/kavu_scene.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/text/jx_text_manager.h"

namespace game
{

namespace
{

// This key is read directly in UpdateFlash, apart from the bindings, where 109 also appears as an
// extra key sending 13 and inside the range 105 to 114.
constexpr u32 kMenuReturnKey = 109;
constexpr u8 kMenuFlashReturn = 18;
constexpr f32 kMenuStickThreshold = 0.8f;

// Flash key bindings: pad keys sent as the same code.
constexpr s32 kMenuPadSame[] = {13, 14, 15, 16, 19, 22, 18, 5, 6, 7, 8};
// Keyboard ranges sent as the same code.
constexpr s32 kMenuKeyRanges[][2] = {{29, 74}, {87, 91}, {94, 97}, {99, 104}, {105, 114}, {116, 118}};
// Keyboard keys that send a second code.
constexpr s32 kMenuKeyExtra[][2] = {{105, 7}, {106, 8}, {107, 5}, {108, 6}, {109, 13}, {115, 14}};

} // namespace

// Fills slots 0 and 1 for pads, slot 2 for the keyboard and the pointer slot, then attaches the
// devices. Within a slot the order of the AddBinding calls matters, because the first binding
// whose state changed is the one sent.
void AddMenuKeyBindings(CKFlashKeyBindings& bindings)
{
    // Both pad slots get the same table, so either attached pad drives the movie with the same
    // codes.
    for (s32 slot = 0; slot < 2; ++slot)
    {
        for (s32 key : kMenuPadSame)
        {
            // Codes 5 to 8 carry the repeat values 500 and 150; the other pad keys pass 0 for both
            // and do not repeat.
            const bool repeats = key >= 5 && key <= 8;
            bindings.AddBinding(u8(key), slot, key, repeats ? 500 : 0, repeats ? 150 : 0);
        }
        for (s32 key = 1; key <= 4; ++key)
        {
            // Keys 1 to 4 are a second way to send codes 5 to 8: key 1 sends 5 and key 4 sends 8,
            // with the same repeat values as above.
            bindings.AddBinding(u8(key + 4), slot, key, 500, 150);
        }
    }
    // The bindings send one key an update, the first whose state changed: a
    // key with a menu code of its own (arrows, return, escape) sends that
    // code, which the same-code range behind would otherwise take every time.
    for (const auto& extra : kMenuKeyExtra)
    {
        // Key 105 sends 7 here although the range 105 to 114 holds it as well. Key 115 is in none
        // of the ranges, so 14 is the only code it sends.
        bindings.AddBinding(u8(extra[1]), 2, extra[0], 0, 0);
    }
    for (const auto& range : kMenuKeyRanges)
    {
        for (s32 key = range[0]; key <= range[1]; ++key)
        {
            bindings.AddBinding(u8(key), 2, key, 0, 0);
        }
    }
    // The pointer's codes 119 and 120 lie just past the last keyboard range, which ends at 118, so
    // they cannot be confused with a key sent as its own code.
    bindings.AddBinding(119, CKFlashKeyBindings::POINTER_SLOT, 13, 0, 0);
    bindings.AddBinding(120, CKFlashKeyBindings::POINTER_SLOT, 14, 0, 0);
    // Without an input system the table is still complete, but no device is attached to it.
    if (CKInput* input = CKInput::GetInstance())
    {
        bindings.SetController(0, input->GetPad(0));
        // The menu pages on a firm push of the stick, not on its first tilt.
        if (CKPadController* pad = input->GetPad(0))
        {
            pad->SetLeftStickThreshold(kMenuStickThreshold);
        }
        bindings.SetController(1, input->GetPad(4));
        bindings.SetController(2, input->GetKeyboard(0));
        bindings.SetController(3, input->GetMouse(0));
    }
}

namespace
{

// Looks the font up before loading it, so a menu entered again reuses the font that is already
// there; an id of 0 means it was not found.
u32 EnsureMenuFont(CKTextManager* text, const char* name, s32 size)
{
    const u32 id = text->GetFontId(name, size, nullptr);
    return id != 0 ? id : text->LoadFont(name, size, nullptr);
}

} // namespace

// The camera moves over the actor's animations.
class CMenuState::CActorCameraAnimations final : public IMenuCameraAnimations
{
public:
    explicit CActorCameraAnimations(Kavu::CActor* actor) : m_Actor(actor) {}

    s32 GetTime(EAnim anim) override
    {
        Kavu::CAnimation* a = Find(anim);
        // A missing clip reads as time 0, so a move asked for without its animation does not fail.
        return a != nullptr ? a->GetLocalTime() : 0;
    }
    bool IsFinished(EAnim anim) override
    {
        Kavu::CAnimation* a = Find(anim);
        // A missing clip counts as finished, which makes CMenuCameraMoves::Update leave it alone
        // instead of waiting for its stop time.
        return a == nullptr || !a->IsPlaying();
    }
    void StopNow(EAnim anim) override
    {
        if (Kavu::CAnimation* a = Find(anim))
        {
            a->StopNow();
        }
    }
    void Play(EAnim anim, s32 startMs) override
    {
        if (Kavu::CAnimation* a = Find(anim))
        {
            a->PlayWithFade(startMs, 1, 1.0f, false, 0, 0);
        }
    }
    void Finish(EAnim anim, s32 timeMs) override
    {
        if (Kavu::CAnimation* a = Find(anim))
        {
            // Sets the exact time and then pauses, so the camera rests on the pose of the stop
            // time. IsFinished relies on a paused clip no longer counting as playing.
            a->SetTime(timeMs);
            a->Pause();
        }
    }
    Kavu::CAnimation* FindByName(const char* name) const
    {
        // The cast gives null when the actor's animation object is of another type; that case and
        // a missing actor both end as "not found".
        auto* anims = m_Actor != nullptr ? dynamic_cast<Kavu::CActorAnimations*>(m_Actor->GetAnimations()) : nullptr;
        return anims != nullptr ? anims->Find(name) : nullptr;
    }

private:
    // The enumerator is the index into CAMERA_ANIM_NAMES, so a new EAnim value needs its name at
    // the same position. eNone is caught first, as it has no clip.
    Kavu::CAnimation* Find(EAnim anim) const { return anim == eNone ? nullptr : FindByName(CAMERA_ANIM_NAMES[anim]); }

    // Borrowed from the menu state, which destroys this adapter before it deletes the actor.
    Kavu::CActor* m_Actor;
};

// Defined here and not in the header because the unique_ptr members point to types that are only
// complete in this file.
CMenuState::CMenuState() = default;

CMenuState::~CMenuState()
{
    // The movie goes before the loops are stopped; the fades begun by StopLoops run on in the
    // sound services after this object is gone.
    ReleaseEngineSide();
    StopLoops();
}

void CMenuState::EnterFlash()
{
    CKTextManager* text = CKTextManager::GetInstance();
    const u32 buttons = text != nullptr ? EnsureMenuFont(text, "buttons", 30) : 0;
    const CGameSettings* settings = CGameSettings::GetInstance();
    // Without settings the quality is taken as 2, which selects the full textures, as does any
    // value other than 0 and 1.
    const s32 quality = settings != nullptr ? settings->GetImageQuality() : 2;
    const char* folder = quality == 0   ? "menus/flash/low_textures"
                         : quality == 1 ? "menus/flash/medium_textures"
                                        : "menus/flash/textures";
    if (Kavu::CTextureDictionaryManager* dictionaries = Kavu::CTextureDictionaryManager::GetInstance())
    {
        // The dictionary is kept in m_TextureFolder because ReleaseEngineSide has to give it back.
        m_TextureFolder = dictionaries->Load(folder);
    }
    CGame* game = CGame::GetInstance();
    m_Player = std::make_unique<CKFlashPlayer>();
    m_Player->Init(MOVIE_FOLDER, game != nullptr ? game->GetScriptState() : nullptr);
    m_Player->SetFolder(MOVIE_FOLDER);
    // If the movie does not load, only the frame rate is skipped; the player still exists and
    // receives its fonts, bindings and viewport.
    if (JxHost::Swf::Root* root = m_Player->LoadMovie(MOVIE))
    {
        root->SetFrameRate(60.0f);
    }
    if (text != nullptr)
    {
        m_Player->AddEngineFont(buttons);
        m_Player->AddEngineFont(EnsureMenuFont(text, "buttons_pc", 60));
    }
    m_Player->SetFocusRequired(true);
    AddMenuKeyBindings(m_Player->GetKeyBindings());
    const SScreenSize screen = GetScreenSize();
    const f32 scale = GetScreenScale(screen);
    // The first viewport comes from the virtual screen's origin and scale. ApplyVideoMode later
    // replaces it with the one from FitViewport, which adds the same extra unit of height.
    const CKVector2 origin = VirtualToScreen(screen, CKVector2(0.0f, 0.0f));
    m_Player->SetViewport(origin.x, origin.y, VIRTUAL_WIDTH * scale, VIRTUAL_HEIGHT * scale + 1.0f);
}

void CMenuState::EnterBackground()
{
    m_Actor = Kavu::LoadActorWithResources(ACTOR);
    if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
    {
        m_Actor->AddToScene(scene->GetRoot());
        scene->RegisterHierarchy(m_Actor->GetRoot());
    }
    m_Actor->SetVisible(true);

    m_Camera = new Kavu::CCamera();
    // Hanging the camera on the actor's node is what lets the section animations move it; without
    // that node it stays unparented and does not follow them.
    if (Kavu::CNode* node = m_Actor->FindNodeByCrc(KCRC32String(CAMERA_NODE)))
    {
        m_Camera->SetParent(node, false);
    }
    const SScreenSize screen = GetScreenSize();
    Kavu::CFrustum& frustum = m_Camera->GetFrustum();
    // The horizontal angle is set before the vertical one, which is derived from it, and the
    // projection is rebuilt last so that it takes in all the values.
    frustum.SetAspect(screen.m_Width / screen.m_Height);
    frustum.m_Near = 0.1f;
    frustum.m_Far = 0.0f; // infinite
    frustum.SetFovX(AdjustHorizontalFovForAspect(screen, FIELD_OF_VIEW));
    frustum.SetFovY(frustum.VerticalFromHorizontalFov(frustum.GetFovX()));
    frustum.UpdateProjection();

    for (const char* anim : CAMERA_ANIM_FILES)
    {
        Kavu::LoadActorAnimations(m_Actor, anim);
    }
    m_ActorAnims = std::make_unique<CActorCameraAnimations>(m_Actor);
    // Animations handed in through SetCameraAnimations before Enter are kept; the actor's own
    // serve only as the default.
    if (m_Anims == nullptr)
    {
        m_Anims = m_ActorAnims.get();
    }
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        textures->GetTextureHandle(SCORE_BACKDROP, &m_ScoreBackdrop);
    }
}

// Called from the first Update and not from Enter, so the display's camera is changed on the main
// thread.
void CMenuState::StartBackground()
{
    if (m_ActorAnims != nullptr)
    {
        if (Kavu::CAnimation* loop = m_ActorAnims->FindByName("loop"))
        {
            loop->Play(0, true);
        }
    }
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SetClearColor(0xFF000000u);
        display->SetCamera(m_Camera);
    }
}

void CMenuState::UpdateFlash(u32 elapsedMs)
{
    if (m_Player == nullptr)
    {
        return;
    }
    const CInputManager* inputManager = CInputManager::GetInstance();
    // Set on each update, so the movie follows the cursor as it is shown or hidden.
    m_Player->SetMouseEnabled(inputManager != nullptr && inputManager->IsMouseCursorShown());
    CKInput* input = CKInput::GetInstance();
    const CKController* keyboard = input != nullptr ? input->GetKeyboard(0) : nullptr;
    if (keyboard != nullptr && keyboard->GetKeyState(kMenuReturnKey).m_Pressed != 0)
    {
        // Sent straight to the movie before the player polls its bindings in Update.
        m_Player->KeyDown(kMenuFlashReturn);
    }
    // The player polls its key bindings only while the display has the focus.
    m_Player->Update(elapsedMs);
}

void CMenuState::SetFlashViewport(const f32 viewport[4])
{
    if (m_Player != nullptr)
    {
        m_Player->SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
}

// Pass 1 draws the picture itself, pass 3 draws what lies over it, and other passes draw nothing.
// The score look uses both: movie only in pass 1, then movie, backdrop and a second bloom in pass
// 3.
void CMenuState::Render(u32 pass)
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    CMenuServices* services = GetMenuServices();
    if (pass == 1)
    {
        if (m_ScoreLook != 0)
        {
            // Has to be set again each frame, because pass 3 leaves the overlay's bloom values
            // behind.
            services->SetBloomLook(ScoreLookBloom());
        }
        else
        {
            if (display != nullptr)
            {
                display->SetCamera(m_Camera);
            }
            if (Kavu::CScene* scene = Kavu::CScene::GetInstance())
            {
                scene->Render();
            }
        }
        if (m_Player != nullptr)
        {
            m_Player->Render();
        }
        return;
    }
    if (pass != 3)
    {
        return;
    }
    // The first three runs of pass 3 draw black over the picture; the counter then stays at 3 and
    // the cover is not drawn again.
    if (m_CoveredFrames < COVERED_FRAMES)
    {
        ++m_CoveredFrames;
        RenderCover();
    }
    if (m_ScoreLook != 0)
    {
        if (m_Player != nullptr)
        {
            m_Player->Render();
        }
        if (display != nullptr)
        {
            const SScreenSize screen = GetScreenSize();
            Kavu::CSprite2D sprite;
            sprite.SetTexture(m_ScoreBackdrop);
            sprite.SetSize(screen.m_Width, screen.m_Height);
            // The position is the sprite's centre, so on a 1920 by 1080 screen it sits at 960, 540
            // and fills the display.
            sprite.SetPosition(CKVector2(screen.m_Width / 2, screen.m_Height / 2));
            sprite.SetColour(0xFFFFFFFFu);
            sprite.SetBlendingMode(8);
            display->Begin2D();
            display->DrawSprite(sprite);
            display->End2D();
        }
        // These values are meant for the post-process run that follows, so they are set after the
        // backdrop is drawn and directly before it.
        services->SetBloomLook(ScoreOverlayBloom());
        services->RunPostProcess();
    }
}

void CMenuState::RenderCover()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    const SScreenSize screen = GetScreenSize();
    display->Begin2D();
    display->DrawRect2D(CKVector2(screen.m_Width / 2, screen.m_Height / 2), screen.m_Width, screen.m_Height,
                        0xFF000000u);
    // Closed here because the score look opens a 2-D block of its own later in the same pass.
    display->End2D();
}

// Takes down what Enter built, users before what they use: the player and the animation adapter
// first, then the camera, then the actor. Pointers are cleared on the way, so a second call finds
// nothing to release twice.
void CMenuState::ReleaseEngineSide()
{
    if (m_TextureFolder != nullptr && Kavu::CTextureDictionaryManager::GetInstance() != nullptr)
    {
        Kavu::CTextureDictionaryManager::GetInstance()->Release(m_TextureFolder);
    }
    m_TextureFolder = nullptr;
    if (m_Player != nullptr)
    {
        m_Player->UnloadMovie();
        m_Player.reset();
    }
    m_ActorAnims.reset();
    if (m_Anims != nullptr && m_Actor != nullptr)
    {
        // The pointer is only dropped, not deleted: it refers either to the adapter destroyed just
        // above or to an object owned elsewhere.
        m_Anims = nullptr;
    }
    // The main thread re-sends the current camera every frame while this
    // runs on the loading thread: it must be forgotten in the same step.
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->ForgetCamera(m_Camera);
    }
    if (m_Camera != nullptr)
    {
        // The camera leaves its parent node before it is destroyed, so the actor's hierarchy keeps
        // no link to it.
        m_Camera->Detach(false);
        m_Camera->Destroy();
        m_Camera = nullptr;
    }
    // After the camera, which hung on one of its nodes.
    if (m_Actor != nullptr)
    {
        delete m_Actor;
        m_Actor = nullptr;
    }
    if (CInputManager* input = CInputManager::GetInstance())
    {
        input->SetCursorEnabled(false);
    }
    m_ScoreBackdrop.Release();
}

} // namespace game
