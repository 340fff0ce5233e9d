// The mixing world's carriers in the spiders' test level: a real Box2D
// world with a floor at z 0, 500 ms beats, 10 ms frames, and the game's own
// descriptions of the platforms and the tapes. Contact reports are built
// by the test, as the physics would send them.
#pragma once

#include "tests/support/game_spider_level.h"

namespace test_objects
{

class MixingCarrierLevel : public SpiderLevel
{
protected:
    MixingCarrierLevel()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("mixing_platforms.xml"));
        m_FrameMs = 10;
    }
    u32 Step() const { return u32(m_Level->GetClock().GetBeatCounter()) & 15u; }
    // Frames until the beat of the step has been dispatched.
    bool ToStep(u32 step)
    {
        return FramesUntil([&] { return !m_Level->GetClock().IsCountingIn() && Step() == step; }, 4000);
    }
    // A report of the player against an object: one point per normal (from
    // the object towards the player).
    game::CContactInfo PlayerReport(std::initializer_list<CKVector3> normals, s32 kind = game::eContactBegin) const
    {
        game::CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_OtherAsset = m_Level->GetPlayer();
        for (const CKVector3& n : normals)
        {
            if (contact.m_PointCount < s32(game::CContactInfo::MAX_POINTS))
            {
                contact.m_Points[contact.m_PointCount++].m_Normal = n;
            }
        }
        return contact;
    }
    static bool BodyOn(const game::CAsset& asset)
    {
        return asset.GetPhysic() != nullptr && asset.GetPhysic()->IsEnabled();
    }
};

} // namespace test_objects
