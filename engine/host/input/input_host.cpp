#include "host/input/input_host.h"

#include <SDL.h>

#include <cstring>

#include "host/win/host_window.h"

namespace host::input
{

namespace
{

constexpr std::uint64_t kRumbleRefreshMs = 30000;
constexpr Uint32 kRumbleDurationMs = 0xFFFF;

const SDL_GameControllerButton kPadButtons[static_cast<int>(PadButton::Count)] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
};

std::int16_t FlipY(Sint16 v)
{
    const int f = -static_cast<int>(v);
    return static_cast<std::int16_t>(f > 32767 ? 32767 : f);
}

// The platform's axis setup: range -32768..32768, dead zone 25 %.
std::int32_t DeadZone(Sint16 raw)
{
    const double v = raw / 32768.0;
    const double a = v < 0 ? -v : v;
    if (a < 0.25)
        return 0;
    const double s = (a - 0.25) / 0.75 * 32768.0;
    const auto r = static_cast<std::int32_t>(s + 0.5);
    return v < 0 ? -r : r;
}

int PovOfHat(Uint8 h)
{
    switch (h)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return -1;
    }
}

SDL_GameController* AsPad(void* p)
{
    return static_cast<SDL_GameController*>(p);
}

SDL_Joystick* AsStick(void* p)
{
    return static_cast<SDL_Joystick*>(p);
}

int MouseSlot(JxHost::Win::MouseButton b)
{
    return b == JxHost::Win::MouseButton::Other ? -1 : static_cast<int>(b);
}

} // namespace

InputHost::InputHost() = default;

InputHost::~InputHost()
{
    Shutdown();
}

bool InputHost::Init(const JxHost::Win::Window* window)
{
    window_ = window;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    inited_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    focus_ = window_ != nullptr && window_->HasKeyboardFocus();
    device_change_ = true;
    return inited_;
}

void InputHost::Shutdown()
{
    for (int i = 0; i < kControllerSlots; ++i)
    {
        if (pads_[i])
            SDL_GameControllerClose(AsPad(pads_[i]));
        pads_[i] = nullptr;
        pad_ids_[i] = -1;
        pad_rumble_[i] = Rumble();
    }
    for (int i = 0; i < kJoystickSlots; ++i)
    {
        if (sticks_[i])
            SDL_JoystickClose(AsStick(sticks_[i]));
        sticks_[i] = nullptr;
        stick_rumble_[i] = Rumble();
    }
    enumerated_ = false;
    if (inited_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    inited_ = false;
}

std::uint64_t InputHost::Now() const
{
    return clock_ ? clock_() : SDL_GetTicks64();
}

void InputHost::HandleEvent(const JxHost::Win::WindowEvent& e)
{
    using JxHost::Win::WindowEventType;
    switch (e.m_Type)
    {
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
        if (e.m_Repeat)
            break;
        if (e.m_Key > 0 && e.m_Key < JxHost::Win::kKeyCodeCount)
            keys_[e.m_Key] = e.m_Type == WindowEventType::KeyDown;
        break;
    case WindowEventType::MouseMotion:
        mouse_x_ = e.m_X;
        mouse_y_ = e.m_Y;
        mouse_dx_ += e.m_DeltaX;
        mouse_dy_ += e.m_DeltaY;
        break;
    case WindowEventType::MouseButtonDown:
    case WindowEventType::MouseButtonUp:
    {
        const int s = MouseSlot(e.m_Button);
        if (s >= 0)
            mouse_button_[s] = e.m_Type == WindowEventType::MouseButtonDown;
        mouse_x_ = e.m_X;
        mouse_y_ = e.m_Y;
        break;
    }
    case WindowEventType::MouseWheel:
        wheel_ += static_cast<float>(e.m_Wheel) * 120.0f;
        break;
    case WindowEventType::FocusGained:
        focus_ = true;
        break;
    case WindowEventType::FocusLost:
        focus_ = false;
        std::memset(keys_, 0, sizeof keys_);
        std::memset(mouse_button_, 0, sizeof mouse_button_);
        break;
    case WindowEventType::DeviceAdded:
    case WindowEventType::DeviceRemoved:
        device_change_ = true;
        break;
    default:
        break;
    }
}

bool InputHost::TakeDeviceChange()
{
    const bool c = device_change_;
    device_change_ = false;
    return c;
}

void InputHost::BeginFrame()
{
    if (inited_)
        SDL_GameControllerUpdate();
}

bool InputHost::ReadKeyboard(KeyboardReading& r) const
{
    r.down = keys_;
    return focus_;
}

bool InputHost::ReadMouse(MouseReading& r)
{
    if (!focus_)
    {
        r = MouseReading();
        return false;
    }
    r.x = mouse_x_;
    r.y = mouse_y_;
    r.client_w = r.client_h = 0;
    if (window_)
    {
        const JxHost::Win::WindowRect client = window_->GetClientRect();
        r.client_w = client.m_Width;
        r.client_h = client.m_Height;
    }
    r.dx = mouse_dx_;
    r.dy = mouse_dy_;
    r.wheel = wheel_;
    std::memcpy(r.button, mouse_button_, sizeof r.button);
    mouse_dx_ = mouse_dy_ = wheel_ = 0;
    return true;
}

void InputHost::RescanControllers()
{
    if (!inited_)
        return;
    for (int i = 0; i < kControllerSlots; ++i)
    {
        if (pads_[i] && !SDL_GameControllerGetAttached(AsPad(pads_[i])))
        {
            SDL_GameControllerClose(AsPad(pads_[i]));
            pads_[i] = nullptr;
            pad_ids_[i] = -1;
            pad_rumble_[i] = Rumble();
        }
    }
    const int n = SDL_NumJoysticks();
    for (int d = 0; d < n; ++d)
    {
        if (!SDL_IsGameController(d))
            continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        bool open = false;
        for (int i = 0; i < kControllerSlots; ++i)
            open |= pads_[i] && pad_ids_[i] == id;
        if (open)
            continue;
        int slot = -1;
        for (int i = 0; i < kControllerSlots && slot < 0; ++i)
            if (!pads_[i])
                slot = i;
        if (slot < 0)
            break; // a fifth stays closed
        if (SDL_GameController* c = SDL_GameControllerOpen(d))
        {
            pads_[slot] = c;
            pad_ids_[slot] = id;
        }
    }
}

bool InputHost::ReadController(int slot, ControllerReading& r) const
{
    r = ControllerReading(); // an unplugged pad reads released
    if (slot < 0 || slot >= kControllerSlots || !pads_[slot])
        return false;
    SDL_GameController* c = AsPad(pads_[slot]);
    if (!SDL_GameControllerGetAttached(c))
        return false;
    for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
        r.button[b] = SDL_GameControllerGetButton(c, kPadButtons[b]) != 0;
    const Sint16 lt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    const Sint16 rt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    r.left_trigger = static_cast<std::uint8_t>(lt > 0 ? lt >> 7 : 0);
    r.right_trigger = static_cast<std::uint8_t>(rt > 0 ? rt >> 7 : 0);
    r.lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    r.ly = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    r.rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    r.ry = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool InputHost::SendRumble(Rumble& st, std::uint16_t low, std::uint16_t high, bool controller, void* dev)
{
    const std::uint64_t now = Now();
    const bool same = st.sent && st.low == low && st.high == high;
    if (same && (low == 0 && high == 0))
        return true;
    if (same && now - st.sent_ms < kRumbleRefreshMs)
        return true;
    const int rc = controller
                       ? SDL_GameControllerRumble(static_cast<SDL_GameController*>(dev), low, high, kRumbleDurationMs)
                       : SDL_JoystickRumble(static_cast<SDL_Joystick*>(dev), low, high, kRumbleDurationMs);
    st.low = low;
    st.high = high;
    st.sent_ms = now;
    st.sent = true;
    return rc == 0;
}

bool InputHost::SetControllerRumble(int slot, std::uint16_t low, std::uint16_t high)
{
    if (slot < 0 || slot >= kControllerSlots || !pads_[slot])
        return false;
    return SendRumble(pad_rumble_[slot], low, high, true, pads_[slot]);
}

const char* InputHost::ControllerName(int slot) const
{
    if (slot < 0 || slot >= kControllerSlots || !pads_[slot])
        return "";
    const char* n = SDL_GameControllerName(AsPad(pads_[slot]));
    return n ? n : "";
}

int InputHost::EnumerateJoysticks()
{
    if (!inited_ || enumerated_)
    {
        int k = 0;
        for (void* s : sticks_)
            k += s != nullptr;
        return k;
    }
    enumerated_ = true;
    int k = 0;
    const int n = SDL_NumJoysticks();
    for (int d = 0; d < n && k < kJoystickSlots; ++d)
    {
        if (SDL_IsGameController(d))
            continue;
        if (SDL_Joystick* j = SDL_JoystickOpen(d))
            sticks_[k++] = j;
    }
    return k;
}

bool InputHost::ReadJoystick(int slot, JoystickReading& r) const
{
    r = JoystickReading();
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !sticks_[i])
        return false;
    SDL_Joystick* j = AsStick(sticks_[i]);
    if (!SDL_JoystickGetAttached(j))
        return false;
    const int nb = SDL_JoystickNumButtons(j);
    for (int b = 0; b < 16 && b < nb; ++b)
        r.button[b] = SDL_JoystickGetButton(j, b) != 0;
    r.pov = SDL_JoystickNumHats(j) > 0 ? PovOfHat(SDL_JoystickGetHat(j, 0)) : -1;
    const int na = SDL_JoystickNumAxes(j);
    auto axis = [&](int a) { return a < na ? DeadZone(SDL_JoystickGetAxis(j, a)) : 0; };
    r.x = axis(0);
    r.y = axis(1);
    if (na >= 5)
    {
        r.rx = axis(3);
        r.ry = axis(4);
    }
    else if (na == 4)
    {
        r.rx = axis(2);
        r.ry = axis(3);
    }
    return true;
}

bool InputHost::SetJoystickRumble(int slot, std::uint16_t low, std::uint16_t high)
{
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !sticks_[i])
        return false;
    return SendRumble(stick_rumble_[i], low, high, false, sticks_[i]);
}

const char* InputHost::JoystickName(int slot) const
{
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !sticks_[i])
        return "";
    const char* n = SDL_JoystickName(AsStick(sticks_[i]));
    return n ? n : "";
}

} // namespace host::input
