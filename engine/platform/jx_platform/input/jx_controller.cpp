/*
 * Keeps the state of every key of an input device. A key id is looked up in m_KeyMap to get an
 * index into m_Keys, and the record there turns a raw value into down, pressed, released and held
 * time. A device first builds its table, with InitKeys and BindKey or with AddKey, then feeds
 * values through UpdateKey or UpdateRecord. Pads add dead zones and split each stick axis into two
 * records. Scan codes sit in one map shared by the whole process, which goes away with the last
 * keyboard.
 */
#include "jx_platform/input/jx_controller.h"

#include <algorithm>
#include <cmath>

namespace
{

CKHashMap<u32, s32>* g_ScanCodes = nullptr;
// Live keyboard objects; the destructor that brings this to 0 frees g_ScanCodes.
u32 g_KeyboardCount = 0;

// Indexed by id - 87, so the order is fixed: id 87 is "Space" and id 118 is "SemiColon".
const char* const kNamedKeys[] = {
    "Space",   "RightShift", "LeftShift", "RightControl", "LeftControl", "RightWin",  "LeftWin", "RightAlt",
    "LeftAlt", "CapsLock",   "Tab",       "Application",  "Insert",      "Delete",    "End",     "Home",
    "Next",    "Prior",      "Up",        "Down",         "Left",        "Right",     "Return",  "Substract",
    "Decimal", "Add",        "Divide",    "Multiply",     "Escape",      "BackSpace", "Comma",   "SemiColon",
};
static_assert(sizeof(kNamedKeys) / sizeof(kNamedKeys[0]) == 118 - 87 + 1, "ids 87..118");

const char* const kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
const char* const kNumpad[] = {"NUMPAD0", "NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4",
                               "NUMPAD5", "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9"};
const char* const kFunction[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};

} // namespace

// Pressed and released come from comparing the new state with m_Down from the previous call, so
// m_Down has to be written last. Held time starts at 0 on the press: three down updates of 16 give
// 0, 16, 32. The comparison is strict, so a value of 0 reads up at the default threshold of 0.
void CKKeyState::Update(u32 elapsed, f32 value)
{
    m_Value = value;
    const bool now = value > m_Threshold;
    m_Pressed = !m_Down && now;
    m_Released = m_Down && !now;
    m_HeldTime = m_Down && now ? m_HeldTime + elapsed : 0;
    m_Down = now;
}

// Two keys acting as one, where either is enough. Pressed is reported again when the second key
// goes down while the first is already held.
CKKeyState CKKeyState::Any(const CKKeyState& a, const CKKeyState& b)
{
    CKKeyState r;
    r.m_Value = std::max(a.m_Value, b.m_Value);
    r.m_Down = a.m_Down | b.m_Down;
    r.m_Pressed = a.m_Pressed | b.m_Pressed;
    r.m_Released = a.m_Released | b.m_Released;
    r.m_HeldTime = std::max(a.m_HeldTime, b.m_HeldTime);
    return r;
}

// Two keys as a chord. Pressed is set on the update in which the later key goes down, and also
// when both go down together, since Update sets m_Down along with m_Pressed. The held time is that
// of the key held for less.
CKKeyState CKKeyState::Both(const CKKeyState& a, const CKKeyState& b)
{
    CKKeyState r;
    r.m_Value = std::min(a.m_Value, b.m_Value);
    r.m_Down = a.m_Down && b.m_Down;
    r.m_Pressed = (a.m_Pressed && b.m_Down) || (b.m_Pressed && a.m_Down);
    r.m_Released = a.m_Released | b.m_Released;
    r.m_HeldTime = std::min(a.m_HeldTime, b.m_HeldTime);
    return r;
}

bool CKController::GetKeyName(u32 keyId, CKStr& out) const
{
    (void)keyId;
    out.Assign("");
    return false;
}

// Returns a copy; an id without a record reads as a default, released key.
CKKeyState CKController::GetKeyState(u32 keyId) const
{
    const u32* record = m_KeyMap.FindValue(keyId);
    return record ? m_Keys[*record] : CKKeyState();
}

void CKController::SetKeyThreshold(u32 keyId, f32 threshold)
{
    if (const u32* record = m_KeyMap.FindValue(keyId))
    {
        m_Keys[*record].m_Threshold = threshold;
    }
}

void CKController::InitKeys(u32 count, u32 maximum)
{
    m_Keys.Reset(count, maximum);
    for (u32 i = 0; i < count; ++i)
        m_Keys.PushBack();
    m_KeyMap.Init(count, maximum);
}

void CKController::AddKey(s32 scanCode, u32 keyId)
{
    if (!g_ScanCodes)
        g_ScanCodes = new CKHashMap<u32, s32>(128, 1000);
    // The first code given for an id stays. A second keyboard adding the same id leaves the shared
    // map alone but still gets its own record below.
    if (!g_ScanCodes->Contains(keyId))
        g_ScanCodes->Insert(keyId, scanCode);
    // The count before the push is the index of the new record, and the id is bound only if the
    // push succeeded.
    const u32 record = m_Keys.GetCount();
    if (m_Keys.PushBack())
        BindKey(record, keyId);
}

void CKController::BindKey(u32 record, u32 keyId)
{
    if (u32* slot = m_KeyMap.FindOrInsert(keyId))
        *slot = record;
}

void CKController::UpdateKey(u32 keyId, u32 elapsed, f32 value)
{
    if (const u32* record = m_KeyMap.FindValue(keyId))
        m_Keys[*record].Update(elapsed, value);
}

f32 CKController::GetKeyValue(u32 keyId) const
{
    const u32* record = m_KeyMap.FindValue(keyId);
    return record ? m_Keys[*record].m_Value : 0.0f;
}

void CKController::UpdateRecord(u32 record, u32 elapsed, f32 value)
{
    if (record < m_Keys.GetCount())
        m_Keys[record].Update(elapsed, value);
}

void CKController::ReleaseAll(u32 elapsed)
{
    // Goes through Update instead of clearing the records, so that keys that were down report a
    // release.
    for (u32 i = 0; i < m_Keys.GetCount(); ++i)
        m_Keys[i].Update(elapsed, 0.0f);
}

s32 CKController::ScanCodeOfKey(u32 keyId)
{
    const s32* code = g_ScanCodes ? g_ScanCodes->FindValue(keyId) : nullptr;
    return code ? *code : -1;
}

void CKController::ForEachScanCode(void (*f)(u32 keyId, s32 code, void* user), void* user)
{
    if (g_ScanCodes)
        g_ScanCodes->ForEach([&](u32 id, s32 code) { f(id, code, user); });
}

void CKController::ReleaseScanCodes()
{
    delete g_ScanCodes;
    g_ScanCodes = nullptr;
}

void CKPadController::SetVibration(u32 motor, f32 strength)
{
    if (motor < 2)
        m_Motor[motor] = strength;
}

void CKPadController::StopVibration()
{
    SetVibration(0, 0);
    SetVibration(1, 0);
}

void CKPadController::RestoreVibration()
{
    SetVibration(0, m_Motor[0]);
    SetVibration(1, m_Motor[1]);
}

void CKPadController::SetDeadZones(f32 leftX, f32 leftY, f32 rightX, f32 rightY)
{
    m_DeadZone[0] = leftX;
    m_DeadZone[1] = leftY;
    m_DeadZone[2] = rightX;
    m_DeadZone[3] = rightY;
}

// Values inside the dead zone become 0 and the rest is stretched so the output starts at 0 on its
// edge and still reaches 1. With d = 0.2, v = 0.6 gives 0.4 / 0.8 = 0.5 and v = -1 gives -1. d has
// to stay below 1, or the divisor reaches 0.
f32 CKPadController::ApplyDeadZone(f32 v, f32 d)
{
    if (std::fabs(v) < d)
        return 0;
    const f32 r = v > 0 ? v - d : v + d;
    return d > 0 ? r / (1 - d) : r;
}

// Maps the square of the two axes onto the unit disc: (1, 0) stays as it is, while the corner (1,
// 1) becomes about (0.707, 0.707), of length 1. The clamps keep the value under each root at 1/2
// or more.
SKStick CKPadController::MapToDisc(f32 x, f32 y)
{
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    SKStick s;
    s.m_X = x * std::sqrt(1 - y * y / 2);
    s.m_Y = y * std::sqrt(1 - x * x / 2);
    return s;
}

SKStick CKPadController::GetLeftStick() const
{
    // m_Left changes only in UpdateSticks and would otherwise keep its last position after the pad
    // is gone.
    return IsConnected() ? MapToDisc(m_Left.m_X, m_Left.m_Y) : SKStick();
}

void CKPadController::SetLeftStickThreshold(f32 threshold)
{
    for (u32 k = 0; k < LEFT_STICK_KEY_COUNT; ++k)
    {
        SetKeyThreshold(LEFT_STICK_FIRST_KEY + k, threshold);
    }
}

SKStick CKPadController::GetRightStick() const
{
    return IsConnected() ? MapToDisc(m_Right.m_X, m_Right.m_Y) : SKStick();
}

void CKPadController::UpdateSticks(u32 elapsed, const u32 leftRecords[4], const u32 rightRecords[4])
{
    m_Left.m_X = ApplyDeadZone(m_RawLeft.m_X, m_DeadZone[0]);
    m_Left.m_Y = ApplyDeadZone(m_RawLeft.m_Y, m_DeadZone[1]);
    m_Right.m_X = ApplyDeadZone(m_RawRight.m_X, m_DeadZone[2]);
    m_Right.m_Y = ApplyDeadZone(m_RawRight.m_Y, m_DeadZone[3]);
    // Each axis drives two records, of which at most one is non-zero: m_X = -0.5 feeds 0.5 to
    // rec[0] and 0 to rec[2]. The zero side is updated too, so that it can report its release.
    auto halves = [&](const SKStick& s, const u32 rec[4])
    {
        UpdateRecord(rec[0], elapsed, std::max(-s.m_X, 0.0f));
        UpdateRecord(rec[1], elapsed, std::max(-s.m_Y, 0.0f));
        UpdateRecord(rec[2], elapsed, std::max(s.m_X, 0.0f));
        UpdateRecord(rec[3], elapsed, std::max(s.m_Y, 0.0f));
    };
    halves(m_Left, leftRecords);
    halves(m_Right, rightRecords);
}

// The five id ranges follow each other without gaps, and each table is indexed from the first id
// of its range: 29 is "A", 55 is "0", 86 is "F12".
const char* KKeyNameOfId(u32 id)
{
    if (id >= 29 && id <= 54)
        return kLetters[id - 29];
    if (id >= 55 && id <= 64)
        return kDigits[id - 55];
    if (id >= 65 && id <= 74)
        return kNumpad[id - 65];
    if (id >= 75 && id <= 86)
        return kFunction[id - 75];
    if (id >= 87 && id <= 118)
        return kNamedKeys[id - 87];
    return "";
}

// Starts with no records; AddKey appends them one at a time.
CKKeyboardController::CKKeyboardController()
{
    ++g_KeyboardCount;
    m_Keys.Reset(128, 1000);
    m_KeyMap.Init(128, 1000);
}

CKKeyboardController::~CKKeyboardController()
{
    if (--g_KeyboardCount == 0)
        ReleaseScanCodes();
}

bool CKKeyboardController::GetKeyName(u32 keyId, CKStr& out) const
{
    const char* name = KKeyNameOfId(keyId);
    out.Assign(name);
    return *name != 0;
}

CKMouseController::CKMouseController()
{
    // Record i answers to id 13 + i, so the buttons take ids 13 to 20.
    InitKeys(BUTTON_COUNT, BUTTON_COUNT);
    for (u32 i = 0; i < BUTTON_COUNT; ++i)
        BindKey(i, FIRST_BUTTON_ID + i);
}
