/*
 * Drains the SDL event queue and hands each event the layer carries to a listener. Poll takes the
 * current window's id and passes every SDL event through TranslateEvent, which fills a WindowEvent
 * or refuses the event. The listener gets OnEvent first, then OnActivate or OnDeviceChange where
 * the type calls for it. A quit or close is only remembered until the queue is empty, then becomes
 * the return value. PostQuit enters the same path by queuing an SDL quit event.
 */
#include "host/win/host_events.h"

#include "host/win/host_runtime.h"
#include "host/win/host_win_native.h"

namespace JxHost::Win
{
namespace
{

MouseButton ButtonOf(Uint8 button)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return MouseButton::Left;
    case SDL_BUTTON_RIGHT:
        return MouseButton::Right;
    case SDL_BUTTON_MIDDLE:
        return MouseButton::Middle;
    case SDL_BUTTON_X1:
        return MouseButton::X1;
    case SDL_BUTTON_X2:
        return MouseButton::X2;
    default:
        return MouseButton::Other;
    }
}

bool TranslateWindowEvent(const SDL_WindowEvent& in, u32 windowId, WindowEvent* out)
{
    if (windowId != 0 && in.windowID != windowId)
        return false;
    switch (in.event)
    {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        out->m_Type = WindowEventType::FocusGained;
        return true;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        out->m_Type = WindowEventType::FocusLost;
        return true;
    case SDL_WINDOWEVENT_MINIMIZED:
        out->m_Type = WindowEventType::Minimized;
        return true;
    case SDL_WINDOWEVENT_RESTORED:
        out->m_Type = WindowEventType::Restored;
        return true;
    case SDL_WINDOWEVENT_CLOSE:
        out->m_Type = WindowEventType::Close;
        return true;
    default:
        return false;
    }
}

} // namespace

bool TranslateEvent(const SDL_Event& in, u32 windowId, WindowEvent* out)
{
    *out = WindowEvent();
    switch (in.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->m_Type = in.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        // SDL scancodes follow the USB HID usage numbers, so the cast is the whole conversion: the
        // A position is 4 in both.
        out->m_Key = static_cast<int>(in.key.keysym.scancode);
        out->m_Repeat = in.key.repeat != 0;
        return true;
    case SDL_MOUSEMOTION:
        out->m_Type = WindowEventType::MouseMotion;
        out->m_X = static_cast<float>(in.motion.x);
        out->m_Y = static_cast<float>(in.motion.y);
        out->m_DeltaX = static_cast<float>(in.motion.xrel);
        out->m_DeltaY = static_cast<float>(in.motion.yrel);
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->m_Type =
            in.type == SDL_MOUSEBUTTONDOWN ? WindowEventType::MouseButtonDown : WindowEventType::MouseButtonUp;
        out->m_Button = ButtonOf(in.button.button);
        out->m_X = static_cast<float>(in.button.x);
        out->m_Y = static_cast<float>(in.button.y);
        return true;
    case SDL_MOUSEWHEEL:
        out->m_Type = WindowEventType::MouseWheel;
        // With flipped scrolling SDL reports the opposite sign, so it is turned back: a flipped y
        // of -1 gives 1.
        out->m_Wheel = in.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -in.wheel.y : in.wheel.y;
        return true;
    case SDL_WINDOWEVENT:
        return TranslateWindowEvent(in.window, windowId, out);
    // SDL can announce one game controller both as a joystick and as a controller, so a single
    // arrival may give two DeviceAdded events.
    case SDL_JOYDEVICEADDED:
    case SDL_CONTROLLERDEVICEADDED:
        out->m_Type = WindowEventType::DeviceAdded;
        return true;
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMOVED:
        out->m_Type = WindowEventType::DeviceRemoved;
        return true;
    case SDL_QUIT:
        out->m_Type = WindowEventType::Quit;
        return true;
    default:
        return false;
    }
}

PumpResult EventPump::Poll(EventListener& listener)
{
    const Window* window = Window::GetCurrent();
    const u32 windowId = window ? window->GetId() : 0;
    bool quit = false;
    SDL_Event in;
    while (SDL_PollEvent(&in))
    {
        WindowEvent e;
        if (!TranslateEvent(in, windowId, &e))
            continue;
        listener.OnEvent(e);
        switch (e.m_Type)
        {
        case WindowEventType::FocusGained:
            listener.OnActivate(true);
            break;
        case WindowEventType::FocusLost:
        // Minimising can also bring a focus loss, so OnActivate(false) may come twice in a row.
        // Restored has no case here: activation returns only with FocusGained.
        case WindowEventType::Minimized:
            listener.OnActivate(false);
            break;
        case WindowEventType::DeviceAdded:
        case WindowEventType::DeviceRemoved:
            listener.OnDeviceChange();
            break;
        case WindowEventType::Close:
        case WindowEventType::Quit:
            // The loop goes on, so events queued behind the quit still reach the listener.
            quit = true;
            break;
        default:
            break;
        }
    }
    return quit ? PumpResult::Quit : PumpResult::Continue;
}

void EventPump::PostQuit()
{
    // IsMainThread is also false before Runtime::Init, so a call that early queues nothing.
    if (!Runtime::IsMainThread())
        return;
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

} // namespace JxHost::Win
