/*
 * Plays a Flash movie on a model in the level, with one version for the pad and one for the
 * keyboard. Init loads both, and Start puts the shared render target on the model's material.
 * Update fades the model and picks the version of the last used device, PostUpdate advances that
 * movie, and RenderMovie draws it into the target. m_Rendered links these steps: Update shows the
 * model only after a render has filled the target.
 */
#include "jx_objects/remaining/game_flash_panel.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/game/game.h"
#include "jx_app/input/game_input_manager.h"

#include "jx_platform/input/jx_controller.h"

#include "host/swf/swf_player.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/display/kavu_display.h"
#include "kavu/scene/kavu_node.h"
#include "ui/flash/jx_flash_player.h"
#include "ui/text/jx_text_manager.h"

#include <algorithm>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetFlashPanel);

u32 LinkFlashPanelClass()
{
    return s_RegisteredCAssetFlashPanel;
}

namespace
{

constexpr s32 kPanelPadSlot = 0;
constexpr s32 kPanelKeyboardSlot = 1;

// m_Kind chooses the controller slot, 0 for the pad and any other value for the keyboard, and m_Id
// is the button or key on it. One id may stand in several rows: pad id 7 is bound to Flash keys 3
// and 7.
struct SPanelBinding
{
    u8 m_Id;
    u8 m_Kind;
    u8 m_FlashKey;
    u32 m_Delay;
    u32 m_Interval;
};

// In the order they are added: the first binding that fires wins.
constexpr SPanelBinding kPanelBindings[] = {
    {13, 0, 13, 0, 0},      {14, 0, 14, 0, 0},      {15, 0, 15, 0, 0},      {16, 0, 16, 0, 0},
    {19, 0, 19, 0, 0},      {22, 0, 22, 0, 0},      {18, 0, 18, 0, 0},      {7, 0, 3, 500, 150},
    {8, 0, 4, 500, 150},    {5, 0, 1, 500, 150},    {6, 0, 2, 500, 150},    {7, 0, 7, 500, 150},
    {8, 0, 8, 500, 150},    {5, 0, 5, 500, 150},    {6, 0, 6, 500, 150},    {200, 1, 1, 500, 150},
    {201, 1, 2, 500, 150},  {202, 1, 4, 500, 150},  {203, 1, 3, 500, 150},  {200, 1, 5, 500, 150},
    {201, 1, 6, 500, 150},  {202, 1, 8, 500, 150},  {203, 1, 7, 500, 150},  {204, 1, 13, 500, 150},
    {205, 1, 14, 500, 150}, {206, 1, 19, 500, 150}, {207, 1, 22, 500, 150},
};

constexpr u32 kPanelDiffuseColor = KCRC32::Hash("DiffuseColor");
constexpr u32 kPanelUseAlpha = KCRC32::Hash("UseAlpha");

// The engine font of that face and size, loaded when the text manager has
// none yet; 0 without a text manager or when it does not load.
u32 PanelFont(const char* face, s32 size)
{
    CKTextManager* text = CKTextManager::GetInstance();
    if (text == nullptr)
    {
        return 0;
    }
    const u32 id = text->GetFontId(face, size, nullptr);
    return id != 0 ? id : text->LoadFont(face, size, nullptr);
}

KScript::CScriptState* PanelScriptState()
{
    CGame* game = CGame::GetInstance();
    return game != nullptr ? game->GetScriptState() : nullptr;
}

} // namespace

CAssetFlashPanel::CAssetFlashPanel()
{
    SetActor(AddComponent<CComponentActor>());
}

CAssetFlashPanel::~CAssetFlashPanel() = default;

std::string CAssetFlashPanel::MovieFileName(const char* name, const char* suffix)
{
    std::string file = name != nullptr ? name : "";
    if (file.empty())
    {
        return std::string();
    }
    const size_t dot = file.rfind('.');
    const size_t slash = file.find_last_of("/\\");
    // A dot counts as an extension only after the last slash: "intro.swf" becomes "intro_pc.swf",
    // while "v1.2/intro" keeps its dot and just gains the suffix.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    {
        file.erase(dot);
    }
    file += suffix;
    // The limit counts the suffix but not the movie folder. A longer name gives an empty string,
    // which SetUpMovie takes as no movie.
    return file.size() <= MAX_PATH_LENGTH ? file : std::string();
}

void CAssetFlashPanel::AddPanelKeyBindings(CKFlashKeyBindings& bindings)
{
    for (const SPanelBinding& b : kPanelBindings)
    {
        bindings.AddBinding(b.m_FlashKey, b.m_Kind == 0 ? kPanelPadSlot : kPanelKeyboardSlot, b.m_Id, b.m_Delay,
                            b.m_Interval);
    }
    if (CKInput* input = CKInput::GetInstance())
    {
        bindings.SetController(kPanelPadSlot, input->GetPad(0));
        bindings.SetController(kPanelKeyboardSlot, input->GetKeyboard(0));
    }
}

void CAssetFlashPanel::SetUpMovie(SMovie& movie, const char* name, const char* suffix)
{
    movie.m_File = MovieFileName(name, suffix);
    if (movie.m_File.empty())
    {
        return;
    }
    movie.m_Player = std::make_unique<CKFlashPlayer>();
    movie.m_Player->Init(MOVIE_FOLDER, PanelScriptState());
    movie.m_Player->SetFolder(MOVIE_FOLDER);
    movie.m_Root = movie.m_Player->LoadMovie(movie.m_File.c_str());
    // Dropping the player on a failed load keeps a rule the other methods rely on: a movie with a
    // root also has a player, so they test m_Root before using m_Player.
    if (movie.m_Root == nullptr)
    {
        movie.m_Player.reset();
        return;
    }
    for (const u32 font : {PanelFont("buttons", 30), PanelFont("buttons_pc", 60)})
    {
        if (font != 0)
        {
            movie.m_Player->AddEngineFont(font);
        }
    }
    AddPanelKeyBindings(movie.m_Player->GetKeyBindings());
}

void CAssetFlashPanel::SetViewports()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (display == nullptr)
    {
        return;
    }
    const f32 width = f32(display->GetWidth()) * 0.5f;
    const f32 height = (f32(display->GetHeight()) + 1.0f) * 0.5f;
    for (SMovie* movie : {&m_Pad, &m_Keyboard})
    {
        if (movie->m_Root != nullptr)
        {
            movie->m_Player->SetViewport(0.0f, 0.0f, width, height);
        }
    }
}

void CAssetFlashPanel::SetAlpha(f32 alpha)
{
    m_Material.SetVector4(kPanelDiffuseColor, 1.0f, 1.0f, 1.0f, alpha);
}

bool CAssetFlashPanel::IsModelShown() const
{
    return GetActor() != nullptr && GetActor()->IsVisible();
}

void CAssetFlashPanel::Init()
{
    LeaveBeats(*this);
    const std::string name = GetSettingString(KCRC32StringNoCase("movie_name"), "");
    SetUpMovie(m_Pad, name.c_str(), PAD_SUFFIX);
    SetUpMovie(m_Keyboard, name.c_str(), KEYBOARD_SUFFIX);
    SetViewports();
    m_Width = GetSettingFloat(KCRC32StringNoCase("width"), 1.0f);
    m_Height = GetSettingFloat(KCRC32StringNoCase("height"), 1.0f);
    ShowObjectModel(*this, false);
    if (Kavu::CNode* root = GetActor() != nullptr ? GetActor()->GetModelRoot() : nullptr)
    {
        root->GetLocalTransformer().SetScale(CKVector3(m_Width, 1.0f, m_Height));
        root->SetTransformDirty();
    }
}

void CAssetFlashPanel::Start()
{
    for (SMovie* movie : {&m_Pad, &m_Keyboard})
    {
        if (movie->m_Root != nullptr)
        {
            movie->m_Player->Update(0);
        }
    }
    m_Target = TakeTexture(RENDER_TARGET);
    // The material has to be found first, since the calls below write to it. Alpha 0 matches the
    // starting state, inactive with m_Fade at 1.
    m_Material.FindFirst(GetActor());
    m_Material.Show(m_Target, RENDER_TARGET);
    m_Material.SetSwitch(kPanelUseAlpha, true);
    SetAlpha(0.0f);
}

void CAssetFlashPanel::Activate()
{
    if (m_Active)
    {
        return;
    }
    m_Active = true;
    // The fade is mirrored so that the alpha does not jump when the direction changes. A fade-out
    // at m_Fade 0.3 shows alpha 0.7; mirrored to 0.7, the fade-in goes on from there. A fully
    // hidden panel has 1 and starts from 0.
    m_Fade = 1.0f - m_Fade;
    // A panel that faded out to the end starts its movie again.
    m_FadeOutMs = 0;
    JoinUpdateList(*this);
    for (SMovie* movie : {&m_Pad, &m_Keyboard})
    {
        if (movie->m_Root != nullptr)
        {
            movie->m_Root->GotoFrame(0);
            movie->m_Root->Play();
        }
    }
    // The target is shared and may hold another picture, so a hidden model waits until this movie
    // has been drawn.
    m_Rendered = false;
}

void CAssetFlashPanel::Deactivate()
{
    if (!m_Active)
    {
        return;
    }
    m_FadeOutMs = 0;
    m_Active = false;
    m_Fade = 1.0f - m_Fade;
}

void CAssetFlashPanel::Enable(u32 cullCategory)
{
    (void)cullCategory;
    JoinUpdateList(*this);
}

void CAssetFlashPanel::Disable(u32 cullCategory)
{
    (void)cullCategory;
    // Clearing the flag makes Update wait for a new render before it shows the model again.
    m_Rendered = false;
    ShowObjectModel(*this, false);
    LeaveUpdateList(*this);
}

void CAssetFlashPanel::Update(u32 dtMs)
{
    if (m_Active && m_Rendered && !IsModelShown())
    {
        ShowObjectModel(*this, true);
    }
    // Rises to 1 within FADE_MS in both directions, so 50 ms adds 0.1. The alpha is m_Fade while
    // active and 1 minus m_Fade otherwise.
    m_Fade = std::min(m_Fade + f32(dtMs) / f32(FADE_MS), 1.0f);
    if (!m_Active)
    {
        SetAlpha(1.0f - m_Fade);
        return;
    }
    SetAlpha(m_Fade);
    const CInputManager* input = CInputManager::GetInstance();
    if (input == nullptr)
    {
        return;
    }
    const u32 device = input->IsKeyboardUsedLast() ? DEVICE_KEYBOARD : DEVICE_PAD;
    if (device == m_ShownDevice)
    {
        return;
    }
    JxHost::Swf::Root* from = ShownRoot();
    JxHost::Swf::Root* to = MovieOf(device).m_Root;
    // The new version takes over at the frame of the old one, so a change of device does not
    // restart the movie. If either is missing, the shown device still changes.
    if (from != nullptr && to != nullptr)
    {
        to->GotoFrame(from->CurrentFrame());
        to->Play();
    }
    m_ShownDevice = device;
}

void CAssetFlashPanel::PostUpdate(u32 dtMs)
{
    if (m_FadeOutMs >= FADE_MS)
    {
        return;
    }
    if (ShownRoot() != nullptr)
    {
        MovieOf(m_ShownDevice).m_Player->Update(dtMs);
    }
    // Fade-out time counts only for an inactive panel whose model is shown. Once it reaches
    // FADE_MS it stays there, and the test at the top stops the movie until Activate sets it back
    // to 0.
    if (m_Active || !IsModelShown())
    {
        return;
    }
    m_FadeOutMs += dtMs;
    if (m_FadeOutMs >= FADE_MS)
    {
        m_FadeOutMs = FADE_MS;
        ShowObjectModel(*this, false);
        m_Rendered = false;
        LeaveUpdateList(*this);
    }
}

void CAssetFlashPanel::RenderMovie()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    if (!m_Active || ShownRoot() == nullptr || display == nullptr || m_Target.GetDescriptor() == nullptr)
    {
        return;
    }
    const u32 clear = display->GetClearColor();
    // Zero clears the target to transparent. The display's own clear colour is put back
    // afterwards, or later clears would use zero too.
    display->SetClearColor(0);
    display->BeginRenderToTexture(m_Target, true);
    MovieOf(m_ShownDevice).m_Player->Render();
    display->EndRenderToTexture();
    display->SetClearColor(clear);
    m_Rendered = true;
}

void CAssetFlashPanel::DrawOverlay()
{
    // Setting the viewports again on each call lets a change of display size reach both movies.
    SetViewports();
}

} // namespace game
