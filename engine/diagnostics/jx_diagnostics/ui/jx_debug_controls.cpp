/*
 * Implements the base control, the window and the simple controls of the debug UI. Two file-level
 * pointers hold the focused control and the active window, and the methods here keep them in step
 * with each object's own flags. Up and down events climb from the focused control to its window,
 * which moves the focus among its children; notifications climb the same parent chain. In a frame,
 * a window measures its visible children, grows around them, paints its bar and background, and
 * then draws them in its own coordinates.
 */
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// At most one control holds the focus. SetFocus and KillFocus change this pointer together with
// m_HasFocus, and the destructor clears it so that it cannot outlive the control.
CKDebugUIControl* sFocus = nullptr;
CKDebugUIWindow* sActiveWindow = nullptr;

// Fills the colour argument where a palette index is used instead of a custom colour.
constexpr CKDebugUIColor NO_COLOUR{};

void Check(const char* condition)
{
    if (KAssertFailed(__FILE__, __LINE__, condition, nullptr))
        KDebugBreak();
}

// Formats into a bounded buffer: cut at its end, always terminated.
void FormatV(char* buffer, u32 size, const char* format, va_list arguments)
{
    int n = std::vsnprintf(buffer, size, format ? format : "", arguments);
    if (n < 0)
        buffer[0] = 0;
}
} // namespace

CKDebugUIManager* KDebugUIGetManager()
{
    CKDebugUIManager* manager = CKDebugUIManager::GetInstance();
    if (manager == nullptr)
        Check("m_Instance");
    return manager;
}

// The Notify methods ignore the listener's result, so returning false does not stop the climb.
bool CKDebugUIEventListener::OnItemExecuted(CKDebugUIControl*)
{
    return true;
}

bool CKDebugUIEventListener::OnSubMenuOpened(CKDebugUIControl*)
{
    return true;
}

bool CKDebugUIEventListener::OnItemHighlighted(CKDebugUIControl*)
{
    return true;
}

// ---------------------------------------------------------------------------
// Control

CKDebugUIControl::CKDebugUIControl()
    : m_UserValue(0), m_Parent(nullptr), m_HasFocus(false), m_Listener(nullptr), m_UserData(nullptr), m_Visible(true)
{
}

// Gives up the focus but does not detach from the parent, so a window's child must go through
// RemoveChild before it is deleted.
CKDebugUIControl::~CKDebugUIControl()
{
    if (sFocus == this)
        sFocus = nullptr;
}

// Without the focus test a control could pass on an event meant for another. The climb ends at an
// override such as the window's, which turns the event into a focus move.
void CKDebugUIControl::OnDown()
{
    if (m_HasFocus && m_Parent != nullptr)
        m_Parent->OnDown();
}

void CKDebugUIControl::OnUp()
{
    if (m_HasFocus && m_Parent != nullptr)
        m_Parent->OnUp();
}

void CKDebugUIControl::SetFocus()
{
    // The old holder is told first, through its virtual KillFocus, so two controls never both show
    // the focus. Focusing the present holder again skips this.
    if (sFocus != nullptr && sFocus != this)
        sFocus->KillFocus();
    sFocus = this;
    m_HasFocus = true;
}

void CKDebugUIControl::KillFocus()
{
    m_HasFocus = false;
    // A control that is not the holder must leave the pointer alone, or it would take the focus
    // from another.
    if (sFocus == this)
        sFocus = nullptr;
}

CKDebugUIDesktop* CKDebugUIControl::GetDesktop() const
{
    CKDebugUIManager* manager = KDebugUIGetManager();
    return manager != nullptr ? manager->GetDesktop() : nullptr;
}

// The control passed in stays the same all the way up, so a listener on a window learns which
// descendant was executed.
void CKDebugUIControl::NotifyItemExecuted(CKDebugUIControl* control)
{
    if (m_Listener != nullptr)
        m_Listener->OnItemExecuted(control);
    if (m_Parent != nullptr)
        m_Parent->NotifyItemExecuted(control);
}

void CKDebugUIControl::NotifySubMenuOpened(CKDebugUIControl* control)
{
    if (m_Listener != nullptr)
        m_Listener->OnSubMenuOpened(control);
    if (m_Parent != nullptr)
        m_Parent->NotifySubMenuOpened(control);
}

void CKDebugUIControl::NotifyItemHighlighted(CKDebugUIControl* control)
{
    if (m_Listener != nullptr)
        m_Listener->OnItemHighlighted(control);
    if (m_Parent != nullptr)
        m_Parent->NotifyItemHighlighted(control);
}

CKDebugUIControl* CKDebugUIControl::GetFocusedControl()
{
    return sFocus;
}

// ---------------------------------------------------------------------------
// Window

CKDebugUIWindow::CKDebugUIWindow()
    : m_FocusedChild(nullptr), m_Children(0, MAX_CHILDREN), m_Active(false), m_TitleTimer(0), m_InteractiveMode(0),
      m_OverlayMode(0)
{
    m_Title.Assign("Unnamed Window");
    // Also the smallest size that Layout can give, since it starts from the present size and never
    // shrinks it.
    m_Size = CKVector2(100.0f, 20.0f);
}

CKDebugUIWindow::~CKDebugUIWindow()
{
    DeleteChildren();
    if (sActiveWindow == this)
        sActiveWindow = nullptr;
}

CKDebugUIWindow* CKDebugUIWindow::GetActiveWindow()
{
    return sActiveWindow;
}

// Works from the back, where removal has no other child to move. Each child leaves the array
// before its delete, so neither the array nor m_FocusedChild points at freed memory.
void CKDebugUIWindow::DeleteChildren()
{
    while (m_Children.GetCount() != 0)
    {
        CKDebugUIControl* child = m_Children[m_Children.GetCount() - 1];
        RemoveChild(child);
        delete child;
    }
}

// On success the window owns the control and will delete it. The control must not still be in
// another window, because it is not taken out there and both would delete it.
void CKDebugUIWindow::AddChild(CKDebugUIControl* control)
{
    if (control == nullptr || m_Children.Contains(control))
        return;
    if (m_Children.PushBack(control) == nullptr)
    {
        Check("m_Count<m_Size");
        return;
    }
    control->SetParent(this);
    Layout();
}

void CKDebugUIWindow::RemoveChild(CKDebugUIControl* control)
{
    const u32 at = m_Children.Find(control);
    if (at >= m_Children.GetCount())
        return;
    // The swap changes the children's order, which is also the order of drawing and of focus
    // moves.
    m_Children.RemoveAtSwap(at);
    control->SetParent(nullptr);
    // A child that leaves is not remembered: it may be deleted next.
    if (m_FocusedChild == control)
        m_FocusedChild = nullptr;
}

// Grows the window to leave 10 units beyond the farthest child edges. From 100 by 20, a child at
// (90, 30) sized 50 by 10 gives 150 by 50. Hidden children count too.
void CKDebugUIWindow::Layout()
{
    f32 width = m_Size.x;
    f32 height = m_Size.y;
    for (CKDebugUIControl* child : m_Children)
    {
        const CKVector2& p = child->GetPosition();
        const CKVector2 s = child->GetSize();
        width = std::max(width, p.x + s.x + 10.0f);
        height = std::max(height, p.y + s.y + 10.0f);
    }
    m_Size = CKVector2(width, height);
}

// A title that fits is centred: 60 wide in a bar of 100 starts at x + 20. A longer one scrolls
// left with the timer, rests at both ends, and then jumps back to the start.
f32 CKDebugUIWindow::TitleX(f32 x, f32 barWidth, f32 titleWidth, u32 timer)
{
    if (barWidth - 5.0f >= titleWidth)
        return x + (barWidth - titleWidth) / 2.0f;
    // Above zero whenever this point is reached, as fmod needs. A title of 145 in a bar of 100
    // overflows by 50, which gives a speed of 0.5.
    const f32 overflow = titleWidth - barWidth + 5.0f;
    const f32 speed = std::clamp(overflow * 0.01f, 0.0f, 1.0f);
    const f32 phase = f32(timer) * speed * 0.02f;
    const f32 m = std::fmod(phase, overflow);
    // In that example timer 2000 gives a phase of 20 and a shift of 2 * 20 - 25 = 15. The
    // unclamped range is -25 to 75, so the clamp to -5 and 50 makes the pauses, each with a 5-unit
    // margin to the bar's edge.
    const f32 shift = std::clamp(2.0f * m - overflow / 2.0f, -5.0f, overflow);
    return x - shift;
}

void CKDebugUIWindow::Draw(CKDebugUIPainter* painter)
{
    // Sizes must be fresh before Layout reads them, and Layout must run before m_Size is used for
    // the background and the clip.
    for (CKDebugUIControl* child : m_Children)
        if (child->IsVisible())
            child->Measure(painter);
    Layout();

    CKDebugUIDesktop* desktop = GetDesktop();
    // Without a desktop the window counts as not interactive and takes the overlay mode.
    const s32 mode = desktop != nullptr && desktop->IsInteractive() ? m_InteractiveMode : m_OverlayMode;
    const bool title = mode == MODE_TITLE_AND_BACKGROUND || mode == MODE_TITLE;
    const bool background = mode == MODE_TITLE_AND_BACKGROUND || mode == MODE_BACKGROUND;
    const f32 x = std::floor(m_Position.x);
    const f32 y = std::floor(m_Position.y);
    const f32 w = m_Size.x;
    const f32 h = m_Size.y;
    if (title && !m_Title.IsEmpty())
    {
        f32 tw = 0, th = 0;
        painter->GetTextSize(m_Title.GetText(), &tw, &th);
        // The bar lies above m_Position, so the position marks the corner of the client area and
        // the children need no offset for the title.
        const f32 top = y - (th + 6.0f);
        painter->FillRect(x, top, x + w, y, m_Active ? 6 : 5, NO_COLOUR);
        painter->DrawTextClipped(m_Title.GetText(), TitleX(x, w, tw, m_TitleTimer), top + 3.0f, x, top, x + w, y, 4,
                                 NO_COLOUR);
    }
    if (background)
        painter->FillRect(x, y, x + w, y + h, 7, NO_COLOUR);
    // From here the origin is the clip's corner, so a child at x = 10 is drawn 12 units right of
    // the window's edge. The PopClip below must match it.
    painter->PushClip(x + 2.0f, y, x + w - 4.0f, y + h);
    for (CKDebugUIControl* child : m_Children)
        if (child->IsVisible())
            child->Draw(painter);
    painter->PopClip();
}

// For drawing into the client area outside Draw; pair it with PopClip. Coordinates in between are
// relative to the window.
void CKDebugUIWindow::PushClientClip(CKDebugUIPainter* painter)
{
    painter->PushClip(m_Position.x + 2.0f, m_Position.y, m_Position.x + m_Size.x - 4.0f, m_Position.y + m_Size.y);
}

// Common end of the four print methods. With line set, it moves *y below the text and grows the
// window: a text 10 high at y = 20 leaves *y at 33 and the height at 38 or more. As the growth is
// compared with m_Size, x and *y must be client coordinates. Without line, neither *y nor the size
// changes. Text is cut at 2047 characters.
void CKDebugUIWindow::PrintV(CKDebugUIPainter* painter, f32 x, f32* y, f32 scale, bool line, bool scaled,
                             s32 colourIndex, CKDebugUIColor colour, const char* format, va_list arguments)
{
    char text[PRINT_BUFFER_SIZE];
    FormatV(text, sizeof text, format, arguments);
    if (!line)
    {
        if (scaled)
            painter->DrawTextScaled(text, x, *y, scale, colourIndex, colour);
        else
            painter->DrawText(text, x, *y, colourIndex, colour);
        return;
    }
    f32 width = 0, height = 0;
    painter->GetTextSizeScaled(text, scale, &width, &height);
    painter->DrawTextScaled(text, x, *y, scale, colourIndex, colour);
    *y += height + 3.0f;
    m_Size.x = std::max(m_Size.x, x + width + 5.0f);
    m_Size.y = std::max(m_Size.y, *y + 5.0f);
}

void CKDebugUIWindow::PrintfScaled(CKDebugUIPainter* painter, f32 x, f32 y, f32 scale, s32 colourIndex,
                                   CKDebugUIColor colour, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintV(painter, x, &y, scale, false, true, colourIndex, colour, format, arguments);
    va_end(arguments);
}

void CKDebugUIWindow::Printf(CKDebugUIPainter* painter, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour,
                             const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintV(painter, x, &y, 1.0f, false, false, colourIndex, colour, format, arguments);
    va_end(arguments);
}

void CKDebugUIWindow::PrintLineScaled(CKDebugUIPainter* painter, f32 x, f32* y, f32 scale, s32 colourIndex,
                                      CKDebugUIColor colour, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintV(painter, x, y, scale, true, true, colourIndex, colour, format, arguments);
    va_end(arguments);
}

void CKDebugUIWindow::PrintLine(CKDebugUIPainter* painter, f32 x, f32* y, s32 colourIndex, CKDebugUIColor colour,
                                const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintV(painter, x, y, 1.0f, true, true, colourIndex, colour, format, arguments);
    va_end(arguments);
}

// Starts at the remembered child and takes the next focusable one, wrapping round the ends. With
// four children and the first remembered, down tries 1, 2, 3 and up tries 3, 2, 1. Nothing happens
// without a remembered child or when no other child can take the focus.
void CKDebugUIWindow::MoveFocus(s32 direction)
{
    const u32 count = m_Children.GetCount();
    const u32 at = m_FocusedChild != nullptr ? m_Children.Find(m_FocusedChild) : count;
    if (at >= count)
        return;
    for (u32 step = 1; step < count; ++step)
    {
        // Adding count before subtracting keeps the unsigned index from going below zero.
        CKDebugUIControl* child = m_Children[direction > 0 ? (at + step) % count : (at + count - step) % count];
        if (child->IsFocusable())
        {
            child->SetFocus();
            m_FocusedChild = child;
            return;
        }
    }
}

void CKDebugUIWindow::OnDown()
{
    MoveFocus(1);
}

void CKDebugUIWindow::OnUp()
{
    MoveFocus(-1);
}

// Makes this the one active window unless the desktop blocks it, in which case nothing changes.
// The previous window is deactivated and the main menu closed before the focus is handed to a
// child here.
void CKDebugUIWindow::Activate()
{
    CKDebugUIDesktop* desktop = GetDesktop();
    if (desktop != nullptr && desktop->IsActivationBlocked(false))
        return;
    if (sActiveWindow != nullptr && sActiveWindow != this)
        sActiveWindow->Deactivate();
    if (desktop != nullptr)
        if (CKDebugUIMenuItem* menu = desktop->GetMainMenu())
            menu->Close();
    // A window activated before gets its focus back where it was; otherwise the first focusable
    // child takes it.
    if (m_FocusedChild != nullptr)
    {
        m_FocusedChild->SetFocus();
    }
    else
    {
        for (CKDebugUIControl* child : m_Children)
        {
            if (child->IsFocusable())
            {
                child->SetFocus();
                m_FocusedChild = child;
                break;
            }
        }
        // With nothing to focus here, the old holder must still let go, or navigation would keep
        // going to a control elsewhere.
        if (m_FocusedChild == nullptr && sFocus != nullptr)
            sFocus->KillFocus();
    }
    m_Active = true;
    sActiveWindow = this;
}

// m_FocusedChild is kept on purpose for the next Activate, and the keyboard focus is not touched.
void CKDebugUIWindow::Deactivate()
{
    m_Active = false;
    if (sActiveWindow == this)
        sActiveWindow = nullptr;
}

// ---------------------------------------------------------------------------
// Simple controls

void CKDebugUIText::SetColor(s32 red, s32 green, s32 blue, s32 alpha)
{
    m_Red = red;
    m_Green = green;
    m_Blue = blue;
    m_Alpha = alpha;
}

void CKDebugUIText::Draw(CKDebugUIPainter* painter)
{
    // Each part should lie in 0 to 255, since the cast keeps just the low eight bits.
    const CKDebugUIColor colour{u8(m_Red), u8(m_Green), u8(m_Blue), u8(m_Alpha)};
    painter->DrawText(m_Caption.GetText(), m_Position.x, m_Position.y, -1, colour);
}

// Stretches the picture to m_Size. It has no Measure of its own, so the size must be set from
// outside.
void CKDebugUIPicture::Draw(CKDebugUIPainter* painter)
{
    if (!m_Name.IsEmpty())
        painter->DrawPicture(m_Name.GetText(), m_Position.x, m_Position.y, m_Position.x + m_Size.x,
                             m_Position.y + m_Size.y);
}

CKDebugUICheckBox::CKDebugUICheckBox(const char* label, bool checked, bool boxFirst)
    : m_Checked(checked), m_BoxFirst(boxFirst)
{
    m_Label.Assign(label);
}

void CKDebugUICheckBox::Measure(CKDebugUIPainter* painter)
{
    f32 lw = 0, lh = 0;
    painter->GetTextSize(m_Label.GetText(), &lw, &lh);
    // The 20 units are the 10-unit box and a 10-unit gap. A label 50 wide gives 70, which matches
    // both arrangements in Draw: label from 20 to 70, or box from 60 to 70.
    m_Size = CKVector2(lw + 20.0f, std::min(lh, 10.0f));
}

void CKDebugUICheckBox::Draw(CKDebugUIPainter* painter)
{
    f32 lw = 0;
    painter->GetTextSize(m_Label.GetText(), &lw, nullptr);
    const f32 x = m_Position.x;
    const f32 y = m_Position.y;
    const f32 boxX = m_BoxFirst ? x : x + lw + 10.0f;
    const f32 labelX = m_BoxFirst ? x + 20.0f : x;
    painter->FillRect(boxX, y, boxX + 10.0f, y + 10.0f, m_HasFocus ? 1 : 10, NO_COLOUR);
    painter->DrawFrame(boxX, y, boxX + 10.0f, y + 10.0f, 8, NO_COLOUR);
    if (m_Checked)
    {
        painter->DrawLine(boxX + 1.0f, y + 1.0f, boxX + 9.0f, y + 9.0f, 8, NO_COLOUR);
        painter->DrawLine(boxX + 9.0f, y + 1.0f, boxX + 1.0f, y + 9.0f, 8, NO_COLOUR);
    }
    painter->DrawText(m_Label.GetText(), labelX, y + 2.0f, 0, NO_COLOUR);
}

// The bounds may come in either order, but clamp needs the smaller one first, hence min and max.
// The starting value is clamped as well, and the format is cut after 15 characters.
template <class T>
CKDebugUIEdit<T>::CKDebugUIEdit(const char* label, T value, T boundA, T boundB, T step, const char* format)
    : m_Value(value), m_Minimum(std::min(boundA, boundB)), m_Maximum(std::max(boundA, boundB)), m_Step(step)
{
    m_Label.Assign(label);
    std::snprintf(m_Format, sizeof m_Format, "%s", format != nullptr ? format : "");
    SetValue(value);
}

template <class T> void CKDebugUIEdit<T>::SetValue(T value)
{
    m_Value = std::clamp(value, m_Minimum, m_Maximum);
}

// For bytes, 3 less a step of 5 is -2 and clamps to a minimum of 0; converted back to a byte
// first, it would be 254 and land at the upper end.
template <class T> void CKDebugUIEdit<T>::OnLeft()
{
    // Bytes are stepped in a wider type so that they clamp instead of wrapping.
    if constexpr (sizeof(T) == 1)
        m_Value = T(std::clamp<s32>(s32(m_Value) - s32(m_Step), s32(m_Minimum), s32(m_Maximum)));
    else
        SetValue(m_Value - m_Step);
}

// Likewise 250 plus 10 is 260 and stops at a maximum of 255, where a byte would wrap to 4.
template <class T> void CKDebugUIEdit<T>::OnRight()
{
    if constexpr (sizeof(T) == 1)
        m_Value = T(std::clamp<s32>(s32(m_Value) + s32(m_Step), s32(m_Minimum), s32(m_Maximum)));
    else
        SetValue(m_Value + m_Step);
}

template <class T> void CKDebugUIEdit<T>::Measure(CKDebugUIPainter* painter)
{
    f32 lw = 0, lh = 0, cw = 0;
    painter->GetTextSize(m_Label.GetText(), &lw, &lh);
    painter->GetTextSize("0", &cw, nullptr);
    // Reserves the width of eight zeros for the value beside the label.
    m_Size = CKVector2(lw + 8.0f * cw, std::min(lh, 10.0f));
}

namespace
{
// The argument's type must match the format: bytes arrive as unsigned, for "%u" or "%x", and
// floats as double, for "%f" or "%g".
template <class T> void FormatValue(char* out, u32 size, const char* format, T value)
{
    // The format is the caller's and formats exactly one value of the type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if constexpr (sizeof(T) == 1)
        std::snprintf(out, size, format, unsigned(value));
    else
        std::snprintf(out, size, format, double(value));
#pragma GCC diagnostic pop
}
} // namespace

template <class T> void CKDebugUIEdit<T>::Draw(CKDebugUIPainter* painter)
{
    f32 lw = 0;
    painter->GetTextSizeScaled(m_Label.GetText(), 1.0f, &lw, nullptr);
    painter->DrawText(m_Label.GetText(), m_Position.x, m_Position.y + 2.0f, 0, NO_COLOUR);
    char value[VALUE_BUFFER_SIZE];
    FormatValue(value, sizeof value, m_Format, m_Value);
    painter->DrawText(value, m_Position.x + lw + 10.0f, m_Position.y + 2.0f, m_HasFocus ? 1 : 10, NO_COLOUR);
}

// The template bodies live in this source file and the header declares these two instances extern,
// so a further value type needs a line in both places.
template class CKDebugUIEdit<unsigned char>;
template class CKDebugUIEdit<float>;
