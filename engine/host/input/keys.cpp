/*
 * Translates the engine's key ids to SDL scancodes, and from there to key names in the current
 * layout. ScancodeOf does the mapping for both public lookups, by arithmetic where ids and
 * scancodes run in step and by table for the rest. Separately, a cached answer tells whether the
 * layout is AZERTY, which tests can force.
 */
#include "host/input/keys.h"

#include <SDL.h>

#include <atomic>

namespace JxHost::Input
{

namespace
{

// Entry i belongs to id 87 + i, so the order is fixed: id 90 is index 3, right Ctrl.
const SDL_Scancode kTail[] = {
    SDL_SCANCODE_SPACE,     SDL_SCANCODE_RSHIFT,    SDL_SCANCODE_LSHIFT,    SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_LCTRL,     SDL_SCANCODE_RGUI,      SDL_SCANCODE_LGUI,      SDL_SCANCODE_RALT,
    SDL_SCANCODE_LALT,      SDL_SCANCODE_CAPSLOCK,  SDL_SCANCODE_TAB,       SDL_SCANCODE_APPLICATION,
    SDL_SCANCODE_INSERT,    SDL_SCANCODE_DELETE,    SDL_SCANCODE_END,       SDL_SCANCODE_HOME,
    SDL_SCANCODE_PAGEDOWN,  SDL_SCANCODE_PAGEUP,    SDL_SCANCODE_UP,        SDL_SCANCODE_DOWN,
    SDL_SCANCODE_LEFT,      SDL_SCANCODE_RIGHT,     SDL_SCANCODE_RETURN,    SDL_SCANCODE_KP_MINUS,
    SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_PLUS,   SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_KP_MULTIPLY,
    SDL_SCANCODE_ESCAPE,    SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_COMMA,     SDL_SCANCODE_SEMICOLON,
};
static_assert(sizeof(kTail) / sizeof(kTail[0]) == 118 - 87 + 1, "ids 87..118");

std::atomic<int> g_azerty{-1}; // -1 = not measured

SDL_Scancode ScancodeOf(int id)
{
    if (id >= 29 && id <= 54)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (id - 29));
    // Scancodes place 0 after 9 but the ids place it before 1, so 0 needs its own case, on the
    // keypad as well.
    if (id == 55)
        return SDL_SCANCODE_0;
    if (id >= 56 && id <= 64)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (id - 56));
    if (id == 65)
        return SDL_SCANCODE_KP_0;
    if (id >= 66 && id <= 74)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (id - 66));
    if (id >= 75 && id <= 86)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (id - 75));
    if (id >= 87 && id <= 118)
        return kTail[id - 87];
    return SDL_SCANCODE_UNKNOWN;
}

} // namespace

int KeyCodeOfKey(int id)
{
    return static_cast<int>(ScancodeOf(id));
}

const char* KeyName(int id)
{
    const SDL_Scancode sc = ScancodeOf(id);
    if (sc == SDL_SCANCODE_UNKNOWN)
        return "";
    const char* n = SDL_GetKeyName(SDL_GetKeyFromScancode(sc));
    // Before the video subsystem loads a keymap, the position's own name.
    return n && *n ? n : SDL_GetScancodeName(sc);
}

bool IsAzertyLayout()
{
    int v = g_azerty.load();
    if (v < 0)
    {
        // Scancodes name positions: the key at the US A position types q on AZERTY.
        v = SDL_GetKeyFromScancode(SDL_SCANCODE_A) == SDLK_q ? 1 : 0;
        g_azerty.store(v);
    }
    return v == 1;
}

void SetAzertyOverride(int value)
{
    // Any negative value clears the cache, and any other non-zero value counts as 1.
    g_azerty.store(value < 0 ? -1 : (value ? 1 : 0));
}

} // namespace JxHost::Input
