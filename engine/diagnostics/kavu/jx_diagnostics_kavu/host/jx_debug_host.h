// The host of the debug UI: it draws the desktop through Kavu::CDisplay, in
// the frame the engine draws, and feeds it keys.
//
// CDebugUIHost is the manager: made once, it creates the plug-ins of every
// registered helper (in registration order), lets each build its entries on
// the main menu, and offers every command line to the plug-ins in turn until
// one answers true. CDebugUIDesktop keeps the main menu, the windows (it
// owns them), the interactive state and the activation block; the opening of
// a sub-menu reaches it through the main menu and goes to the plug-ins.
// CDisplayPainter draws untextured quads for rectangles, the display's 2-D
// lines and the debug font's glyphs, all clipped on the way out to the
// current clip rectangle.
//
// Keys: the arrows, Enter, Backspace (back), Page Up and Page Down go to the
// control that holds the focus while the desktop is interactive; F12 switches
// the interactive state (the main menu opens with it). There is no typed
// command line: commands come from menu entries and ExecuteCommand.
//
// Palette (ARGB), by the toolkit's indices:
//   0 text            0xFFE6E6E6   light grey
//   1 focused / bar   0xFF2F6FD0   blue
//   2 (unused)        0xFF70C070   green
//   3 (unused)        0xFFD0A040   amber
//   4 window title    0xFFFFFFFF   white
//   5 inactive bar    0xFF505A64   slate
//   6 active bar      0xFF1E4FA0   dark blue
//   7 window back     0xC0141820   near black, three quarters opaque
//   8 check box       0xFFC8C8C8   grey
//   9 menu and list   0xE0202830   dark slate, mostly opaque
//  10 unfocused mark  0xFF606A78   grey blue
//
// Main thread only. Nothing in the shipped programs makes a host.
#pragma once

#include "jx_diagnostics/plugin/jx_debug_plugin.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include "kavu/texture/kavu_texture_manager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace JxHost::Win
{
struct WindowEvent;
}
namespace Kavu
{
class CDisplay;
}
class CKController;

namespace KDebug
{

constexpr u32 DEBUG_UI_PALETTE_SIZE = 11;
extern const u32 DEBUG_UI_PALETTE[DEBUG_UI_PALETTE_SIZE];

// Debug font metrics at scale 1.
constexpr f32 DEBUG_UI_GLYPH_ADVANCE = 8.0f;
constexpr f32 DEBUG_UI_GLYPH_QUAD = 10.0f;
constexpr f32 DEBUG_UI_LINE_HEIGHT = 10.0f;

enum class EDebugKey
{
    None,
    Up,
    Down,
    Left,
    Right,
    Enter,
    Back,
    PageUp,
    PageDown,
    Toggle,
};

// The engine's key ids of the keys the host takes (see KKeyNameOfId).
constexpr u32 DEBUG_KEY_PAGE_DOWN = 103; // "Next"
constexpr u32 DEBUG_KEY_PAGE_UP = 104;   // "Prior"
constexpr u32 DEBUG_KEY_UP = 105;
constexpr u32 DEBUG_KEY_DOWN = 106;
constexpr u32 DEBUG_KEY_LEFT = 107;
constexpr u32 DEBUG_KEY_RIGHT = 108;
constexpr u32 DEBUG_KEY_ENTER = 109; // "Return"
constexpr u32 DEBUG_KEY_BACK = 116;  // "BackSpace"
constexpr u32 DEBUG_KEY_TOGGLE = 86; // "F12"

// The key of an engine key id; None for the others.
EDebugKey DebugKeyOfKeyId(u32 keyId);

class CDisplayPainter : public CKDebugUIPainter
{
public:
    explicit CDisplayPainter(Kavu::CDisplay* display);

    void DrawFrame(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) override;
    void FillRect(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawTextScaled(const char* text, f32 x, f32 y, f32 scale, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawText(const char* text, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawTextClipped(const char* text, f32 x, f32 y, f32 clipLeft, f32 clipTop, f32 clipRight, f32 clipBottom,
                         s32 colourIndex, CKDebugUIColor colour) override;
    void GetTextSizeScaled(const char* text, f32 scale, f32* width, f32* height) override;
    void GetTextSize(const char* text, f32* width, f32* height) override;
    void DrawPicture(const char* name, f32 left, f32 top, f32 right, f32 bottom) override;
    void DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, s32 colourIndex, CKDebugUIColor colour) override;
    u32 GetScreenWidth() override;
    u32 GetScreenHeight() override;
    void PushClip(f32 left, f32 top, f32 right, f32 bottom) override;
    void PopClip() override;

    // The ARGB colour of an index (the custom colour for -1).
    static u32 ColourOf(s32 colourIndex, CKDebugUIColor colour);
    u32 GetClipDepth() const { return u32(m_Clips.size()) - 1; }

private:
    struct SClip
    {
        f32 m_Left, m_Top, m_Right, m_Bottom; // screen coordinates
        f32 m_OriginX, m_OriginY;
    };
    // A quad from the rectangle (screen coordinates) and texture rectangle,
    // cut to the clip; nothing when nothing of it is inside.
    void Quad(const Kavu::TTextureHandle& texture, f32 left, f32 top, f32 right, f32 bottom, f32 u0, f32 v0, f32 u1,
              f32 v1, u32 argb, const SClip& clip);
    void Text(const char* text, f32 x, f32 y, f32 scale, u32 argb, const SClip& clip);
    const SClip& Clip() const { return m_Clips.back(); }

    Kavu::CDisplay* m_Display;
    std::vector<SClip> m_Clips;
    std::map<std::string, Kavu::TTextureHandle> m_Pictures;
};

class CDebugUIDesktop : public CKDebugUIDesktop, public CKDebugUIEventListener
{
public:
    // Where windows that did not place themselves are put, one step further
    // for each window.
    static constexpr f32 WINDOW_FIRST_X = 200.0f;
    static constexpr f32 WINDOW_FIRST_Y = 40.0f;
    static constexpr f32 WINDOW_CASCADE_OFFSET = 24.0f;
    static constexpr u32 WINDOW_CASCADE_STEPS = 8;

    CDebugUIDesktop();
    ~CDebugUIDesktop() override;

    CKDebugUIMenuItem* AddMenu(const char* displayText, const char* command, u32 userValue) override;
    void AddWindow(CKDebugUIWindow* window, bool flag) override;
    bool IsInteractive() override { return m_Interactive; }
    bool IsActivationBlocked(bool flag) override;
    CKDebugUIMenuItem* GetMainMenu() override { return m_MainMenu.get(); }
    CKDebugUIWindow* FindWindow(const char* name) override;
    void ShowWindow(CKDebugUIWindow* window) override;

    // The notifications of the main menu, offered to the plug-ins.
    bool OnItemExecuted(CKDebugUIControl* control) override;
    bool OnSubMenuOpened(CKDebugUIControl* control) override;
    bool OnItemHighlighted(CKDebugUIControl* control) override;

    void SetInteractive(bool interactive) { m_Interactive = interactive; }
    void SetActivationBlocked(bool blocked) { m_ActivationBlocked = blocked; }
    void SetPlugins(const std::vector<CKDebugPlugin*>* plugins) { m_Plugins = plugins; }
    // Deletes and forgets one window (null: all of them).
    void CloseWindow(CKDebugUIWindow* window);
    const std::vector<CKDebugUIWindow*>& GetWindows() const { return m_Windows; }
    void Update(u32 step);
    // The windows (the active one last), then the main menu while interactive.
    void Draw(CKDebugUIPainter* painter);

private:
    std::unique_ptr<CKDebugUIMenuItem> m_MainMenu;
    std::vector<CKDebugUIWindow*> m_Windows;
    const std::vector<CKDebugPlugin*>* m_Plugins = nullptr;
    bool m_Interactive = false;
    bool m_ActivationBlocked = false;
};

class CDebugUIHost : public CKDebugUIManager
{
public:
    // Where the main menu is drawn.
    static constexpr f32 MENU_X = 10.0f;
    static constexpr f32 MENU_Y = 10.0f;

    explicit CDebugUIHost(Kavu::CDisplay* display);
    ~CDebugUIHost() override;
    CDebugUIHost(const CDebugUIHost&) = delete;
    CDebugUIHost& operator=(const CDebugUIHost&) = delete;

    void ExecuteCommand(const char* line) override;
    CKDebugUIDesktop* GetDesktop() override { return &m_Desktop; }
    CDebugUIDesktop& GetHostDesktop() { return m_Desktop; }

    // Once per frame: latches the profiler's counters, takes the frame rate
    // from the display's statistics and updates the windows (step in ms).
    void Update(u32 elapsedMilliseconds);
    // Draws the desktop in 2-D; call between the display's BeginFrame and
    // EndFrame.
    void Draw();

    void HandleKey(EDebugKey key);
    // A key press of the window layer; true when the host took it.
    bool HandleWindowEvent(const JxHost::Win::WindowEvent& event);
    // The keys pressed this frame on the engine's keyboard.
    void PollKeyboard(const CKController& keyboard);

    bool IsInteractive() const;
    void SetInteractive(bool interactive);
    const std::vector<CKDebugPlugin*>& GetPlugins() const { return m_Plugins; }

private:
    Kavu::CDisplay* m_Display;
    CDisplayPainter m_Painter;
    CDebugUIDesktop m_Desktop;
    std::vector<CKDebugPlugin*> m_Plugins;
};

} // namespace KDebug
