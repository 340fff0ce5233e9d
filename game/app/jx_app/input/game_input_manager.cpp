/*
 * Turns raw pad, keyboard and mouse state into answers about numbered actions, with rebindable
 * keys and timed rumbles on top. Update must run once per frame: it refreshes the engine input
 * that the queries read, decides which device was used last, shows or hides the cursor and ages
 * the rumbles. Bindings start from a default table, are overlaid by the XML document and changed
 * by BindKey; each of these paths keeps the rule that a secondary key exists only beside a primary
 * one. Once the engine input is gone, queries answer false or zero and Update does nothing.
 */
#include "jx_app/input/game_input_manager.h"

#include "jx_app/config/game_config.h"
#include "jx_app/save/game_save_object.h"

#include "host/input/keys.h"
#include "host/win/host_window.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace game
{
namespace
{

struct SActionDefault
{
    const char* m_Prompt;
    const char* m_File;
    u32 m_Pad;
    u32 m_Key;
    u32 m_Secondary;
};

// The row number is the action id, and that id is also what the XML stores, so moving a row
// changes the meaning of saved files. Rows 7 to 16 are the named ones and match EAction. Defaults
// may share a key: rows 8 and 14 both use 87, rows 12 and 17 both use 95.
const SActionDefault kActions[ACTION_COUNT] = {
    {"", "", 18, 115, 0},
    {"", "", 17, 0, 0},
    {"", "", 13, 109, 0},
    {"", "", 1, 107, 29},
    {"", "", 2, 108, 32},
    {"", "", 3, 105, 51},
    {"", "", 4, 106, 47},
    {"JUMP", "jump", 13, 105, 51},
    {"DASH", "dash", 15, 87, 0},
    {"SLAM", "slam", 16, 106, 47},
    {"MOVE_LEFT", "move_left", 1, 107, 29},
    {"MOVE_RIGHT", "move_right", 2, 108, 32},
    {"PULSE", "pulse", 14, 95, 90},
    {"HELP", "help", 22, 97, 0},
    {"ABS", "absorb", 14, 87, 0},
    {"TUNE_DOWN", "tune_down", 20, 45, 66},
    {"TUNE_UP", "tune_up", 23, 33, 67},
    {"", "", 14, 95, 0},
};

// The order a `keyboard` block made from nothing lists the saved actions in.
const u32 kNewBlockOrder[] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 15};
// The saved range is the part of the table with file names. Writing stays inside it, while loading
// accepts any valid action id.
constexpr u32 FIRST_SAVED_ACTION = 7;
constexpr u32 LAST_SAVED_ACTION = 16;
constexpr f32 STICK_EPSILON = 0.00001f;

const char* const kUpper[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                              "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const kLower[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                              "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const kNumpad[] = {"Numpad 0", "Numpad 1", "Numpad 2", "Numpad 3", "Numpad 4",
                               "Numpad 5", "Numpad 6", "Numpad 7", "Numpad 8", "Numpad 9"};

struct SNamedKey
{
    u32 m_Id;
    const char* m_Name;
    const char* m_Glyph;
};

// Searched from the top for ids that the ranges in KeyText do not cover. Ids 5 to 8 and 13 repeat
// the names of 107, 108, 105, 106 and 109, so an alias read from a file still shows a name.
const SNamedKey kNamedKeys[] = {
    {5, "Left", "L"},
    {107, "Left", "L"},
    {6, "Right", "O"},
    {108, "Right", "O"},
    {7, "Up", "N"},
    {105, "Up", "N"},
    {8, "Down", "M"},
    {106, "Down", "M"},
    {13, "Return", "W"},
    {109, "Return", "W"},
    {87, "Space", "X"},
    {88, "Right Shift", "Y"},
    {89, "Left Shift", "Y"},
    {90, "Right Control", "Q"},
    {91, "Left Control", "Q"},
    {94, "Right Alt", "S"},
    {95, "Left Alt", "S"},
    {96, "Capslock", "V"},
    {97, "Tab", "U"},
    {99, "Insert", "B"},
    {100, "Delete", "C"},
    {101, "End", "E"},
    {102, "Home", "D"},
    {103, "Next", "G"},
    {104, "Prior", "F"},
    {110, "Substract", "-"},
    {111, "Decimal", "."},
    {112, "Add", "+"},
    {113, "Divide", "Divide"},
    {114, "Multiply", "Multiply"},
    {116, "Back", "Back"},
    {119, "Mouse Btn 1", "Mouse Btn 1"},
    {120, "Mouse Btn 2", "Mouse Btn 2"},
};

// The letter a key id shows: the French layout swaps A/Q and W/Z.
u32 LetterOfKey(u32 keyId, bool french)
{
    if (french)
    {
        switch (keyId)
        {
        case 29:
            return 45;
        case 45:
            return 29;
        case 51:
            return 54;
        case 54:
            return 51;
        default:
            break;
        }
    }
    return keyId;
}

const char* KeyText(u32 keyId, bool french, bool glyph)
{
    // On a French keyboard the key with id 41 types a comma, while M sits on the key with id 118.
    // This test must come before the letter range, which would otherwise answer "M" for 41.
    if (keyId == 41 && french)
    {
        return ",";
    }
    if (keyId >= 29 && keyId <= 54)
    {
        // Ids 29 to 54 run from A to Z. Id 29 gives index 0, "A"; with the French layout it
        // becomes 45, index 16, "Q".
        const u32 letter = LetterOfKey(keyId, french) - 29;
        return glyph ? kLower[letter] : kUpper[letter];
    }
    if (keyId >= 55 && keyId <= 64)
    {
        return kDigits[keyId - 55];
    }
    if (keyId >= 65 && keyId <= 74)
    {
        // The glyph of a numpad key is the plain digit, so id 67 is "2" as a glyph and "Numpad 2"
        // as a name.
        return glyph ? kDigits[keyId - 65] : kNumpad[keyId - 65];
    }
    if (keyId == 117)
    {
        return french ? ";" : ",";
    }
    if (keyId == 118)
    {
        return french ? (glyph ? "m" : "M") : "Semi Colon";
    }
    for (const SNamedKey& key : kNamedKeys)
    {
        if (key.m_Id == keyId)
        {
            return glyph ? key.m_Glyph : key.m_Name;
        }
    }
    // Id 0, an empty binding, ends here too and shows as no text.
    return "";
}

f32 Length(const SKStick& v)
{
    return std::sqrt(v.m_X * v.m_X + v.m_Y * v.m_Y);
}

// The arrow keys have two id sets; the bindings keep the keyboard's.
u32 CanonicalKey(u32 keyId)
{
    switch (keyId)
    {
    case 5:
        return 107;
    case 6:
        return 108;
    case 7:
        return 105;
    case 8:
        return 106;
    default:
        return keyId;
    }
}

// Whether rebinding action a leaves the keys of action i alone.
bool KeepsKeysOf(u32 i, u32 a)
{
    // Absorb may share a key with pulse and the two tune actions, in both directions: binding
    // absorb to 95 leaves 95 on pulse, and binding pulse to 87 leaves 87 on absorb. Action 17
    // never loses a key to another action's rebinding.
    const bool sharesWithAbsorb = i == eActionPulse || i == eActionTuneDown || i == eActionTuneUp;
    const bool rebindsShared = a == eActionPulse || a == eActionTuneDown || a == eActionTuneUp;
    return i == 17 || (i == eActionAbsorb && rebindsShared) || (sharesWithAbsorb && a == eActionAbsorb);
}

// -1 means not measured yet; 0 and 1 are the cached answer. A layout switched while the game runs
// is not noticed until the value is set back to -1.
std::atomic<s32> g_FrenchLayout{-1};

} // namespace

const char* KeyDisplayName(u32 keyId, bool french)
{
    return KeyText(keyId, french, false);
}

const char* KeyGlyph(u32 keyId, bool french)
{
    return KeyText(keyId, french, true);
}

const char* ActionFileName(u32 action)
{
    return action < ACTION_COUNT ? kActions[action].m_File : "";
}

const char* ActionPromptName(u32 action)
{
    return action < ACTION_COUNT ? kActions[action].m_Prompt : "";
}

bool IsFrenchKeyboardLayout()
{
    s32 value = g_FrenchLayout.load(std::memory_order_acquire);
    if (value < 0)
    {
        value = JxHost::Input::IsAzertyLayout() ? 1 : 0;
        g_FrenchLayout.store(value, std::memory_order_release);
    }
    return value == 1;
}

void SetFrenchKeyboardLayoutOverride(s32 value)
{
    g_FrenchLayout.store(value < 0 ? -1 : (value != 0 ? 1 : 0), std::memory_order_release);
}

CInputManager::CInputManager(std::unique_ptr<CKInput> input) : m_Input(std::move(input))
{
    for (u32 a = 0; a < ACTION_COUNT; ++a)
    {
        // Pad buttons are copied from the table here and nowhere else; only keyboard keys can be
        // rebound.
        m_PadButtons[a] = kActions[a].m_Pad;
    }
    SetDefaultKeys();
}

CInputManager::~CInputManager()
{
    DestroyInputSystem();
}

void CInputManager::DestroyInputSystem()
{
    // May run before the destructor and more than once. The methods test m_Input before using it,
    // so the manager itself can outlive the devices.
    m_Input.reset();
}

// ---- actions ------------------------------------------------------------------------

bool CInputManager::IsKeyDown(u32 keyId) const
{
    CKKeyboardController* keyboard = m_Input ? m_Input->GetKeyboard(0) : nullptr;
    // Key 0 means "no key" and must never count as held, or every empty binding would fire.
    return keyId != 0 && keyboard != nullptr && keyboard->GetKeyState(keyId).m_Down != 0;
}

// Asks the pads first, then the primary and secondary key, and stops at the first hit. With
// touchDevice set, that hit also decides the last used device, so a pad button wins over a key
// held at the same time. The flag functor picks down, pressed or released from the key state.
template <class F> bool CInputManager::TestAction(u32 action, F flag, bool touchDevice)
{
    if (action >= ACTION_COUNT || !m_Input)
    {
        return false;
    }
    // Pad 4 stands in for pad 0, the same "plus 4" pairing the stick functions use.
    for (u32 pad : {0u, 4u})
    {
        CKPadController* controller = m_Input->GetPad(pad);
        if (controller != nullptr && flag(controller->GetKeyState(m_PadButtons[action])))
        {
            if (touchDevice)
            {
                m_KeyboardUsedLast = 0;
            }
            return true;
        }
    }
    CKKeyboardController* keyboard = m_Input->GetKeyboard(0);
    if (keyboard == nullptr)
    {
        return false;
    }
    for (u32 key : {m_Keys[action], m_SecondaryKeys[action]})
    {
        if (key != 0 && flag(keyboard->GetKeyState(key)))
        {
            if (touchDevice)
            {
                m_KeyboardUsedLast = 1;
            }
            return true;
        }
    }
    return false;
}

bool CInputManager::IsActionDown(u32 action)
{
    return TestAction(
        action, [](const CKKeyState& s) { return s.m_Down != 0; }, true);
}

bool CInputManager::WasActionPressed(u32 action)
{
    return TestAction(
        action, [](const CKKeyState& s) { return s.m_Pressed != 0; }, true);
}

bool CInputManager::WasJumpReleased() const
{
    // The cast is sound because touchDevice is false: TestAction then writes no member, and
    // letting go of jump does not change the last used device.
    return const_cast<CInputManager*>(this)->TestAction(
        eActionJump, [](const CKKeyState& s) { return s.m_Released != 0; }, false);
}

SKStick CInputManager::GetStickOfController(u32 pad)
{
    if (pad >= RUMBLE_PADS || !m_Input)
    {
        return SKStick();
    }
    SKStick stick;
    if (CKPadController* controller = m_Input->GetPad(pad))
    {
        stick = controller->GetLeftStick();
    }
    // A stick at rest on the first pad hands over to its partner, pad + 4. The threshold is tiny,
    // so even slight drift on the first pad keeps the partner from being read.
    if (Length(stick) > STICK_EPSILON)
    {
        m_KeyboardUsedLast = 0;
        return stick;
    }
    CKPadController* fallback = m_Input->GetPad(pad + 4);
    if (fallback != nullptr && fallback->IsConnected())
    {
        stick = fallback->GetLeftStick();
        if (Length(stick) > STICK_EPSILON)
        {
            m_KeyboardUsedLast = 0;
        }
    }
    return stick;
}

SKStick CInputManager::GetStickOfFirstController()
{
    return GetStickOfController(0);
}

// Unlike GetStickOfController, this reads the right stick, from pad 1 and then from pad 5.
SKStick CInputManager::GetStickOfSecondController()
{
    if (!m_Input)
    {
        return SKStick();
    }
    SKStick stick;
    if (CKPadController* controller = m_Input->GetPad(1))
    {
        stick = controller->GetRightStick();
    }
    if (Length(stick) > STICK_EPSILON)
    {
        m_KeyboardUsedLast = 0;
        return stick;
    }
    CKPadController* fallback = m_Input->GetPad(5);
    if (fallback != nullptr && fallback->IsConnected())
    {
        stick = fallback->GetRightStick();
        if (Length(stick) > STICK_EPSILON)
        {
            m_KeyboardUsedLast = 0;
        }
    }
    return stick;
}

void CInputManager::Update(u32 elapsedMs)
{
    if (!m_Input)
    {
        return;
    }
    CKMouseController* mouse = m_Input->GetMouse(0);
    // The position must be read on both sides of the engine update, since the difference between
    // the two is this frame's mouse movement.
    const SKStick before = mouse != nullptr ? mouse->GetPosition() : SKStick();
    m_Input->Update(elapsedMs);
    const SKStick after = mouse != nullptr ? mouse->GetPosition() : SKStick();

    bool mouseUsed = false;
    for (u32 id = CKMouseController::FIRST_BUTTON_ID;
         mouse != nullptr && id < CKMouseController::FIRST_BUTTON_ID + CKMouseController::BUTTON_COUNT; ++id)
    {
        mouseUsed = mouseUsed || mouse->GetKeyState(id).m_Down != 0;
    }
    const SKStick moved{after.m_X - before.m_X, after.m_Y - before.m_Y};
    // The test is on speed: a move of 1 in 16 ms is 1 / 0.016 = 62.5 per second, far above the
    // threshold. The zero check avoids dividing by an elapsed time of 0.
    const f32 distance = Length(moved);
    // A frame of no time still counts a move as use.
    mouseUsed = mouseUsed || (elapsedMs > 0 ? distance / (f32(elapsedMs) / 1000.0f) : distance) > STICK_EPSILON;
    if (mouseUsed && m_CursorEnabled != 0)
    {
        ShowMouseCursor(true);
        m_IdleTime = 0;
    }

    bool keyboardUsed = false;
    for (u32 a = 0; a < ACTION_COUNT && !keyboardUsed; ++a)
    {
        keyboardUsed = IsKeyDown(m_Keys[a]) || IsKeyDown(m_SecondaryKeys[a]);
    }
    // These ids count as keyboard use even when no action is bound to them any more, for instance
    // after the arrows were rebound.
    for (u32 key : {105u, 106u, 107u, 108u, 109u, 115u})
    {
        keyboardUsed = keyboardUsed || IsKeyDown(key);
    }
    if (keyboardUsed)
    {
        m_KeyboardUsedLast = 1;
    }

    // Runs after the keyboard test on purpose of order: when both devices are used in one frame,
    // the pad has the last word. Only pad 0 is looked at here.
    if (CKPadController* pad = m_Input->GetPad(0))
    {
        bool padUsed = Length(pad->GetLeftStick()) > STICK_EPSILON || Length(pad->GetRightStick()) > STICK_EPSILON;
        for (u32 a = 0; a < ACTION_COUNT && !padUsed; ++a)
        {
            padUsed = pad->GetKeyState(m_PadButtons[a]).m_Down != 0;
        }
        if (padUsed)
        {
            m_KeyboardUsedLast = 0;
        }
    }

    if ((m_IdleTime > MOUSE_IDLE_LIMIT || m_CursorEnabled == 0) && IsMouseCursorShown())
    {
        ShowMouseCursor(false);
    }
    if (m_IdleTime < MOUSE_IDLE_LIMIT)
    {
        m_IdleTime += elapsedMs;
    }

    for (u32 pad = 0; pad < RUMBLE_PADS; ++pad)
    {
        for (SRumbleSlot& slot : m_Rumble[pad])
        {
            if (slot.m_Duration == 0)
            {
                continue;
            }
            // A slot of 100 ms at 90 reaches 106 after a 16 ms frame and is freed. The sums are
            // applied again after the loop, so the motors drop in the same frame a rumble ends.
            slot.m_Elapsed += elapsedMs;
            if (slot.m_Elapsed >= slot.m_Duration)
            {
                slot = SRumbleSlot();
            }
        }
        ApplyRumbleSums(pad);
    }
}

// ---- rumble -------------------------------------------------------------------------

bool CInputManager::IsVibrationOn() const
{
    const CDefaultSaveObject* save = CDefaultSaveObject::GetInstance();
    // Without a save object there is no setting to ask, and vibration counts as on.
    return save == nullptr || save->GetUseVibrations();
}

void CInputManager::ApplyRumbleSums(u32 pad)
{
    // Only the sum sent to the motor is capped, not the slots. Rumbles of 0.7 and 0.6 drive it at
    // 1.0, and when the first ends the second goes on at its own 0.6.
    f32 sum0 = 0, sum1 = 0;
    for (const SRumbleSlot& slot : m_Rumble[pad])
    {
        if (slot.m_Duration != 0)
        {
            sum0 += slot.m_Motor0;
            sum1 += slot.m_Motor1;
        }
    }
    CKPadController* controller = m_Input ? m_Input->GetPad(pad) : nullptr;
    if (controller == nullptr)
    {
        return;
    }
    // While paused the time runs on but the motors stay still.
    controller->SetVibration(0, m_Paused ? 0.0f : std::min(sum0, 1.0f));
    controller->SetVibration(1, m_Paused ? 0.0f : std::min(sum1, 1.0f));
}

u32 CInputManager::StartVibration(u32 durationMs, f32 motor0, f32 motor1)
{
    if (!IsVibrationOn() || durationMs == 0)
    {
        return 0;
    }
    u32 handle = 0;
    // Takes the first free slot of pad 0; the handle is the slot index plus one, which keeps 0 for
    // failure. A handle is good only while its rumble runs, because the next rumble in that slot
    // gets the same number.
    for (u32 i = 0; i < RUMBLE_SLOTS && handle == 0; ++i)
    {
        SRumbleSlot& slot = m_Rumble[0][i];
        if (slot.m_Duration == 0)
        {
            slot.m_Elapsed = 0;
            slot.m_Duration = durationMs;
            slot.m_Motor0 = motor0;
            slot.m_Motor1 = motor1;
            handle = i + 1;
        }
    }
    ApplyRumbleSums(0);
    return handle;
}

void CInputManager::StopVibration(u32 pad, u32 handle)
{
    // Handle 0 is accepted and ignored, so the result of a failed start can be passed in
    // unchecked.
    if (handle == 0 || handle > RUMBLE_SLOTS || pad >= RUMBLE_PADS || !IsVibrationOn())
    {
        return;
    }
    m_Rumble[pad][handle - 1] = SRumbleSlot();
    ApplyRumbleSums(pad);
}

void CInputManager::PausePadVibration()
{
    // The flag alone would take effect at the next Update; applying the sums here stops the motors
    // at once.
    m_Paused = true;
    for (u32 pad = 0; pad < RUMBLE_PADS; ++pad)
    {
        ApplyRumbleSums(pad);
    }
}

void CInputManager::ResumePadVibration()
{
    // Slots kept ageing during the pause, so a 500 ms rumble paused at 100 ms for 300 ms has 100
    // ms left, and one that ran out stays silent.
    m_Paused = false;
    for (u32 pad = 0; pad < RUMBLE_PADS; ++pad)
    {
        ApplyRumbleSums(pad);
    }
}

// ---- bindings -----------------------------------------------------------------------

void CInputManager::SetDefaultKeys()
{
    for (u32 a = 0; a < ACTION_COUNT; ++a)
    {
        // Action 1 is left as it stands: 0 after construction, or whatever key a document gave it
        // before the reset.
        if (a == 1)
        {
            continue;
        }
        m_Keys[a] = kActions[a].m_Key;
        m_SecondaryKeys[a] = kActions[a].m_Secondary;
    }
}

u32 CInputManager::GetKey(u32 action, bool secondary) const
{
    if (action >= ACTION_COUNT)
    {
        return 0;
    }
    return secondary ? m_SecondaryKeys[action] : m_Keys[action];
}

void CInputManager::MovePrimaryUp(u32 action)
{
    // Restores the rule that a lone key is the primary one: {0, 51} becomes {51, 0}. BindKey
    // relies on it when it reads an empty primary as "no key at all".
    if (m_Keys[action] == 0 && m_SecondaryKeys[action] != 0)
    {
        m_Keys[action] = m_SecondaryKeys[action];
        m_SecondaryKeys[action] = 0;
    }
}

u32 CInputManager::BindKey(u32 action, u32 keyId, u32 apply)
{
    const u32 key = CanonicalKey(keyId);
    // With apply other than 1 this is a pure lookup: the canonical id comes back and no binding
    // changes.
    if (apply != 1)
    {
        return key;
    }
    // A refused key changes nothing, and the current primary is returned, or 0 for an action out
    // of range.
    if (action >= ACTION_COUNT || key == 0 || key > MAX_KEY_ID)
    {
        return GetKey(action, false);
    }
    // Takes the key away from the other actions from 7 up before assigning it. From the defaults,
    // binding dash to 105 turns jump from {105, 51} into {0, 51}, and MovePrimaryUp makes that
    // {51, 0}. Actions 0 to 6 are not searched and may hold the same key.
    for (u32 i = FIRST_SAVED_ACTION; i < ACTION_COUNT; ++i)
    {
        if (i == action || KeepsKeysOf(i, action))
        {
            continue;
        }
        if (m_Keys[i] == key)
        {
            m_Keys[i] = 0;
        }
        if (m_SecondaryKeys[i] == key)
        {
            m_SecondaryKeys[i] = 0;
        }
        MovePrimaryUp(i);
    }
    // An empty action takes the key as primary, one key gains a second, and two keys are both
    // replaced by the new one. Dash {87, 0} becomes {87, 105} with 105, then {49, 0} with 49.
    // Giving a single-key action its own key again leaves it alone.
    const u32 previous = m_Keys[action];
    if (previous == 0)
    {
        m_Keys[action] = key;
    }
    else if (m_SecondaryKeys[action] == 0)
    {
        if (key != previous)
        {
            m_SecondaryKeys[action] = key;
        }
    }
    else
    {
        m_SecondaryKeys[action] = 0;
        m_Keys[action] = key;
    }
    return previous;
}

bool CInputManager::AreAllKeysAssigned() const
{
    for (u32 a = FIRST_SAVED_ACTION; a < ACTION_COUNT; ++a)
    {
        // The primary is enough to test, since no action keeps a secondary key without one. Action
        // 17 is included although it is not saved.
        if (m_Keys[a] == 0)
        {
            return false;
        }
    }
    return true;
}

void CInputManager::ApplyKeyBindings(const CKXmlNodeRaw* root)
{
    const CKXmlNode* keyboard = root != nullptr ? root->GetChild("keyboard") : nullptr;
    for (const CKXmlNode* key = keyboard != nullptr ? keyboard->GetChild("key") : nullptr; key != nullptr;
         key = key->GetNextSiblingSameName())
    {
        // The document is laid over the current bindings. A missing attribute reads as -1 and
        // leaves that key alone, while 0 is valid and clears it. If an id appears twice, the later
        // node wins.
        const s32 id = key->GetAttributeInt("id", -1);
        if (id < 0 || id >= s32(ACTION_COUNT))
        {
            continue;
        }
        // Codes the engine has no key for are left out.
        const s32 code = key->GetAttributeInt("code", -1);
        if (code >= 0 && code <= s32(MAX_KEY_ID))
        {
            m_Keys[id] = u32(code);
        }
        const s32 second = key->GetAttributeInt("sec_code", -1);
        if (second >= 0 && second <= s32(MAX_KEY_ID))
        {
            m_SecondaryKeys[id] = u32(second);
        }
    }
    // A document may clear the primary and keep the secondary, so the rule is restored for every
    // action, even when there was no document.
    for (u32 a = 0; a < ACTION_COUNT; ++a)
    {
        MovePrimaryUp(a);
    }
}

void CInputManager::WriteKeyBindings(CKXmlNodeRaw* root) const
{
    auto fill = [this](CKXmlNodeRaw* key, u32 action)
    {
        key->SetAttributeInt("code", s32(m_Keys[action]));
        key->SetAttributeInt("sec_code", s32(m_SecondaryKeys[action]));
    };
    auto append = [&fill](CKXmlNodeRaw* keyboard, u32 action)
    {
        CKXmlNodeRaw* key = keyboard->AddChild(new CKXmlNodeRaw("key"));
        key->SetAttribute("name", ActionFileName(action));
        key->SetAttributeInt("id", s32(action));
        fill(key, action);
    };
    CKXmlNodeRaw* keyboard = static_cast<CKXmlNodeRaw*>(root->GetChild("keyboard"));
    if (keyboard == nullptr)
    {
        keyboard = root->AddChild(new CKXmlNodeRaw("keyboard"));
        // The order is only for the reader of the file: loading goes by the id attribute, not by
        // position.
        for (u32 action : kNewBlockOrder)
        {
            append(keyboard, action);
        }
        return;
    }
    bool present[ACTION_COUNT] = {};
    for (CKXmlNode* node = keyboard->GetChild("key"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        const s32 id = node->GetAttributeInt("id", -1);
        // The range check also guards the index into present, as ids come straight from the
        // document. Matching nodes are updated in place, so their other attributes stay; nodes
        // with other ids are left untouched.
        if (id >= s32(FIRST_SAVED_ACTION) && id <= s32(LAST_SAVED_ACTION))
        {
            fill(static_cast<CKXmlNodeRaw*>(node), u32(id));
            present[id] = true;
        }
    }
    // Adds the saved actions an existing block lacks, so after the call all ten are in it.
    for (u32 action = FIRST_SAVED_ACTION; action <= LAST_SAVED_ACTION; ++action)
    {
        if (!present[action])
        {
            append(keyboard, action);
        }
    }
}

bool CInputManager::LoadKeyBindings(const char* path)
{
    CKXmlNodeRaw root;
    const bool read = LoadConfigDocument(path, &root);
    // When reading fails the null root leaves the bindings as they were, and the caller learns of
    // it from the result.
    ApplyKeyBindings(read ? &root : nullptr);
    return read;
}

bool CInputManager::SaveKeyBindings(const char* path) const
{
    CKXmlNodeRaw root;
    // The document is read again before writing so that its other settings survive the save. If it
    // cannot be read nothing is written, so this does not create the file.
    if (!LoadConfigDocument(path, &root))
    {
        return false;
    }
    WriteKeyBindings(&root);
    return SaveConfigDocument(path, root);
}

bool CInputManager::LoadKeyBindings()
{
    return LoadKeyBindings(GetUserConfigPath().c_str());
}

bool CInputManager::SaveKeyBindings() const
{
    return SaveKeyBindings(GetUserConfigPath().c_str());
}

std::string CInputManager::GetKeyDisplayName(u32 action, bool secondary) const
{
    if (action >= ACTION_COUNT)
    {
        // "error" marks an action out of range; a valid action without a key gives an empty string
        // instead.
        return "error";
    }
    return KeyDisplayName(GetKey(action, secondary), IsFrenchKeyboardLayout());
}

std::string CInputManager::GetKeyGlyph(u32 action, bool secondary) const
{
    if (action >= ACTION_COUNT)
    {
        return "error";
    }
    return KeyGlyph(GetKey(action, secondary), IsFrenchKeyboardLayout());
}

// ---- mouse cursor -------------------------------------------------------------------

void CInputManager::ShowMouseCursor(bool show)
{
    // Update asks for the cursor on each frame the mouse is used, so the host is called only when
    // the state really changes.
    if (IsMouseCursorShown() != show)
    {
        JxHost::Win::Cursor::Show(show);
    }
}

bool CInputManager::IsMouseCursorShown() const
{
    return JxHost::Win::Cursor::IsShown();
}

} // namespace game
