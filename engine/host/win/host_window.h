// The program's one window, its placement and the mouse cursor. Main thread
// only. The window carries an OpenGL surface for the graphics device.
#pragma once

#include "host/base/host_types.h"

namespace JxHost::Win
{

enum class WindowStyle
{
    Framed, // title bar and border
    Popup,  // no decoration
};

struct WindowDesc
{
    const char* m_Title = "";
    int m_X = 0, m_Y = 0;
    int m_Width = 1280, m_Height = 720;
    bool m_Hidden = true;
    WindowStyle m_Style = WindowStyle::Framed;
    bool m_HideCursor = true;
    // A hidden window beside the program's one (the headless devices of
    // tools and tests draw on it): it is never the current window and does
    // not keep the program's window from opening.
    bool m_StandIn = false;
};

// Screen coordinates; positions may be negative.
struct WindowRect
{
    int m_X = 0, m_Y = 0;
    int m_Width = 0, m_Height = 0;
};

// Top-left corner that centres `width` × `height` on `desktop` (halves
// rounded towards zero, as integer division gives them).
void CentredPosition(const WindowRect& desktop, int width, int height, int* x, int* y);

class Window
{
public:
    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Needs Runtime::Init. False when a window already exists (a stand-in
    // only when this one is open) or none opens.
    bool Create(const WindowDesc& desc);
    void Destroy();
    bool IsOpen() const { return m_Native != nullptr; }
    // The open window of the process, or null.
    static Window* GetCurrent();

    void SetStyle(WindowStyle style);
    WindowStyle GetStyle() const { return m_Style; }
    void SetTitle(const char* title);
    // The title bar's text ("" without a window).
    const char* GetTitle() const;
    void SetClientSize(int width, int height);
    void SetPosition(int x, int y);
    void CentreOnDesktop();
    // Desktop-sized full screen, or back to the windowed size.
    bool SetFullscreen(bool on);
    bool IsFullscreen() const;
    void Show();
    void Hide();
    void Minimize();
    bool IsShown() const;

    WindowRect GetClientRect() const;
    // The client area grown by the border sizes (equal to it while unmapped).
    WindowRect GetFrameRect() const;
    // Bounds of the first display; empty without video.
    static WindowRect GetDesktopRect();
    bool HasKeyboardFocus() const;
    // The id that window events carry.
    u32 GetId() const;

private:
    friend struct NativeAccess;
    void* m_Native = nullptr;
    WindowStyle m_Style = WindowStyle::Framed;
};

class Cursor
{
public:
    static void Show(bool show);
    static bool IsShown();
    // Frees the mouse from the window: no grab, no relative mode.
    static void ReleaseClip();
};

} // namespace JxHost::Win
