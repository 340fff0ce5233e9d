// Keyboard, mouse and focus from synthetic window events; the key table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <set>

#include "host/input/input_host.h"
#include "host/input/keys.h"
#include "host/win/host_runtime.h"
#include "host/win/host_window.h"

using namespace JxHost::Input;

namespace
{

using JxHost::Win::WindowEvent;
using JxHost::Win::WindowEventType;

// Fixture that gives each test its own window and an InputHost bound to it. The helpers below
// build a WindowEvent and hand it straight to HandleEvent, so a test decides exactly what the host
// sees and in which order.
class KeyboardMouse : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Comes first because SDL_GL_LoadLibrary fails unless the video subsystem is already up.
        ASSERT_TRUE(JxHost::Win::Runtime::Init()) << SDL_GetError();
        // Held for the whole process: unloading the GL driver with the last
        // window leaves the driver's own allocations unnamed for LeakSanitizer.
        static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(loaded) << SDL_GetError();
    }
    void SetUp() override
    {
        JxHost::Win::WindowDesc d;
        d.m_Title = "input";
        d.m_Width = 320;
        d.m_Height = 200;
        ASSERT_TRUE(m_Window.Create(d)) << SDL_GetError();
        m_Host.Init(&m_Window);
    }
    void TearDown() override
    {
        // The host was given a pointer to the window, so it is shut down while the window still
        // exists.
        m_Host.Shutdown();
        m_Window.Destroy();
    }
    // For events with little or no payload; fill, when given, sets further fields after the type
    // and before delivery.
    void Send(WindowEventType type, void (*fill)(WindowEvent&) = nullptr)
    {
        WindowEvent e;
        e.m_Type = type;
        if (fill)
            fill(e);
        m_Host.HandleEvent(e);
    }
    void Focus(bool on) { Send(on ? WindowEventType::FocusGained : WindowEventType::FocusLost); }
    void Key(int key, bool down, bool repeat = false)
    {
        WindowEvent e;
        e.m_Type = down ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        e.m_Key = key;
        e.m_Repeat = repeat;
        m_Host.HandleEvent(e);
    }
    // Every button event carries the fixed position (10, 20), which the mouse test uses to check
    // that a button moves the reported position.
    void Button(JxHost::Win::MouseButton b, bool down)
    {
        WindowEvent e;
        e.m_Type = down ? WindowEventType::MouseButtonDown : WindowEventType::MouseButtonUp;
        e.m_Button = b;
        e.m_X = 10;
        e.m_Y = 20;
        m_Host.HandleEvent(e);
    }
    void Motion(float x, float y, float dx, float dy)
    {
        WindowEvent e;
        e.m_Type = WindowEventType::MouseMotion;
        e.m_X = x;
        e.m_Y = y;
        e.m_DeltaX = dx;
        e.m_DeltaY = dy;
        m_Host.HandleEvent(e);
    }
    void Wheel(int notches)
    {
        WindowEvent e;
        e.m_Type = WindowEventType::MouseWheel;
        e.m_Wheel = notches;
        m_Host.HandleEvent(e);
    }
    JxHost::Win::Window m_Window;
    InputHost m_Host;
};

TEST_F(KeyboardMouse, KeysFollowEventsAndFocusLossReleasesThem)
{
    KeyboardReading k;
    EXPECT_FALSE(m_Host.ReadKeyboard(k)); // an offscreen window starts without focus
    Focus(true);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_LSHIFT, true);
    ASSERT_TRUE(m_Host.ReadKeyboard(k));
    EXPECT_TRUE(k.m_Down[SDL_SCANCODE_A]);
    EXPECT_TRUE(k.m_Down[SDL_SCANCODE_LSHIFT]);
    EXPECT_FALSE(k.m_Down[SDL_SCANCODE_B]);
    // A is released before the repeat arrives, so a host that took repeats for presses would show
    // A down again here.
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_A, true, /*repeat=*/true); // repeats change nothing
    m_Host.ReadKeyboard(k);
    EXPECT_FALSE(k.m_Down[SDL_SCANCODE_A]);
    Key(SDL_SCANCODE_UNKNOWN, true);
    // kKeyCodeCount is one past the last valid index of m_Down.
    Key(JxHost::Win::kKeyCodeCount, true); // out of range: ignored
    Button(JxHost::Win::MouseButton::Left, true);
    // Left Shift and the left button are still held and get no release event, so only the loss of
    // focus can clear them.
    Focus(false);
    EXPECT_FALSE(m_Host.ReadKeyboard(k));
    // The failed read must still fill k: it last held Left Shift as down, so a reading left
    // untouched would fail here.
    for (int i = 0; i < JxHost::Win::kKeyCodeCount; ++i)
        ASSERT_FALSE(k.m_Down[i]) << i;
    // ReadMouse needs focus as well; regaining it must not bring the held button back.
    Focus(true);
    MouseReading m;
    ASSERT_TRUE(m_Host.ReadMouse(m));
    EXPECT_FALSE(m.m_Button[0]);
    Send(WindowEventType::DeviceAdded);
    EXPECT_TRUE(m_Host.TakeDeviceChange());
    // Taking the flag clears it, so one device event answers true once.
    EXPECT_FALSE(m_Host.TakeDeviceChange());
}

TEST_F(KeyboardMouse, MouseSumsResetPerReadAndButtonsMap)
{
    MouseReading m;
    EXPECT_FALSE(m_Host.ReadMouse(m));
    Focus(true);
    // Deltas add up while the position is replaced: dx is 5 - 35 = -30 and dy is 6 + 244 = 250.
    // They equal the final position because the motion started from (0, 0).
    Motion(5, 6, 5, 6);
    Motion(-30, 250, -35, 244); // captured motion beyond the edges still arrives
    Wheel(1);
    Wheel(2);
    Wheel(-1);
    ASSERT_TRUE(m_Host.ReadMouse(m));
    EXPECT_EQ(m.m_X, -30);
    EXPECT_EQ(m.m_Y, 250);
    EXPECT_EQ(m.m_Dx, -30);
    EXPECT_EQ(m.m_Dy, 250);
    // The notches sum to 1 + 2 - 1 = 2, and each counts 120.
    EXPECT_EQ(m.m_Wheel, 240);
    EXPECT_EQ(m.m_ClientW, 320);
    EXPECT_EQ(m.m_ClientH, 200);
    // No event came since the last read, so the sums must be back at zero.
    ASSERT_TRUE(m_Host.ReadMouse(m));
    EXPECT_EQ(m.m_Dx, 0);
    EXPECT_EQ(m.m_Dy, 0);
    EXPECT_EQ(m.m_Wheel, 0);
    EXPECT_EQ(m.m_X, -30); // the position stays
    using JxHost::Win::MouseButton;
    const struct
    {
        MouseButton m_Button;
        int m_Slot;
    } kButtons[] = {{MouseButton::Left, 0},
                    {MouseButton::Right, 1},
                    {MouseButton::Middle, 2},
                    {MouseButton::X1, 3},
                    {MouseButton::X2, 4}};
    for (const auto& b : kButtons)
    {
        Button(b.m_Button, true);
        ASSERT_TRUE(m_Host.ReadMouse(m));
        // Checks every slot, not just the expected one, so a button that also sets a neighbour is
        // caught.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m.m_Button[i], i == b.m_Slot) << b.m_Slot;
        EXPECT_EQ(m.m_X, 10); // a button carries the position
        Button(b.m_Button, false);
    }
    Button(MouseButton::Other, true); // unknown buttons are ignored
    ASSERT_TRUE(m_Host.ReadMouse(m));
    for (bool b : m.m_Button)
        EXPECT_FALSE(b);
}

TEST(KeyTable, NinetyDistinctScancodesWithNames)
{
    for (int id = kFirstKeyId; id <= kLastKeyId; ++id)
        EXPECT_GT(std::strlen(KeyName(id)), 0u) << id; // no keymap yet
    // SDL counts subsystem starts; the matching quit at the end keeps that count balanced for
    // other tests.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    std::set<int> codes;
    for (int id = kFirstKeyId; id <= kLastKeyId; ++id)
    {
        const int sc = KeyCodeOfKey(id);
        EXPECT_NE(sc, SDL_SCANCODE_UNKNOWN) << id;
        codes.insert(sc);
        EXPECT_GT(std::strlen(KeyName(id)), 0u) << id;
    }
    // A set drops duplicates, so 90 entries for ids 29 to 118 prove that no two ids share a
    // scancode.
    EXPECT_EQ(codes.size(), 90u);
    EXPECT_EQ(kKeyCount, 90);
    // Spot checks, mostly at the ends of runs, where an offset error would show: letters run from
    // 29 to 29 + 25 = 54. Digit 0 comes before 1 here, although SDL numbers it after 9.
    const struct
    {
        int m_Id;
        SDL_Scancode m_Sc;
    } kSpots[] = {
        {29, SDL_SCANCODE_A},           {54, SDL_SCANCODE_Z},
        {55, SDL_SCANCODE_0},           {56, SDL_SCANCODE_1},
        {64, SDL_SCANCODE_9},           {65, SDL_SCANCODE_KP_0},
        {66, SDL_SCANCODE_KP_1},        {74, SDL_SCANCODE_KP_9},
        {75, SDL_SCANCODE_F1},          {86, SDL_SCANCODE_F12},
        {87, SDL_SCANCODE_SPACE},       {95, SDL_SCANCODE_LALT},
        {98, SDL_SCANCODE_APPLICATION}, {105, SDL_SCANCODE_UP},
        {109, SDL_SCANCODE_RETURN},     {114, SDL_SCANCODE_KP_MULTIPLY},
        {115, SDL_SCANCODE_ESCAPE},     {118, SDL_SCANCODE_SEMICOLON},
    };
    for (const auto& s : kSpots)
        EXPECT_EQ(KeyCodeOfKey(s.m_Id), s.m_Sc) << s.m_Id;
    // The ids just outside both ends of the table, plus zero and a negative one, must give no key
    // and an empty name.
    for (int id : {0, 28, 119, -1})
    {
        EXPECT_EQ(KeyCodeOfKey(id), 0);
        EXPECT_STREQ(KeyName(id), "");
    }
    EXPECT_STREQ(KeyName(29), "A");
    EXPECT_STREQ(KeyName(115), "Escape");
    EXPECT_STREQ(KeyboardName(), "Keyboard");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(KeyTable, AzertyProbeAndOverride)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // -1 leaves the answer to the layout probe; 1 and 0 force it to true and false.
    SetAzertyOverride(-1);
    EXPECT_FALSE(IsAzertyLayout()); // SDL's default keymap types 'a' at the A position
    SetAzertyOverride(1);
    EXPECT_TRUE(IsAzertyLayout());
    SetAzertyOverride(0);
    EXPECT_FALSE(IsAzertyLayout());
    // The override is not tied to a fixture and would outlive this test, so the probe is put back
    // in charge.
    SetAzertyOverride(-1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
