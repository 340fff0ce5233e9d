// game::CInputManager: the game's 18 input actions over the engine input,
// which it owns. Each action has one pad button and up to two keyboard keys;
// the manager answers whether an action is held or was pressed, remembers
// whether the keyboard or a pad was used last (for the button pictures of
// the prompts), keeps the key bindings in the `keyboard` block of
// "config.xml", names the bound keys and mixes up to ten pad rumbles per pad.
// Game thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/input/jx_controller.h"

#include <memory>
#include <string>

class CKXmlNodeRaw;

namespace game
{

enum EAction : u32
{
    eActionJump = 7,
    eActionDash = 8,
    eActionSlam = 9,
    eActionMoveLeft = 10,
    eActionMoveRight = 11,
    eActionPulse = 12,
    eActionHelp = 13,
    eActionAbsorb = 14,
    eActionTuneDown = 15,
    eActionTuneUp = 16,
    ACTION_COUNT = 18,
};

// The display name and the button-font glyph of an engine key id ("" for
// ids without one), for the ordinary or the French keyboard layout.
const char* KeyDisplayName(u32 keyId, bool french);
const char* KeyGlyph(u32 keyId, bool french);
// The name an action has in "config.xml" and the prompt texts ("" for the
// unnamed actions and indices outside the table).
const char* ActionFileName(u32 action);
const char* ActionPromptName(u32 action);

// Whether the keyboard has the French layout: measured once per process.
bool IsFrenchKeyboardLayout();
// Tests: -1 measures again, 0 or 1 forces the answer.
void SetFrenchKeyboardLayoutOverride(s32 value);

struct SRumbleSlot
{
    u32 m_Elapsed = 0;
    u32 m_Duration = 0; // 0: the slot is free
    f32 m_Motor0 = 0;
    f32 m_Motor1 = 0;
};

class CInputManager : public CKSingleton<CInputManager>
{
public:
    static constexpr u32 RUMBLE_PADS = 4;
    static constexpr u32 RUMBLE_SLOTS = 10;
    static constexpr u32 MOUSE_IDLE_LIMIT = 5000;
    // Key ids the bindings may hold (the arrow aliases 5-8 included, the
    // mouse buttons 119 and 120 too); 0 is "none".
    static constexpr u32 MAX_KEY_ID = 120;

    // Takes the engine input over (null: no devices, every query false).
    explicit CInputManager(std::unique_ptr<CKInput> input);
    ~CInputManager() override;
    CInputManager(const CInputManager&) = delete;
    CInputManager& operator=(const CInputManager&) = delete;

    CKInput* GetInput() const { return m_Input.get(); }
    void DestroyInputSystem();

    // ---- actions ---------------------------------------------------------------
    bool IsActionDown(u32 action);
    bool WasActionPressed(u32 action);
    bool WasJumpReleased() const;
    SKStick GetStickOfController(u32 pad);
    SKStick GetStickOfFirstController();
    SKStick GetStickOfSecondController();
    bool IsKeyboardUsedLast() const { return m_KeyboardUsedLast != 0; }
    void Update(u32 elapsedMs);

    // ---- rumble ----------------------------------------------------------------
    // A rumble on pad 0: its handle 1..10, or 0 when vibration is off or
    // every slot is busy (0 stops nothing).
    u32 StartVibration(u32 durationMs, f32 motor0, f32 motor1);
    void StopVibration(u32 pad, u32 handle);
    void PausePadVibration();
    void ResumePadVibration();
    const SRumbleSlot& GetRumbleSlot(u32 pad, u32 slot) const { return m_Rumble[pad][slot]; }

    // ---- bindings --------------------------------------------------------------
    void SetDefaultKeys();
    u32 GetPadButton(u32 action) const { return action < ACTION_COUNT ? m_PadButtons[action] : 0; }
    u32 GetKey(u32 action, bool secondary) const;
    // The previous primary key of the action.
    u32 BindKey(u32 action, u32 keyId, u32 apply);
    bool AreAllKeysAssigned() const;
    // The `keyboard` block of a parsed document, and of the file.
    void ApplyKeyBindings(const CKXmlNodeRaw* root);
    void WriteKeyBindings(CKXmlNodeRaw* root) const;
    bool LoadKeyBindings(const char* path);
    bool SaveKeyBindings(const char* path) const;
    // The user's "config.xml".
    bool LoadKeyBindings();
    bool SaveKeyBindings() const;
    std::string GetKeyDisplayName(u32 action, bool secondary) const;
    std::string GetKeyGlyph(u32 action, bool secondary) const;

    // ---- mouse cursor ----------------------------------------------------------
    void ShowMouseCursor(bool show);
    bool IsMouseCursorShown() const;
    void SetCursorEnabled(bool enabled) { m_CursorEnabled = enabled ? 1 : 0; }
    bool IsCursorEnabled() const { return m_CursorEnabled != 0; }

private:
    // The key-state test of an action with one of the three flags.
    template <class F> bool TestAction(u32 action, F flag, bool touchDevice);
    bool IsVibrationOn() const;
    void ApplyRumbleSums(u32 pad);
    void MovePrimaryUp(u32 action);
    bool IsKeyDown(u32 keyId) const;

    std::unique_ptr<CKInput> m_Input;
    u32 m_PadButtons[ACTION_COUNT] = {};
    u32 m_Keys[ACTION_COUNT] = {};
    u32 m_SecondaryKeys[ACTION_COUNT] = {};
    SRumbleSlot m_Rumble[RUMBLE_PADS][RUMBLE_SLOTS];
    u8 m_CursorEnabled = 0;
    bool m_Paused = false;
    u32 m_IdleTime = 0;
    u32 m_KeyboardUsedLast = 0;
};

} // namespace game
