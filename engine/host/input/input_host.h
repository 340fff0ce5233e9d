// Input: keyboard, mouse and focus kept from the window events the loop
// hands over; game controllers in pad slots 0-3, other joysticks in slots
// 4-7. One per process, main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "host/win/host_events.h"

namespace JxHost::Win
{
class Window;
} // namespace JxHost::Win

namespace host::input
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
    bool button[static_cast<int>(PadButton::Count)] = {};
    std::uint8_t left_trigger = 0, right_trigger = 0;
    std::int16_t lx = 0, ly = 0, rx = 0, ry = 0; // sticks: y up-positive
};
struct JoystickReading
{
    bool button[16] = {};
    int pov = -1;                              // hundredths of a degree, -1 = centred
    std::int32_t x = 0, y = 0, rx = 0, ry = 0; // -32768..32768 after the dead zone
};
// Indexed by key code (JxHost::Win::kKeyCodeCount entries).
struct KeyboardReading
{
    const bool* down = nullptr;
};
struct MouseReading
{
    float x = 0, y = 0; // window-relative position (may lie outside while captured)
    int client_w = 0, client_h = 0;
    float dx = 0, dy = 0; // motion since the last read
    float wheel = 0;      // notches × 120 since the last read
    bool button[8] = {};  // left, right, middle, X1, X2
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
    bool has_focus() const { return focus_; }

    // Keyboard and mouse: false without focus.
    bool ReadKeyboard(KeyboardReading& r) const;
    bool ReadMouse(MouseReading& r);

    // Game controllers, slots 0..3.
    void RescanControllers();
    bool ReadController(int slot, ControllerReading& r) const;
    // Motor values 0..65535; sent only when the pair changes (and again every
    // 30 s while non-zero, as SDL ends a rumble after its duration).
    bool SetControllerRumble(int slot, std::uint16_t low, std::uint16_t high);
    const char* ControllerName(int slot) const;

    // Other joysticks, slots 4..7, found once.
    int EnumerateJoysticks();
    bool ReadJoystick(int slot, JoystickReading& r) const;
    // Full strength as asked: 0..65535 per motor.
    bool SetJoystickRumble(int slot, std::uint16_t low, std::uint16_t high);
    const char* JoystickName(int slot) const;

    // Tests: the clock for the rumble refresh, in milliseconds.
    void SetClock(std::function<std::uint64_t()> ms) { clock_ = std::move(ms); }

private:
    struct Rumble
    {
        std::uint16_t low = 0, high = 0;
        std::uint64_t sent_ms = 0;
        bool sent = false;
    };
    bool SendRumble(Rumble& state, std::uint16_t low, std::uint16_t high, bool controller, void* dev);
    std::uint64_t Now() const;

    bool inited_ = false;
    const JxHost::Win::Window* window_ = nullptr;
    bool focus_ = false;
    bool keys_[JxHost::Win::kKeyCodeCount] = {};
    bool mouse_button_[8] = {};
    float mouse_x_ = 0, mouse_y_ = 0, mouse_dx_ = 0, mouse_dy_ = 0, wheel_ = 0;
    bool device_change_ = false;
    void* pads_[kControllerSlots] = {}; // game controllers
    std::int32_t pad_ids_[kControllerSlots] = {-1, -1, -1, -1};
    Rumble pad_rumble_[kControllerSlots];
    void* sticks_[kJoystickSlots] = {}; // joysticks
    Rumble stick_rumble_[kJoystickSlots];
    bool enumerated_ = false;
    std::function<std::uint64_t()> clock_;
};

} // namespace host::input
