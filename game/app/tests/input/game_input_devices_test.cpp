// The input actions over the real engine input: SDL virtual joysticks stand
// in for pad 0 (a game controller) and pad 4 (a plain joystick), pushed key
// events for the keyboard. Each device's down, pressed and released reach
// JUMP, and the device used last follows.
#include "jx_app/input/game_input_manager.h"

#include "host/input/input_host.h"
#include "host/input/keys.h"
#include "host/win/host_events.h"
#include "host/win/host_runtime.h"
#include "jx_platform/input/jx_input_win.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <memory>

namespace
{

using JxHost::Win::WindowEvent;
using JxHost::Win::WindowEventType;

// Keeps the instance id beside the open handle, because a device index can change when another
// joystick comes or goes. A null m_Joy means that attaching or opening failed.
struct SVirtual
{
    SDL_JoystickID m_Id = -1;
    SDL_Joystick* m_Joy = nullptr;
};

SVirtual Attach(SDL_JoystickType type, int axes, int buttons, int hats)
{
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.name = "Virtual";
    SVirtual v;
    const int device = SDL_JoystickAttachVirtualEx(&d);
    if (device < 0)
        return v;
    v.m_Id = SDL_JoystickGetDeviceInstanceID(device);
    v.m_Joy = SDL_JoystickOpen(device);
    // A virtual axis starts at 0, which is the middle of its range and would read as a half-pulled
    // trigger. The lowest value is a trigger at rest.
    if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER)
    {
        SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    return v;
}

// Closes the handle first, then looks up the current index by instance id, since SDL detaches by
// index. The loop ends right after detaching because the indices have shifted by then. It also
// copes with a record whose Attach failed.
void Detach(SVirtual& v)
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

class InputDevices : public ::testing::Test
{
protected:
    // SDL has to be running before SetUp attaches the first joystick, so this is done once ahead
    // of the tests.
    static void SetUpTestSuite() { ASSERT_TRUE(JxHost::Win::Runtime::Init()) << SDL_GetError(); }
    void SetUp() override
    {
        m_Pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        m_Stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 5, 16, 1);
        ASSERT_NE(nullptr, m_Pad.m_Joy);
        ASSERT_NE(nullptr, m_Stick.m_Joy);
        auto input = std::make_unique<CKInputWin>(nullptr);
        // The raw pointer is taken before the move. The manager owns the input from then on, so
        // m_Input is usable only while m_Manager lives.
        m_Input = input.get();
        ASSERT_TRUE(m_Input->HasPads());
        m_Manager = std::make_unique<game::CInputManager>(std::move(input));
        // One frame has to run before the pads are asked whether they are connected.
        Frame();
        ASSERT_TRUE(m_Input->GetPad(0)->IsConnected());
        ASSERT_TRUE(m_Input->GetPad(4)->IsConnected());
        Send(WindowEventType::FocusGained);
    }
    void TearDown() override
    {
        // The manager goes first, and the input with it, so that neither outlives the joysticks
        // detached below.
        m_Manager.reset();
        Detach(m_Pad);
        Detach(m_Stick);
    }
    // Passes pumped events on to the input host. It holds only a reference and lives for a single
    // Frame call.
    struct SToInput : JxHost::Win::EventListener
    {
        explicit SToInput(JxHost::Input::InputHost& host) : m_Host(host) {}
        void OnEvent(const WindowEvent& e) override { m_Host.HandleEvent(e); }
        JxHost::Input::InputHost& m_Host;
    };
    // Events are pumped before the update, so whatever a test changed since the last frame counts
    // in this one.
    void Frame()
    {
        SToInput listener(m_Input->GetHost());
        JxHost::Win::EventPump::Poll(listener);
        m_Manager->Update(16);
    }
    // Hands the event straight to the host without the pump; its effect on the actions shows at
    // the next Frame.
    void Send(WindowEventType type, int key = 0)
    {
        WindowEvent e;
        e.m_Type = type;
        e.m_Key = key;
        m_Input->GetHost().HandleEvent(e);
    }

    SVirtual m_Pad, m_Stick;
    CKInputWin* m_Input = nullptr;
    std::unique_ptr<game::CInputManager> m_Manager;
};

TEST_F(InputDevices, JumpOnEachDeviceWithTheDeviceUsedLast)
{
    const int up = JxHost::Input::KeyCodeOfKey(105);
    // The keyboard case stands between the two pads, so the flag for the device used last must
    // change in both directions.
    struct SCase
    {
        const char* m_What;
        std::function<void(bool)> m_Hold;
        bool m_Keyboard;
    } cases[] = {
        {"pad 0 A", [&](bool d) { SDL_JoystickSetVirtualButton(m_Pad.m_Joy, SDL_CONTROLLER_BUTTON_A, d); }, false},
        {"keyboard Up", [&](bool d) { Send(d ? WindowEventType::KeyDown : WindowEventType::KeyUp, up); }, true},
        {"pad 4 button 1", [&](bool d) { SDL_JoystickSetVirtualButton(m_Stick.m_Joy, 1, d); }, false},
    };
    // Four frames per device: press, hold, release, idle. Pressed and released must each last one
    // frame while down lasts as long as the hold. The idle frame leaves JUMP up, so the next
    // device starts with a fresh press.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        c.m_Hold(true);
        Frame();
        EXPECT_TRUE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_TRUE(m_Manager->WasActionPressed(game::eActionJump));
        EXPECT_EQ(c.m_Keyboard, m_Manager->IsKeyboardUsedLast());
        Frame();
        EXPECT_TRUE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_FALSE(m_Manager->WasActionPressed(game::eActionJump));
        c.m_Hold(false);
        Frame();
        EXPECT_FALSE(m_Manager->IsActionDown(game::eActionJump));
        EXPECT_TRUE(m_Manager->WasJumpReleased());
        Frame();
        EXPECT_FALSE(m_Manager->WasJumpReleased());
    }
}

TEST_F(InputDevices, RumbleReachesPadZero)
{
    // The two strengths differ, so swapped motors would show. No Frame runs before the checks, so
    // the values must reach the pad within the call itself.
    EXPECT_EQ(1u, m_Manager->StartVibration(1000, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(0.5f, m_Input->GetPad(0)->GetMotorStrength(0));
    EXPECT_FLOAT_EQ(0.25f, m_Input->GetPad(0)->GetMotorStrength(1));
    m_Manager->StopVibration(0, 1);
    EXPECT_FLOAT_EQ(0.0f, m_Input->GetPad(0)->GetMotorStrength(0));
}

} // namespace
