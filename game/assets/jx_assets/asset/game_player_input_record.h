// PlayerInputRecord: the input state every asset owns. 18 action flags of
// the previous frame and of this one (indexed by input action) and a left
// and a right stick. A controlling cut-scene writes it, the player reads it;
// the asset's update shifts it once per frame.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include <cstring>

namespace game
{

class PlayerInputRecord
{
public:
    static constexpr u32 FLAG_COUNT = 18;

    void Reset() { *this = PlayerInputRecord(); }
    // This frame's flags become the previous frame's.
    void Shift() { std::memcpy(m_Previous, m_Current, sizeof m_Previous); }

    bool IsDown(u32 action) const { return action < FLAG_COUNT && m_Current[action] != 0; }
    bool WasDown(u32 action) const { return action < FLAG_COUNT && m_Previous[action] != 0; }
    bool WasPressed(u32 action) const { return IsDown(action) && !WasDown(action); }
    void SetDown(u32 action, bool down)
    {
        if (action < FLAG_COUNT)
        {
            m_Current[action] = down ? 1 : 0;
        }
    }

    CKVector2 m_LeftStick;
    CKVector2 m_RightStick;

private:
    u8 m_Previous[FLAG_COUNT] = {};
    u8 m_Current[FLAG_COUNT] = {};
};

} // namespace game
