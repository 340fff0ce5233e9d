/*
 * Feeds the key tables of the pads, mouse and keyboard from the host input layer. CKInputWin owns
 * the host and the ten controllers, which keep a plain pointer to that host. Its Update starts a
 * host frame, looks again for game pads if a rescan is pending, then lets each controller read its
 * device. A controller writes values by record number, and the tables below tie those records to
 * the key ids callers use. When a connected device can no longer be read, its keys are released
 * and it is marked unconnected.
 */
#include "jx_platform/input/jx_input_win.h"

#include "host/input/input_host.h"
#include "host/input/keys.h"

#include <algorithm>

using JxHost::Input::InputHost;
using JxHost::Input::PadButton;

namespace
{

constexpr u32 X360_KEYS = 24;
constexpr u32 WINPAD_KEYS = 28;

// Records by key id 1..24 (X360) and 1..28 (other pads).
const u32 kX360Records[X360_KEYS] = {0, 2, 3, 1, 20, 22, 23, 21, 16, 18, 19, 17,
                                     7, 8, 6, 9, 4,  5,  11, 13, 15, 10, 12, 14};
// Ids 1 to 4 are the d-pad and 5 to 8 the left stick, each as left, right, up, down, in this table
// and the X360 one. Id 6 (stick right) is record 26 here and record 22 there.
const u32 kWinPadRecords[WINPAD_KEYS] = {16, 17, 18, 19, 24, 26, 27, 25, 20, 22, 23, 21, 1,  2,
                                         0,  3,  8,  9,  4,  6,  10, 5,  7,  11, 12, 13, 14, 15};

// X360 button records, in PadButton order.
const u32 kX360ButtonRecords[static_cast<int>(PadButton::Count)] = {
    7,  // A
    8,  // B
    6,  // X
    9,  // Y
    4,  // back
    5,  // start
    11, // left shoulder
    10, // right shoulder
    15, // left thumb
    14, // right thumb
    3,  // d-pad up
    1,  // d-pad down
    0,  // d-pad left
    2,  // d-pad right
};
// Stick records are listed left, down, right, up, the order UpdateSticks expects, which is not the
// order of the key ids.
const u32 kX360LeftStick[4] = {20, 21, 22, 23};
const u32 kX360RightStick[4] = {16, 17, 18, 19};
const u32 kWinPadLeftStick[4] = {24, 25, 26, 27};
const u32 kWinPadRightStick[4] = {20, 21, 22, 23};

u16 MotorSpeed(f32 strength)
{
    // The clamp keeps the product within u16, as converting an out-of-range float is undefined. A
    // strength of 0.5 gives 32767, the fraction being dropped.
    return static_cast<u16>(std::clamp(strength, 0.0f, 1.0f) * 65535.0f);
}

} // namespace

CKX360PadControllerWin::CKX360PadControllerWin(InputHost* host, u32 slot) : m_Host(host)
{
    m_DeviceIndex = slot;
    InitKeys(X360_KEYS, X360_KEYS);
    for (u32 id = 1; id <= X360_KEYS; ++id)
        BindKey(kX360Records[id - 1], id);
    // The same dead zone on all four axes, about 0.24: stick readings of magnitude below 7849
    // count as centred.
    SetDeadZones(DEAD_ZONE, DEAD_ZONE, DEAD_ZONE, DEAD_ZONE);
}

void CKX360PadControllerWin::GetName(CKStr& out) const
{
    out.Assign("Pad X360 Controller #");
    CKStr n;
    n.SetInteger(static_cast<s32>(m_DeviceIndex));
    out.Append(n.GetText());
}

// Only asks about pads not yet connected, and uses only whether the read succeeded; the values are
// read again by Update. The loss of a connected pad is noticed in Update instead.
void CKX360PadControllerWin::Reconnect()
{
    JxHost::Input::ControllerReading r;
    if (!IsConnected())
        SetConnected(m_Host->ReadController(static_cast<int>(m_DeviceIndex), r));
}

void CKX360PadControllerWin::Update(u32 elapsed)
{
    // An unconnected pad is not read at all until Reconnect finds it, so the release of its keys
    // has to happen in the same call that notices the loss.
    if (!IsConnected())
        return;
    JxHost::Input::ControllerReading r;
    if (!m_Host->ReadController(static_cast<int>(m_DeviceIndex), r))
    {
        // An unplugged pad must not leave a button held down.
        SetConnected(false);
        ReleaseAll(elapsed);
        return;
    }
    // Sent on every update, so a strength given to SetVibration reaches the motors at the next
    // one.
    m_Host->SetControllerRumble(static_cast<int>(m_DeviceIndex), m_MotorSpeed[0], m_MotorSpeed[1]);
    for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
        UpdateRecord(kX360ButtonRecords[b], elapsed, r.m_Button[b] ? 1.0f : 0.0f);
    // A full trigger of 255 becomes 1.0. At the default threshold of 0 the slightest pull reads as
    // down.
    UpdateRecord(12, elapsed, r.m_RightTrigger / 255.0f);
    UpdateRecord(13, elapsed, r.m_LeftTrigger / 255.0f);
    // Brings stick readings to -1..1: -32768 becomes -1 and 32767 falls just short of 1.
    const f32 scale = 1.0f / 32768.0f;
    m_RawLeft = {r.m_Lx * scale, r.m_Ly * scale};
    m_RawRight = {r.m_Rx * scale, r.m_Ry * scale};
    UpdateSticks(elapsed, kX360LeftStick, kX360RightStick);
}

void CKX360PadControllerWin::SetVibration(u32 motor, f32 strength)
{
    if (motor >= 2)
        return;
    // The base class keeps the strength for GetMotorStrength; the converted speed waits in
    // m_MotorSpeed for Update.
    CKPadController::SetVibration(motor, strength);
    m_MotorSpeed[motor] = MotorSpeed(strength);
}

// Sets no dead zones, so they stay 0 and the stick values pass through ApplyDeadZone unchanged.
CKWinPadControllerWin::CKWinPadControllerWin(InputHost* host, u32 slot) : m_Host(host)
{
    m_DeviceIndex = slot;
    InitKeys(WINPAD_KEYS, WINPAD_KEYS);
    for (u32 id = 1; id <= WINPAD_KEYS; ++id)
        BindKey(kWinPadRecords[id - 1], id);
}

void CKWinPadControllerWin::GetName(CKStr& out) const
{
    out.Assign(m_Host->JoystickName(static_cast<int>(JxHost::Input::kFirstJoystickSlot + m_DeviceIndex)));
}

// Reads the device on every call, connected or not, so a joystick that appears is picked up
// without Reconnect.
void CKWinPadControllerWin::Update(u32 elapsed)
{
    JxHost::Input::JoystickReading r;
    if (!m_Host->ReadJoystick(static_cast<int>(JxHost::Input::kFirstJoystickSlot + m_DeviceIndex), r))
    {
        // The check makes the release happen once per disconnection, not on every update without a
        // device.
        if (IsConnected())
            ReleaseAll(elapsed);
        SetConnected(false);
        return;
    }
    SetConnected(true);
    // Button numbers are record numbers here: 0 to 15 are buttons, 16 to 19 the d-pad and 20 to 27
    // the sticks.
    for (u32 b = 0; b < 16; ++b)
        UpdateRecord(b, elapsed, r.m_Button[b] ? 1.0f : 0.0f);
    bool left = false, right = false, up = false, down = false;
    // The hat angle is in hundredths of a degree, clockwise from up: 4500 is 45 degrees, up and
    // right together. Any value not listed leaves all four directions released.
    switch (r.m_Pov)
    {
    case 0:
        up = true;
        break;
    case 4500:
        up = right = true;
        break;
    case 9000:
        right = true;
        break;
    case 13500:
        right = down = true;
        break;
    case 18000:
        down = true;
        break;
    case 22500:
        down = left = true;
        break;
    case 27000:
        left = true;
        break;
    case 31500:
        left = up = true;
        break;
    default:
        break;
    }
    UpdateRecord(16, elapsed, left ? 1.0f : 0.0f);
    UpdateRecord(17, elapsed, right ? 1.0f : 0.0f);
    UpdateRecord(18, elapsed, up ? 1.0f : 0.0f);
    UpdateRecord(19, elapsed, down ? 1.0f : 0.0f);
    // Joystick y grows downwards; the engine's sticks are up-positive.
    const f32 scale = 1.0f / 32768.0f;
    m_RawLeft = {r.m_X * scale, -r.m_Y * scale};
    m_RawRight = {r.m_Rx * scale, -r.m_Ry * scale};
    UpdateSticks(elapsed, kWinPadLeftStick, kWinPadRightStick);
}

void CKWinPadControllerWin::SetVibration(u32 motor, f32 strength)
{
    // Only motor 0 is driven, and its speed goes to the device at once, not at the next Update.
    if (motor != 0)
        return;
    CKPadController::SetVibration(motor, strength);
    m_Host->SetJoystickRumble(static_cast<int>(JxHost::Input::kFirstJoystickSlot + m_DeviceIndex), MotorSpeed(strength),
                              0);
}

// The position is a fraction of the client area: x = 480 in a width of 1920 gives 0.25, and a
// cursor outside the window is held at the nearest edge.
void CKMouseControllerWin::Update(u32 elapsed)
{
    JxHost::Input::MouseReading r;
    if (!m_Host->ReadMouse(r))
    {
        if (IsConnected())
            ReleaseAll(elapsed);
        SetConnected(false);
        return;
    }
    // A minimised window has no client area: the position reads 0 then.
    m_Position.m_X = r.m_ClientW > 0 ? std::clamp(r.m_X / static_cast<f32>(r.m_ClientW), 0.0f, 1.0f) : 0.0f;
    m_Position.m_Y = r.m_ClientH > 0 ? std::clamp(r.m_Y / static_cast<f32>(r.m_ClientH), 0.0f, 1.0f) : 0.0f;
    m_Movement = {r.m_Dx, r.m_Dy};
    m_Wheel = r.m_Wheel;
    for (u32 b = 0; b < BUTTON_COUNT; ++b)
        UpdateRecord(b, elapsed, r.m_Button[b] ? 1.0f : 0.0f);
    SetConnected(true);
}

CKKeyboardControllerWin::CKKeyboardControllerWin(InputHost* host) : m_Host(host)
{
    for (int id = JxHost::Input::kFirstKeyId; id <= JxHost::Input::kLastKeyId; ++id)
        AddKey(JxHost::Input::KeyCodeOfKey(id), static_cast<u32>(id));
}

void CKKeyboardControllerWin::Update(u32 elapsed)
{
    JxHost::Input::KeyboardReading r;
    const bool ok = m_Host->ReadKeyboard(r);
    // Carries what the callback needs, since a function pointer cannot take a capturing lambda. It
    // points into r, so both must outlive the ForEachScanCode call.
    struct Pass
    {
        CKKeyboardControllerWin* m_Self;
        const bool* m_Down;
        u32 m_Elapsed;
    } pass{this, ok ? r.m_Down : nullptr, elapsed};
    ForEachScanCode(
        [](u32 id, s32 code, void* user)
        {
            Pass* p = static_cast<Pass*>(user);
            // A failed read leaves m_Down null, so every key is fed 0 and held keys are released.
            // Codes of 0 or less count as no key, and the upper bound keeps the index inside the
            // array.
            const bool down = p->m_Down && code > 0 && code < JxHost::Win::kKeyCodeCount && p->m_Down[code];
            p->m_Self->UpdateKey(id, p->m_Elapsed, down ? 1.0f : 0.0f);
        },
        &pass);
    SetConnected(ok);
}

bool CKKeyboardControllerWin::GetKeyName(u32 keyId, CKStr& out) const
{
    const char* name = JxHost::Input::KeyName(static_cast<int>(keyId));
    if (*name == 0)
        return CKKeyboardController::GetKeyName(keyId, out);
    out.Assign(name);
    return true;
}

CKInputWin::CKInputWin(const JxHost::Win::Window* window) : m_Host(new InputHost())
{
    // The host exists before any controller is built, because each one stores its raw pointer.
    m_PadsReady = m_Host->Init(window);
    for (u32 i = 0; i < 4; ++i)
        m_Controllers[i] = new CKX360PadControllerWin(m_Host.get(), i);
    for (u32 i = 0; i < 4; ++i)
        m_Controllers[4 + i] = new CKWinPadControllerWin(m_Host.get(), i);
    m_Controllers[8] = new CKMouseControllerWin(m_Host.get());
    m_Controllers[9] = new CKKeyboardControllerWin(m_Host.get());
    m_Host->EnumerateJoysticks();
}

CKInputWin::~CKInputWin()
{
    // Controllers go first, while the host they point to is still alive; m_Host frees it after
    // this body.
    for (CKController*& c : m_Controllers)
    {
        delete c;
        c = nullptr;
    }
    m_Host->Shutdown();
}

// Callers cast the result by kind, so the slots must match the order built in the constructor. The
// index matters only for pads; the mouse and keyboard are returned for any index.
CKController* CKInputWin::GetController(u32 index, u32 kind) const
{
    switch (kind)
    {
    case KCONTROLLER_PAD:
        return index < 8 ? m_Controllers[index] : nullptr;
    case KCONTROLLER_MOUSE:
        return m_Controllers[8];
    case KCONTROLLER_KEYBOARD:
        return m_Controllers[9];
    default:
        return nullptr;
    }
}

void CKInputWin::Update(u32 elapsed)
{
    m_Host->BeginFrame();
    if (m_Host->TakeDeviceChange())
        m_Rescan = true;
    // m_Rescan starts out true, so the first Update looks for pads. Reconnecting before the loop
    // below lets a pad found here deliver its keys in the same call.
    if (m_Rescan)
    {
        m_Host->RescanControllers();
        for (u32 i = 0; i < 4; ++i)
            static_cast<CKX360PadControllerWin*>(m_Controllers[i])->Reconnect();
        m_Rescan = false;
    }
    for (CKController* c : m_Controllers)
        c->Update(elapsed);
}
