// HUD notifications: life and alpha over fade in, hold and fade out, the
// drift of the default speed, the order kept when one in the middle goes,
// the three colour layers, and the limit of 255.
#include "jx_app/hud/game_hud_notifications.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using game::CHudNotificationManager;
using game::SHudNotification;

// A projection that can be worked out by hand: ten screen units to one world unit with z dropped,
// so world (3, 4, 0) lands at (30, 40).
CKVector2 ProjectFlat(const CKVector3& world)
{
    return CKVector2(world.x * 10.0f, world.y * 10.0f);
}

class HudNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With both the projection and the scale fixed here, the expected positions and drifts can
        // be written as plain numbers.
        m_Hud.SetProjector(ProjectFlat);
        m_Hud.SetScreenScaleOverride(1.0f);
    }
    SHudNotification Make(const char* text, u32 fadeIn, u32 hold, u32 fadeOut)
    {
        SHudNotification n;
        n.m_Text = text;
        n.m_FadeIn = fadeIn;
        n.m_Hold = hold;
        n.m_FadeOut = fadeOut;
        n.m_Age = 777; // Add starts the age again
        return n;
    }
    // Joins the texts in index order, so one string comparison checks both which notifications are
    // left and how they are ordered.
    std::string Texts() const
    {
        std::string texts;
        for (u32 i = 0; i < m_Hud.GetCount(); ++i)
            texts += m_Hud.Get(i).m_Text;
        return texts;
    }
    CHudNotificationManager m_Hud;
};

TEST_F(HudNotifications, AlphaFollowsTheFadesAndTheLifeEndsPastItsSum)
{
    ASSERT_TRUE(m_Hud.Add(Make("a", 200, 1000, 300)));
    // The life is 200 + 1000 + 300 = 1500 ms. The steps bring the age to 0, 100, 200, 1200, 1350,
    // 1500 and 1501. Half of either fade gives 255 / 2, cut down to 127. At 1500 the record is
    // transparent but still listed; one more millisecond removes it.
    struct SStep
    {
        u32 m_Dt;
        u32 m_Alpha;
        u32 m_Count;
    } steps[] = {{0, 0, 1}, {100, 127, 1}, {100, 255, 1}, {1000, 255, 1}, {150, 127, 1}, {150, 0, 1}, {1, 0, 0}};
    for (const SStep& s : steps)
    {
        m_Hud.Update(s.m_Dt);
        // This has to stop the test on a mismatch, because Get(0) below needs an entry in the
        // list.
        ASSERT_EQ(s.m_Count, m_Hud.GetCount());
        if (s.m_Count != 0)
        {
            EXPECT_EQ(s.m_Alpha, m_Hud.Get(0).GetAlpha()) << m_Hud.Get(0).m_Age;
        }
    }
    // A default record: opaque at once, gone after its 1000 ms.
    SHudNotification plain;
    EXPECT_EQ(255u, plain.GetAlpha());
    ASSERT_TRUE(m_Hud.Add(plain));
    m_Hud.Update(1000);
    EXPECT_EQ(1u, m_Hud.GetCount());
    m_Hud.Update(1);
    EXPECT_EQ(0u, m_Hud.GetCount());
}

TEST_F(HudNotifications, DriftFollowsSpeedScaleAndTheProjection)
{
    SHudNotification n = Make("rise", 0, 5000, 0);
    n.m_WorldPosition = CKVector3(3, 4, 0);
    ASSERT_TRUE(m_Hud.Add(n));
    // No Update has run yet, so Add itself must have projected the position: 3 * 10 = 30.
    EXPECT_FLOAT_EQ(30.0f, m_Hud.Get(0).m_ScreenPosition.x);
    EXPECT_EQ(0u, m_Hud.Get(0).m_Age);
    for (int i = 0; i < 10; ++i)
        m_Hud.Update(100);
    // Ten steps of 100 ms make one second at the default speed, which moves up by 100. The
    // tolerance covers the rounding of ten float additions.
    EXPECT_NEAR(-100.0f, m_Hud.Get(0).m_Offset.y, 1e-3f);
    EXPECT_FLOAT_EQ(0.0f, m_Hud.Get(0).m_Offset.x);

    m_Hud.SetScreenScaleOverride(1.5f);
    SHudNotification follow = Make("follow", 0, 5000, 0);
    follow.m_Follow = 1;
    follow.m_Speed = CKVector2(20, 0);
    ASSERT_TRUE(m_Hud.Add(follow));
    m_Hud.Update(1000);
    // Speed 20 over one second at scale 1.5 gives 20 * 1 * 1.5 = 30.
    EXPECT_FLOAT_EQ(30.0f, m_Hud.Get(1).m_Offset.x);
    // Only a following notification is projected again.
    EXPECT_FLOAT_EQ(30.0f, m_Hud.Get(0).m_ScreenPosition.x);
}

TEST_F(HudNotifications, RemovalKeepsTheOrderAndTheListIsBounded)
{
    ASSERT_TRUE(m_Hud.Add(Make("a", 0, 900, 0)));
    ASSERT_TRUE(m_Hud.Add(Make("b", 0, 100, 0)));
    ASSERT_TRUE(m_Hud.Add(Make("c", 0, 900, 0)));
    ASSERT_TRUE(m_Hud.Add(Make("d", 0, 100, 0)));
    ASSERT_TRUE(m_Hud.Add(Make("e", 0, 900, 0)));
    // One millisecond past the life of b and d, so a single update drops two entries. Filling each
    // gap with the last entry would give "aec" instead.
    m_Hud.Update(101);
    EXPECT_EQ("ace", Texts());

    while (m_Hud.GetCount() < CHudNotificationManager::MAX_NOTIFICATIONS)
        ASSERT_TRUE(m_Hud.Add(Make("x", 0, 900, 0)));
    EXPECT_FALSE(m_Hud.Add(Make("y", 0, 900, 0)));
    EXPECT_EQ(CHudNotificationManager::MAX_NOTIFICATIONS, m_Hud.GetCount());
}

TEST(HudLayers, ThreeColoursBottomFirstModulatedByTheNotification)
{
    SHudNotification n;
    n.m_ScreenPosition = CKVector2(100, 200);
    n.m_Offset = CKVector2(5, -10);
    n.m_FadeIn = 200;
    n.m_Age = 100; // alpha 127
    n.m_Colour = 0xFF80FF40u;
    game::SHudLayer layers[3];
    game::GetHudLayers(n, 2.0f, layers);
    const u32 expected[3] = {game::ModulateColour(0x7FFF0606u, 0xFF80FF40u),
                             game::ModulateColour(0x7FF57322u, 0xFF80FF40u),
                             game::ModulateColour(0x7FFFD200u, 0xFF80FF40u)};
    // The bottom layer sits at 200 - 10 = 190, and each next one is 4 higher, 2 units times the
    // scale of 2. The offset itself is not scaled again.
    const f32 heights[3] = {190.0f, 186.0f, 182.0f};
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expected[i], layers[i].m_Colour) << i;
        EXPECT_FLOAT_EQ(105.0f, layers[i].m_Position.x);
        EXPECT_FLOAT_EQ(heights[i], layers[i].m_Position.y);
    }
    // Each channel is the product over 255, rounded down: 0x40 * 0x7F / 255 is 31.87 and becomes
    // 0x1F, and 0x06 * 0x80 / 255 becomes 3.
    EXPECT_EQ(0x7F80031Fu, game::ModulateColour(0x7FFF0640u, 0xFF80807Fu));
    EXPECT_EQ(0u, game::ModulateColour(0u, 0xFFFFFFFFu));
}

} // namespace
