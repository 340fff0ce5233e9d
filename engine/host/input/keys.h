// The engine's key ids (29..118) by physical key position, as the window
// layer's key codes (USB HID keyboard usages).
#pragma once

namespace JxHost::Input
{

inline constexpr int kFirstKeyId = 29;
inline constexpr int kLastKeyId = 118;
inline constexpr int kKeyCount = kLastKeyId - kFirstKeyId + 1; // 90

// 0 for ids outside 29..118.
int KeyCodeOfKey(int keyId);
// The key's name in the current layout ("" for unknown ids). English only.
// Without a loaded keymap (no video subsystem yet), the key position's name.
const char* KeyName(int keyId);
// Device name of the keyboard.
inline const char* KeyboardName()
{
    return "Keyboard";
}

// True when the key at the A position types 'q' (measured once).
bool IsAzertyLayout();
// Tests: -1 measures again, 0 or 1 forces the answer.
void SetAzertyOverride(int value);

} // namespace JxHost::Input
