/*
 * Runs one Flash movie inside the engine: Init creates the kit player and installs the
 * process-wide adaptors, LoadMovie gives it a root, and each frame Update feeds input and time to
 * that root before Render draws it. The glyph provider lives as long as any player exists, the
 * render handler as long as any initialised player does, each governed by its own static counter.
 * The stored rectangle links the drawing side, where ApplyViewport and Render derive the kit's
 * viewport and the scale from it. Without a movie, Update and Render do nothing.
 */
#include "ui/flash/jx_flash_player.h"

#include "jx_platform/input/jx_controller.h"
#include "kavu/display/kavu_display.h"
#include "ui/flash/jx_flash_file.h"
#include "ui/flash_render/jx_flash_render_handler.h"
#include "ui/flash_script/jx_flash_3d.h"
#include "ui/flash_script/jx_flash_natives.h"
#include "ui/flash_script/jx_flash_xml.h"
#include "ui/flash_text/jx_flash_text.h"
#include "ui/text/jx_text_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Swf = JxHost::Swf;

u32 CKFlashPlayer::s_LivePlayers = 0;
// Counts Init calls, not constructed players, so a player that was never initialised does not
// affect the render handler.
u32 CKFlashPlayer::s_RendererReferences = 0;
CKFlashPlayer* CKFlashPlayer::s_Drawn = nullptr;
CKFlashGlyphProvider* CKFlashPlayer::s_GlyphProvider = nullptr;
render_handler_kavu* CKFlashPlayer::s_RenderHandler = nullptr;

namespace
{

// The one result of the text hook, valid until its next call.
CKStrUTF8 sTranslated;

void DiscardLog(const char* message)
{
    (void)message;
}

void IgnoreFsCommand(const char* command, const char* args)
{
    (void)command;
    (void)args;
}

// The display's current viewport size: what movies fill.
void DisplaySize(f32* width, f32* height)
{
    const Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    *width = display != nullptr ? f32(display->GetViewport().m_Width) : 0.0f;
    *height = display != nullptr ? f32(display->GetViewport().m_Height) : 0.0f;
}

} // namespace

CKFlashPlayer::CKFlashPlayer() : m_3DObjects(16, KCollection::NO_MAXIMUM)
{
    m_Folder[0] = 0;
    if (s_LivePlayers++ == 0)
    {
        s_GlyphProvider = new CKFlashGlyphProvider();
        Swf::Host::SetGlyphSource(s_GlyphProvider);
    }
}

// The movie and the kit player are released first, while the render handler and the glyph provider
// they may use still exist. The kit's pointers are cleared only if they still name this class's
// objects, so a renderer or glyph source installed by someone else stays.
CKFlashPlayer::~CKFlashPlayer()
{
    UnloadMovie();
    m_Player.Reset();
    if (m_OwnsRendererReference != 0 && --s_RendererReferences == 0)
    {
        if (Swf::Host::GetRenderer() == s_RenderHandler)
        {
            Swf::Host::SetRenderer(nullptr);
        }
        delete s_RenderHandler;
        s_RenderHandler = nullptr;
    }
    if (Kavu::CDisplay* display = Kavu::CDisplay::GetInstance())
    {
        display->SetFlashTexture(Kavu::TTextureHandle());
    }
    if (--s_LivePlayers == 0)
    {
        if (Swf::Host::GetGlyphSource() == s_GlyphProvider)
        {
            Swf::Host::SetGlyphSource(nullptr);
        }
        delete s_GlyphProvider;
        s_GlyphProvider = nullptr;
        sTranslated.Clear();
    }
}

// Call once per player: every call takes a renderer reference, and the destructor gives back one.
// The host settings below are shared by all players and are set again by each Init.
void CKFlashPlayer::Init(const char* folder, KScript::CScriptState* state)
{
    m_Player = Swf::Player::Create();
    m_Player->SetUserPointer(this);
    m_OwnsRendererReference = 1;
    m_ScriptState = state;
    if (s_RendererReferences == 0 || s_RenderHandler == nullptr)
    {
        s_RenderHandler = new render_handler_kavu();
    }
    Swf::Host::SetRenderer(s_RenderHandler);
    ++s_RendererReferences;

    Swf::Host::SetFileOpener(&FlashOpenFile);
    Swf::Host::SetFsCommand(&IgnoreFsCommand);
    Swf::Host::SetTextHooks(&CKFlashTextHooks::Get());
    Swf::Host::RegisterStandardTagLoaders();
    // In the SWF format, tags 48 and 75 are DefineFont2 and DefineFont3; both go to the engine's
    // font loader.
    Swf::Host::SetTagLoader(48, &FlashLoadFontDefinition);
    Swf::Host::SetTagLoader(75, &FlashLoadFontDefinition);
    Swf::Host::SetLog(&DiscardLog);
    Swf::Host::SetCurveTolerance(CURVE_TOLERANCE);

    m_Player->SetWorkFolder(std::string());
    std::strncpy(m_Folder, folder != nullptr ? folder : "", FOLDER_SIZE - 1);
    // strncpy writes no terminator when the folder has 255 characters or more, so the last byte is
    // set by hand.
    m_Folder[FOLDER_SIZE - 1] = 0;
    m_KeyBindings.SetPlayer(m_Player.Get());
    m_Player->Global()->SetMember("XML", Swf::Value(new Swf::NativeFunction(&FlashXmlConstructor)));
    m_Player->SetTextTranslator(&CKFlashPlayer::TranslateText);
}

// LoadMovie puts this text directly before the file name and adds no separator, so it must end
// with one: "ui/" and "menu.swf" give "ui/menu.swf". The folder passed to Init takes no part in
// that path.
void CKFlashPlayer::SetFolder(const char* folder)
{
    const char* f = folder != nullptr ? folder : "";
    if (m_Player)
    {
        m_Player->SetWorkFolder(f);
    }
    m_FolderString.Assign(f);
}

f32 CKFlashPlayer::GetMovieWidth() const
{
    return m_Root ? m_Root->Def()->FrameWidthPx() : 0.0f;
}

f32 CKFlashPlayer::GetMovieHeight() const
{
    return m_Root ? m_Root->Def()->FrameHeightPx() : 0.0f;
}

Swf::Root* CKFlashPlayer::LoadMovie(const char* fileName)
{
    // A loaded movie is not replaced; UnloadMovie must come first.
    if (m_Root || !m_Player)
    {
        return nullptr;
    }
    const std::string path = std::string(GetFolder()) + (fileName != nullptr ? fileName : "");
    // The version is checked before the movie is loaded; a negative one counts as failure.
    const int version = Swf::Player::SwfVersion(path.c_str());
    if (version < 0 || version > MAX_SWF_VERSION)
    {
        return nullptr;
    }
    m_Root = m_Player->LoadMovie(path.c_str());
    if (!m_Root)
    {
        return nullptr;
    }
    ApplyViewport();
    CKFlashNatives::Register(*m_Root);
    return m_Root.Get();
}

// The 3-D objects were loaded with clips of this movie, so they are deleted before its root is let
// go. m_Last3DId is not reset, so an id kept from the old movie does not find an object of the
// next one.
void CKFlashPlayer::UnloadMovie()
{
    for (u32 i = 0; i < m_3DObjects.GetCount(); ++i)
    {
        delete m_3DObjects[i];
    }
    m_3DObjects.Clear();
    m_Root.Reset();
}

// The root's display viewport from the stored rectangle, or, until a
// viewport is set, the whole display (whose size becomes the rectangle).
void CKFlashPlayer::ApplyViewport()
{
    if (!m_Root)
    {
        return;
    }
    f32 dw, dh;
    DisplaySize(&dw, &dh);
    const f32 mw = GetMovieWidth(), mh = GetMovieHeight();
    if (m_FillsDisplay == 0)
    {
        // The kit's viewport grows as the rectangle shrinks. A movie 1280 wide on a display 1920
        // wide, with a rectangle 960 wide, gets 1280 * 1920 / 960 = 2560. The tests also keep the
        // divisions from a zero size.
        if (m_Width > 0.0f && m_Height > 0.0f && dw > 0.0f && dh > 0.0f)
        {
            m_Root->SetDisplayViewport(int(m_X), int(m_Y), int(mw * dw / m_Width), int(mh * dh / m_Height));
        }
        return;
    }
    m_Root->SetDisplayViewport(0, 0, int(mw), int(mh));
    m_X = m_Y = 0.0f;
    m_Right = m_Width = dw;
    m_Bottom = m_Height = dh;
}

void CKFlashPlayer::SetViewport(f32 x, f32 y, f32 width, f32 height)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(width > 0.0f) || !(height > 0.0f))
    {
        return;
    }
    // Nothing in this class sets the flag back, so the movie no longer follows the display size by
    // itself.
    m_FillsDisplay = 0;
    m_X = x;
    m_Y = y;
    m_Right = x + width;
    m_Bottom = y + height;
    m_Width = width;
    m_Height = height;
    ApplyViewport();
}

void CKFlashPlayer::GetViewport(f32* x, f32* y, f32* width, f32* height) const
{
    *x = m_X;
    *y = m_Y;
    *width = m_Width;
    *height = m_Height;
}

// Needs a loaded movie, because the font is added to its definition. An unknown font id, or no
// free id left, changes nothing.
void CKFlashPlayer::AddEngineFont(u32 fontId)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    CKTextFont* font = texts != nullptr ? texts->GetFont(fontId) : nullptr;
    if (!m_Root || font == nullptr)
    {
        return;
    }
    Swf::MovieDef* def = m_Root->Def();
    for (int id = 0xFFFE; id >= 1; --id)
    {
        if (def->GetFont(id) == nullptr)
        {
            def->AddFont(id, Swf::Font::CreateEmpty(font->GetName()).Get());
            return;
        }
    }
}

void CKFlashPlayer::MapPointer(f32 px, f32 py, s32* outX, s32* outY) const
{
    int x0 = 0, y0 = 0, w = 0, h = 0;
    if (m_Root)
    {
        m_Root->DisplayViewport(&x0, &y0, &w, &h);
    }
    f32 dw, dh;
    DisplaySize(&dw, &dh);
    // k is the height of a 16:9 band as wide as the viewport, and b is the top margin y0 scaled
    // from display height to that band. With w = 1280, y0 = 90 and a display 1080 high, k is 720,
    // b is 60 and band is 600; py = 0.5 then gives (360 - 60) * 720 / 600 = 360. Heights above the
    // band's top become 0, while those below it are not limited.
    const f32 k = f32(w) / POINTER_ASPECT;
    const f32 b = dh > 0.0f ? f32(y0) * k / dh : 0.0f;
    *outX = s32(px * f32(w));
    // A band no taller than its margins has no pointer height.
    const f32 band = k - 2.0f * b;
    const f32 y = band > 0.0f && dh > 0.0f ? (py * k - b) * k / band : 0.0f;
    *outY = y > 0.0f ? s32(y) : 0;
}

// Takes one pointer state per frame: a pending press first, then a pending release, then the real
// mouse. Pending events are used up even if the movie does not receive them. The caller must have
// checked m_Root.
void CKFlashPlayer::UpdateMouse()
{
    f32 px = 0.0f, py = 0.0f;
    s32 buttons = 0;
    if (m_PressPending != 0)
    {
        px = m_PendingX;
        py = m_PendingY;
        buttons = 1;
        m_PressPending = 0;
    }
    else if (m_ReleasePending != 0)
    {
        px = m_PendingX;
        py = m_PendingY;
        m_ReleasePending = 0;
    }
    else if (CKInput* input = CKInput::GetInstance())
    {
        if (const CKMouseController* mouse = input->GetMouse(0))
        {
            const SKStick position = mouse->GetPosition();
            px = position.m_X;
            py = position.m_Y;
            for (u32 k = 0; k < CKMouseController::BUTTON_COUNT; ++k)
            {
                if (mouse->GetKeyState(CKMouseController::FIRST_BUTTON_ID + k).m_Down != 0)
                {
                    // Button k sets bit k, so the first and third held together give 1 + 4 = 5. A
                    // pending press uses the first button's bit.
                    buttons |= 1 << k;
                }
            }
            if (buttons != 0)
            {
                m_MouseTimer = 0;
            }
        }
    }
    s32 x, y;
    MapPointer(px, py, &x, &y);
    const bool reaches = m_MouseActive != 0 && m_MouseEnabled != 0;
    if (m_InputBlocked == 0 && reaches)
    {
        m_Root->NotifyMouse(x, y, buttons);
    }
    else if (m_InputBlocked == 0 || !reaches)
    {
        m_Root->NotifyMouse(0, 0, 0);
    }
}

void CKFlashPlayer::Update(u32 elapsed)
{
    if (!m_Root)
    {
        return;
    }
    // Each timer stops growing once past the pause, so it cannot wrap around in a long session.
    if (m_KeyTimer <= INPUT_PAUSE)
    {
        m_KeyTimer += elapsed;
    }
    if (m_MouseTimer <= INPUT_PAUSE)
    {
        m_MouseTimer += elapsed;
    }
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    const bool focused = m_FocusRequired == 0 || (display != nullptr && display->HasFocus());
    // Key bindings are polled only after more than 100 ms without a mouse button down. At 16 ms a
    // frame, the seventh Update after the last one with a button brings the timer to 112 and polls
    // again. A skipped poll leaves the hold times as they are.
    if (focused && m_InputBlocked == 0 && m_MouseTimer > INPUT_PAUSE && m_KeyBindings.Update(elapsed))
    {
        m_KeyTimer = 0;
    }
    UpdateMouse();
    if (s_GlyphProvider != nullptr)
    {
        s_GlyphProvider->ReleaseUnusedFonts();
        s_GlyphProvider->ForgetReleasedTexts();
    }
    // Milliseconds become seconds here: 16 gives 0.016.
    m_Root->Advance(f64(elapsed) * 0.001);
}

void CKFlashPlayer::Render()
{
    const f32 mw = GetMovieWidth(), mh = GetMovieHeight();
    if (!m_Root || !(mw > 0.0f) || !(mh > 0.0f))
    {
        return; // a movie of no size draws nothing
    }
    // Must precede the scale, since in fill mode it writes the current display size to m_Width and
    // m_Height. A movie 1280 wide on a 1920 display then gets a scale of 1.5.
    ApplyViewport();
    m_ScaleX = m_Width / mw;
    m_ScaleY = m_Height / mh;
    // Saved and restored rather than cleared, so a Render nested inside another leaves the outer
    // player current.
    CKFlashPlayer* previous = s_Drawn;
    s_Drawn = this;
    m_Root->Display();
    s_Drawn = previous;
}

// The player owns the object and deletes it in UnloadMovie; callers must not. It is listed before
// Load runs, so the load is never started for an object that could not be kept.
CKFlash3DObject* CKFlashPlayer::Create3DObject(Swf::Clip* clip)
{
    if (clip == nullptr)
    {
        return nullptr;
    }
    CKFlash3DObject* object = new CKFlash3DObject(++m_Last3DId);
    if (m_3DObjects.PushBack(object) == nullptr)
    {
        delete object;
        return nullptr;
    }
    object->Load(this, clip);
    return object;
}

CKFlash3DObject* CKFlashPlayer::Find3DObject(f64 id) const
{
    // Turns away NaN, values below 1 and fractions such as 2.5. Comparing as f64 below also keeps
    // an id beyond the u32 range from wrapping onto a valid one.
    if (!(id >= 1.0) || id != std::floor(id))
    {
        return nullptr;
    }
    for (u32 i = 0; i < m_3DObjects.GetCount(); ++i)
    {
        if (f64(m_3DObjects[i]->GetId()) == id)
        {
            return m_3DObjects[i];
        }
    }
    return nullptr;
}

// Press and release share one pending position, so each is refused while the other waits. An
// Update must run between the two for both to count.
void CKFlashPlayer::PressPointer(f32 x, f32 y)
{
    if (m_ReleasePending != 0)
    {
        return;
    }
    m_PendingX = x;
    m_PendingY = y;
    m_PressPending = 1;
}

void CKFlashPlayer::ReleasePointer(f32 x, f32 y)
{
    if (m_PressPending != 0)
    {
        return;
    }
    m_PendingX = x;
    m_PendingY = y;
    m_ReleasePending = 1;
}

// Goes straight to the kit player, past the bindings with their disabled flag and repeat handling.
void CKFlashPlayer::KeyDown(u8 flashKey)
{
    if (m_Player)
    {
        m_Player->NotifyKey(flashKey, true);
    }
}

void CKFlashPlayer::KeyUp(u8 flashKey)
{
    if (m_Player)
    {
        m_Player->NotifyKey(flashKey, false);
    }
}

const char* CKFlashPlayer::TranslateText(const char* text)
{
    CKTextManager* texts = CKTextManager::GetInstance();
    if (text == nullptr || texts == nullptr || (text[0] != 'x' && text[0] != 'X'))
    {
        return nullptr;
    }
    // "x1F" gives id 31. Text without a hexadecimal number after the x parses as 0 and is left
    // untranslated.
    const u32 id = u32(std::strtoul(text + 1, nullptr, 16));
    if (id == 0)
    {
        return nullptr;
    }
    texts->GetText(sTranslated, id, 0);
    return sTranslated.GetText();
}
