#include "host/win/host_window.h"

#include "host/win/host_win_native.h"

namespace JxHost::Win
{
namespace
{

// Not an owner. Create sets it and Destroy, which the destructor also runs, clears it.
Window* g_Current = nullptr;

} // namespace

// An 800 by 600 window on a 1920 by 1080 desktop at 0, 0 lands at 560, 240. A window larger than
// the desktop starts outside its top left corner.
void CentredPosition(const WindowRect& desktop, int width, int height, int* x, int* y)
{
    *x = desktop.m_X + desktop.m_Width / 2 - width / 2;
    *y = desktop.m_Y + desktop.m_Height / 2 - height / 2;
}

Window::~Window()
{
    Destroy();
}

bool Window::Create(const WindowDesc& desc)
{
    if (m_Native || (g_Current && !desc.m_StandIn))
        return false;
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (desc.m_Hidden)
        flags |= SDL_WINDOW_HIDDEN;
    if (desc.m_Style == WindowStyle::Popup)
        flags |= SDL_WINDOW_BORDERLESS;
    // SDL reads the GL attributes while it creates the window, so they must be set before that
    // call.
    SetSurfaceAttributes();
    SDL_Window* w =
        SDL_CreateWindow(desc.m_Title ? desc.m_Title : "", desc.m_X, desc.m_Y, desc.m_Width, desc.m_Height, flags);
    if (!w)
        return false;
    m_Native = w;
    m_Style = desc.m_Style;
    if (!desc.m_StandIn)
        g_Current = this;
    if (desc.m_HideCursor)
        Cursor::Show(false);
    return true;
}

void Window::Destroy()
{
    if (!m_Native)
        return;
    SDL_DestroyWindow(NativeWindow(*this));
    m_Native = nullptr;
    if (g_Current == this)
        g_Current = nullptr;
}

Window* Window::GetCurrent()
{
    return g_Current;
}

void Window::SetStyle(WindowStyle style)
{
    m_Style = style;
    if (m_Native)
        SDL_SetWindowBordered(NativeWindow(*this), style == WindowStyle::Framed ? SDL_TRUE : SDL_FALSE);
}

void Window::SetClientSize(int width, int height)
{
    if (m_Native)
        SDL_SetWindowSize(NativeWindow(*this), width, height);
}

void Window::SetPosition(int x, int y)
{
    if (m_Native)
        SDL_SetWindowPosition(NativeWindow(*this), x, y);
}

void Window::CentreOnDesktop()
{
    if (!m_Native)
        return;
    const WindowRect frame = GetFrameRect();
    const WindowRect client = GetClientRect();
    int x = 0, y = 0;
    CentredPosition(GetDesktopRect(), frame.m_Width, frame.m_Height, &x, &y);
    // The frame is what gets centred, but SDL places the client area, so the left and top borders
    // are added back. With borders of 8 and a title bar of 30, an 800 by 600 client has an 816 by
    // 638 frame; on a 1920 by 1080 desktop that goes to 552, 221 and the client to 560, 251.
    SetPosition(x + (client.m_X - frame.m_X), y + (client.m_Y - frame.m_Y));
}

void Window::SetTitle(const char* title)
{
    if (m_Native)
        SDL_SetWindowTitle(NativeWindow(*this), title ? title : "");
}

const char* Window::GetTitle() const
{
    return m_Native ? SDL_GetWindowTitle(NativeWindow(*this)) : "";
}

bool Window::SetFullscreen(bool on)
{
    if (!m_Native)
        return false;
    return SDL_SetWindowFullscreen(NativeWindow(*this), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool Window::IsFullscreen() const
{
    // The desktop fullscreen flag contains this bit, so the mode set by SetFullscreen is found
    // too.
    return m_Native && (SDL_GetWindowFlags(NativeWindow(*this)) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::Show()
{
    if (m_Native)
        SDL_ShowWindow(NativeWindow(*this));
}

void Window::Hide()
{
    if (m_Native)
        SDL_HideWindow(NativeWindow(*this));
}

void Window::Minimize()
{
    if (m_Native)
        SDL_MinimizeWindow(NativeWindow(*this));
}

bool Window::IsShown() const
{
    return m_Native && (SDL_GetWindowFlags(NativeWindow(*this)) & SDL_WINDOW_SHOWN) != 0;
}

WindowRect Window::GetClientRect() const
{
    WindowRect r;
    if (!m_Native)
        return r;
    SDL_GetWindowPosition(NativeWindow(*this), &r.m_X, &r.m_Y);
    SDL_GetWindowSize(NativeWindow(*this), &r.m_Width, &r.m_Height);
    return r;
}

WindowRect Window::GetFrameRect() const
{
    WindowRect r = GetClientRect();
    int top = 0, left = 0, bottom = 0, right = 0;
    // When SDL cannot tell the border sizes, the client rectangle stands for the frame.
    if (!m_Native || SDL_GetWindowBordersSize(NativeWindow(*this), &top, &left, &bottom, &right) != 0)
        return r;
    r.m_X -= left;
    r.m_Y -= top;
    r.m_Width += left + right;
    r.m_Height += top + bottom;
    return r;
}

WindowRect Window::GetDesktopRect()
{
    WindowRect r;
    SDL_Rect b;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayBounds(0, &b) != 0)
        return r;
    r.m_X = b.x;
    r.m_Y = b.y;
    r.m_Width = b.w;
    r.m_Height = b.h;
    return r;
}

bool Window::HasKeyboardFocus() const
{
    return m_Native && SDL_GetKeyboardFocus() == NativeWindow(*this);
}

u32 Window::GetId() const
{
    return m_Native ? SDL_GetWindowID(NativeWindow(*this)) : 0;
}

void Cursor::Show(bool show)
{
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool Cursor::IsShown()
{
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void Cursor::ReleaseClip()
{
    if (Window* w = Window::GetCurrent(); w && w->IsOpen())
        SDL_SetWindowGrab(NativeWindow(*w), SDL_FALSE);
    // Relative mouse mode is global in SDL, so it is switched off even when there is no current
    // window.
    SDL_SetRelativeMouseMode(SDL_FALSE);
}

} // namespace JxHost::Win
