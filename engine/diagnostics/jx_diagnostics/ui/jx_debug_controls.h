// The debug UI toolkit: a small retained-mode window system for diagnostics.
//
// Controls keep their own state (text, position, size, focus, children); a
// host draws them every frame through the painter it supplies and sends the
// control that holds the focus navigation events. Windows hold child
// controls, draw a title bar and a background, grow around their children and
// print formatted lines; menus and lists run command lines through the host's
// manager, which offers them to the plug-ins.
//
// Colours are a palette index of the host plus a custom colour (red, green,
// blue, alpha), index -1 selecting the custom colour. The toolkit uses
// 0 text, chevrons and markers; 1 focused highlight and menu selection; 4
// window title; 5 inactive and 6 active title bar; 7 window background; 8
// check box frame and mark; 9 menu and list background; 10 highlight while
// not focused.
//
// Main thread only; the toolkit takes no lock. Controls belong to their
// parent: a window deletes its children, a menu item its sub-items, a list
// its items.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/string/jx_string.h"
#include "jx_core/system/jx_singleton.h"

#include <cstdarg>

struct CKDebugUIColor
{
    u8 m_Red = 255;
    u8 m_Green = 255;
    u8 m_Blue = 255;
    u8 m_Alpha = 255;
};

class CKDebugUIControl;
class CKDebugUIMenuItem;
class CKDebugUIWindow;

// The host's drawing interface, handed to every Draw and Measure.
class CKDebugUIPainter
{
public:
    virtual ~CKDebugUIPainter() = default;
    virtual void DrawFrame(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) = 0;
    virtual void FillRect(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) = 0;
    virtual void DrawTextScaled(const char* text, f32 x, f32 y, f32 scale, s32 colourIndex, CKDebugUIColor colour) = 0;
    virtual void DrawText(const char* text, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour) = 0;
    virtual void DrawTextClipped(const char* text, f32 x, f32 y, f32 clipLeft, f32 clipTop, f32 clipRight,
                                 f32 clipBottom, s32 colourIndex, CKDebugUIColor colour) = 0;
    // Either pointer may be null when that measure is not wanted.
    virtual void GetTextSizeScaled(const char* text, f32 scale, f32* width, f32* height) = 0;
    virtual void GetTextSize(const char* text, f32* width, f32* height) = 0;
    virtual void DrawPicture(const char* name, f32 left, f32 top, f32 right, f32 bottom) = 0;
    virtual void DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, s32 colourIndex, CKDebugUIColor colour) = 0;
    virtual u32 GetScreenWidth() = 0;
    virtual u32 GetScreenHeight() = 0;
    // Clips later drawing to the rectangle and makes its top-left corner the
    // origin of later coordinates until the matching PopClip; pushes nest.
    virtual void PushClip(f32 left, f32 top, f32 right, f32 bottom) = 0;
    virtual void PopClip() = 0;
};

// The host's root object: the main menu and the windows.
class CKDebugUIDesktop
{
public:
    virtual ~CKDebugUIDesktop() = default;
    // A new top-level entry of the main menu.
    virtual CKDebugUIMenuItem* AddMenu(const char* displayText, const char* command, u32 userValue) = 0;
    // The desktop owns the window from then on.
    virtual void AddWindow(CKDebugUIWindow* window, bool flag) = 0;
    virtual bool IsInteractive() = 0;
    // True keeps windows from becoming active.
    virtual bool IsActivationBlocked(bool flag) = 0;
    virtual CKDebugUIMenuItem* GetMainMenu() = 0;
    // The first window whose control text is the name; null when none.
    virtual CKDebugUIWindow* FindWindow(const char* name) = 0;
    // Makes the window visible and activates it.
    virtual void ShowWindow(CKDebugUIWindow* window) = 0;
};

// The host's manager, reached through its instance.
class CKDebugUIManager : public CKSingleton<CKDebugUIManager>
{
public:
    // Offers one command line to the plug-ins.
    virtual void ExecuteCommand(const char* line) = 0;
    virtual CKDebugUIDesktop* GetDesktop() = 0;
};

// The manager's instance; a failed check ("m_Instance") and null when none
// exists.
CKDebugUIManager* KDebugUIGetManager();

// Told of the notifications that climb a control's parent chain.
class CKDebugUIEventListener
{
public:
    virtual ~CKDebugUIEventListener() = default;
    virtual bool OnItemExecuted(CKDebugUIControl* control);
    virtual bool OnSubMenuOpened(CKDebugUIControl* control);
    virtual bool OnItemHighlighted(CKDebugUIControl* control);
};

// Navigation events: the host sends OnEnter to OnPageDown to the control that
// holds the focus; menus and lists send OnActivated to the entry chosen.
class CKDebugUIControlEvents
{
public:
    virtual ~CKDebugUIControlEvents() = default;
    virtual void OnEnter() = 0;
    virtual void OnBack() = 0;
    virtual void OnLeft() = 0;
    virtual void OnRight() = 0;
    virtual void OnDown() = 0;
    virtual void OnUp() = 0;
    virtual void OnReserved1() = 0;
    virtual void OnReserved2() = 0;
    virtual void OnReserved3() = 0;
    virtual void OnPageUp() = 0;
    virtual void OnPageDown() = 0;
    virtual void OnReservedValue(u32 value) = 0;
    virtual void OnActivated() = 0;
};

class CKDebugUIControl : public CKDebugUIControlEvents
{
public:
    CKDebugUIControl();
    ~CKDebugUIControl() override;
    CKDebugUIControl(const CKDebugUIControl&) = delete;
    CKDebugUIControl& operator=(const CKDebugUIControl&) = delete;

    // Events: OnDown and OnUp go to the parent while this control has the
    // focus; the others do nothing.
    void OnEnter() override {}
    void OnBack() override {}
    void OnLeft() override {}
    void OnRight() override {}
    void OnDown() override;
    void OnUp() override;
    void OnReserved1() override {}
    void OnReserved2() override {}
    void OnReserved3() override {}
    void OnPageUp() override {}
    void OnPageDown() override {}
    void OnReservedValue(u32 value) override { (void)value; }
    void OnActivated() override {}

    virtual void Update(u32 step) { (void)step; }
    virtual void Draw(CKDebugUIPainter* painter) { (void)painter; }
    virtual void HostHook(u32 value) { (void)value; }
    virtual bool HostQuery(u32 value)
    {
        (void)value;
        return true;
    }
    virtual void SetText(const char* text) { m_Text.Assign(text); }
    virtual const char* GetText() const { return m_Text.GetText(); }
    virtual bool HasFocus() const { return m_HasFocus; }
    virtual bool IsFocusable() const { return false; }
    virtual void SetFocus();
    virtual void KillFocus();
    virtual void SetPosition(const CKVector2& position) { m_Position = position; }
    virtual void SetPosition(f32 x, f32 y) { m_Position = CKVector2(x, y); }
    virtual const CKVector2& GetPosition() const { return m_Position; }
    virtual void Resize(f32 width, f32 height) { m_Size = CKVector2(width, height); }
    virtual void SetSize(f32 width, f32 height) { m_Size = CKVector2(width, height); }
    virtual CKVector2 GetSize() const { return m_Size; }
    virtual void SetParent(CKDebugUIControl* parent) { m_Parent = parent; }
    virtual CKDebugUIControl* GetParent() const { return m_Parent; }
    virtual void SetUserValue(u32 value) { m_UserValue = value; }
    virtual u32 GetUserValue() const { return m_UserValue; }
    virtual void SetEventListener(CKDebugUIEventListener* listener) { m_Listener = listener; }
    virtual CKDebugUIEventListener* GetEventListener() const { return m_Listener; }
    // The manager's desktop; null (and a failed check) without a manager.
    virtual CKDebugUIDesktop* GetDesktop() const;
    virtual void SetUserData(void* data) { m_UserData = data; }
    virtual void* GetUserData() const { return m_UserData; }
    virtual u32 GetChildCount() const { return 0; }
    virtual CKDebugUIControl* GetChild(u32 index) const
    {
        (void)index;
        return nullptr;
    }
    virtual void SetVisible(bool visible) { m_Visible = visible; }
    virtual bool IsVisible() const { return m_Visible; }
    virtual void Measure(CKDebugUIPainter* painter) { (void)painter; }
    // The listener's operation with the control, then the parent's: the
    // notification climbs the whole parent chain.
    virtual void NotifyItemExecuted(CKDebugUIControl* control);
    virtual void NotifySubMenuOpened(CKDebugUIControl* control);
    virtual void NotifyItemHighlighted(CKDebugUIControl* control);

    // The control that holds the keyboard focus, or null.
    static CKDebugUIControl* GetFocusedControl();

protected:
    CKStr m_Text;
    u32 m_UserValue;
    CKDebugUIControl* m_Parent;
    CKVector2 m_Position;
    CKVector2 m_Size;
    bool m_HasFocus;
    CKDebugUIEventListener* m_Listener;
    void* m_UserData;
    bool m_Visible;
};

class CKDebugUIWindow : public CKDebugUIControl
{
public:
    static constexpr u32 MAX_CHILDREN = 256;
    static constexpr u32 PRINT_BUFFER_SIZE = 2048;

    // Display modes: which parts a window draws.
    enum : s32
    {
        MODE_TITLE_AND_BACKGROUND = 0,
        MODE_NONE = 1,
        MODE_BACKGROUND = 2,
        MODE_TITLE = 3,
    };

    CKDebugUIWindow();
    ~CKDebugUIWindow() override;

    void OnDown() override;
    void OnUp() override;
    void Update(u32 step) override { m_TitleTimer += step; }
    void Draw(CKDebugUIPainter* painter) override;

    virtual void DeleteChildren();
    void PrintfScaled(CKDebugUIPainter* painter, f32 x, f32 y, f32 scale, s32 colourIndex, CKDebugUIColor colour,
                      const char* format, ...) __attribute__((format(printf, 8, 9)));
    void Printf(CKDebugUIPainter* painter, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour, const char* format,
                ...) __attribute__((format(printf, 7, 8)));
    void PrintLineScaled(CKDebugUIPainter* painter, f32 x, f32* y, f32 scale, s32 colourIndex, CKDebugUIColor colour,
                         const char* format, ...) __attribute__((format(printf, 8, 9)));
    void PrintLine(CKDebugUIPainter* painter, f32 x, f32* y, s32 colourIndex, CKDebugUIColor colour, const char* format,
                   ...) __attribute__((format(printf, 7, 8)));
    // Ignored for a child already present; a full window fails the check
    // "m_Count<m_Size" and keeps the caller's control out.
    virtual void AddChild(CKDebugUIControl* control);
    // Takes the child out without deleting it (the last child moves into its
    // place).
    virtual void RemoveChild(CKDebugUIControl* control);
    virtual void Layout();
    virtual void SetTitle(const char* title) { m_Title.Assign(title); }
    virtual const char* GetTitle() const { return m_Title.GetText(); }
    virtual void Activate();
    virtual void Deactivate();
    virtual bool IsActive() const { return m_Active; }
    virtual void SetDisplayMode(s32 mode)
    {
        m_InteractiveMode = mode;
        m_OverlayMode = mode;
    }
    virtual void SetInteractiveDisplayMode(s32 mode) { m_InteractiveMode = mode; }
    virtual void SetOverlayDisplayMode(s32 mode) { m_OverlayMode = mode; }
    virtual void PopClip(CKDebugUIPainter* painter) { painter->PopClip(); }
    virtual void PushClientClip(CKDebugUIPainter* painter);

    u32 GetChildCount() const override { return m_Children.GetCount(); }
    CKDebugUIControl* GetChild(u32 index) const override
    {
        return index < m_Children.GetCount() ? m_Children[index] : nullptr;
    }
    CKDebugUIControl* GetRememberedChild() const { return m_FocusedChild; }
    u32 GetTitleTimer() const { return m_TitleTimer; }
    s32 GetInteractiveDisplayMode() const { return m_InteractiveMode; }
    s32 GetOverlayDisplayMode() const { return m_OverlayMode; }

    // The active window, or null.
    static CKDebugUIWindow* GetActiveWindow();
    // Left edge of a title of width titleWidth in a bar of width barWidth at
    // x, after timer steps of scrolling.
    static f32 TitleX(f32 x, f32 barWidth, f32 titleWidth, u32 timer);

protected:
    void MoveFocus(s32 direction);
    void PrintV(CKDebugUIPainter* painter, f32 x, f32* y, f32 scale, bool line, bool scaled, s32 colourIndex,
                CKDebugUIColor colour, const char* format, va_list arguments);

    CKDebugUIControl* m_FocusedChild;
    CKArray<CKDebugUIControl*> m_Children;
    CKStr m_Title;
    bool m_Active;
    u32 m_TitleTimer;
    s32 m_InteractiveMode;
    s32 m_OverlayMode;
};

class CKDebugUIText : public CKDebugUIControl
{
public:
    CKDebugUIText() = default;
    void SetCaption(const char* caption) { m_Caption.Assign(caption); }
    const char* GetCaption() const { return m_Caption.GetText(); }
    void SetColor(s32 red, s32 green, s32 blue, s32 alpha);
    void Draw(CKDebugUIPainter* painter) override;

protected:
    CKStr m_Caption;
    s32 m_Red = 255;
    s32 m_Green = 255;
    s32 m_Blue = 255;
    s32 m_Alpha = 255;
};

class CKDebugUIPicture : public CKDebugUIControl
{
public:
    explicit CKDebugUIPicture(const char* name) { m_Name.Assign(name); }
    void Draw(CKDebugUIPainter* painter) override;
    const char* GetPictureName() const { return m_Name.GetText(); }
    void SetPictureName(const char* name) { m_Name.Assign(name); }

protected:
    CKStr m_Name;
};

class CKDebugUICheckBox : public CKDebugUIControl
{
public:
    CKDebugUICheckBox(const char* label, bool checked, bool boxFirst);
    void SetChecked(bool checked) { m_Checked = checked; }
    bool IsChecked() const { return m_Checked; }
    bool IsFocusable() const override { return true; }
    void OnEnter() override { m_Checked = !m_Checked; }
    void Measure(CKDebugUIPainter* painter) override;
    void Draw(CKDebugUIPainter* painter) override;

protected:
    CKStr m_Label;
    bool m_Checked;
    bool m_BoxFirst;
};

// A numeric field stepped with left and right, its value kept between the
// smaller and the larger bound (without wrapping for bytes).
template <class T> class CKDebugUIEdit : public CKDebugUIControl
{
public:
    static constexpr u32 FORMAT_SIZE = 16;
    static constexpr u32 VALUE_BUFFER_SIZE = 32;

    CKDebugUIEdit(const char* label, T value, T boundA, T boundB, T step, const char* format);
    void SetValue(T value);
    T GetValue() const { return m_Value; }
    T GetMinimum() const { return m_Minimum; }
    T GetMaximum() const { return m_Maximum; }
    bool IsFocusable() const override { return true; }
    void OnLeft() override;
    void OnRight() override;
    void Measure(CKDebugUIPainter* painter) override;
    void Draw(CKDebugUIPainter* painter) override;

protected:
    CKStr m_Label;
    T m_Value;
    T m_Minimum;
    T m_Maximum;
    T m_Step;
    char m_Format[FORMAT_SIZE];
};

extern template class CKDebugUIEdit<unsigned char>;
extern template class CKDebugUIEdit<float>;

// ---------------------------------------------------------------------------
// Menus and lists

// An entry of a menu and, when it has sub-items, the drop-down that opens to
// the right of its parent's.
class CKDebugUIMenuItem : public CKDebugUIControl
{
public:
    static constexpr u32 MAX_SUB_ITEMS = 65535;
    static constexpr u32 MAX_VISIBLE = 64;

    CKDebugUIMenuItem();
    CKDebugUIMenuItem(const char* displayText, const char* command, u32 userValue);
    ~CKDebugUIMenuItem() override;

    virtual const char* GetDisplayText() const { return m_DisplayText.GetText(); }
    virtual void Open() { m_Open = true; }
    virtual void Close();
    virtual bool IsOpen() const { return m_Open; }
    virtual bool HasSubItems() const { return m_SubItems.GetCount() != 0; }
    virtual void SetCommand(const char* command) { m_Command.Assign(command); }
    virtual const char* GetCommand() const { return m_Command.GetText(); }
    // By display text, without regard to case.
    virtual void SortSubItems();
    virtual void RemoveSubItems();
    virtual void DeleteSubItems();
    virtual void RemoveSubItem(CKDebugUIMenuItem* item);
    // Ignored for an item already present; false when the menu is full (the
    // check "m_Count<m_Size" fails and the caller keeps the item).
    virtual bool AddSubItem(CKDebugUIMenuItem* item);
    // A plain item, added; null when the menu is full.
    virtual CKDebugUIMenuItem* AddItem(const char* displayText, const char* command, u32 userValue);
    virtual void DrawItem(CKDebugUIPainter* painter);
    // On a menu root (the main menu the host hands the plug-ins): a new
    // top-level entry, as AddItem.
    CKDebugUIMenuItem* AddMenu(const char* displayText, const char* command, u32 userValue)
    {
        return AddItem(displayText, command, userValue);
    }

    u32 GetChildCount() const override { return m_SubItems.GetCount(); }
    CKDebugUIControl* GetChild(u32 index) const override { return GetSubItem(index); }
    CKDebugUIMenuItem* GetSubItem(u32 index) const
    {
        return index < m_SubItems.GetCount() ? m_SubItems[index] : nullptr;
    }
    bool IsFocusable() const override { return true; }
    void Measure(CKDebugUIPainter* painter) override;
    void Draw(CKDebugUIPainter* painter) override;
    void OnEnter() override;
    void OnBack() override;
    void OnLeft() override;
    void OnRight() override;
    void OnDown() override;
    void OnUp() override;
    void OnPageUp() override;
    void OnPageDown() override;

    s32 GetSelectedIndex() const { return m_Selected; }
    void SetSelectedIndex(s32 index);
    CKDebugUIMenuItem* GetSelectedSubItem() const;

    s32 m_TextColorIndex = 0;
    CKDebugUIColor m_TextColor;

protected:
    void Select(s32 index);
    void ClampSelection();

    CKArray<CKDebugUIMenuItem*> m_SubItems;
    s32 m_Selected;
    CKStr m_DisplayText;
    CKStr m_Command;
    bool m_Open;
};

class CKDebugUIMenuItemRadio : public CKDebugUIMenuItem
{
public:
    // The fourth value is not kept: the item's user value starts at 0.
    CKDebugUIMenuItemRadio(const char* displayText, bool checked, const char* command, u32 extra);
    u32 GetActivatedValue() const { return m_ActivatedValue; }
    bool IsChecked() const { return m_Checked; }
    void SetChecked(bool checked) { m_Checked = checked; }
    void OnActivated() override;
    void Measure(CKDebugUIPainter* painter) override;
    void DrawItem(CKDebugUIPainter* painter) override;

protected:
    u32 m_ActivatedValue = 0;
    bool m_Checked;
};

class CKDebugUIMenuItemOnOff : public CKDebugUIMenuItem
{
public:
    CKDebugUIMenuItemOnOff(const char* displayText, bool on, const char* command, u32 userValue);
    void SetOn(bool on) { m_On = on; }
    bool IsOn() const { return m_On; }
    void OnActivated() override { m_On = !m_On; }
    void Measure(CKDebugUIPainter* painter) override;
    void DrawItem(CKDebugUIPainter* painter) override;

protected:
    bool m_On;
};

class CKDebugUIListItem;

// A scrolling list of rows inside a window.
class CKDebugUIList : public CKDebugUIControl
{
public:
    static constexpr u32 MAX_ITEMS = 65536;

    CKDebugUIList();
    ~CKDebugUIList() override;

    virtual CKDebugUIListItem* AddItem(const char* displayText, const char* command, u32 userValue);
    virtual void SetSelectedItem(s32 index);
    virtual bool AddItem(CKDebugUIListItem* item);
    virtual void RemoveItem(CKDebugUIListItem* item);
    virtual void RemoveItems();
    virtual void DeleteItems();

    u32 GetItemCount() const { return m_Items.GetCount(); }
    CKDebugUIListItem* GetItem(u32 index) const { return index < m_Items.GetCount() ? m_Items[index] : nullptr; }
    s32 GetSelectedItem() const { return m_SelectedItem; }
    bool IsFocusable() const override { return true; }
    void Draw(CKDebugUIPainter* painter) override;
    void OnEnter() override;
    void OnDown() override { Step(1); }
    void OnUp() override { Step(-1); }
    void OnPageDown() override { Step(10); }
    void OnPageUp() override { Step(-10); }

protected:
    // Moves the selection, wrapping round both ends; nothing without items.
    void Step(s32 delta);
    void ClampSelection();

    s32 m_SelectedItem;
    CKArray<CKDebugUIListItem*> m_Items;
};

class CKDebugUIListItem : public CKDebugUIControl
{
public:
    CKDebugUIListItem(const char* displayText, const char* command, u32 userValue);
    virtual void DrawItem(CKDebugUIPainter* painter);
    virtual const char* GetCommand() const { return m_Command.GetText(); }
    virtual const char* GetDisplayText() const { return m_DisplayText.GetText(); }
    bool IsFocusable() const override { return true; }
    void Measure(CKDebugUIPainter* painter) override;

protected:
    CKStr m_DisplayText;
    CKStr m_Command;
};
