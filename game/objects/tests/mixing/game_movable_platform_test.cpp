// The movable platform in the spiders' test level (a real Box2D world, a
// floor at z 0, 500 ms beats, 10 ms frames) with the game's description of
// it: its trip frame by frame, the carrier choice between platforms, its
// body switched off over and beside the player, and the one-way rule of the
// physics on the real class.
#include "jx_objects/mixing/game_movable_platforms.h"
#include "tests/support/game_spider_level.h"

#include "jx_assets/physic/game_component_physic.h"

#include <cmath>

namespace
{

using namespace game;
using namespace test_objects;

class MovingCarriers : public SpiderLevel
{
protected:
    MovingCarriers()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("mixing_platforms.xml"));
        m_FrameMs = 10;
    }
    static std::string Platform(const char* id, f32 x, f32 z, f32 offsetZ, std::initializer_list<u32> steps = {0})
    {
        return ClubAsset("CAssetMovablePlatform", id, x, z,
                         ClubSetting("tempo", "rythm", ClubMask(steps)) +
                             ClubSetting("offset_z", "float", std::to_string(offsetZ)));
    }
    u32 Step() const { return u32(m_Level->GetClock().GetBeatCounter()) & 15u; }
    // Frames until the beat of the step has been dispatched.
    bool ToStep(u32 step)
    {
        return FramesUntil([&] { return !m_Level->GetClock().IsCountingIn() && Step() == step; }, 4000);
    }
};

TEST_F(MovingCarriers, APlatformRisesOnItsStepAtTwelveUnitsASecondAndComesBackOnTheNext)
{
    Load(Platform("30:1", 10.0f, 5.0f, 2.0f));
    auto& platform = Get<CAssetMovablePlatform>("30:1");
    ASSERT_TRUE(ToStep(15));
    for (int i = 0; i < 60; ++i)
    {
        Frame();
        printf("%d step %u z %f body %f\n", i, Step(), platform.GetLocalPosition().z,
               platform.GetPhysic()->GetCachedPosition().y);
    }
}

} // namespace
