/*
 * Keeps the current input state and hands it out as readings. Window events update keys, mouse and
 * focus as they arrive, while pads and joysticks are asked through SDL at the moment of reading.
 * Init has to succeed before devices can be opened, and BeginFrame refreshes them ahead of the
 * reads. RescanControllers opens new pads and closes detached ones; a flag raised by Init and by
 * device events signals that it has work. EnumerateJoysticks opens the remaining devices, and both
 * kinds share SendRumble.
 */
#include "host/input/input_host.h"

#include <SDL.h>

#include <cstring>

#include "host/win/host_window.h"

namespace JxHost::Input
{

namespace
{

// Must stay below the duration sent to SDL, 65535 ms, so that a held rumble is renewed before it
// runs out.
constexpr u64 kRumbleRefreshMs = 30000;
constexpr Uint32 kRumbleDurationMs = 0xFFFF;

// Indexed by PadButton in ReadController, so the order here has to match that enum.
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

// SDL's stick y grows downwards, the readings' upwards. Negating -32768 gives 32768, which does
// not fit in s16, so it is computed as int and capped at 32767.
s16 FlipY(Sint16 v)
{
    const int f = -static_cast<int>(v);
    return static_cast<s16>(f > 32767 ? 32767 : f);
}

// The platform's axis setup: range -32768..32768, dead zone 25 %.
s32 DeadZone(Sint16 raw)
{
    const double v = raw / 32768.0;
    const double a = v < 0 ? -v : v;
    if (a < 0.25)
        return 0;
    // Rescales what lies beyond the dead zone to the full range, so the value starts from 0 at the
    // edge instead of jumping. Raw 16384 is 0.5, and 0.25 / 0.75 * 32768 rounds to 10923; raw
    // -32768 stays -32768.
    const double s = (a - 0.25) / 0.75 * 32768.0;
    const auto r = static_cast<s32>(s + 0.5);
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

// The header holds device handles as void pointers and names no SDL types; these two helpers cast
// them back.
SDL_GameController* AsPad(void* p)
{
    return static_cast<SDL_GameController*>(p);
}

SDL_Joystick* AsStick(void* p)
{
    return static_cast<SDL_Joystick*>(p);
}

// Index into m_MouseButton, or -1 for a button that is not tracked.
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
    m_Window = window;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    m_Inited = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    m_Focus = m_Window != nullptr && m_Window->HasKeyboardFocus();
    // Raised without any event, so the first TakeDeviceChange reports true and pads plugged in
    // before the start are picked up too.
    m_DeviceChange = true;
    return m_Inited;
}

void InputHost::Shutdown()
{
    // Devices are closed before the subsystem quits, as their handles do not outlive it. Cleared
    // slots and flags make a second call, such as the destructor's after an explicit one, do
    // nothing more.
    for (int i = 0; i < kControllerSlots; ++i)
    {
        if (m_Pads[i])
            SDL_GameControllerClose(AsPad(m_Pads[i]));
        m_Pads[i] = nullptr;
        m_PadIds[i] = -1;
        m_PadRumble[i] = Rumble();
    }
    for (int i = 0; i < kJoystickSlots; ++i)
    {
        if (m_Sticks[i])
            SDL_JoystickClose(AsStick(m_Sticks[i]));
        m_Sticks[i] = nullptr;
        m_StickRumble[i] = Rumble();
    }
    m_Enumerated = false;
    if (m_Inited)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    m_Inited = false;
}

u64 InputHost::Now() const
{
    return m_Clock ? m_Clock() : SDL_GetTicks64();
}

void InputHost::HandleEvent(const JxHost::Win::WindowEvent& e)
{
    using JxHost::Win::WindowEventType;
    switch (e.m_Type)
    {
    case WindowEventType::KeyDown:
    case WindowEventType::KeyUp:
        // Auto-repeat carries no change of state: the key is already down.
        if (e.m_Repeat)
            break;
        if (e.m_Key > 0 && e.m_Key < JxHost::Win::kKeyCodeCount)
            m_Keys[e.m_Key] = e.m_Type == WindowEventType::KeyDown;
        break;
    case WindowEventType::MouseMotion:
        m_MouseX = e.m_X;
        m_MouseY = e.m_Y;
        // Motion adds up over all events until ReadMouse takes it, while the position is simply
        // the latest one.
        m_MouseDx += e.m_DeltaX;
        m_MouseDy += e.m_DeltaY;
        break;
    case WindowEventType::MouseButtonDown:
    case WindowEventType::MouseButtonUp:
    {
        const int s = MouseSlot(e.m_Button);
        if (s >= 0)
            m_MouseButton[s] = e.m_Type == WindowEventType::MouseButtonDown;
        m_MouseX = e.m_X;
        m_MouseY = e.m_Y;
        break;
    }
    case WindowEventType::MouseWheel:
        m_Wheel += static_cast<float>(e.m_Wheel) * 120.0f;
        break;
    case WindowEventType::FocusGained:
        m_Focus = true;
        break;
    case WindowEventType::FocusLost:
        m_Focus = false;
        // Releases that happen while another window has the focus may not arrive here, so
        // everything held is let go now; otherwise a key could stay down.
        std::memset(m_Keys, 0, sizeof m_Keys);
        std::memset(m_MouseButton, 0, sizeof m_MouseButton);
        break;
    case WindowEventType::DeviceAdded:
    case WindowEventType::DeviceRemoved:
        m_DeviceChange = true;
        break;
    default:
        break;
    }
}

bool InputHost::TakeDeviceChange()
{
    const bool c = m_DeviceChange;
    m_DeviceChange = false;
    return c;
}

void InputHost::BeginFrame()
{
    if (m_Inited)
        SDL_GameControllerUpdate();
}

bool InputHost::ReadKeyboard(KeyboardReading& r) const
{
    // Points at the live array rather than a copy, so later events show through it. It is set
    // without focus too, when all keys have been cleared.
    r.m_Down = m_Keys;
    return m_Focus;
}

bool InputHost::ReadMouse(MouseReading& r)
{
    if (!m_Focus)
    {
        r = MouseReading();
        return false;
    }
    r.m_X = m_MouseX;
    r.m_Y = m_MouseY;
    r.m_ClientW = r.m_ClientH = 0;
    if (m_Window)
    {
        const JxHost::Win::WindowRect client = m_Window->GetClientRect();
        r.m_ClientW = client.m_Width;
        r.m_ClientH = client.m_Height;
    }
    r.m_Dx = m_MouseDx;
    r.m_Dy = m_MouseDy;
    r.m_Wheel = m_Wheel;
    std::memcpy(r.m_Button, m_MouseButton, sizeof r.m_Button);
    // Reading consumes the motion and the wheel: a second read before new events gets zeros, so
    // one reader per frame should take them.
    m_MouseDx = m_MouseDy = m_Wheel = 0;
    return true;
}

void InputHost::RescanControllers()
{
    if (!m_Inited)
        return;
    // Detached pads go first, so their slots are free for pads found in the loop below. Pads still
    // attached keep their slots.
    for (int i = 0; i < kControllerSlots; ++i)
    {
        if (m_Pads[i] && !SDL_GameControllerGetAttached(AsPad(m_Pads[i])))
        {
            SDL_GameControllerClose(AsPad(m_Pads[i]));
            m_Pads[i] = nullptr;
            m_PadIds[i] = -1;
            m_PadRumble[i] = Rumble();
        }
    }
    const int n = SDL_NumJoysticks();
    for (int d = 0; d < n; ++d)
    {
        if (!SDL_IsGameController(d))
            continue;
        // Device indices shift as devices come and go; the instance id stays with a connected
        // device, so it tells whether this one is already open.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        bool open = false;
        for (int i = 0; i < kControllerSlots; ++i)
            open |= m_Pads[i] && m_PadIds[i] == id;
        if (open)
            continue;
        // The lowest free slot wins. With pads in 0 and 2, a new one gets 1.
        int slot = -1;
        for (int i = 0; i < kControllerSlots && slot < 0; ++i)
            if (!m_Pads[i])
                slot = i;
        if (slot < 0)
            break; // a fifth stays closed
        if (SDL_GameController* c = SDL_GameControllerOpen(d))
        {
            m_Pads[slot] = c;
            m_PadIds[slot] = id;
        }
    }
}

bool InputHost::ReadController(int slot, ControllerReading& r) const
{
    r = ControllerReading(); // an unplugged pad reads released
    if (slot < 0 || slot >= kControllerSlots || !m_Pads[slot])
        return false;
    SDL_GameController* c = AsPad(m_Pads[slot]);
    if (!SDL_GameControllerGetAttached(c))
        return false;
    for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
        r.m_Button[b] = SDL_GameControllerGetButton(c, kPadButtons[b]) != 0;
    const Sint16 lt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    const Sint16 rt = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    // SDL triggers run from 0 to 32767; dropping seven bits gives 0 to 255, for example 16384
    // becomes 128.
    r.m_LeftTrigger = static_cast<u8>(lt > 0 ? lt >> 7 : 0);
    r.m_RightTrigger = static_cast<u8>(rt > 0 ? rt >> 7 : 0);
    r.m_Lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    r.m_Ly = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    r.m_Rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    r.m_Ry = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// Passes a motor pair to the device only when needed, so callers may repeat the same values every
// frame. The state belongs to one slot and remembers the last pair and when it was sent.
bool InputHost::SendRumble(Rumble& st, u16 low, u16 high, bool controller, void* dev)
{
    const u64 now = Now();
    const bool same = st.m_Sent && st.m_Low == low && st.m_High == high;
    // A stopped motor has nothing that runs out, so zeros are not renewed.
    if (same && (low == 0 && high == 0))
        return true;
    if (same && now - st.m_SentMs < kRumbleRefreshMs)
        return true;
    const int rc = controller
                       ? SDL_GameControllerRumble(static_cast<SDL_GameController*>(dev), low, high, kRumbleDurationMs)
                       : SDL_JoystickRumble(static_cast<SDL_Joystick*>(dev), low, high, kRumbleDurationMs);
    // Recorded whatever the device answered: the same pair is next sent at the refresh, and zeros
    // only after a change.
    st.m_Low = low;
    st.m_High = high;
    st.m_SentMs = now;
    st.m_Sent = true;
    return rc == 0;
}

bool InputHost::SetControllerRumble(int slot, u16 low, u16 high)
{
    if (slot < 0 || slot >= kControllerSlots || !m_Pads[slot])
        return false;
    return SendRumble(m_PadRumble[slot], low, high, true, m_Pads[slot]);
}

const char* InputHost::ControllerName(int slot) const
{
    if (slot < 0 || slot >= kControllerSlots || !m_Pads[slot])
        return "";
    const char* n = SDL_GameControllerName(AsPad(m_Pads[slot]));
    return n ? n : "";
}

int InputHost::EnumerateJoysticks()
{
    // Before Init, or once the search has run, this only counts the open sticks. Shutdown clears
    // the flag, which allows a new search.
    if (!m_Inited || m_Enumerated)
    {
        int k = 0;
        for (void* s : m_Sticks)
            k += s != nullptr;
        return k;
    }
    m_Enumerated = true;
    int k = 0;
    const int n = SDL_NumJoysticks();
    for (int d = 0; d < n && k < kJoystickSlots; ++d)
    {
        // Game controllers belong to RescanControllers; opening them here would show one device in
        // two slots.
        if (SDL_IsGameController(d))
            continue;
        // A stick that fails to open takes no slot, so the slots fill without gaps.
        if (SDL_Joystick* j = SDL_JoystickOpen(d))
            m_Sticks[k++] = j;
    }
    return k;
}

bool InputHost::ReadJoystick(int slot, JoystickReading& r) const
{
    r = JoystickReading();
    // Public slots start at 4: slot 5 is index 1, and a pad slot such as 2 turns negative and is
    // refused.
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !m_Sticks[i])
        return false;
    SDL_Joystick* j = AsStick(m_Sticks[i]);
    if (!SDL_JoystickGetAttached(j))
        return false;
    const int nb = SDL_JoystickNumButtons(j);
    for (int b = 0; b < 16 && b < nb; ++b)
        r.m_Button[b] = SDL_JoystickGetButton(j, b) != 0;
    r.m_Pov = SDL_JoystickNumHats(j) > 0 ? PovOfHat(SDL_JoystickGetHat(j, 0)) : -1;
    const int na = SDL_JoystickNumAxes(j);
    // An axis the device lacks reads 0, as if centred.
    auto axis = [&](int a) { return a < na ? DeadZone(SDL_JoystickGetAxis(j, a)) : 0; };
    r.m_X = axis(0);
    r.m_Y = axis(1);
    // With five or more axes the second stick is read from 3 and 4, skipping 2; with exactly four
    // it is 2 and 3. With fewer it stays at 0.
    if (na >= 5)
    {
        r.m_Rx = axis(3);
        r.m_Ry = axis(4);
    }
    else if (na == 4)
    {
        r.m_Rx = axis(2);
        r.m_Ry = axis(3);
    }
    return true;
}

bool InputHost::SetJoystickRumble(int slot, u16 low, u16 high)
{
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !m_Sticks[i])
        return false;
    return SendRumble(m_StickRumble[i], low, high, false, m_Sticks[i]);
}

const char* InputHost::JoystickName(int slot) const
{
    const int i = slot - kFirstJoystickSlot;
    if (i < 0 || i >= kJoystickSlots || !m_Sticks[i])
        return "";
    const char* n = SDL_JoystickName(AsStick(m_Sticks[i]));
    return n ? n : "";
}

} // namespace JxHost::Input
