// Game controllers and other joysticks through SDL virtual devices.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "host/input/input_host.h"
#include "host/win/host_events.h"

using namespace JxHost::Input;

namespace
{

// Collects the motor pairs that reach the virtual device, so tests can tell what was really sent
// from what was merely requested.
struct RumbleLog
{
    std::vector<std::pair<Uint16, Uint16>> m_Calls;
};

// SDL passes back the userdata of the device description, which Attach sets to the log; returning
// 0 reports success.
int SDLCALL OnRumble(void* user, Uint16 lo, Uint16 hi)
{
    static_cast<RumbleLog*>(user)->m_Calls.push_back({lo, hi});
    return 0;
}

// Handle to one attached device. The device index is only good at attach time, since indices shift
// when devices go; the instance id stays the same and is what Detach searches by.
struct Virtual
{
    int m_Device = -1;
    SDL_JoystickID m_Id = -1;
    SDL_Joystick* m_Joy = nullptr; // our own handle to set inputs
};

// Describes and attaches a virtual device. Without a log it has no rumble callback. On failure
// m_Device is negative and the id and handle keep their defaults, so callers check m_Device.
Virtual Attach(SDL_JoystickType type, int axes, int buttons, int hats, RumbleLog* log, const char* name)
{
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    // SDL checks the version field before it accepts the description, so it is set right after the
    // zeroing.
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.name = name;
    d.userdata = log;
    d.Rumble = log ? &OnRumble : nullptr;
    Virtual v;
    v.m_Device = SDL_JoystickAttachVirtualEx(&d);
    if (v.m_Device >= 0)
    {
        v.m_Id = SDL_JoystickGetDeviceInstanceID(v.m_Device);
        v.m_Joy = SDL_JoystickOpen(v.m_Device);
    }
    return v;
}

// Axis and button counts match SDL's controller enums, which lets the tests use SDL_CONTROLLER_*
// values directly as raw axis and button numbers on the virtual device.
Virtual AttachPad(RumbleLog* log = nullptr)
{
    Virtual v = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, log,
                       "Virtual Pad");
    // A resting trigger sits at the bottom of its range.
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // An axis left at 0 would count as a half-pulled trigger, not a released one.
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    return v;
}

// Closes the test's own handle, then looks up the device's current index by instance id. A second
// call finds neither handle nor device and does nothing, which matters because TearDown also
// visits pads that a test has already detached.
void Detach(Virtual& v)
{
    if (v.m_Joy)
        SDL_JoystickClose(v.m_Joy);
    v.m_Joy = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == v.m_Id)
        {
            SDL_JoystickDetachVirtual(i);
            // Detaching shifts the remaining indices, so the loop must not go on.
            break;
        }
}

// Fixture with a host that has no window and a clock the test moves by hand. Input is set on
// virtual devices; a test then calls BeginFrame before reading so that the new values are picked
// up.
class Pads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Host.Init(nullptr));
        // The host reads m_Now through this lambda, so a test can jump ahead in time without
        // waiting.
        m_Host.SetClock([this] { return m_Now; });
    }
    void TearDown() override
    {
        for (auto& v : m_Attached)
            Detach(v);
        m_Host.Shutdown();
    }
    // Passes events from the real SDL pump on to the host, so hot-plug tests cover the path from
    // SDL's queue to HandleEvent.
    struct ToInput : JxHost::Win::EventListener
    {
        explicit ToInput(InputHost& h) : m_Host(h) {}
        void OnEvent(const JxHost::Win::WindowEvent& e) override { m_Host.HandleEvent(e); }
        InputHost& m_Host;
    };
    void Pump()
    {
        ToInput l(m_Host);
        JxHost::Win::EventPump::Poll(l);
    }
    // Stores the device for TearDown to detach and returns a reference into the vector. A later
    // Keep can reallocate and leave that reference dangling, so tests that hold one across further
    // calls reserve room first.
    Virtual& Keep(Virtual v)
    {
        m_Attached.push_back(v);
        return m_Attached.back();
    }
    InputHost m_Host;
    u64 m_Now = 1000;
    std::vector<Virtual> m_Attached;
};

TEST_F(Pads, ControllerButtonsTriggersAndSticks)
{
    m_Attached.reserve(4);
    Virtual& v = Keep(AttachPad());
    ASSERT_GE(v.m_Device, 0);
    ASSERT_TRUE(SDL_IsGameController(v.m_Device));
    m_Host.RescanControllers();
    m_Host.BeginFrame();
    ControllerReading r;
    ASSERT_TRUE(m_Host.ReadController(0, r));
    for (bool b : r.m_Button)
        EXPECT_FALSE(b);
    EXPECT_EQ(r.m_LeftTrigger, 0);
    EXPECT_EQ(r.m_RightTrigger, 0);

    const struct
    {
        SDL_GameControllerButton m_Sdl;
        PadButton m_Ours;
    } kMap[] = {
        {SDL_CONTROLLER_BUTTON_A, PadButton::A},
        {SDL_CONTROLLER_BUTTON_B, PadButton::B},
        {SDL_CONTROLLER_BUTTON_X, PadButton::X},
        {SDL_CONTROLLER_BUTTON_Y, PadButton::Y},
        {SDL_CONTROLLER_BUTTON_BACK, PadButton::Back},
        {SDL_CONTROLLER_BUTTON_START, PadButton::Start},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RightThumb},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight},
    };
    // One button is down at a time and the whole array is compared, so a wrong mapping shows up
    // both as a missing press and as an extra one.
    for (const auto& m : kMap)
    {
        SDL_JoystickSetVirtualButton(v.m_Joy, m.m_Sdl, 1);
        m_Host.BeginFrame();
        ASSERT_TRUE(m_Host.ReadController(0, r));
        for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
            EXPECT_EQ(r.m_Button[b], b == static_cast<int>(m.m_Ours)) << "pressing " << static_cast<int>(m.m_Ours);
        // Released again so that the next pass sees only its own button; the following BeginFrame
        // picks up both changes.
        SDL_JoystickSetVirtualButton(v.m_Joy, m.m_Sdl, 0);
    }

    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0); // half way
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_LEFTX, 12000);
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_LEFTY, -20000); // pushed up
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_RIGHTY, -32768); // fully up
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadController(0, r));
    EXPECT_EQ(r.m_LeftTrigger, 255);
    // SDL turns the trigger's full raw range into 0..32767, so raw 0 becomes 16383, and 16383 >> 7
    // is 127. A full pull gives 32767 >> 7 = 255.
    EXPECT_EQ(r.m_RightTrigger, 16383 >> 7);
    EXPECT_EQ(r.m_Lx, 12000);
    // SDL reports up as negative and the host flips the sign, so -20000 reads as about 20000; the
    // bound leaves a little room for rounding.
    EXPECT_GT(r.m_Ly, 19990); // up-positive
    EXPECT_EQ(r.m_Rx, -32768);
    EXPECT_EQ(r.m_Ry, 32767); // -(-32768) clamps
    SDL_JoystickSetVirtualAxis(v.m_Joy, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadController(0, r));
    // Fully down needs no clamp, so the two ends differ by one: 32767 up and -32767 down.
    EXPECT_EQ(r.m_Ry, -32767);
    // Slot 1 is valid but empty, while -1 and 4 lie outside the four pad slots; all of them answer
    // false.
    EXPECT_FALSE(m_Host.ReadController(1, r));
    EXPECT_FALSE(m_Host.ReadController(-1, r));
    EXPECT_FALSE(m_Host.ReadController(4, r));
}

TEST_F(Pads, RumbleIsSentOnlyWhenThePairChanges)
{
    RumbleLog log;
    Keep(AttachPad(&log));
    m_Host.RescanControllers();
    // The repeats still answer true although nothing new is sent.
    ASSERT_TRUE(m_Host.SetControllerRumble(0, 65535, 1000));
    ASSERT_TRUE(m_Host.SetControllerRumble(0, 65535, 1000));
    ASSERT_TRUE(m_Host.SetControllerRumble(0, 65535, 1000));
    ASSERT_EQ(log.m_Calls.size(), 1u);
    EXPECT_EQ(log.m_Calls[0], std::make_pair(Uint16(65535), Uint16(1000)));
    // Changing just one motor counts as a new pair, so this call and the next each reach the
    // device and the last one does not: 1 + 2 = 3 calls.
    m_Host.SetControllerRumble(0, 0, 1000);
    m_Host.SetControllerRumble(0, 0, 0);
    m_Host.SetControllerRumble(0, 0, 0);
    ASSERT_EQ(log.m_Calls.size(), 3u);
    EXPECT_EQ(log.m_Calls[1], std::make_pair(Uint16(0), Uint16(1000)));
    EXPECT_EQ(log.m_Calls[2], std::make_pair(Uint16(0), Uint16(0)));
    // A held pair is renewed with SDL every 30 s so its duration never runs
    // out; SDL only extends the running rumble then, the device sees no repeat.
    m_Host.SetControllerRumble(0, 500, 600);
    m_Now += 30000;
    EXPECT_TRUE(m_Host.SetControllerRumble(0, 500, 600));
    // Three earlier calls plus the first (500, 600); the renewal adds none.
    EXPECT_EQ(log.m_Calls.size(), 4u);
    EXPECT_EQ(log.m_Calls[3], std::make_pair(Uint16(500), Uint16(600)));
    EXPECT_FALSE(m_Host.SetControllerRumble(1, 1, 1));
}

TEST_F(Pads, HotPlugFillsSlotsInOrderAndReusesFreedOnes)
{
    // Five pads are kept, and first and fifth are used after later Keep calls, so the vector must
    // not reallocate.
    m_Attached.reserve(8);
    Pump();
    // Drains whatever flag is pending, so that the next true can only come from the pad attached
    // below.
    m_Host.TakeDeviceChange(); // start-up flag
    EXPECT_FALSE(m_Host.TakeDeviceChange());
    Virtual& first = Keep(AttachPad());
    Pump();
    ASSERT_TRUE(m_Host.TakeDeviceChange());
    EXPECT_FALSE(m_Host.TakeDeviceChange());
    m_Host.RescanControllers();
    ControllerReading r;
    EXPECT_TRUE(m_Host.ReadController(0, r));
    EXPECT_FALSE(m_Host.ReadController(1, r));
    Keep(AttachPad());
    Pump();
    ASSERT_TRUE(m_Host.TakeDeviceChange());
    m_Host.RescanControllers();
    EXPECT_TRUE(m_Host.ReadController(1, r));
    Keep(AttachPad());
    Keep(AttachPad());
    Virtual& fifth = Keep(AttachPad());
    // Five pads compete for four slots; the fifth stays without one until a slot is freed.
    m_Host.RescanControllers();
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(m_Host.ReadController(s, r)) << s;
    m_Host.RescanControllers(); // no pad is opened twice

    // Unplug the first one while a button is held: it reads released and false.
    SDL_JoystickSetVirtualButton(first.m_Joy, SDL_CONTROLLER_BUTTON_A, 1);
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadController(0, r));
    EXPECT_TRUE(r.m_Button[0]);
    Detach(first);
    // Delivers the removal event, which raises the device flag and leaves slot 0 disconnected.
    Pump();
    EXPECT_TRUE(m_Host.TakeDeviceChange());
    EXPECT_FALSE(m_Host.ReadController(0, r));
    // The reading last held this button as down, so false shows that a failed read still clears
    // it.
    EXPECT_FALSE(r.m_Button[0]);
    // The rescan gives slot 0 to the fifth pad.
    m_Host.RescanControllers();
    EXPECT_TRUE(m_Host.ReadController(0, r));
    // Pressed on the fifth pad and seen in slot 0, which proves which device took the slot over.
    SDL_JoystickSetVirtualButton(fifth.m_Joy, SDL_CONTROLLER_BUTTON_B, 1);
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadController(0, r));
    EXPECT_TRUE(r.m_Button[static_cast<int>(PadButton::B)]);
}

TEST_F(Pads, PlainJoystickHatsDeadZoneAndFullStrengthRumble)
{
    m_Attached.reserve(8);
    RumbleLog log;
    Virtual& pad = Keep(AttachPad());
    // The names j5 and j4 give the number of axes, not the slot: j5 is read as slot 4 and j4 as
    // slot 5.
    Virtual& j5 = Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 5, 16, 1, &log, "Virtual Stick"));
    Virtual& j4 = Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 0, nullptr, "Virtual Stick 4"));
    ASSERT_GE(j5.m_Device, 0);
    EXPECT_FALSE(SDL_IsGameController(j5.m_Device));
    EXPECT_TRUE(SDL_IsGameController(pad.m_Device));
    m_Host.RescanControllers();
    // The pad is not counted; joystick slots start at 4, after the pad slots.
    EXPECT_EQ(m_Host.EnumerateJoysticks(), 2);
    EXPECT_STREQ(m_Host.JoystickName(4), "Virtual Stick");
    JoystickReading r;
    ControllerReading c;
    EXPECT_TRUE(m_Host.ReadController(0, c));
    EXPECT_FALSE(m_Host.ReadController(1, c)); // joysticks do not take pad slots
    ASSERT_TRUE(m_Host.ReadJoystick(4, r));
    ASSERT_TRUE(m_Host.ReadJoystick(5, r));
    EXPECT_FALSE(m_Host.ReadJoystick(6, r));
    EXPECT_FALSE(m_Host.ReadJoystick(3, r));

    // Angles are in hundredths of a degree, clockwise from up, with -1 for a centred hat.
    const struct
    {
        Uint8 m_Hat;
        int m_Pov;
    } kHats[] = {
        {SDL_HAT_CENTERED, -1},     {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
        {SDL_HAT_LEFTUP, 31500},
    };
    for (const auto& h : kHats)
    {
        SDL_JoystickSetVirtualHat(j5.m_Joy, 0, h.m_Hat);
        m_Host.BeginFrame();
        ASSERT_TRUE(m_Host.ReadJoystick(4, r));
        EXPECT_EQ(r.m_Pov, h.m_Pov) << int(h.m_Hat);
    }
    // A quarter of the range is dead and the rest is stretched back to full scale. For 16384 that
    // is (0.5 - 0.25) / 0.75 = 1/3, or 10923; for -19661 it is -(0.6 - 0.25) / 0.75, about
    // -0.4667, or -15292.
    const struct
    {
        Sint16 m_Raw;
        s32 m_Want;
    } kAxes[] = {
        {0, 0},           {6554 /* 0.2 */, 0},         {-8191, 0},     {8192 /* 0.25 */, 0},
        {-32768, -32768}, {-19661 /* -0.6 */, -15292}, {32767, 32767}, {16384 /* 0.5 */, 10923},
    };
    for (const auto& a : kAxes)
    {
        // All axes get the same value, so this loop checks the scaling only; which axis feeds
        // which stick is checked afterwards.
        for (int ax = 0; ax < 5; ++ax)
            SDL_JoystickSetVirtualAxis(j5.m_Joy, ax, a.m_Raw);
        for (int ax = 0; ax < 4; ++ax)
            SDL_JoystickSetVirtualAxis(j4.m_Joy, ax, a.m_Raw);
        m_Host.BeginFrame();
        ASSERT_TRUE(m_Host.ReadJoystick(4, r));
        EXPECT_NEAR(r.m_X, a.m_Want, 1) << a.m_Raw;
        EXPECT_NEAR(r.m_Y, a.m_Want, 1) << a.m_Raw;
        EXPECT_NEAR(r.m_Rx, a.m_Want, 1) << a.m_Raw;
        EXPECT_NEAR(r.m_Ry, a.m_Want, 1) << a.m_Raw;
    }
    // Right stick axes: 3 and 4 with five axes, 2 and 3 with four.
    for (int ax = 0; ax < 5; ++ax)
        SDL_JoystickSetVirtualAxis(j5.m_Joy, ax, 0);
    for (int ax = 0; ax < 4; ++ax)
        SDL_JoystickSetVirtualAxis(j4.m_Joy, ax, 0);
    SDL_JoystickSetVirtualAxis(j5.m_Joy, 3, 32767);
    // Axis 2 is pushed the opposite way, so taking it for the right stick on the five-axis device
    // would read -32768.
    SDL_JoystickSetVirtualAxis(j5.m_Joy, 2, -32768);
    SDL_JoystickSetVirtualAxis(j4.m_Joy, 2, 32767);
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadJoystick(4, r));
    EXPECT_EQ(r.m_Rx, 32767);
    ASSERT_TRUE(m_Host.ReadJoystick(5, r));
    EXPECT_EQ(r.m_Rx, 32767);

    // Buttons 0..15; past the device's count they read up.
    SDL_JoystickSetVirtualButton(j5.m_Joy, 15, 1);
    SDL_JoystickSetVirtualButton(j4.m_Joy, 11, 1);
    m_Host.BeginFrame();
    ASSERT_TRUE(m_Host.ReadJoystick(4, r));
    EXPECT_TRUE(r.m_Button[15]);
    EXPECT_FALSE(r.m_Button[14]);
    ASSERT_TRUE(m_Host.ReadJoystick(5, r));
    EXPECT_TRUE(r.m_Button[11]);
    // The device has 12 buttons, so 11 is its last and these slots have nothing behind them.
    for (int b = 12; b < 16; ++b)
        EXPECT_FALSE(r.m_Button[b]);

    // Half strength reaches the device as half, not as nothing.
    ASSERT_TRUE(m_Host.SetJoystickRumble(4, 32767, 0));
    m_Host.SetJoystickRumble(4, 32767, 0);
    // The same pair was requested twice, so joysticks skip repeats just as pads do.
    ASSERT_EQ(log.m_Calls.size(), 1u);
    EXPECT_EQ(log.m_Calls[0], std::make_pair(Uint16(32767), Uint16(0)));

    // Found once: a joystick plugged in later is not picked up.
    Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, nullptr, "Late Stick"));
    EXPECT_EQ(m_Host.EnumerateJoysticks(), 2);
    EXPECT_FALSE(m_Host.ReadJoystick(6, r));
    // Unplugged: reads false and released.
    SDL_JoystickSetVirtualButton(j5.m_Joy, 0, 1);
    Detach(j5);
    m_Host.BeginFrame();
    EXPECT_FALSE(m_Host.ReadJoystick(4, r));
    EXPECT_FALSE(r.m_Button[0]);
}

// No Init is called here. Pad slots 0 to 3 and joystick slots 4 to 7 must all answer false, and
// rescanning must leave that unchanged.
TEST(PadsNoInit, EverySlotReadsDisconnectedWithoutInit)
{
    InputHost host;
    ControllerReading c;
    JoystickReading j;
    for (int s = 0; s < 4; ++s)
        EXPECT_FALSE(host.ReadController(s, c));
    for (int s = 4; s < 8; ++s)
        EXPECT_FALSE(host.ReadJoystick(s, j));
    EXPECT_EQ(host.EnumerateJoysticks(), 0);
    host.RescanControllers();
    EXPECT_FALSE(host.SetControllerRumble(0, 1, 1));
    EXPECT_FALSE(host.SetJoystickRumble(4, 1, 1));
}

} // namespace
