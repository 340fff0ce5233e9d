// The whole key table, id by id, checked against key names and keyboard
// usage numbers written down here rather than against the table itself.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "host/input/keys.h"

using namespace JxHost::Input;

namespace
{

std::string PositionName(int id)
{
    return SDL_GetScancodeName(static_cast<SDL_Scancode>(KeyCodeOfKey(id)));
}

TEST(KeyTable, EveryIdNamesItsKeyPosition)
{
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(std::string(1, char('A' + i)), PositionName(29 + i)) << 29 + i;
    for (int i = 0; i <= 9; ++i)
    {
        EXPECT_EQ(std::to_string(i), PositionName(i == 0 ? 55 : 55 + i)) << i;
        EXPECT_EQ("Keypad " + std::to_string(i), PositionName(65 + i)) << 65 + i;
    }
    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ("F" + std::to_string(i), PositionName(74 + i)) << 74 + i;
    const char* const kNamed[] = {
        "Space",    "Right Shift", "Left Shift", "Right Ctrl",  "Left Ctrl", "Right GUI", "Left GUI", "Right Alt",
        "Left Alt", "CapsLock",    "Tab",        "Application", "Insert",    "Delete",    "End",      "Home",
        "PageDown", "PageUp",      "Up",         "Down",        "Left",      "Right",     "Return",   "Keypad -",
        "Keypad .", "Keypad +",    "Keypad /",   "Keypad *",    "Escape",    "Backspace", ",",        ";",
    };
    static_assert(sizeof(kNamed) / sizeof(kNamed[0]) == 118 - 87 + 1, "ids 87..118");
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(kNamed[i], PositionName(87 + i)) << 87 + i;
}

TEST(KeyTable, KeyCodesAreKeyboardUsages)
{
    // A few keys of each group, by their USB HID keyboard usage.
    const struct
    {
        int m_Id;
        int m_Usage;
    } kKeys[] = {
        {29, 0x04}, {54, 0x1D}, {55, 0x27}, {56, 0x1E}, {64, 0x26},  {65, 0x62},  {66, 0x59},  {74, 0x61},
        {75, 0x3A}, {86, 0x45}, {87, 0x2C}, {95, 0xE2}, {105, 0x52}, {109, 0x28}, {115, 0x29}, {118, 0x33},
    };
    for (const auto& k : kKeys)
        EXPECT_EQ(k.m_Usage, KeyCodeOfKey(k.m_Id)) << k.m_Id;
}

} // namespace
