// Input: keyboard, mouse and focus kept from the window events the loop
// hands over; game controllers in pad slots 0-3, other joysticks in slots
// 4-7. One per process, main thread only.
#pragma once

#include <functional>

#include "host/base/host_types.h"
#include "host/win/host_events.h"

namespace JxHost::Win
{
class Window;
} // namespace JxHost::Win

namespace JxHost::Input
{

enum class PadButton
{
    A,
    B,
    X,
    Y,
    Back,
    Start,
    LeftShoulder,
    RightShoulder,
    LeftThumb,
    RightThumb,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Count
};

struct ControllerReading
{
    bool m_Button[static_cast<int>(PadButton::Count)] = {};
    u8 m_LeftTrigger = 0, m_RightTrigger = 0;
    s16 m_Lx = 0, m_Ly = 0, m_Rx = 0, m_Ry = 0; // sticks: y up-positive
};
struct JoystickReading
{
    bool m_Button[16] = {};
    int m_Pov = -1;                           // hundredths of a degree, -1 = centred
    s32 m_X = 0, m_Y = 0, m_Rx = 0, m_Ry = 0; // -32768..32768 after the dead zone
};
// Indexed by key code (JxHost::Win::kKeyCodeCount entries).
struct KeyboardReading
{
    const bool* m_Down = nullptr;
};
struct MouseReading
{
    float m_X = 0, m_Y = 0; // window-relative position (may lie outside while captured)
    int m_ClientW = 0, m_ClientH = 0;
    float m_Dx = 0, m_Dy = 0; // motion since the last read
    float m_Wheel = 0;        // notches × 120 since the last read
    bool m_Button[8] = {};    // left, right, middle, X1, X2
};

inline constexpr int kControllerSlots = 4; // slots 0..3
inline constexpr int kJoystickSlots = 4;   // slots 4..7
inline constexpr int kFirstJoystickSlot = 4;

class InputHost
{
public:
    InputHost();
    ~InputHost();
    InputHost(const InputHost&) = delete;
    InputHost& operator=(const InputHost&) = delete;

    // Starts the game-controller service (pads then read without focus).
    // False when it refuses: every pad then reads disconnected. The window
    // (may be null) gives the initial focus and the mouse's client size.
    bool Init(const JxHost::Win::Window* window);
    void Shutdown();

    void HandleEvent(const JxHost::Win::WindowEvent& e);
    // True once after a controller or joystick arrived or left.
    bool TakeDeviceChange();
    // Top of the input update: refreshes the controllers.
    void BeginFrame();
    bool HasFocus() const { return m_Focus; }

    // Keyboard and mouse: false without focus.
    bool ReadKeyboard(KeyboardReading& r) const;
    bool ReadMouse(MouseReading& r);

    // Game controllers, slots 0..3.
    void RescanControllers();
    bool ReadController(int slot, ControllerReading& r) const;
    // Motor values 0..65535; sent only when the pair changes (and again every
    // 30 s while non-zero, as SDL ends a rumble after its duration).
    bool SetControllerRumble(int slot, u16 low, u16 high);
    const char* ControllerName(int slot) const;

    // Other joysticks, slots 4..7, found once.
    int EnumerateJoysticks();
    bool ReadJoystick(int slot, JoystickReading& r) const;
    // Full strength as asked: 0..65535 per motor.
    bool SetJoystickRumble(int slot, u16 low, u16 high);
    const char* JoystickName(int slot) const;

    // Tests: the clock for the rumble refresh, in milliseconds.
    void SetClock(std::function<u64()> ms) { m_Clock = std::move(ms); }

private:
    struct Rumble
    {
        u16 m_Low = 0, m_High = 0;
        u64 m_SentMs = 0;
        bool m_Sent = false;
    };
    bool SendRumble(Rumble& state, u16 low, u16 high, bool controller, void* dev);
    u64 Now() const;

    bool m_Inited = false;
    const JxHost::Win::Window* m_Window = nullptr;
    bool m_Focus = false;
    bool m_Keys[JxHost::Win::kKeyCodeCount] = {};
    bool m_MouseButton[8] = {};
    float m_MouseX = 0, m_MouseY = 0, m_MouseDx = 0, m_MouseDy = 0, m_Wheel = 0;
    bool m_DeviceChange = false;
    void* m_Pads[kControllerSlots] = {}; // game controllers
    s32 m_PadIds[kControllerSlots] = {-1, -1, -1, -1};
    Rumble m_PadRumble[kControllerSlots];
    void* m_Sticks[kJoystickSlots] = {}; // joysticks
    Rumble m_StickRumble[kJoystickSlots];
    bool m_Enumerated = false;
    std::function<u64()> m_Clock;
};

} // namespace JxHost::Input
