// Controllers, key records and the input over SDL virtual joysticks and
// pushed window events, headless.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <vector>

#include "host/input/input_host.h"
#include "host/win/host_events.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"
#include "jx_platform/input/jx_controller.h"
#include "jx_platform/input/jx_input_win.h"

namespace
{

using JxHost::Win::WindowEvent;
using JxHost::Win::WindowEventType;

// Feeds one key a run of 16 ms frames. Pressed and released each last a single frame, and the held
// time starts at 0 in the frame of the press, then grows 16, 32 until the release sets it back to
// 0.
TEST(KeyState, PressHoldReleaseOverFrames)
{
    const struct
    {
        f32 m_Value;
        u8 m_Down, m_Pressed, m_Released;
        u32 m_Held;
    } kFrames[] = {
        {0, 0, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 1, 0, 0, 16},     {1, 1, 0, 0, 32},
        {0, 0, 0, 1, 0}, {0, 0, 0, 0, 0}, {0.001f, 1, 1, 0, 0}, // threshold 0: any value is down
    };
    // One state is carried through all rows, so each row depends on the one before and their order
    // matters.
    CKKeyState k;
    for (const auto& f : kFrames)
    {
        k.Update(16, f.m_Value);
        EXPECT_EQ(k.m_Value, f.m_Value);
        EXPECT_EQ(k.m_Down, f.m_Down);
        EXPECT_EQ(k.m_Pressed, f.m_Pressed);
        EXPECT_EQ(k.m_Released, f.m_Released);
        EXPECT_EQ(k.m_HeldTime, f.m_Held);
    }
}

// Combines a key pressed this frame with one already held for a frame. Both takes the smaller
// value and held time (0.5 and 0) and counts as pressed because the pair became complete just now.
// Any takes the larger ones (1.0 and 16).
TEST(KeyState, AnyAndBoth)
{
    CKKeyState pressed, held, up;
    pressed.Update(16, 1);
    held.Update(16, 0.5f);
    held.Update(16, 0.5f);
    CKKeyState b = CKKeyState::Both(pressed, held);
    EXPECT_TRUE(b.m_Down);
    EXPECT_TRUE(b.m_Pressed);
    EXPECT_EQ(b.m_Value, 0.5f);
    EXPECT_EQ(b.m_HeldTime, 0u);
    CKKeyState a = CKKeyState::Any(pressed, held);
    EXPECT_EQ(a.m_Value, 1.0f);
    EXPECT_TRUE(a.m_Pressed);
    EXPECT_EQ(a.m_HeldTime, 16u);
    CKKeyState n = CKKeyState::Both(up, up);
    EXPECT_FALSE(n.m_Down);
    EXPECT_FALSE(n.m_Pressed);
    // One key going down is no press of the pair while the other is up.
    EXPECT_FALSE(CKKeyState::Both(pressed, up).m_Pressed);
}

// The dead zone is about 0.24, so 0.2 reads 0. Beyond it the rest is stretched to the full range:
// -0.6 becomes about -0.47 and 1 stays 1, which avoids a jump at the edge.
TEST(PadSticks, DeadZoneAndDisc)
{
    const f32 d = 7849.0f / 32768.0f;
    EXPECT_EQ(CKPadController::ApplyDeadZone(0.2f, d), 0.0f);
    EXPECT_EQ(CKPadController::ApplyDeadZone(1.0f, d), 1.0f);
    EXPECT_FLOAT_EQ(CKPadController::ApplyDeadZone(-0.6f, d), (-0.6f + d) / (1 - d));
    // Without a dead zone the value passes through unchanged.
    EXPECT_EQ(CKPadController::ApplyDeadZone(-0.3f, 0), -0.3f);
    // The square of axis values is mapped onto a unit disc. The corner (1, 1) shrinks to about
    // 0.707 on each axis, length 1, while points on an axis keep their value. (2, -3) is first cut
    // to (1, -1).
    const struct
    {
        f32 m_X, m_Y, m_WantX, m_WantY;
    } kDisc[] = {
        {1, 0, 1, 0},
        {0, -1, 0, -1},
        {1, 1, std::sqrt(0.5f), std::sqrt(0.5f)},
        {2, -3, std::sqrt(0.5f), -std::sqrt(0.5f)}, // clamped first
        {0.5f, 0, 0.5f, 0},
    };
    for (const auto& c : kDisc)
    {
        const SKStick s = CKPadController::MapToDisc(c.m_X, c.m_Y);
        EXPECT_FLOAT_EQ(s.m_X, c.m_WantX);
        EXPECT_FLOAT_EQ(s.m_Y, c.m_WantY);
    }
}

TEST(KeyNames, EveryKeyIdAndTheFallback)
{
    CKKeyboardController k;
    CKStr name;
    // The first and last id of each run (letters, digits, number pad, function keys) plus some
    // single keys. The spellings are the exact strings expected, "Substract" included.
    const char* const kSpots[][2] = {{"29", "A"},          {"54", "Z"},         {"55", "0"},      {"64", "9"},
                                     {"65", "NUMPAD0"},    {"74", "NUMPAD9"},   {"75", "F1"},     {"86", "F12"},
                                     {"87", "Space"},      {"103", "Next"},     {"104", "Prior"}, {"110", "Substract"},
                                     {"116", "BackSpace"}, {"118", "SemiColon"}};
    for (const auto& s : kSpots)
    {
        ASSERT_TRUE(k.GetKeyName(static_cast<u32>(std::atoi(s[0])), name)) << s[0];
        EXPECT_STREQ(name.GetText(), s[1]);
    }
    // No id between the ends may lack a name.
    for (u32 id = 29; id <= 118; ++id)
        EXPECT_TRUE(k.GetKeyName(id, name) && !name.IsEmpty()) << id;
    // The ids just outside either end and two far ones. The string still holds the name of key 118
    // when this loop starts, so the check for empty shows that a failed lookup clears it.
    for (u32 id : {0u, 28u, 119u, 1000u})
    {
        EXPECT_FALSE(k.GetKeyName(id, name));
        EXPECT_TRUE(name.IsEmpty());
    }
    k.GetName(name);
    EXPECT_STREQ(name.GetText(), "Keyboard");
}

// The defaults stand for a device that was never attached, which Detach leaves alone.
struct Virtual
{
    SDL_JoystickID m_Id = -1;
    SDL_Joystick* m_Joy = nullptr;
};

// Attaches a virtual joystick and opens it, since SDL needs the open handle to set its axes,
// buttons and hats. On failure the handle stays null, which the tests assert on before using it.
Virtual Attach(SDL_JoystickType type, int axes, int buttons, int hats)
{
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.name = "Virtual";
    Virtual v;
    const int device = SDL_JoystickAttachVirtualEx(&d);
    if (device < 0)
        return v;
    v.m_Id = SDL_JoystickGetDeviceInstanceID(device);
    v.m_Joy = SDL_JoystickOpen(device);
    // A virtual axis starts at 0, the middle of its range, so without this both triggers would
    // read half pulled.
    if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER)
    {
        // A resting trigger sits at the bottom of its range.
        SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    return v;
}

// The handle is closed before the device goes. SDL detaches by device index, which shifts as
// devices come and go, so the index is searched for by instance id. A second call finds nothing to
// do, which lets TearDown run after a test has unplugged its pad.
void Detach(Virtual& v)
{
    if (v.m_Joy)
        SDL_JoystickClose(v.m_Joy);
    v.m_Joy = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == v.m_Id)
        {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

// Owns the window, the input and the virtual devices of one test. A test attaches its pads, calls
// Make, then changes device state or sends events and calls Frame to have them read.
class Input : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(JxHost::Win::Runtime::Init()) << SDL_GetError();
        // Static, so the GL library is loaded once per process even if the suite is run again.
        static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(loaded) << SDL_GetError();
    }
    void TearDown() override
    {
        // The input goes first: it was given a pointer to m_Window and may have the pads open.
        m_Input.reset();
        for (auto& v : m_Attached)
            Detach(v);
        m_Window.Destroy();
    }
    // An ASSERT in here ends only this helper, not the test that called it. Without a window the
    // input gets null and has no client area to measure the mouse against.
    void Make(bool withWindow)
    {
        if (withWindow)
        {
            JxHost::Win::WindowDesc d;
            d.m_Width = 1280;
            d.m_Height = 720;
            ASSERT_TRUE(m_Window.Create(d)) << SDL_GetError();
        }
        m_Input.reset(new CKInputWin(withWindow ? &m_Window : nullptr));
        ASSERT_TRUE(m_Input->HasPads());
    }
    // Hands the pumped window events on to the input's host.
    struct ToInput : JxHost::Win::EventListener
    {
        explicit ToInput(JxHost::Input::InputHost& h) : m_Host(h) {}
        void OnEvent(const WindowEvent& e) override { m_Host.HandleEvent(e); }
        JxHost::Input::InputHost& m_Host;
    };
    // One 16 ms frame. The events are pumped before the update so that a change made just before
    // the call is seen in this frame.
    void Frame()
    {
        ToInput l(m_Input->GetHost());
        JxHost::Win::EventPump::Poll(l);
        m_Input->Update(16);
    }
    // Goes straight to the host, past SDL's queue, so keyboard and focus tests need no real
    // window.
    void Send(WindowEventType type, int key = 0)
    {
        WindowEvent e;
        e.m_Type = type;
        e.m_Key = key;
        m_Input->GetHost().HandleEvent(e);
    }
    // The reference points into the vector and dies when the vector grows, so a test that keeps
    // one across a second call must reserve room first.
    Virtual& Keep(Virtual v)
    {
        m_Attached.push_back(v);
        return m_Attached.back();
    }
    JxHost::Win::Window m_Window;
    std::unique_ptr<CKInputWin> m_Input;
    std::vector<Virtual> m_Attached;
};

// Follows one game controller through its whole life: found at slot 0, read button by button and
// axis by axis, unplugged with a button held, then replaced by another.
TEST_F(Input, ControllerPadKeysTriggersSticksAndUnplug)
{
    // pad is still in use when the second controller is added, so the vector must not reallocate.
    m_Attached.reserve(4);
    Virtual& pad =
        Keep(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0));
    ASSERT_NE(pad.m_Joy, nullptr);
    Make(false);
    Frame();
    CKPadController* p0 = m_Input->GetPad(0);
    ASSERT_TRUE(p0->IsConnected());
    EXPECT_EQ(p0->GetPadKind(), 2u);
    EXPECT_FALSE(m_Input->GetPad(1)->IsConnected());
    CKStr name;
    // An empty slot has a name too, built from its number.
    m_Input->GetPad(2)->GetName(name);
    EXPECT_STREQ(name.GetText(), "Pad X360 Controller #2");
    for (u32 id = 1; id <= 24; ++id)
        EXPECT_FALSE(p0->GetKeyState(id).m_Down) << id; // triggers at rest read up
    // Ids 20 and 23 are missing because the triggers are axes on a controller; they are checked
    // further down, with some of the stick directions.
    const struct
    {
        int m_Button;
        u32 m_Id;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 2},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 3},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 4},
        {SDL_CONTROLLER_BUTTON_A, 13},
        {SDL_CONTROLLER_BUTTON_B, 14},
        {SDL_CONTROLLER_BUTTON_X, 15},
        {SDL_CONTROLLER_BUTTON_Y, 16},
        {SDL_CONTROLLER_BUTTON_BACK, 17},
        {SDL_CONTROLLER_BUTTON_START, 18},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 19},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 21},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 22},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 24},
    };
    for (const auto& b : kButtons)
    {
        SDL_JoystickSetVirtualButton(pad.m_Joy, b.m_Button, 1);
        Frame();
        // All 24 ids are compared, so a button that feeds a second id by mistake is caught as
        // well.
        for (u32 id = 1; id <= 24; ++id)
            EXPECT_EQ(p0->GetKeyState(id).m_Down, id == b.m_Id) << "button " << b.m_Button << " id " << id;
        EXPECT_TRUE(p0->GetKeyState(b.m_Id).m_Pressed);
        SDL_JoystickSetVirtualButton(pad.m_Joy, b.m_Button, 0);
        // This frame also leaves the pad idle, ready for the next button.
        Frame();
        EXPECT_TRUE(p0->GetKeyState(b.m_Id).m_Released);
    }
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);   // fully right
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_RIGHTY, -32768); // fully up
    // 5000 of 32768 is about 0.15 of the range.
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_LEFTY, 5000);    // inside the dead zone
    Frame();
    EXPECT_EQ(p0->GetKeyValue(20), 1.0f);
    // The right trigger was left at the bottom of its range and must not follow the left one.
    EXPECT_EQ(p0->GetKeyValue(23), 0.0f);
    EXPECT_TRUE(p0->GetKeyState(6).m_Down);
    EXPECT_FALSE(p0->GetKeyState(5).m_Down);
    EXPECT_FALSE(p0->GetKeyState(8).m_Down);
    EXPECT_TRUE(p0->GetKeyState(11).m_Down);
    EXPECT_NEAR(p0->GetLeftStick().m_X, 1.0f, 1e-4);
    // Exactly 0, not merely small, because the dead zone cuts the value off.
    EXPECT_EQ(p0->GetLeftStick().m_Y, 0.0f);
    // SDL's y axis grows downwards, so -32768 comes out as +1: the stick position counts up as
    // positive.
    EXPECT_NEAR(p0->GetRightStick().m_Y, 1.0f, 1e-4);
    EXPECT_EQ(p0->GetKeyState(50).m_Value, 0.0f); // no such key

    // Unplugged mid-press: released, disconnected; a new pad is found.
    SDL_JoystickSetVirtualButton(pad.m_Joy, SDL_CONTROLLER_BUTTON_A, 1);
    Frame();
    ASSERT_TRUE(p0->GetKeyState(13).m_Down);
    Detach(pad);
    Frame();
    EXPECT_FALSE(p0->IsConnected());
    EXPECT_FALSE(p0->GetKeyState(13).m_Down);
    EXPECT_TRUE(p0->GetKeyState(13).m_Released);
    // The trigger and left stick were still at full deflection when the pad went, so their last
    // values must be cleared rather than kept.
    EXPECT_FALSE(p0->GetKeyState(20).m_Down);
    EXPECT_EQ(p0->GetLeftStick().m_X, 0.0f);
    Virtual& next =
        Keep(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0));
    SDL_JoystickSetVirtualButton(next.m_Joy, SDL_CONTROLLER_BUTTON_B, 1);
    Frame();
    // The new pad gets two frames to be found and read. The check below is for down, not pressed,
    // since the press may already have fallen in the first of them.
    Frame();
    EXPECT_TRUE(p0->IsConnected());
    EXPECT_TRUE(p0->GetKeyState(14).m_Down);
}

// The threshold decides only when a direction counts as down; the value stays readable below it.
TEST_F(Input, LeftStickThresholdRaisesOnlyTheLeftStickDirections)
{
    Virtual& pad =
        Keep(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0));
    ASSERT_NE(pad.m_Joy, nullptr);
    Make(false);
    Frame();
    CKPadController* p0 = m_Input->GetPad(0);
    ASSERT_TRUE(p0->IsConnected());
    p0->SetLeftStickThreshold(0.8f);
    p0->SetKeyThreshold(999, 0.5f); // a key the pad lacks: nothing happens
    // About half way past the dead zone on both sticks: only the right one
    // still reads pushed.
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_LEFTX, 19660);
    // 19660 is 0.6 of the range. With a dead zone of 0.24 that leaves (0.6 - 0.24) / 0.76, about
    // 0.47: above the 0.4 checked below, yet under the threshold of 0.8.
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_RIGHTX, 19660);
    Frame();
    EXPECT_GT(p0->GetKeyValue(6), 0.4f);
    EXPECT_FALSE(p0->GetKeyState(6).m_Down);
    EXPECT_TRUE(p0->GetKeyState(10).m_Down);
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Frame();
    EXPECT_TRUE(p0->GetKeyState(6).m_Pressed);
    // Swinging from one side to the other within a frame releases one direction and pushes the
    // opposite one together.
    SDL_JoystickSetVirtualAxis(pad.m_Joy, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    Frame();
    EXPECT_TRUE(p0->GetKeyState(5).m_Down);
    EXPECT_TRUE(p0->GetKeyState(6).m_Released);
}

// A device that SDL does not know as a game controller lands in the slots from 4 on, leaving slot
// 0 empty, and reports kind 0.
TEST_F(Input, JoystickHatsButtonsAndSticks)
{
    m_Attached.reserve(2);
    Virtual& j = Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 5, 16, 1));
    ASSERT_NE(j.m_Joy, nullptr);
    Make(false);
    Frame();
    CKPadController* p4 = m_Input->GetPad(4);
    ASSERT_TRUE(p4->IsConnected());
    EXPECT_EQ(p4->GetPadKind(), 0u);
    EXPECT_FALSE(m_Input->GetPad(0)->IsConnected());
    EXPECT_FALSE(m_Input->GetPad(5)->IsConnected());
    // Diagonals hold two directions at once. The centred row comes last, so the hat is at rest
    // before the buttons are tried.
    const struct
    {
        Uint8 m_Hat;
        bool m_Left, m_Right, m_Up, m_Down;
    } kHats[] = {
        {SDL_HAT_UP, 0, 0, 1, 0},        {SDL_HAT_RIGHTUP, 0, 1, 1, 0}, {SDL_HAT_RIGHT, 0, 1, 0, 0},
        {SDL_HAT_RIGHTDOWN, 0, 1, 0, 1}, {SDL_HAT_DOWN, 0, 0, 0, 1},    {SDL_HAT_LEFTDOWN, 1, 0, 0, 1},
        {SDL_HAT_LEFT, 1, 0, 0, 0},      {SDL_HAT_LEFTUP, 1, 0, 1, 0},  {SDL_HAT_CENTERED, 0, 0, 0, 0},
    };
    for (const auto& h : kHats)
    {
        SDL_JoystickSetVirtualHat(j.m_Joy, 0, h.m_Hat);
        Frame();
        EXPECT_EQ(p4->GetKeyState(1).m_Down, h.m_Left) << int(h.m_Hat);
        EXPECT_EQ(p4->GetKeyState(2).m_Down, h.m_Right) << int(h.m_Hat);
        EXPECT_EQ(p4->GetKeyState(3).m_Down, h.m_Up) << int(h.m_Hat);
        EXPECT_EQ(p4->GetKeyState(4).m_Down, h.m_Down) << int(h.m_Hat);
    }
    // Button n feeds the id of the same physical control.
    const struct
    {
        int m_Button;
        u32 m_Id;
    } kButtons[] = {{0, 15}, {1, 13}, {2, 14}, {3, 16}, {6, 20}, {7, 23}, {11, 24}, {12, 25}, {15, 28}};
    for (const auto& b : kButtons)
    {
        SDL_JoystickSetVirtualButton(j.m_Joy, b.m_Button, 1);
        Frame();
        EXPECT_TRUE(p4->GetKeyState(b.m_Id).m_Down) << b.m_Button;
        // Released without a frame of its own; the next Frame call picks it up, after the last row
        // the one below the axes.
        SDL_JoystickSetVirtualButton(j.m_Joy, b.m_Button, 0);
    }
    SDL_JoystickSetVirtualAxis(j.m_Joy, 0, 32767);  // left stick right
    SDL_JoystickSetVirtualAxis(j.m_Joy, 1, -32768); // left stick up (joystick y grows downwards)
    // 6000 of 32768 is about 0.18.
    SDL_JoystickSetVirtualAxis(j.m_Joy, 4, 6000);   // inside the 25 % dead zone
    Frame();
    EXPECT_TRUE(p4->GetKeyState(6).m_Down);
    EXPECT_TRUE(p4->GetKeyState(7).m_Down);
    EXPECT_FALSE(p4->GetKeyState(8).m_Down);
    EXPECT_FALSE(p4->GetKeyState(12).m_Down);
    // Right and up are both at full deflection, so the disc mapping brings each down to about
    // 0.707.
    EXPECT_NEAR(p4->GetLeftStick().m_X, std::sqrt(0.5f), 1e-3);

    SDL_JoystickSetVirtualButton(j.m_Joy, 1, 1);
    Frame();
    ASSERT_TRUE(p4->GetKeyState(13).m_Down);
    Detach(j);
    Frame();
    EXPECT_FALSE(p4->IsConnected());
    EXPECT_FALSE(p4->GetKeyState(13).m_Down);
}

// The keyboard counts as connected only while the window has the focus. No key-up event is ever
// sent here, so the releases at the end come from the focus loss alone.
TEST_F(Input, KeyboardFromEventsAndFocusLoss)
{
    Make(false);
    CKKeyboardController* k = m_Input->GetKeyboard(0);
    // Ids 29 to 118, both included.
    EXPECT_EQ(k->GetKeyCount(), 90u);
    Frame();
    EXPECT_FALSE(k->IsConnected()); // no focus yet
    // The focus comes before the keys, as it does in a real window.
    Send(WindowEventType::FocusGained);
    Send(WindowEventType::KeyDown, SDL_SCANCODE_A);
    Send(WindowEventType::KeyDown, SDL_SCANCODE_SEMICOLON);
    Frame();
    EXPECT_TRUE(k->IsConnected());
    EXPECT_TRUE(k->GetKeyState(29).m_Pressed);
    EXPECT_TRUE(k->GetKeyState(118).m_Down);
    EXPECT_FALSE(k->GetKeyState(30).m_Down);
    Frame();
    // A key stays down without further events; this second frame adds the first 16 ms of held
    // time.
    EXPECT_EQ(k->GetKeyState(29).m_HeldTime, 16u);
    Send(WindowEventType::FocusLost);
    Frame();
    EXPECT_FALSE(k->IsConnected());
    for (u32 id = 29; id <= 118; ++id)
        EXPECT_FALSE(k->GetKeyState(id).m_Down) << id;
    EXPECT_TRUE(k->GetKeyState(29).m_Released);
    CKStr name;
    // Names do not depend on the keyboard being connected.
    EXPECT_TRUE(k->GetKeyName(29, name));
    EXPECT_STREQ(name.GetText(), "A");
    EXPECT_FALSE(k->GetKeyName(119, name));
    EXPECT_EQ(CKController::ScanCodeOfKey(29), SDL_SCANCODE_A);
    // Id 28 is no keyboard key, so there is no scan code to return.
    EXPECT_EQ(CKController::ScanCodeOfKey(28), -1);
    // An argument out of range gives null, not a default controller.
    EXPECT_EQ(m_Input->GetController(0, 7), nullptr);
}

// Positions are fractions of the client area: 640 of 1280 and 360 of 720 both give 0.5. One event
// object is reused, so the wheel and button events still carry the old deltas; a movement of
// exactly 3 and -2 shows that only the motion event counts.
TEST_F(Input, MouseInTheClientArea)
{
    Make(true);
    CKMouseController* m = m_Input->GetMouse(0);
    Send(WindowEventType::FocusGained);
    WindowEvent e;
    e.m_Type = WindowEventType::MouseMotion;
    e.m_X = 640;
    e.m_Y = 360;
    e.m_DeltaX = 3;
    e.m_DeltaY = -2;
    m_Input->GetHost().HandleEvent(e);
    e.m_Type = WindowEventType::MouseWheel;
    e.m_Wheel = -1;
    m_Input->GetHost().HandleEvent(e);
    e.m_Type = WindowEventType::MouseButtonDown;
    e.m_Button = JxHost::Win::MouseButton::Right;
    m_Input->GetHost().HandleEvent(e);
    Frame();
    EXPECT_TRUE(m->IsConnected());
    EXPECT_EQ(m->GetPosition().m_X, 0.5f);
    EXPECT_EQ(m->GetPosition().m_Y, 0.5f);
    EXPECT_EQ(m->GetMovement().m_X, 3.0f);
    EXPECT_EQ(m->GetMovement().m_Y, -2.0f);
    // One wheel notch counts 120, so -1 becomes -120.
    EXPECT_EQ(m->GetWheel(), -120.0f);
    EXPECT_TRUE(m->GetKeyState(14).m_Down);
    Frame();
    // Movement and wheel belong to a single frame and fall back to 0 when no event follows.
    EXPECT_EQ(m->GetMovement().m_X, 0.0f);
    EXPECT_EQ(m->GetWheel(), 0.0f);
    e.m_Type = WindowEventType::MouseMotion;
    // Outside the area on both axes: the position is held to 0 and 1 instead of leaving the range.
    e.m_X = -50;
    e.m_Y = 2000;
    m_Input->GetHost().HandleEvent(e);
    Frame();
    EXPECT_EQ(m->GetPosition().m_X, 0.0f);
    EXPECT_EQ(m->GetPosition().m_Y, 1.0f);
    Send(WindowEventType::FocusLost);
    Frame();
    EXPECT_FALSE(m->IsConnected());
    EXPECT_FALSE(m->GetKeyState(14).m_Down);
}

// Without a window there is no size to divide by, so the position stays at 0 although the mouse is
// connected and has moved.
TEST_F(Input, MouseWithoutClientAreaReadsZero)
{
    Make(false);
    Send(WindowEventType::FocusGained);
    WindowEvent e;
    e.m_Type = WindowEventType::MouseMotion;
    e.m_X = 100;
    e.m_Y = 100;
    m_Input->GetHost().HandleEvent(e);
    Frame();
    CKMouseController* m = m_Input->GetMouse(0);
    EXPECT_TRUE(m->IsConnected());
    EXPECT_EQ(m->GetPosition().m_X, 0.0f);
    EXPECT_EQ(m->GetPosition().m_Y, 0.0f);
}

// A global, because the rumble callback below ignores its user data pointer. It is emptied at the
// start of the test.
std::vector<std::pair<Uint16, Uint16>> g_Rumble;

int SDLCALL OnRumble(void*, Uint16 low, Uint16 high)
{
    g_Rumble.push_back({low, high});
    return 0;
}

// Builds its own descriptor, since Attach has no way to set the rumble callback. The device is
// never opened by the test itself, so Detach only has to find it by id.
TEST_F(Input, VibrationReachesThePadAtFullScale)
{
    m_Attached.reserve(2);
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.Rumble = &OnRumble;
    const int device = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(device, 0);
    Virtual v;
    v.m_Id = SDL_JoystickGetDeviceInstanceID(device);
    Keep(v);
    g_Rumble.clear();
    Make(false);
    Frame();
    CKPadController* p0 = m_Input->GetPad(0);
    ASSERT_TRUE(p0->IsConnected());
    p0->SetVibration(0, 0.5f);
    p0->SetVibration(1, 1.0f);
    p0->SetVibration(2, 1.0f); // no such motor
    Frame();
    Frame(); // unchanged: not sent again
    // Both motors were set before one frame and go out in a single call, and the second frame adds
    // none.
    ASSERT_EQ(g_Rumble.size(), 1u);
    // Motor 0 is the low-frequency one: 0.5 * 65535 is cut down to 32767. Motor 1 at full strength
    // gives 65535.
    EXPECT_EQ(g_Rumble[0], std::make_pair(Uint16(32767), Uint16(65535)));
    p0->StopVibration();
    // The stored strength drops at once, but the device hears of it only in the next frame.
    EXPECT_EQ(p0->GetMotorStrength(0), 0.0f);
    Frame();
    ASSERT_EQ(g_Rumble.size(), 2u);
    EXPECT_EQ(g_Rumble[1], std::make_pair(Uint16(0), Uint16(0)));
}

} // namespace
