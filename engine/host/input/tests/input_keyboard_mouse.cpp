// Keyboard, mouse and focus from synthetic window events; the key table.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <set>

#include "host/input/input_host.h"
#include "host/input/keys.h"

using namespace host::input;

namespace
{

class KeyboardMouse : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void SetUp() override
    {
        window = SDL_CreateWindow("input", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(window) << SDL_GetError();
        host.Init(window);
    }
    void TearDown() override
    {
        host.Shutdown();
        SDL_DestroyWindow(window);
    }
    void Focus(bool on)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(window);
        e.window.event = on ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        host.HandleEvent(e);
    }
    void Key(SDL_Scancode sc, bool down, bool repeat = false)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat ? 1 : 0;
        host.HandleEvent(e);
    }
    void Button(Uint8 b, bool down)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = b;
        e.button.x = 10;
        e.button.y = 20;
        host.HandleEvent(e);
    }
    void Motion(int x, int y, int dx, int dy)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        host.HandleEvent(e);
    }
    void Wheel(int y, bool flipped = false)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        host.HandleEvent(e);
    }
    SDL_Window* window = nullptr;
    InputHost host;
};

TEST_F(KeyboardMouse, KeysFollowEventsAndFocusLossReleasesThem)
{
    KeyboardReading k;
    EXPECT_FALSE(host.ReadKeyboard(k)); // an offscreen window starts without focus
    Focus(true);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_LSHIFT, true);
    ASSERT_TRUE(host.ReadKeyboard(k));
    EXPECT_TRUE(k.down[SDL_SCANCODE_A]);
    EXPECT_TRUE(k.down[SDL_SCANCODE_LSHIFT]);
    EXPECT_FALSE(k.down[SDL_SCANCODE_B]);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_A, true, /*repeat=*/true); // repeats change nothing
    host.ReadKeyboard(k);
    EXPECT_FALSE(k.down[SDL_SCANCODE_A]);
    Key(SDL_SCANCODE_UNKNOWN, true);
    Button(SDL_BUTTON_LEFT, true);
    Focus(false);
    EXPECT_FALSE(host.ReadKeyboard(k));
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i)
        ASSERT_FALSE(k.down[i]) << i;
    Focus(true);
    MouseReading m;
    ASSERT_TRUE(host.ReadMouse(m));
    EXPECT_FALSE(m.button[0]);
    // Focus events of another window are not ours.
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window) + 100;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    host.HandleEvent(e);
    EXPECT_TRUE(host.has_focus());
}

TEST_F(KeyboardMouse, MouseSumsResetPerReadAndButtonsMap)
{
    MouseReading m;
    EXPECT_FALSE(host.ReadMouse(m));
    Focus(true);
    Motion(5, 6, 5, 6);
    Motion(-30, 250, -35, 244); // captured motion beyond the edges still arrives
    Wheel(1);
    Wheel(2);
    Wheel(1, /*flipped=*/true);
    ASSERT_TRUE(host.ReadMouse(m));
    EXPECT_EQ(m.x, -30);
    EXPECT_EQ(m.y, 250);
    EXPECT_EQ(m.dx, -30);
    EXPECT_EQ(m.dy, 250);
    EXPECT_EQ(m.wheel, 240);
    EXPECT_EQ(m.client_w, 320);
    EXPECT_EQ(m.client_h, 200);
    ASSERT_TRUE(host.ReadMouse(m));
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.dy, 0);
    EXPECT_EQ(m.wheel, 0);
    EXPECT_EQ(m.x, -30); // the position stays
    const struct
    {
        Uint8 sdl;
        int slot;
    } kButtons[] = {
        {SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}, {SDL_BUTTON_X2, 4}};
    for (const auto& b : kButtons)
    {
        Button(b.sdl, true);
        ASSERT_TRUE(host.ReadMouse(m));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m.button[i], i == b.slot) << int(b.sdl);
        Button(b.sdl, false);
    }
    Button(9, true); // unknown buttons are ignored
    ASSERT_TRUE(host.ReadMouse(m));
    for (bool b : m.button)
        EXPECT_FALSE(b);
}

TEST_F(KeyboardMouse, CursorShowAndQuery)
{
    InputHost::ShowCursor(false);
    EXPECT_FALSE(InputHost::IsCursorShown());
    InputHost::ShowCursor(true);
    EXPECT_TRUE(InputHost::IsCursorShown());
}

TEST(KeyTable, NinetyDistinctScancodesWithNames)
{
    for (int id = kFirstKeyId; id <= kLastKeyId; ++id)
        EXPECT_GT(std::strlen(KeyName(id)), 0u) << id; // no keymap yet
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    std::set<int> codes;
    for (int id = kFirstKeyId; id <= kLastKeyId; ++id)
    {
        const SDL_Scancode sc = ScancodeOfKey(id);
        EXPECT_NE(sc, SDL_SCANCODE_UNKNOWN) << id;
        codes.insert(sc);
        EXPECT_GT(std::strlen(KeyName(id)), 0u) << id;
    }
    EXPECT_EQ(codes.size(), 90u);
    EXPECT_EQ(kKeyCount, 90);
    const struct
    {
        int id;
        SDL_Scancode sc;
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
        EXPECT_EQ(ScancodeOfKey(s.id), s.sc) << s.id;
    for (int id : {0, 28, 119, -1})
    {
        EXPECT_EQ(ScancodeOfKey(id), SDL_SCANCODE_UNKNOWN);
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
    SetAzertyOverride(-1);
    EXPECT_FALSE(IsAzertyLayout()); // SDL's default keymap types 'a' at the A position
    SetAzertyOverride(1);
    EXPECT_TRUE(IsAzertyLayout());
    SetAzertyOverride(0);
    EXPECT_FALSE(IsAzertyLayout());
    SetAzertyOverride(-1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
