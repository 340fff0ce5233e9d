// The input over the host input layer: four game-controller pads (slots
// 0-3), four other joysticks (slots 4-7), the mouse and the keyboard. The
// window loop hands every window event to GetHost().HandleEvent before
// Update runs; a controller arriving or leaving makes the next Update look
// for pads again.
#pragma once

#include "jx_platform/input/jx_controller.h"

#include <memory>

namespace JxHost::Input
{
class InputHost;
} // namespace JxHost::Input
namespace JxHost::Win
{
class Window;
} // namespace JxHost::Win

class CKX360PadControllerWin : public CKPadController
{
public:
    static constexpr f32 DEAD_ZONE = 7849.0f / 32768.0f;
    CKX360PadControllerWin(JxHost::Input::InputHost* host, u32 slot);
    u32 GetPadKind() const override { return 2; }
    void GetName(CKStr& out) const override;
    void Update(u32 elapsed) override;
    void SetVibration(u32 motor, f32 strength) override;
    void Reconnect();

private:
    JxHost::Input::InputHost* m_Host;
    u16 m_MotorSpeed[2] = {};
};

class CKWinPadControllerWin : public CKPadController
{
public:
    CKWinPadControllerWin(JxHost::Input::InputHost* host, u32 slot);
    u32 GetPadKind() const override { return 0; }
    void GetName(CKStr& out) const override;
    void Update(u32 elapsed) override;
    void SetVibration(u32 motor, f32 strength) override;

private:
    JxHost::Input::InputHost* m_Host;
};

class CKMouseControllerWin : public CKMouseController
{
public:
    explicit CKMouseControllerWin(JxHost::Input::InputHost* host) : m_Host(host) {}
    void Update(u32 elapsed) override;
    SKStick GetPosition() const override { return m_Position; }
    SKStick GetMovement() const override { return m_Movement; }
    f32 GetWheel() const override { return m_Wheel; }

private:
    JxHost::Input::InputHost* m_Host;
    SKStick m_Position, m_Movement;
    f32 m_Wheel = 0;
};

class CKKeyboardControllerWin : public CKKeyboardController
{
public:
    explicit CKKeyboardControllerWin(JxHost::Input::InputHost* host);
    void Update(u32 elapsed) override;
    // The key's name in the current layout, else the engine's own name.
    bool GetKeyName(u32 keyId, CKStr& out) const override;

private:
    JxHost::Input::InputHost* m_Host;
};

class CKInputWin : public CKInput
{
public:
    static constexpr u32 CONTROLLER_COUNT = 10;

    explicit CKInputWin(const JxHost::Win::Window* window);
    ~CKInputWin() override;

    CKController* GetController(u32 index, u32 kind) const override;
    void Update(u32 elapsed) override;
    u32 GetPadCount() const override { return 8; }
    u32 GetKeyboardCount() const override { return 1; }
    u32 GetMouseCount() const override { return 1; }

    JxHost::Input::InputHost& GetHost() { return *m_Host; }
    // A device change the game learnt of elsewhere.
    void SetRescan() { m_Rescan = true; }
    // False when the controller service did not start: pads stay unconnected.
    bool HasPads() const { return m_PadsReady; }

private:
    std::unique_ptr<JxHost::Input::InputHost> m_Host;
    CKController* m_Controllers[CONTROLLER_COUNT] = {};
    bool m_Rescan = true;
    bool m_PadsReady = false;
};
