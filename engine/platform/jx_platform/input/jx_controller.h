// Input devices as tables of keys: each key id names a 16-byte state record
// that its device refreshes once per frame. Pads, keyboard and mouse share the
// record and its update rule; CKInput hands the controllers out by kind.
// Game thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "jx_core/string/jx_string.h"
#include "jx_core/system/jx_singleton.h"

struct CKKeyState
{
    f32 m_Value = 0;
    u8 m_Down = 0;
    u8 m_Pressed = 0;
    u8 m_Released = 0;
    f32 m_Threshold = 0;
    u32 m_HeldTime = 0;

    void Update(u32 elapsed, f32 value);
    static CKKeyState Any(const CKKeyState& a, const CKKeyState& b);
    static CKKeyState Both(const CKKeyState& a, const CKKeyState& b);
};
static_assert(sizeof(CKKeyState) == 16, "key records are 16 bytes");

enum EKControllerKind : u32
{
    KCONTROLLER_PAD = 1,
    KCONTROLLER_KEYBOARD = 2,
    KCONTROLLER_MOUSE = 3,
};

class CKController
{
public:
    CKController() = default;
    virtual ~CKController() = default;
    CKController(const CKController&) = delete;
    CKController& operator=(const CKController&) = delete;

    virtual u32 GetKind() const { return KCONTROLLER_PAD; }
    virtual void Update(u32 elapsed) { (void)elapsed; }
    virtual void GetName(CKStr& out) const { out.Assign(""); }
    virtual bool GetKeyName(u32 keyId, CKStr& out) const;

    CKKeyState GetKeyState(u32 keyId) const;
    // Keyboards: records the code in the process-wide scan-code map and adds
    // a record for the id.
    void AddKey(s32 scanCode, u32 keyId);
    void BindKey(u32 record, u32 keyId);
    void UpdateKey(u32 keyId, u32 elapsed, f32 value);
    f32 GetKeyValue(u32 keyId) const;
    // The value above which the key reads down (nothing for a key the
    // controller lacks).
    void SetKeyThreshold(u32 keyId, f32 threshold);
    bool IsConnected() const { return m_Connected != 0; }
    void SetConnected(bool connected) { m_Connected = connected ? 1 : 0; }
    u32 GetDeviceIndex() const { return m_DeviceIndex; }
    u32 GetKeyCount() const { return m_Keys.GetCount(); }

    // The process-wide key id → scan code map (-1 when absent).
    static s32 ScanCodeOfKey(u32 keyId);

protected:
    // Sizes the table for count records, bound later with BindKey.
    void InitKeys(u32 count, u32 maximum);
    void UpdateRecord(u32 record, u32 elapsed, f32 value);
    // Every record back to value 0 (held keys read released).
    void ReleaseAll(u32 elapsed);
    static void ForEachScanCode(void (*f)(u32 keyId, s32 code, void* user), void* user);
    static void ReleaseScanCodes();

    u8 m_Connected = 0;
    u32 m_DeviceIndex = 0;
    CKArray<CKKeyState> m_Keys;
    CKHashMap<u32, u32> m_KeyMap;
};

struct SKStick
{
    f32 m_X = 0, m_Y = 0;
};

class CKPadController : public CKController
{
public:
    u32 GetKind() const override { return KCONTROLLER_PAD; }
    virtual u32 GetPadKind() const = 0;
    virtual void SetVibration(u32 motor, f32 strength);

    // Key ids of the left stick's four directions, on every kind of pad.
    static constexpr u32 LEFT_STICK_FIRST_KEY = 5;
    static constexpr u32 LEFT_STICK_KEY_COUNT = 4;

    SKStick GetLeftStick() const;
    void SetLeftStickThreshold(f32 threshold);
    SKStick GetRightStick() const;
    void StopVibration();
    void RestoreVibration();
    f32 GetMotorStrength(u32 motor) const { return motor < 2 ? m_Motor[motor] : 0.0f; }
    void SetDeadZones(f32 leftX, f32 leftY, f32 rightX, f32 rightY);

    static f32 ApplyDeadZone(f32 v, f32 deadZone);
    static SKStick MapToDisc(f32 x, f32 y);

protected:
    // Raw sticks in, dead zones applied, then the four half-axes of each
    // stick fed to the given records (left, down, right, up).
    void UpdateSticks(u32 elapsed, const u32 leftRecords[4], const u32 rightRecords[4]);

    SKStick m_RawLeft, m_RawRight;
    SKStick m_Left, m_Right;
    f32 m_DeadZone[4] = {};
    f32 m_Motor[2] = {};
};

// Key ids 29..118 and their names ("A", "SemiColon", ...); "" outside.
const char* KKeyNameOfId(u32 keyId);

class CKKeyboardController : public CKController
{
public:
    CKKeyboardController();
    ~CKKeyboardController() override;
    u32 GetKind() const override { return KCONTROLLER_KEYBOARD; }
    void GetName(CKStr& out) const override { out.Assign("Keyboard"); }
    bool GetKeyName(u32 keyId, CKStr& out) const override;
};

class CKMouseController : public CKController
{
public:
    static constexpr u32 FIRST_BUTTON_ID = 13;
    static constexpr u32 BUTTON_COUNT = 8;

    CKMouseController();
    u32 GetKind() const override { return KCONTROLLER_MOUSE; }
    void GetName(CKStr& out) const override { out.Assign("Mouse"); }
    virtual SKStick GetPosition() const { return SKStick(); }
    virtual SKStick GetMovement() const { return SKStick(); }
    virtual f32 GetWheel() const { return 0; }
};

class CKInput : public CKSingleton<CKInput>
{
public:
    virtual CKController* GetController(u32 index, u32 kind) const
    {
        (void)index;
        (void)kind;
        return nullptr;
    }
    virtual void Update(u32 elapsed) { (void)elapsed; }
    virtual u32 GetPadCount() const { return 0; }
    virtual u32 GetKeyboardCount() const { return 0; }
    virtual u32 GetMouseCount() const { return 0; }
    CKPadController* GetPad(u32 index) const
    {
        return static_cast<CKPadController*>(GetController(index, KCONTROLLER_PAD));
    }
    CKKeyboardController* GetKeyboard(u32 index) const
    {
        return static_cast<CKKeyboardController*>(GetController(index, KCONTROLLER_KEYBOARD));
    }
    CKMouseController* GetMouse(u32 index) const
    {
        return static_cast<CKMouseController*>(GetController(index, KCONTROLLER_MOUSE));
    }
};
