/*
 * Tests a contact's points in turn until one counts as ground.
 */
#include "jx_player/record/game_player_contact.h"

#include <algorithm>

namespace game
{

bool PlayerContactIsGround(const CContactInfo& contact)
{
    // Keeps the index inside m_Points; zero points means not ground.
    const s32 count = std::min<s32>(std::max<s32>(contact.m_PointCount, 0), CContactInfo::MAX_POINTS);
    for (s32 i = 0; i < count; ++i)
    {
        CKVector3 n = -contact.m_Points[i].m_Normal;
        if (n.Normalize() == 0.0f)
        {
            continue;
        }
        // With n at unit length, 0.45 limits slopes to about 63 degrees.
        if (n.z > 0.45f)
        {
            return true;
        }
    }
    return false;
}

} // namespace game
