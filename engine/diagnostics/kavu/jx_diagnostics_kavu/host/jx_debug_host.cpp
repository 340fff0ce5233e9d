/*
 * Turns debug UI calls into sprite quads and 2-D lines on the display, and routes menu events,
 * command lines and key presses to plug-ins and focused controls. Once a frame, Update latches the
 * profiler and updates the visible windows. Draw then runs the desktop through the painter, which
 * shifts each shape by the current clip's origin, cuts it, and queues a quad or draws a line.
 * Window events and keyboard polling both end in HandleKey, which acts on the main menu or the
 * focused control. The desktop reads the host's plug-in list through a pointer, so teardown order
 * matters.
 */
#include "jx_diagnostics_kavu/host/jx_debug_host.h"
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"

#include "jx_diagnostics/profiler/jx_profiler.h"

#include "jx_platform/input/jx_controller.h"
#include "kavu/display/kavu_debug_font.h"
#include "kavu/display/kavu_display.h"

#include "host/input/keys.h"
#include "host/win/host_events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KDebug
{

// ColourOf indexes this table directly, so the order of the entries is fixed by the controls that
// pass the indices. Entry 0 doubles as the colour for indices that are out of range.
const u32 DEBUG_UI_PALETTE[DEBUG_UI_PALETTE_SIZE] = {
    0xFFE6E6E6u, 0xFF2F6FD0u, 0xFF70C070u, 0xFFD0A040u, 0xFFFFFFFFu, 0xFF505A64u,
    0xFF1E4FA0u, 0xC0141820u, 0xFFC8C8C8u, 0xE0202830u, 0xFF606A78u,
};

namespace
{
constexpr s32 ALPHA_BLENDING = 4;

// Searched by key id, by window key code and by polling. Polling handles keys in this order, so
// with Toggle last, an arrow pressed in the same frame as Toggle still acts on the state before
// the switch.
const struct
{
    u32 m_KeyId;
    EDebugKey m_Key;
} kKeys[] = {
    {DEBUG_KEY_UP, EDebugKey::Up},          {DEBUG_KEY_DOWN, EDebugKey::Down},
    {DEBUG_KEY_LEFT, EDebugKey::Left},      {DEBUG_KEY_RIGHT, EDebugKey::Right},
    {DEBUG_KEY_ENTER, EDebugKey::Enter},    {DEBUG_KEY_BACK, EDebugKey::Back},
    {DEBUG_KEY_PAGE_UP, EDebugKey::PageUp}, {DEBUG_KEY_PAGE_DOWN, EDebugKey::PageDown},
    {DEBUG_KEY_TOGGLE, EDebugKey::Toggle},
};

// Cuts the segment to the rectangle (Liang-Barsky); false when nothing of it
// is inside.
bool ClipSegment(f32& x0, f32& y0, f32& x1, f32& y1, f32 left, f32 top, f32 right, f32 bottom)
{
    const f32 dx = x1 - x0;
    const f32 dy = y1 - y0;
    f32 t0 = 0.0f, t1 = 1.0f;
    // A point at parameter t is inside an edge when p * t <= q. Example in x: a segment from -10
    // to 30 against 0..20 has dx = 40; the left edge gives -10 / -40 = 0.25, the right edge 30 /
    // 40 = 0.75, and the ends become 0 and 20.
    const f32 p[4] = {-dx, dx, -dy, dy};
    const f32 q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    for (int i = 0; i < 4; ++i)
    {
        // Parallel to this edge, so there is no crossing to divide for: the segment lies wholly on
        // one side, and q tells which. A segment of zero length takes this path four times and
        // survives if its point is inside or on the border.
        if (p[i] == 0.0f)
        {
            if (q[i] < 0.0f)
                return false;
            continue;
        }
        const f32 t = q[i] / p[i];
        // A negative p means the line enters through this edge, which can only raise the start; a
        // positive p means it leaves, which can only lower the end.
        if (p[i] < 0.0f)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // The start is copied because x0 and y0 are overwritten before the far end is worked out from
    // them.
    const f32 ax = x0, ay = y0;
    x0 = ax + t0 * dx;
    y0 = ay + t0 * dy;
    x1 = ax + t1 * dx;
    y1 = ay + t1 * dy;
    return true;
}
} // namespace

EDebugKey DebugKeyOfKeyId(u32 keyId)
{
    for (const auto& k : kKeys)
        if (k.m_KeyId == keyId)
            return k.m_Key;
    return EDebugKey::None;
}

// ---------------------------------------------------------------------------
// Painter

CDisplayPainter::CDisplayPainter(Kavu::CDisplay* display) : m_Display(display)
{
    // The base clip is wide enough to cut nothing on a screen and has its origin at zero. PopClip
    // leaves it in place, so Clip() has an entry to return.
    m_Clips.push_back(SClip{-1e9f, -1e9f, 1e9f, 1e9f, 0.0f, 0.0f});
}

u32 CDisplayPainter::ColourOf(s32 colourIndex, CKDebugUIColor colour)
{
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (colourIndex >= 0 && u32(colourIndex) < DEBUG_UI_PALETTE_SIZE)
        return DEBUG_UI_PALETTE[colourIndex];
    if (colourIndex == -1)
        return u32(colour.m_Alpha) << 24 | u32(colour.m_Red) << 16 | u32(colour.m_Green) << 8 | colour.m_Blue;
    return DEBUG_UI_PALETTE[0];
}

void CDisplayPainter::Quad(const Kavu::TTextureHandle& texture, f32 left, f32 top, f32 right, f32 bottom, f32 u0,
                           f32 v0, f32 u1, f32 v1, u32 argb, const SClip& clip)
{
    Kavu::CSprite2DBatch* batch = m_Display->GetSpriteBatch();
    // Empty or inverted rectangles stop here, which also keeps the divisions by width and height
    // below from dividing by zero.
    if (batch == nullptr || right <= left || bottom <= top)
        return;
    const f32 l = std::max(left, clip.m_Left), t = std::max(top, clip.m_Top);
    const f32 r = std::min(right, clip.m_Right), b = std::min(bottom, clip.m_Bottom);
    if (r <= l || b <= t)
        return;
    // The texture rectangle follows the cut.
    const f32 du = (u1 - u0) / (right - left), dv = (v1 - v0) / (bottom - top);
    // Moving the texture edges with the cut crops the image instead of squeezing it. Example: a
    // quad from 0 to 10 with u from 0 to 1, cut at 4 on the left, has du = 0.1 and starts at u =
    // 0.4.
    const f32 cu0 = u0 + (l - left) * du, cu1 = u0 + (r - left) * du;
    const f32 cv0 = v0 + (t - top) * dv, cv1 = v0 + (b - top) * dv;
    batch->SetState(texture, true, ALPHA_BLENDING);
    Kavu::SSpriteVertex* v = batch->AllocQuad();
    if (v == nullptr)
        return;
    // The corners run clockwise from the top left. The half-unit shift applies to the positions
    // only, after clipping, so the texture coordinates still belong to the unshifted rectangle.
    v[0] = Kavu::SSpriteVertex{l - 0.5f, t - 0.5f, 0.0f, 1.0f, argb, cu0, cv0};
    v[1] = Kavu::SSpriteVertex{r - 0.5f, t - 0.5f, 0.0f, 1.0f, argb, cu1, cv0};
    v[2] = Kavu::SSpriteVertex{r - 0.5f, b - 0.5f, 0.0f, 1.0f, argb, cu1, cv1};
    v[3] = Kavu::SSpriteVertex{l - 0.5f, b - 0.5f, 0.0f, 1.0f, argb, cu0, cv1};
}

void CDisplayPainter::Text(const char* text, f32 x, f32 y, f32 scale, u32 argb, const SClip& clip)
{
    const Kavu::TTextureHandle* font = m_Display->GetDebugFont();
    if (text == nullptr || font == nullptr)
        return;
    const f32 advance = DEBUG_UI_GLYPH_ADVANCE * scale;
    const f32 quad = DEBUG_UI_GLYPH_QUAD * scale;
    // The pen starts on whole units. At scale 1 it moves 8 units a character while each quad is 10
    // wide, so neighbouring quads overlap by 2.
    f32 penX = std::floor(x);
    const f32 penY = std::floor(y);
    for (const char* p = text; *p != 0; ++p, penX += advance)
    {
        Kavu::SDebugGlyph glyph;
        // Spaces and characters without a glyph draw nothing, but the loop still advances the pen,
        // which keeps the drawn width in step with GetTextSizeScaled. The cast to u8 keeps
        // characters above 127 from becoming negative.
        if (*p == ' ' || !Kavu::GetDebugFontGlyph(u8(*p), &glyph))
            continue;
        Quad(*font, penX, penY, penX + quad, penY + quad, glyph.m_Left, glyph.m_Top, glyph.m_Right, glyph.m_Bottom,
             argb, clip);
    }
}

void CDisplayPainter::FillRect(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour)
{
    const SClip& c = Clip();
    Quad(Kavu::TTextureHandle(), left + c.m_OriginX, top + c.m_OriginY, right + c.m_OriginX, bottom + c.m_OriginY, 0, 0,
         1, 1, ColourOf(colourIndex, colour), c);
}

void CDisplayPainter::DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, s32 colourIndex, CKDebugUIColor colour)
{
    const SClip& c = Clip();
    x0 += c.m_OriginX;
    x1 += c.m_OriginX;
    y0 += c.m_OriginY;
    y1 += c.m_OriginY;
    // DrawLine2D is given no clip rectangle, so the segment must be cut here first.
    if (!ClipSegment(x0, y0, x1, y1, c.m_Left, c.m_Top, c.m_Right, c.m_Bottom))
        return;
    // Lines are drawn at once: the quads queued before them go first.
    if (Kavu::CSprite2DBatch* batch = m_Display->GetSpriteBatch())
        batch->Flush();
    m_Display->DrawLine2D(CKVector2(x0, y0), CKVector2(x1, y1), ColourOf(colourIndex, colour));
}

void CDisplayPainter::DrawFrame(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour)
{
    // The edges go out in the caller's coordinates: DrawLine adds the clip origin, and adding it
    // here too would shift the frame twice.
    DrawLine(left, top, right, top, colourIndex, colour);
    DrawLine(right, top, right, bottom, colourIndex, colour);
    DrawLine(right, bottom, left, bottom, colourIndex, colour);
    DrawLine(left, bottom, left, top, colourIndex, colour);
}

void CDisplayPainter::DrawTextScaled(const char* text, f32 x, f32 y, f32 scale, s32 colourIndex, CKDebugUIColor colour)
{
    const SClip& c = Clip();
    Text(text, x + c.m_OriginX, y + c.m_OriginY, scale, ColourOf(colourIndex, colour), c);
}

void CDisplayPainter::DrawText(const char* text, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour)
{
    DrawTextScaled(text, x, y, 1.0f, colourIndex, colour);
}

void CDisplayPainter::DrawTextClipped(const char* text, f32 x, f32 y, f32 clipLeft, f32 clipTop, f32 clipRight,
                                      f32 clipBottom, s32 colourIndex, CKDebugUIColor colour)
{
    const SClip& c = Clip();
    // The extra rectangle is relative to the current origin and can only narrow the current clip.
    // It is not pushed, so the stack stays as it was. If the two do not overlap, the result is
    // inverted and Quad drops each glyph.
    SClip inner{std::max(c.m_Left, clipLeft + c.m_OriginX),
                std::max(c.m_Top, clipTop + c.m_OriginY),
                std::min(c.m_Right, clipRight + c.m_OriginX),
                std::min(c.m_Bottom, clipBottom + c.m_OriginY),
                c.m_OriginX,
                c.m_OriginY};
    Text(text, x + c.m_OriginX, y + c.m_OriginY, 1.0f, ColourOf(colourIndex, colour), inner);
}

void CDisplayPainter::GetTextSizeScaled(const char* text, f32 scale, f32* width, f32* height)
{
    // Either output may be null. Example: "abc" at scale 2 is 3 * 8 * 2 = 48 wide and 20 high; a
    // null text has no width but still a line's height.
    if (width != nullptr)
        *width = text != nullptr ? f32(std::strlen(text)) * DEBUG_UI_GLYPH_ADVANCE * scale : 0.0f;
    if (height != nullptr)
        *height = DEBUG_UI_LINE_HEIGHT * scale;
}

void CDisplayPainter::GetTextSize(const char* text, f32* width, f32* height)
{
    GetTextSizeScaled(text, 1.0f, width, height);
}

void CDisplayPainter::DrawPicture(const char* name, f32 left, f32 top, f32 right, f32 bottom)
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (name == nullptr || textures == nullptr)
        return;
    auto found = m_Pictures.find(name);
    if (found == m_Pictures.end())
    {
        // The entry is made before the load and filled in place, so LoadTexture is called once for
        // each name, whatever its outcome. Map entries do not move, so the handle's address stays
        // good as pictures are added.
        found = m_Pictures.emplace(name, Kavu::TTextureHandle()).first;
        textures->LoadTexture(name, &found->second);
    }
    const SClip& c = Clip();
    Quad(found->second, left + c.m_OriginX, top + c.m_OriginY, right + c.m_OriginX, bottom + c.m_OriginY, 0, 0, 1, 1,
         0xFFFFFFFFu, c);
}

u32 CDisplayPainter::GetScreenWidth()
{
    return m_Display->GetWidth();
}

u32 CDisplayPainter::GetScreenHeight()
{
    return m_Display->GetHeight();
}

void CDisplayPainter::PushClip(f32 left, f32 top, f32 right, f32 bottom)
{
    const SClip& c = Clip();
    const f32 l = left + c.m_OriginX, t = top + c.m_OriginY;
    // The new origin is the unclipped corner, so content that is partly cut off keeps its place.
    // Example: with clip left and origin both at 100, pushing left = -20 gives origin 80 but clip
    // left 100, hiding the first 20 units. The new clip is complete before the vector grows, so
    // reading through c is still valid.
    m_Clips.push_back(SClip{std::max(c.m_Left, l), std::max(c.m_Top, t), std::min(c.m_Right, right + c.m_OriginX),
                            std::min(c.m_Bottom, bottom + c.m_OriginY), l, t});
}

void CDisplayPainter::PopClip()
{
    if (m_Clips.size() > 1)
        m_Clips.pop_back();
}

// ---------------------------------------------------------------------------
// Desktop

CDebugUIDesktop::CDebugUIDesktop() : m_MainMenu(std::make_unique<CKDebugUIMenuItem>())
{
    // Menu events come back to this object's On... methods, which pass them on to the plug-ins.
    m_MainMenu->SetEventListener(this);
    m_MainMenu->SetPosition(CDebugUIHost::MENU_X, CDebugUIHost::MENU_Y);
}

CDebugUIDesktop::~CDebugUIDesktop()
{
    CloseWindow(nullptr);
}

CKDebugUIMenuItem* CDebugUIDesktop::AddMenu(const char* displayText, const char* command, u32 userValue)
{
    return m_MainMenu->AddMenu(displayText, command, userValue);
}

void CDebugUIDesktop::AddWindow(CKDebugUIWindow* window, bool)
{
    // A window listed twice would be deleted twice by CloseWindow, so repeats are ignored.
    if (window == nullptr || std::find(m_Windows.begin(), m_Windows.end(), window) != m_Windows.end())
        return;
    // A window that did not place itself goes to the next step of a cascade
    // below the main menu, title bar in view.
    if (window->GetPosition() == CKVector2(0.0f, 0.0f))
    {
        // The step counts all the windows held, including those that placed themselves. With two
        // already there the offset is 48, giving (248, 88); with eight it wraps to the first
        // place.
        const f32 step = f32(m_Windows.size() % WINDOW_CASCADE_STEPS) * WINDOW_CASCADE_OFFSET;
        window->SetPosition(WINDOW_FIRST_X + step, WINDOW_FIRST_Y + step);
    }
    m_Windows.push_back(window);
}

bool CDebugUIDesktop::IsActivationBlocked(bool)
{
    return m_ActivationBlocked;
}

CKDebugUIWindow* CDebugUIDesktop::FindWindow(const char* name)
{
    for (CKDebugUIWindow* window : m_Windows)
        if (name != nullptr && std::strcmp(window->GetText(), name) == 0)
            return window;
    return nullptr;
}

void CDebugUIDesktop::ShowWindow(CKDebugUIWindow* window)
{
    if (window == nullptr)
        return;
    window->SetVisible(true);
    window->Activate();
}

bool CDebugUIDesktop::OnItemExecuted(CKDebugUIControl* control)
{
    bool taken = false;
    if (m_Plugins != nullptr)
        for (CKDebugPlugin* plugin : *m_Plugins)
            taken = plugin->OnItemExecuted(control) || taken;
    return taken;
}

bool CDebugUIDesktop::OnSubMenuOpened(CKDebugUIControl* control)
{
    if (m_Plugins != nullptr)
        for (CKDebugPlugin* plugin : *m_Plugins)
            if (plugin->OnSubMenuOpened(control))
                return true;
    return false;
}

bool CDebugUIDesktop::OnItemHighlighted(CKDebugUIControl* control)
{
    bool taken = false;
    if (m_Plugins != nullptr)
        for (CKDebugPlugin* plugin : *m_Plugins)
            taken = plugin->OnItemHighlighted(control) || taken;
    return taken;
}

void CDebugUIDesktop::CloseWindow(CKDebugUIWindow* window)
{
    for (auto it = m_Windows.begin(); it != m_Windows.end();)
    {
        if (window == nullptr || *it == window)
        {
            delete *it;
            // erase returns the position of the next window, so the increment below must be
            // skipped.
            it = m_Windows.erase(it);
            continue;
        }
        ++it;
    }
}

void CDebugUIDesktop::Update(u32 step)
{
    for (CKDebugUIWindow* window : m_Windows)
        if (window->IsVisible())
            window->Update(step);
}

void CDebugUIDesktop::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow* active = nullptr;
    for (CKDebugUIWindow* window : m_Windows)
    {
        if (!window->IsVisible())
            continue;
        if (window->IsActive())
        {
            // Held back so that it is painted over the other windows.
            active = window;
            continue;
        }
        window->Draw(painter);
    }
    if (active != nullptr)
        active->Draw(painter);
    if (m_Interactive && m_MainMenu->IsOpen() && m_MainMenu->HasSubItems())
    {
        m_MainMenu->Measure(painter);
        m_MainMenu->Draw(painter);
    }
}

// ---------------------------------------------------------------------------
// Host

CDebugUIHost::CDebugUIHost(Kavu::CDisplay* display) : m_Display(display), m_Painter(display)
{
    // Keeps the renderer plug-in's unit (its helper) in every program with a host.
    KDebugLinkKavuPlugin();
    // The desktop keeps a pointer to the list, not a copy, so it sees the plug-ins added below.
    m_Desktop.SetPlugins(&m_Plugins);
    // The walk starts after the root, which is never asked for a plug-in itself.
    for (auto* helper = CKDebugPlugin::CKDebugPluginHelper::GetRoot()->GetNext(); helper != nullptr;
         helper = helper->GetNext())
    {
        // Null results are left out, because the loops over the list call each entry without a
        // test.
        if (CKDebugPlugin* plugin = helper->CreatePlugin())
            m_Plugins.push_back(plugin);
    }
    // A second loop, so that all the plug-ins exist before the first one builds its menu.
    for (CKDebugPlugin* plugin : m_Plugins)
        plugin->BuildMenu(m_Desktop.GetMainMenu());
}

CDebugUIHost::~CDebugUIHost()
{
    // The windows first: their destructors may reach the plug-ins' state.
    m_Desktop.CloseWindow(nullptr);
    // m_Plugins is declared after m_Desktop and so is destroyed before it; the desktop must let go
    // of the list before the plug-ins are deleted.
    m_Desktop.SetPlugins(nullptr);
    for (CKDebugPlugin* plugin : m_Plugins)
        delete plugin;
    m_Plugins.clear();
}

void CDebugUIHost::ExecuteCommand(const char* line)
{
    for (CKDebugPlugin* plugin : m_Plugins)
        if (plugin->ExecuteCommand(line != nullptr ? line : ""))
            return;
}

void CDebugUIHost::Update(u32 elapsedMilliseconds)
{
    CProfiler* profiler = CProfiler::GetInstance();
    // Latching and the frame rate come before the windows' update, so a window that reads them
    // there gets this call's values.
    profiler->LatchFrame();
    if (m_Display != nullptr)
        profiler->SetFrameRate(m_Display->GetFramesPerSecond());
    m_Desktop.Update(elapsedMilliseconds);
}

void CDebugUIHost::Draw()
{
    if (m_Display == nullptr)
        return;
    m_Display->Begin2D();
    m_Desktop.Draw(&m_Painter);
    // Quads queued since the last line are still in the batch and must go out before the 2-D pass
    // ends.
    if (Kavu::CSprite2DBatch* batch = m_Display->GetSpriteBatch())
        batch->Flush();
    m_Display->End2D();
}

bool CDebugUIHost::IsInteractive() const
{
    // The cast is needed only because the overridden IsInteractive is not const; the call just
    // reads a flag.
    return const_cast<CDebugUIDesktop&>(m_Desktop).IsInteractive();
}

void CDebugUIHost::SetInteractive(bool interactive)
{
    CKDebugUIMenuItem* menu = m_Desktop.GetMainMenu();
    m_Desktop.SetInteractive(interactive);
    if (interactive)
    {
        menu->Open();
        menu->SetFocus();
        return;
    }
    // Only the menu and the focus go away: open windows stay in the list and are still drawn.
    menu->Close();
    if (CKDebugUIControl* focus = CKDebugUIControl::GetFocusedControl())
        focus->KillFocus();
}

void CDebugUIHost::HandleKey(EDebugKey key)
{
    if (key == EDebugKey::None)
        return;
    // Handled before the interactive test, since this key must also work while the desktop is off.
    if (key == EDebugKey::Toggle)
    {
        SetInteractive(!IsInteractive());
        return;
    }
    if (!IsInteractive())
        return;
    CKDebugUIMenuItem* menu = m_Desktop.GetMainMenu();
    CKDebugUIControl* focus = CKDebugUIControl::GetFocusedControl();
    // With nothing focused, or back from inside a window, the key brings the
    // main menu up.
    if (focus == nullptr || (key == EDebugKey::Back && dynamic_cast<CKDebugUIMenuItem*>(focus) == nullptr))
    {
        menu->Open();
        menu->SetFocus();
        return;
    }
    // The key is not used up by opening the menu: Down on a closed, focused menu opens it and then
    // also runs OnDown.
    if (focus == menu && !menu->IsOpen())
        menu->Open();
    switch (key)
    {
    case EDebugKey::Up:
        focus->OnUp();
        break;
    case EDebugKey::Down:
        focus->OnDown();
        break;
    case EDebugKey::Left:
        focus->OnLeft();
        break;
    case EDebugKey::Right:
        focus->OnRight();
        break;
    case EDebugKey::Enter:
        focus->OnEnter();
        break;
    case EDebugKey::Back:
        focus->OnBack();
        break;
    case EDebugKey::PageUp:
        focus->OnPageUp();
        break;
    case EDebugKey::PageDown:
        focus->OnPageDown();
        break;
    default:
        break;
    }
}

bool CDebugUIHost::HandleWindowEvent(const JxHost::Win::WindowEvent& event)
{
    if (event.m_Type != JxHost::Win::WindowEventType::KeyDown)
        return false;
    for (const auto& k : kKeys)
    {
        // The event carries the window layer's key code, so the engine id is translated before the
        // two are compared.
        if (JxHost::Input::KeyCodeOfKey(int(k.m_KeyId)) != event.m_Key)
            continue;
        // Holding the key down would otherwise flip the state with each repeat. The repeat is
        // still reported as taken. Other keys let repeats through, so a held arrow keeps moving.
        if (k.m_Key == EDebugKey::Toggle && event.m_Repeat)
            return true;
        // While the desktop is off, the key is left to the caller.
        if (k.m_Key != EDebugKey::Toggle && !IsInteractive())
            return false;
        HandleKey(k.m_Key);
        return true;
    }
    return false;
}

void CDebugUIHost::PollKeyboard(const CKController& keyboard)
{
    // This is an alternative to HandleWindowEvent: a press fed through both would be handled
    // twice, and two toggles cancel out.
    for (const auto& k : kKeys)
        if (keyboard.GetKeyState(k.m_KeyId).m_Pressed)
            HandleKey(k.m_Key);
}

} // namespace KDebug
