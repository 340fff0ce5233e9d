// The window layer on the offscreen driver: runtime, the one window, the
// event pump fed with pushed events, the cursor and the message box policies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/win/host_events.h"
#include "host/win/host_message_box.h"
#include "host/win/host_runtime.h"
#include "host/win/host_win_native.h"
#include "host/win/host_window.h"

using namespace JxHost::Win;

namespace
{

// Sets environment variables for one scope and restores them afterwards.
class EnvScope
{
public:
    // Null removes the variable. A name may be set several times in one scope, since each call
    // saves the value it replaces.
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied into a string here because setenv may invalidate the pointer
        // that getenv returned.
        m_Saved.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope()
    {
        // Newest first, so the oldest entry of a name has the last word. After a set to "1" and
        // then to null, the second entry puts back "1" and the first puts back the value from
        // before the scope.
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
        {
            if (it->m_Had)
                setenv(it->m_Name.c_str(), it->m_Value.c_str(), 1);
            else
                unsetenv(it->m_Name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string m_Name, m_Value;
        bool m_Had;
    };
    std::vector<Saved> m_Saved;
};

// Keeps the three callbacks in separate records, so a test can check the order within each but not
// between them.
struct RecordingListener : EventListener
{
    void OnEvent(const WindowEvent& e) override { m_Events.push_back(e); }
    void OnActivate(bool active) override { m_Activations.push_back(active); }
    void OnDeviceChange() override { ++m_DeviceChanges; }
    std::vector<WindowEvent> m_Events;
    std::vector<bool> m_Activations;
    int m_DeviceChanges = 0;
};

void Push(SDL_Event e)
{
    // SDL returns 1 only when the event was queued; 0 means a filter dropped it. The assertion
    // leaves this helper but not the calling test, which goes on as failed.
    ASSERT_EQ(1, SDL_PushEvent(&e)) << SDL_GetError();
}

// The id is a parameter so that a test can also address an event to a window that is not its own.
SDL_Event WindowEventOf(u32 windowId, SDL_WindowEventID id)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = windowId;
    e.window.event = static_cast<Uint8>(id);
    return e;
}

SDL_Event EventOfType(Uint32 type)
{
    SDL_Event e;
    // Clears the whole union, so the fields a test does not fill in are zero, the window id of key
    // and mouse events included.
    SDL_zero(e);
    e.type = type;
    return e;
}

// Video for the rest of the process, with the GL driver held: unloading it
// with the last window leaves the driver's own allocations unnamed for
// LeakSanitizer.
void StartVideo()
{
    ASSERT_TRUE(Runtime::Init()) << SDL_GetError();
    // Runs after Init because SDL loads a GL library only with video started. The static keeps it
    // to one load per process, and later calls check the stored result.
    static const bool loaded = SDL_GL_LoadLibrary(nullptr) == 0;
    ASSERT_TRUE(loaded) << SDL_GetError();
}

} // namespace

TEST(WinRuntime, DisplayUsableNeedsADisplayARealDriverAndNoSwitch)
{
    Runtime::Shutdown(); // the driver in use would answer first
    struct Case
    {
        const char* m_NoDialogs;
        const char* m_Driver;
        const char* m_Display;
        const char* m_Wayland;
        bool m_Usable;
    };
    // Each unusable row breaks one condition: the switch, the driver or the display. A switch of
    // "0" does not count as on, "DUMMY" is matched despite its capitals, and empty display names
    // count as missing.
    const Case cases[] = {
        {nullptr, "x11", ":0", nullptr, true},        {nullptr, nullptr, nullptr, "wayland-0", true},
        {"1", "x11", ":0", nullptr, false},           {"0", "x11", ":0", nullptr, true},
        {nullptr, "offscreen", ":0", nullptr, false}, {nullptr, "DUMMY", ":0", nullptr, false},
        {nullptr, "x11", nullptr, nullptr, false},    {nullptr, "x11", "", "", false},
    };
    for (const Case& c : cases)
    {
        // Declared inside the loop, so each case is undone before the next one starts.
        EnvScope env;
        env.Set("KAVU_NO_DIALOGS", c.m_NoDialogs);
        env.Set("SDL_VIDEODRIVER", c.m_Driver);
        env.Set("DISPLAY", c.m_Display);
        env.Set("WAYLAND_DISPLAY", c.m_Wayland);
        EXPECT_EQ(c.m_Usable, Runtime::DisplayUsable())
            << (c.m_NoDialogs ? c.m_NoDialogs : "-") << " " << (c.m_Driver ? c.m_Driver : "-") << " "
            << (c.m_Display ? c.m_Display : "-") << " " << (c.m_Wayland ? c.m_Wayland : "-");
    }
}

TEST(WinRuntime, InitLatchesTheMainThread)
{
    Runtime::Shutdown();
    // After Shutdown no thread counts as the main one, not even the thread that calls Init next.
    EXPECT_FALSE(Runtime::IsMainThread());
    ASSERT_TRUE(Runtime::Init()) << SDL_GetError();
    EXPECT_TRUE(Runtime::Init()); // a second start keeps the first
    EXPECT_TRUE(Runtime::IsMainThread());
    // Starts as true, so the check below passes only if the thread really wrote false.
    bool other = true;
    std::thread([&] { other = Runtime::IsMainThread(); }).join();
    EXPECT_FALSE(other);
    {
        EnvScope env;
        env.Set("DISPLAY", ":0"); // the offscreen driver in use wins
        EXPECT_FALSE(Runtime::DisplayUsable());
    }
}

TEST(WinGeometry, CentringUsesIntegerHalvesAndMayGoNegative)
{
    struct Case
    {
        WindowRect m_Desktop;
        int m_Width, m_Height, m_X, m_Y;
    };
    // The first row gives (1920 - 1280) / 2 = 320. A window larger than the desktop is not
    // clamped: (1280 - 1920) / 2 = -320. The last row has no space to share out, so the result is
    // the desktop's own corner, negative y included.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 1280, 720, 320, 180},
        {{0, 0, 1280, 720}, 1920, 1080, -320, -180},
        {{0, 0, 1281, 721}, 101, 99, 590, 311},
        {{1920, -100, 1024, 768}, 1024, 768, 1920, -100},
    };
    for (const Case& c : cases)
    {
        int x = 0, y = 0;
        CentredPosition(c.m_Desktop, c.m_Width, c.m_Height, &x, &y);
        EXPECT_EQ(c.m_X, x) << c.m_Width << "x" << c.m_Height;
        EXPECT_EQ(c.m_Y, y) << c.m_Width << "x" << c.m_Height;
    }
}

// Puts a recording presenter in place of the real box. Presenter, policy and recorded boxes are
// static state of MessageBox that outlives a test, so both SetUp and TearDown reset them.
class WinMessageBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::SetPresenter(
            [this](const char* title, const char* text, bool hasOwner) {
                m_Shown.push_back({title, text, hasOwner});
            });
        MessageBox::TakeRecorded();
    }
    void TearDown() override
    {
        // The presenter holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        MessageBox::SetPresenter(nullptr);
        MessageBox::SetPolicy(BoxPolicy::Show);
        MessageBox::TakeRecorded();
    }
    std::vector<RecordedBox> m_Shown;
};

TEST_F(WinMessageBox, NoBoxWithoutADisplayUnderTheSwitchOrUnderNever)
{
    Runtime::Shutdown(); // lets the environment decide whether a display is usable
    EnvScope env;
    env.Set("SDL_VIDEODRIVER", "x11");
    env.Set("DISPLAY", ":0");
    // Driver and display alone would allow a box, so the switch is the one thing that stops it
    // here.
    env.Set("KAVU_NO_DIALOGS", "1");
    testing::internal::CaptureStderr();
    MessageBox::ShowError("Sonderwave", "switched off");
    EXPECT_EQ("Sonderwave: switched off\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(m_Shown.empty());

    // With the switch gone, the Never policy is the only reason left for showing nothing.
    env.Set("KAVU_NO_DIALOGS", nullptr);
    MessageBox::SetPolicy(BoxPolicy::Never);
    testing::internal::CaptureStderr();
    MessageBox::ShowError("Sonderwave", "never");
    EXPECT_EQ("Sonderwave: never\n", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(m_Shown.empty());

    MessageBox::SetPolicy(BoxPolicy::Show);
    testing::internal::CaptureStderr();
    // A box without an owner may come from another thread. The join finishes the call before
    // m_Shown is read.
    std::thread([] { MessageBox::ShowError("Error", "shown"); }).join();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, m_Shown.size());
    EXPECT_EQ("Error", m_Shown[0].m_Title);
    EXPECT_EQ("shown", m_Shown[0].m_Text);
    EXPECT_FALSE(m_Shown[0].m_HasOwner);
    // Under Show the box goes to the presenter and is not recorded as well.
    EXPECT_TRUE(MessageBox::TakeRecorded().empty());
}

// Opens a hidden 320 by 200 window for each test, with video started once for the suite. The event
// queue is shared by the whole process, so it is emptied on both sides of a test.
class WinWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartVideo(); }
    void SetUp() override
    {
        ASSERT_TRUE(Runtime::Init()) << SDL_GetError();
        WindowDesc d;
        d.m_Title = "win test";
        d.m_Width = 320;
        d.m_Height = 200;
        ASSERT_TRUE(m_Window.Create(d)) << SDL_GetError();
        // Opening a window can queue events of its own; dropping them lets a test count exactly
        // the events it pushes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // Some tests have closed the window already, so Destroy has to accept a second call. The
        // flush comes after it to catch the events that closing causes.
        m_Window.Destroy();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    Window m_Window;
};

TEST_F(WinWindow, OneWindowWithItsGeometryStyleAndVisibility)
{
    EXPECT_EQ(&m_Window, Window::GetCurrent());
    Window second;
    EXPECT_FALSE(second.Create(WindowDesc()));
    EXPECT_NE(0u, m_Window.GetId());
    // WindowDesc asks for a hidden window unless told otherwise.
    EXPECT_FALSE(m_Window.IsShown());
    EXPECT_FALSE(Cursor::IsShown()); // the window hides the cursor

    m_Window.SetClientSize(400, 300);
    const WindowRect client = m_Window.GetClientRect();
    EXPECT_EQ(400, client.m_Width);
    EXPECT_EQ(300, client.m_Height);
    const WindowRect frame = m_Window.GetFrameRect();
    // Border sizes depend on the video driver and may be zero, so the frame is only held to a
    // range.
    EXPECT_LE(frame.m_Width, 400 + 64);
    EXPECT_GE(frame.m_Width, 400);

    m_Window.SetStyle(WindowStyle::Popup);
    EXPECT_EQ(WindowStyle::Popup, m_Window.GetStyle());

    m_Window.Show();
    EXPECT_TRUE(m_Window.IsShown());
    m_Window.Hide();
    EXPECT_FALSE(m_Window.IsShown());

    m_Window.Destroy();
    EXPECT_EQ(nullptr, Window::GetCurrent());
    WindowDesc popup;
    popup.m_Style = WindowStyle::Popup;
    EXPECT_TRUE(second.Create(popup)); // the slot is free again
    // Asks SDL for the flags, since GetStyle would only return the stored value.
    EXPECT_NE(0u, SDL_GetWindowFlags(NativeWindow(second)) & SDL_WINDOW_BORDERLESS);
    EXPECT_NE(0u, SDL_GetWindowFlags(NativeWindow(second)) & SDL_WINDOW_OPENGL);
    second.Destroy();
}

TEST_F(WinWindow, StandInOpensBesideTheWindowAndNeverBecomesCurrent)
{
    WindowDesc standInDesc;
    standInDesc.m_StandIn = true;
    standInDesc.m_HideCursor = false;
    Window standIn;
    ASSERT_TRUE(standIn.Create(standInDesc)) << SDL_GetError();
    EXPECT_EQ(&m_Window, Window::GetCurrent());
    // Refused because this object already has a window; the open program window was no obstacle
    // above.
    EXPECT_FALSE(standIn.Create(standInDesc)); // already open

    // With only the stand-in open, the program's window still opens.
    m_Window.Destroy();
    EXPECT_EQ(nullptr, Window::GetCurrent());
    Window program;
    ASSERT_TRUE(program.Create(WindowDesc())) << SDL_GetError();
    EXPECT_EQ(&program, Window::GetCurrent());
    standIn.Destroy();
    EXPECT_EQ(&program, Window::GetCurrent());
    program.Destroy();
}

TEST_F(WinWindow, CentreOnDesktopPlacesTheFrameMidDesktop)
{
    const WindowRect desktop = Window::GetDesktopRect();
    // The desktop is empty without video, and centring on it would prove nothing.
    ASSERT_GT(desktop.m_Width, 0);
    m_Window.CentreOnDesktop();
    const WindowRect frame = m_Window.GetFrameRect();
    int x = 0, y = 0;
    // Centres the frame, not the client area, so that borders count towards the size.
    CentredPosition(desktop, frame.m_Width, frame.m_Height, &x, &y);
    EXPECT_EQ(x, frame.m_X);
    EXPECT_EQ(y, frame.m_Y);
}

TEST_F(WinWindow, PumpRoutesFocusDevicesAndInputOfItsWindowOnly)
{
    const u32 id = m_Window.GetId();
    Push(WindowEventOf(id, SDL_WINDOWEVENT_FOCUS_GAINED));
    Push(WindowEventOf(id + 100, SDL_WINDOWEVENT_FOCUS_LOST)); // another window's
    Push(WindowEventOf(id, SDL_WINDOWEVENT_MINIMIZED));
    Push(WindowEventOf(id, SDL_WINDOWEVENT_FOCUS_LOST));
    Push(EventOfType(SDL_JOYDEVICEADDED));
    Push(EventOfType(SDL_CONTROLLERDEVICEREMOVED));
    SDL_Event key = EventOfType(SDL_KEYDOWN);
    key.key.keysym.scancode = SDL_SCANCODE_F1;
    key.key.repeat = 1;
    Push(key);
    SDL_Event wheel = EventOfType(SDL_MOUSEWHEEL);
    wheel.wheel.y = 2;
    // A flipped wheel reports its direction reversed, so the 2 has to arrive as -2 below.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Push(wheel);
    SDL_Event button = EventOfType(SDL_MOUSEBUTTONUP);
    button.button.button = SDL_BUTTON_X2;
    button.button.x = 7;
    button.button.y = 9;
    Push(button);

    RecordingListener l;
    EXPECT_EQ(PumpResult::Continue, EventPump::Poll(l));
    // Gaining focus activates; minimizing and losing focus each deactivate, without merging the
    // two. The other window's focus loss would have added a fourth entry.
    EXPECT_EQ((std::vector<bool>{true, false, false}), l.m_Activations);
    EXPECT_EQ(2, l.m_DeviceChanges);
    // Nine events were pushed and the one of the other window is dropped. The three window and two
    // device events take places 0 to 4, so key, wheel and button follow at 5, 6 and 7.
    ASSERT_EQ(8u, l.m_Events.size());
    const WindowEvent& k = l.m_Events[5];
    EXPECT_EQ(WindowEventType::KeyDown, k.m_Type);
    EXPECT_EQ(58, k.m_Key); // F1 as a keyboard usage
    EXPECT_TRUE(k.m_Repeat);
    EXPECT_EQ(WindowEventType::MouseWheel, l.m_Events[6].m_Type);
    EXPECT_EQ(-2, l.m_Events[6].m_Wheel);
    const WindowEvent& b = l.m_Events[7];
    EXPECT_EQ(WindowEventType::MouseButtonUp, b.m_Type);
    EXPECT_EQ(MouseButton::X2, b.m_Button);
    EXPECT_EQ(7.0f, b.m_X);
    EXPECT_EQ(9.0f, b.m_Y);
}

TEST_F(WinWindow, QuitAndCloseEndTheLoopAfterThePendingEvents)
{
    Push(EventOfType(SDL_QUIT));
    // Queued behind the quit on purpose: Poll has to deliver it before it reports Quit.
    Push(WindowEventOf(m_Window.GetId(), SDL_WINDOWEVENT_FOCUS_GAINED));
    RecordingListener l;
    EXPECT_EQ(PumpResult::Quit, EventPump::Poll(l));
    EXPECT_EQ((std::vector<bool>{true}), l.m_Activations);
    // The quit is used up by the call that reported it.
    EXPECT_EQ(PumpResult::Continue, EventPump::Poll(l));

    Push(WindowEventOf(m_Window.GetId(), SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(PumpResult::Quit, EventPump::Poll(l));
    // Only a close addressed to the program's own window ends the loop.
    Push(WindowEventOf(m_Window.GetId() + 100, SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(PumpResult::Continue, EventPump::Poll(l));
}

TEST_F(WinWindow, PostQuitWorksOnTheMainThreadOnly)
{
    // The join makes sure the call is over before Poll, so Continue means that it was ignored.
    std::thread([] { EventPump::PostQuit(); }).join();
    RecordingListener l;
    EXPECT_EQ(PumpResult::Continue, EventPump::Poll(l));
    EventPump::PostQuit();
    EXPECT_EQ(PumpResult::Quit, EventPump::Poll(l));
}

TEST_F(WinWindow, CursorShowAndClipRelease)
{
    Cursor::Show(true);
    EXPECT_TRUE(Cursor::IsShown());
    Cursor::Show(false);
    EXPECT_FALSE(Cursor::IsShown());
    // Grabs through SDL directly, as neither Window nor Cursor offers a way to do it.
    SDL_SetWindowGrab(NativeWindow(m_Window), SDL_TRUE);
    Cursor::ReleaseClip();
    EXPECT_EQ(SDL_FALSE, SDL_GetWindowGrab(NativeWindow(m_Window)));
    EXPECT_EQ(SDL_FALSE, SDL_GetRelativeMouseMode());
}

TEST_F(WinWindow, PrepareForFatalBoxShowsTheCursorAndHidesTheWindowOnTheMainThread)
{
    m_Window.Show();
    Cursor::Show(false);
    // Off the main thread the call must change nothing; the same call on the main thread then
    // changes both window and cursor.
    std::thread([] { MessageBox::PrepareForFatalBox(); }).join();
    EXPECT_TRUE(m_Window.IsShown());
    EXPECT_FALSE(Cursor::IsShown());
    MessageBox::PrepareForFatalBox();
    EXPECT_FALSE(m_Window.IsShown());
    EXPECT_TRUE(Cursor::IsShown());
}

// Adds video to the message box fixture, because an owner has to be a real window.
class WinOwnedMessageBox : public WinMessageBox
{
protected:
    static void SetUpTestSuite() { StartVideo(); }
};

TEST_F(WinOwnedMessageBox, RecordKeepsTheCallAndOwnerOnlyOnTheMainThread)
{
    ASSERT_TRUE(Runtime::Init());
    Window w;
    ASSERT_TRUE(w.Create(WindowDesc()));
    MessageBox::SetPolicy(BoxPolicy::Record);
    testing::internal::CaptureStderr();
    MessageBox::ShowError("Error", "already running", &w);
    // Passes the same owner from another thread; the call is still recorded, but without the
    // owner.
    std::thread([&] { MessageBox::ShowError("Sonderwave", "late", &w); }).join();
    EXPECT_EQ("Error: already running\nSonderwave: late\n", testing::internal::GetCapturedStderr());
    const std::vector<RecordedBox> r = MessageBox::TakeRecorded();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ("Error", r[0].m_Title);
    EXPECT_EQ("already running", r[0].m_Text);
    EXPECT_TRUE(r[0].m_HasOwner);
    EXPECT_FALSE(r[1].m_HasOwner);
    // Record takes the place of showing, so the presenter is not called.
    EXPECT_TRUE(m_Shown.empty());
    // Taking the boxes also empties the list.
    EXPECT_TRUE(MessageBox::TakeRecorded().empty());
}
