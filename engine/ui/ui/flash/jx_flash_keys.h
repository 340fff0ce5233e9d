// CKFlashKeyBindings: engine controller keys turned into the key events of
// one movie. A binding maps one engine key of one controller slot to one
// Flash key code, optionally repeating while the key is held. At most one
// key event leaves per Update: the first binding, in insertion order, that
// produces one. Main thread only.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"

class CKController;

namespace JxHost
{
namespace Swf
{
class Player;
}
} // namespace JxHost

class CKFlashKeyBindings
{
public:
    static constexpr u32 SLOT_COUNT = 32;
    static constexpr u32 MAX_BINDINGS = 200;
    // Events from this slot (the menu's mouse buttons) do not count as key
    // input for the player.
    static constexpr s32 POINTER_SLOT = 3;

    enum EKeyState : s32
    {
        eNothing = 0,
        eHeld = 1,
        eReleased = 2,
        ePressed = 3,
    };
    typedef s32 (*PollCallback)(s32 slot, s32 engineKey);

    struct SBinding
    {
        s32 m_Slot;
        s32 m_EngineKey;
        u32 m_RepeatDelay;    // ms; 0: no auto-repeat
        u32 m_RepeatInterval; // ms between repeats after the first
        u32 m_Held;           // ms since the last event
        u8 m_FlashKey;
    };

    CKFlashKeyBindings();
    ~CKFlashKeyBindings();
    CKFlashKeyBindings(const CKFlashKeyBindings&) = delete;
    CKFlashKeyBindings& operator=(const CKFlashKeyBindings&) = delete;

    void SetPlayer(JxHost::Swf::Player* player) { m_Player = player; }
    // False (nothing added) for a slot outside 0-31 or a 201st binding.
    bool AddBinding(u8 flashKey, s32 slot, s32 engineKey, u32 repeatDelay, u32 repeatInterval);
    // The first binding of that key; the last binding takes its place.
    void RemoveBinding(u8 flashKey);
    // False for a slot outside 0-31.
    bool SetController(s32 slot, CKController* controller);
    bool SetPollCallback(s32 slot, PollCallback callback);
    void Clear();
    void SetDisabled(bool disabled) { m_Disabled = disabled ? 1 : 0; }
    bool IsDisabled() const { return m_Disabled != 0; }

    // Polls the bindings; true when a key event from a slot other than the
    // pointer slot reached the movie.
    bool Update(u32 elapsed);

    u32 GetBindingCount() const { return m_Bindings.GetCount(); }
    const SBinding& GetBinding(u32 index) const { return m_Bindings[index]; }

private:
    struct SSlot
    {
        CKController* m_Controller;
        PollCallback m_Callback;
    };

    s32 ReadState(const SBinding& binding) const;
    void Send(u8 flashKey, bool down);

    JxHost::Swf::Player* m_Player = nullptr;
    CKArray<SBinding> m_Bindings;
    SSlot m_Slots[SLOT_COUNT];
    u8 m_Disabled = 0;
};
