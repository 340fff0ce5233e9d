// Game controllers and other joysticks through SDL virtual devices.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "host/input/input_host.h"
#include "host/win/host_events.h"

using namespace host::input;

namespace
{

struct RumbleLog
{
    std::vector<std::pair<Uint16, Uint16>> calls;
};

int SDLCALL OnRumble(void* user, Uint16 lo, Uint16 hi)
{
    static_cast<RumbleLog*>(user)->calls.push_back({lo, hi});
    return 0;
}

struct Virtual
{
    int device = -1;
    SDL_JoystickID id = -1;
    SDL_Joystick* joy = nullptr; // our own handle to set inputs
};

Virtual Attach(SDL_JoystickType type, int axes, int buttons, int hats, RumbleLog* log, const char* name)
{
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = static_cast<Uint16>(type);
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.name = name;
    d.userdata = log;
    d.Rumble = log ? &OnRumble : nullptr;
    Virtual v;
    v.device = SDL_JoystickAttachVirtualEx(&d);
    if (v.device >= 0)
    {
        v.id = SDL_JoystickGetDeviceInstanceID(v.device);
        v.joy = SDL_JoystickOpen(v.device);
    }
    return v;
}

Virtual AttachPad(RumbleLog* log = nullptr)
{
    Virtual v = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0, log,
                       "Virtual Pad");
    // A resting trigger sits at the bottom of its range.
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    return v;
}

void Detach(Virtual& v)
{
    if (v.joy)
        SDL_JoystickClose(v.joy);
    v.joy = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == v.id)
        {
            SDL_JoystickDetachVirtual(i);
            break;
        }
}

class Pads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.Init(nullptr));
        host.SetClock([this] { return now; });
    }
    void TearDown() override
    {
        for (auto& v : attached)
            Detach(v);
        host.Shutdown();
    }
    struct ToInput : JxHost::Win::EventListener
    {
        explicit ToInput(InputHost& h) : m_Host(h) {}
        void OnEvent(const JxHost::Win::WindowEvent& e) override { m_Host.HandleEvent(e); }
        InputHost& m_Host;
    };
    void Pump()
    {
        ToInput l(host);
        JxHost::Win::EventPump::Poll(l);
    }
    Virtual& Keep(Virtual v)
    {
        attached.push_back(v);
        return attached.back();
    }
    InputHost host;
    std::uint64_t now = 1000;
    std::vector<Virtual> attached;
};

TEST_F(Pads, ControllerButtonsTriggersAndSticks)
{
    attached.reserve(4);
    Virtual& v = Keep(AttachPad());
    ASSERT_GE(v.device, 0);
    ASSERT_TRUE(SDL_IsGameController(v.device));
    host.RescanControllers();
    host.BeginFrame();
    ControllerReading r;
    ASSERT_TRUE(host.ReadController(0, r));
    for (bool b : r.button)
        EXPECT_FALSE(b);
    EXPECT_EQ(r.left_trigger, 0);
    EXPECT_EQ(r.right_trigger, 0);

    const struct
    {
        SDL_GameControllerButton sdl;
        PadButton ours;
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
    for (const auto& m : kMap)
    {
        SDL_JoystickSetVirtualButton(v.joy, m.sdl, 1);
        host.BeginFrame();
        ASSERT_TRUE(host.ReadController(0, r));
        for (int b = 0; b < static_cast<int>(PadButton::Count); ++b)
            EXPECT_EQ(r.button[b], b == static_cast<int>(m.ours)) << "pressing " << static_cast<int>(m.ours);
        SDL_JoystickSetVirtualButton(v.joy, m.sdl, 0);
    }

    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0); // half way
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_LEFTX, 12000);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_LEFTY, -20000); // pushed up
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_RIGHTX, -32768);
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_RIGHTY, -32768); // fully up
    host.BeginFrame();
    ASSERT_TRUE(host.ReadController(0, r));
    EXPECT_EQ(r.left_trigger, 255);
    EXPECT_EQ(r.right_trigger, 16383 >> 7);
    EXPECT_EQ(r.lx, 12000);
    EXPECT_GT(r.ly, 19990); // up-positive
    EXPECT_EQ(r.rx, -32768);
    EXPECT_EQ(r.ry, 32767); // -(-32768) clamps
    SDL_JoystickSetVirtualAxis(v.joy, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    host.BeginFrame();
    ASSERT_TRUE(host.ReadController(0, r));
    EXPECT_EQ(r.ry, -32767);
    EXPECT_FALSE(host.ReadController(1, r));
    EXPECT_FALSE(host.ReadController(-1, r));
    EXPECT_FALSE(host.ReadController(4, r));
}

TEST_F(Pads, RumbleIsSentOnlyWhenThePairChanges)
{
    RumbleLog log;
    Keep(AttachPad(&log));
    host.RescanControllers();
    ASSERT_TRUE(host.SetControllerRumble(0, 65535, 1000));
    ASSERT_TRUE(host.SetControllerRumble(0, 65535, 1000));
    ASSERT_TRUE(host.SetControllerRumble(0, 65535, 1000));
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(Uint16(65535), Uint16(1000)));
    host.SetControllerRumble(0, 0, 1000);
    host.SetControllerRumble(0, 0, 0);
    host.SetControllerRumble(0, 0, 0);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[1], std::make_pair(Uint16(0), Uint16(1000)));
    EXPECT_EQ(log.calls[2], std::make_pair(Uint16(0), Uint16(0)));
    // A held pair is renewed with SDL every 30 s so its duration never runs
    // out; SDL only extends the running rumble then, the device sees no repeat.
    host.SetControllerRumble(0, 500, 600);
    now += 30000;
    EXPECT_TRUE(host.SetControllerRumble(0, 500, 600));
    EXPECT_EQ(log.calls.size(), 4u);
    EXPECT_EQ(log.calls[3], std::make_pair(Uint16(500), Uint16(600)));
    EXPECT_FALSE(host.SetControllerRumble(1, 1, 1));
}

TEST_F(Pads, HotPlugFillsSlotsInOrderAndReusesFreedOnes)
{
    attached.reserve(8);
    Pump();
    host.TakeDeviceChange(); // start-up flag
    EXPECT_FALSE(host.TakeDeviceChange());
    Virtual& first = Keep(AttachPad());
    Pump();
    ASSERT_TRUE(host.TakeDeviceChange());
    EXPECT_FALSE(host.TakeDeviceChange());
    host.RescanControllers();
    ControllerReading r;
    EXPECT_TRUE(host.ReadController(0, r));
    EXPECT_FALSE(host.ReadController(1, r));
    Keep(AttachPad());
    Pump();
    ASSERT_TRUE(host.TakeDeviceChange());
    host.RescanControllers();
    EXPECT_TRUE(host.ReadController(1, r));
    Keep(AttachPad());
    Keep(AttachPad());
    Virtual& fifth = Keep(AttachPad());
    host.RescanControllers();
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(host.ReadController(s, r)) << s;
    host.RescanControllers(); // no pad is opened twice

    // Unplug the first one while a button is held: it reads released and false.
    SDL_JoystickSetVirtualButton(first.joy, SDL_CONTROLLER_BUTTON_A, 1);
    host.BeginFrame();
    ASSERT_TRUE(host.ReadController(0, r));
    EXPECT_TRUE(r.button[0]);
    Detach(first);
    Pump();
    EXPECT_TRUE(host.TakeDeviceChange());
    EXPECT_FALSE(host.ReadController(0, r));
    EXPECT_FALSE(r.button[0]);
    // The rescan gives slot 0 to the fifth pad.
    host.RescanControllers();
    EXPECT_TRUE(host.ReadController(0, r));
    SDL_JoystickSetVirtualButton(fifth.joy, SDL_CONTROLLER_BUTTON_B, 1);
    host.BeginFrame();
    ASSERT_TRUE(host.ReadController(0, r));
    EXPECT_TRUE(r.button[static_cast<int>(PadButton::B)]);
}

TEST_F(Pads, PlainJoystickHatsDeadZoneAndFullStrengthRumble)
{
    attached.reserve(8);
    RumbleLog log;
    Virtual& pad = Keep(AttachPad());
    Virtual& j5 = Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 5, 16, 1, &log, "Virtual Stick"));
    Virtual& j4 = Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 0, nullptr, "Virtual Stick 4"));
    ASSERT_GE(j5.device, 0);
    EXPECT_FALSE(SDL_IsGameController(j5.device));
    EXPECT_TRUE(SDL_IsGameController(pad.device));
    host.RescanControllers();
    EXPECT_EQ(host.EnumerateJoysticks(), 2);
    EXPECT_STREQ(host.JoystickName(4), "Virtual Stick");
    JoystickReading r;
    ControllerReading c;
    EXPECT_TRUE(host.ReadController(0, c));
    EXPECT_FALSE(host.ReadController(1, c)); // joysticks do not take pad slots
    ASSERT_TRUE(host.ReadJoystick(4, r));
    ASSERT_TRUE(host.ReadJoystick(5, r));
    EXPECT_FALSE(host.ReadJoystick(6, r));
    EXPECT_FALSE(host.ReadJoystick(3, r));

    const struct
    {
        Uint8 hat;
        int pov;
    } kHats[] = {
        {SDL_HAT_CENTERED, -1},     {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
        {SDL_HAT_LEFTUP, 31500},
    };
    for (const auto& h : kHats)
    {
        SDL_JoystickSetVirtualHat(j5.joy, 0, h.hat);
        host.BeginFrame();
        ASSERT_TRUE(host.ReadJoystick(4, r));
        EXPECT_EQ(r.pov, h.pov) << int(h.hat);
    }
    const struct
    {
        Sint16 raw;
        std::int32_t want;
    } kAxes[] = {
        {0, 0},           {6554 /* 0.2 */, 0},         {-8191, 0},     {8192 /* 0.25 */, 0},
        {-32768, -32768}, {-19661 /* -0.6 */, -15292}, {32767, 32767}, {16384 /* 0.5 */, 10923},
    };
    for (const auto& a : kAxes)
    {
        for (int ax = 0; ax < 5; ++ax)
            SDL_JoystickSetVirtualAxis(j5.joy, ax, a.raw);
        for (int ax = 0; ax < 4; ++ax)
            SDL_JoystickSetVirtualAxis(j4.joy, ax, a.raw);
        host.BeginFrame();
        ASSERT_TRUE(host.ReadJoystick(4, r));
        EXPECT_NEAR(r.x, a.want, 1) << a.raw;
        EXPECT_NEAR(r.y, a.want, 1) << a.raw;
        EXPECT_NEAR(r.rx, a.want, 1) << a.raw;
        EXPECT_NEAR(r.ry, a.want, 1) << a.raw;
    }
    // Right stick axes: 3 and 4 with five axes, 2 and 3 with four.
    for (int ax = 0; ax < 5; ++ax)
        SDL_JoystickSetVirtualAxis(j5.joy, ax, 0);
    for (int ax = 0; ax < 4; ++ax)
        SDL_JoystickSetVirtualAxis(j4.joy, ax, 0);
    SDL_JoystickSetVirtualAxis(j5.joy, 3, 32767);
    SDL_JoystickSetVirtualAxis(j5.joy, 2, -32768);
    SDL_JoystickSetVirtualAxis(j4.joy, 2, 32767);
    host.BeginFrame();
    ASSERT_TRUE(host.ReadJoystick(4, r));
    EXPECT_EQ(r.rx, 32767);
    ASSERT_TRUE(host.ReadJoystick(5, r));
    EXPECT_EQ(r.rx, 32767);

    // Buttons 0..15; past the device's count they read up.
    SDL_JoystickSetVirtualButton(j5.joy, 15, 1);
    SDL_JoystickSetVirtualButton(j4.joy, 11, 1);
    host.BeginFrame();
    ASSERT_TRUE(host.ReadJoystick(4, r));
    EXPECT_TRUE(r.button[15]);
    EXPECT_FALSE(r.button[14]);
    ASSERT_TRUE(host.ReadJoystick(5, r));
    EXPECT_TRUE(r.button[11]);
    for (int b = 12; b < 16; ++b)
        EXPECT_FALSE(r.button[b]);

    // Half strength reaches the device as half, not as nothing.
    ASSERT_TRUE(host.SetJoystickRumble(4, 32767, 0));
    host.SetJoystickRumble(4, 32767, 0);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(Uint16(32767), Uint16(0)));

    // Found once: a joystick plugged in later is not picked up.
    Keep(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0, nullptr, "Late Stick"));
    EXPECT_EQ(host.EnumerateJoysticks(), 2);
    EXPECT_FALSE(host.ReadJoystick(6, r));
    // Unplugged: reads false and released.
    SDL_JoystickSetVirtualButton(j5.joy, 0, 1);
    Detach(j5);
    host.BeginFrame();
    EXPECT_FALSE(host.ReadJoystick(4, r));
    EXPECT_FALSE(r.button[0]);
}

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
