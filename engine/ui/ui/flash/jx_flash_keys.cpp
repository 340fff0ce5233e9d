/*
 * Polls a list of bindings and passes what it finds to the movie's player as key-down and key-up
 * events. AddBinding fills the list, while each slot gets a controller, a poll callback or both;
 * Update then asks ReadState for every binding in turn until one sends an event. The player must
 * be set for events to go anywhere, since Send drops them without one.
 */
#include "ui/flash/jx_flash_keys.h"

#include "host/swf/swf_player.h"
#include "jx_platform/input/jx_controller.h"

namespace
{
bool IsSlot(s32 slot)
{
    return slot >= 0 && slot < s32(CKFlashKeyBindings::SLOT_COUNT);
}
} // namespace

CKFlashKeyBindings::CKFlashKeyBindings() : m_Bindings(32, MAX_BINDINGS)
{
    // SSlot has no initialisers of its own, and ReadState tests both pointers before use.
    for (SSlot& slot : m_Slots)
    {
        slot = {nullptr, nullptr};
    }
}

CKFlashKeyBindings::~CKFlashKeyBindings() = default;

bool CKFlashKeyBindings::AddBinding(u8 flashKey, s32 slot, s32 engineKey, u32 repeatDelay, u32 repeatInterval)
{
    if (!IsSlot(slot) || m_Bindings.GetCount() >= MAX_BINDINGS)
    {
        return false;
    }
    return m_Bindings.PushBack(SBinding{slot, engineKey, repeatDelay, repeatInterval, 0, flashKey}) != nullptr;
}

void CKFlashKeyBindings::RemoveBinding(u8 flashKey)
{
    for (u32 i = 0; i < m_Bindings.GetCount(); ++i)
    {
        if (m_Bindings[i].m_FlashKey == flashKey)
        {
            // The swap changes the list order, and with it which binding wins when several have an
            // event in the same Update.
            m_Bindings.RemoveAtSwap(i);
            return;
        }
    }
}

bool CKFlashKeyBindings::SetController(s32 slot, CKController* controller)
{
    if (!IsSlot(slot))
    {
        return false;
    }
    m_Slots[slot].m_Controller = controller;
    return true;
}

bool CKFlashKeyBindings::SetPollCallback(s32 slot, PollCallback callback)
{
    if (!IsSlot(slot))
    {
        return false;
    }
    m_Slots[slot].m_Callback = callback;
    return true;
}

// Controllers, callbacks and the player stay set; only the bindings go.
void CKFlashKeyBindings::Clear()
{
    m_Bindings.Clear();
}

s32 CKFlashKeyBindings::ReadState(const SBinding& binding) const
{
    // The index needs no check here because AddBinding refuses slots out of range.
    const SSlot& slot = m_Slots[binding.m_Slot];
    s32 state = eNothing;
    if (slot.m_Controller != nullptr)
    {
        const CKKeyState key = slot.m_Controller->GetKeyState(u32(binding.m_EngineKey));
        if (key.m_Down != 0)
        {
            state = eHeld;
        }
        if (key.m_Pressed != 0)
        {
            state = ePressed;
        }
        // Later tests override earlier ones: a key reported down, pressed and released at once
        // counts as released.
        if (key.m_Released != 0)
        {
            state = eReleased;
        }
    }
    if (slot.m_Callback != nullptr)
    {
        // The callback's answer replaces the controller's state, even when it is eNothing.
        state = slot.m_Callback(binding.m_Slot, binding.m_EngineKey);
    }
    return state;
}

void CKFlashKeyBindings::Send(u8 flashKey, bool down)
{
    if (m_Player != nullptr)
    {
        m_Player->NotifyKey(flashKey, down);
    }
}

bool CKFlashKeyBindings::Update(u32 elapsed)
{
    if (m_Disabled != 0)
    {
        for (u32 i = 0; i < m_Bindings.GetCount(); ++i)
        {
            // Hold times restart from 0, so a key still held when bindings are enabled again waits
            // its full delay before repeating.
            m_Bindings[i].m_Held = 0;
        }
        return false;
    }
    for (u32 i = 0; i < m_Bindings.GetCount(); ++i)
    {
        SBinding& b = m_Bindings[i];
        switch (ReadState(b))
        {
        case eHeld:
            b.m_Held += elapsed;
            // With a delay of 500 and an interval of 100, the first repeat comes once the hold
            // time passes 500; it is then set to 400, so the next needs more than 100 ms further.
            if (b.m_RepeatDelay == 0 || b.m_Held <= b.m_RepeatDelay)
            {
                break;
            }
            // The release before the press lets the movie see a repeat as a fresh key stroke.
            Send(b.m_FlashKey, false);
            Send(b.m_FlashKey, true);
            // An interval longer than the delay cannot take the hold time below
            // 0: the next repeat then comes after the delay.
            b.m_Held = b.m_RepeatInterval != 0 && b.m_RepeatInterval < b.m_RepeatDelay
                           ? b.m_RepeatDelay - b.m_RepeatInterval
                           : 0;
            return b.m_Slot != POINTER_SLOT;
        case ePressed:
            Send(b.m_FlashKey, true);
            b.m_Held = 0;
            return b.m_Slot != POINTER_SLOT;
        case eReleased:
            Send(b.m_FlashKey, false);
            b.m_Held = 0;
            return b.m_Slot != POINTER_SLOT;
        default:
            break;
        }
    }
    return false;
}
