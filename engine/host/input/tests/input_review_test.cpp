// Review check: the whole key table, id by id, as the engine's key ids are
// laid out (letters, digits, keypad, function keys, then the named keys).
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/input/keys.h"

using namespace host::input;

namespace
{

// Compares all 90 ids with their expected scancodes in runs that join without a gap: 26 letters,
// 10 digits, 10 keypad digits, 12 function keys and 32 named keys.
TEST(ReviewKeyTable, EveryIdMapsToItsKeyPosition)
{
    // SDL numbers the letters consecutively, so an offset is enough: id 54 gives A + 25, which is
    // Z.
    for (int id = 29; id <= 54; ++id)
        EXPECT_EQ(ScancodeOfKey(id), SDL_SCANCODE_A + (id - 29)) << id;
    EXPECT_EQ(ScancodeOfKey(55), SDL_SCANCODE_0);
    // Digit 0 is checked by itself because its id, 55, comes before that of 1, while SDL places it
    // after 9.
    const SDL_Scancode kDigits[9] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
                                     SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ScancodeOfKey(56 + i), kDigits[i]) << 56 + i;
    // Unlike the top row, listed from 0 up, so keypad digit n has id 65 + n.
    const SDL_Scancode kPad[10] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
                                   SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
                                   SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ScancodeOfKey(65 + i), kPad[i]) << 65 + i;
    const SDL_Scancode kF[12] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2,  SDL_SCANCODE_F3,  SDL_SCANCODE_F4,
                                 SDL_SCANCODE_F5, SDL_SCANCODE_F6,  SDL_SCANCODE_F7,  SDL_SCANCODE_F8,
                                 SDL_SCANCODE_F9, SDL_SCANCODE_F10, SDL_SCANCODE_F11, SDL_SCANCODE_F12};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ScancodeOfKey(75 + i), kF[i]) << 75 + i;
    // The position in this list is the key id minus 87, so entries must not be reordered: entry 8,
    // left Alt, is id 95, and entry 28, Escape, is id 115. The last entry gives 87 + 31 = 118.
    const SDL_Scancode kNamed[32] = {
        SDL_SCANCODE_SPACE,     SDL_SCANCODE_RSHIFT,    SDL_SCANCODE_LSHIFT,    SDL_SCANCODE_RCTRL,
        SDL_SCANCODE_LCTRL,     SDL_SCANCODE_RGUI,      SDL_SCANCODE_LGUI,      SDL_SCANCODE_RALT,
        SDL_SCANCODE_LALT,      SDL_SCANCODE_CAPSLOCK,  SDL_SCANCODE_TAB,       SDL_SCANCODE_APPLICATION,
        SDL_SCANCODE_INSERT,    SDL_SCANCODE_DELETE,    SDL_SCANCODE_END,       SDL_SCANCODE_HOME,
        SDL_SCANCODE_PAGEDOWN,  SDL_SCANCODE_PAGEUP,    SDL_SCANCODE_UP,        SDL_SCANCODE_DOWN,
        SDL_SCANCODE_LEFT,      SDL_SCANCODE_RIGHT,     SDL_SCANCODE_RETURN,    SDL_SCANCODE_KP_MINUS,
        SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_PLUS,   SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_KP_MULTIPLY,
        SDL_SCANCODE_ESCAPE,    SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_COMMA,     SDL_SCANCODE_SEMICOLON,
    };
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(ScancodeOfKey(87 + i), kNamed[i]) << 87 + i;
}

} // namespace
