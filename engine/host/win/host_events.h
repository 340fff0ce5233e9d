// The window's events in the layer's own form, and the pump that hands them
// out once per loop turn. Main thread only, except where marked.
#pragma once

#include <cstdint>

namespace JxHost::Win
{

// Keys are physical positions numbered as USB HID keyboard usages
// (4 = A, 30 = 1, 58 = F1, ...), below kKeyCodeCount.
constexpr int kKeyCodeCount = 512;

enum class WindowEventType
{
    KeyDown,
    KeyUp,
    MouseMotion,
    MouseButtonDown,
    MouseButtonUp,
    MouseWheel,
    FocusGained,
    FocusLost,
    Minimized,
    Restored,
    Close, // the user asked to close the window
    DeviceAdded,
    DeviceRemoved,
    Quit,
};

enum class MouseButton
{
    Left,
    Right,
    Middle,
    X1,
    X2,
    Other,
};

struct WindowEvent
{
    WindowEventType m_Type = WindowEventType::Quit;
    int m_Key = 0;         // KeyDown, KeyUp
    bool m_Repeat = false; // KeyDown held down
    MouseButton m_Button = MouseButton::Other;
    float m_X = 0, m_Y = 0;           // mouse position in the client area
    float m_DeltaX = 0, m_DeltaY = 0; // MouseMotion
    int m_Wheel = 0;                  // MouseWheel: notches, positive away from the user
};

class EventListener
{
public:
    virtual ~EventListener() = default;
    // Every event, in arrival order (keyboard, mouse and devices go to input).
    virtual void OnEvent(const WindowEvent& event) { (void)event; }
    // Focus gained (true), focus lost or minimised (false).
    virtual void OnActivate(bool active) { (void)active; }
    // A controller or joystick arrived or left.
    virtual void OnDeviceChange() {}
};

enum class PumpResult
{
    Continue,
    Quit,
};

class EventPump
{
public:
    // Hands every pending event to the listener, then answers Quit when one
    // of them was a quit request (interrupt, termination, last window closed)
    // or a close of the current window.
    static PumpResult Poll(EventListener& listener);
    // Queues a quit request when called on the main thread; elsewhere it
    // does nothing. Any thread.
    static void PostQuit();
};

} // namespace JxHost::Win
