// The virtual screen on back buffers of 4:3, 16:10, 16:9 and 21:9: its
// scale, where its corners land, the black bars of a frame (with and
// without cinema bars), the field of view of a wider screen, and the
// screenshot names.
#include "jx_app/game/game_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

struct SScreenCase
{
    const char* m_Name;
    f32 m_W, m_H;
    game::EScreenShape m_Shape;
    f32 m_Scale;
    CKVector2 m_TopLeft, m_BottomRight; // of the virtual screen, in pixels
};

const SScreenCase kScreens[] = {
    {"4:3", 1024, 768, game::eScreenTaller, 0.8f, {0, 96}, {1024, 672}},
    {"16:10", 1280, 800, game::eScreenTaller, 1.0f, {0, 40}, {1280, 760}},
    {"16:9", 1920, 1080, game::eScreen169, 1.5f, {0, 0}, {1920, 1080}},
    {"21:9", 2560, 1080, game::eScreenWider, 1.5f, {320, 0}, {2240, 1080}},
};

TEST(VirtualScreen, ScaleAndCornersOfEachShape)
{
    for (const SScreenCase& c : kScreens)
    {
        const game::SScreenSize screen{c.m_W, c.m_H};
        EXPECT_EQ(c.m_Shape, screen.Shape()) << c.m_Name;
        EXPECT_NEAR(c.m_Scale, game::GetScreenScale(screen), 1e-5) << c.m_Name;
        const CKVector2 topLeft = game::VirtualToScreen(screen, CKVector2(0, 0));
        const CKVector2 bottomRight = game::VirtualToScreen(screen, CKVector2(1280, 720));
        EXPECT_NEAR(c.m_TopLeft.x, topLeft.x, 0.01) << c.m_Name;
        EXPECT_NEAR(c.m_TopLeft.y, topLeft.y, 0.01) << c.m_Name;
        EXPECT_NEAR(c.m_BottomRight.x, bottomRight.x, 0.01) << c.m_Name;
        EXPECT_NEAR(c.m_BottomRight.y, bottomRight.y, 0.01) << c.m_Name;
    }
}

// The bars cover exactly what the virtual screen leaves: every bar is black
// outside it and touches its edge.
TEST(VirtualScreen, BarsFillWhatTheVirtualScreenLeaves)
{
    for (const SScreenCase& c : kScreens)
    {
        const game::SScreenSize screen{c.m_W, c.m_H};
        const game::SScreenBars bars = game::ComputeScreenBars(screen, 0);
        f32 covered = 0;
        for (u32 i = 0; i < bars.m_Count; ++i)
            covered += bars.m_Size[i].x * bars.m_Size[i].y;
        const f32 inside = (c.m_BottomRight.x - c.m_TopLeft.x) * (c.m_BottomRight.y - c.m_TopLeft.y);
        EXPECT_NEAR(c.m_W * c.m_H - inside, covered, 1.0) << c.m_Name;
        EXPECT_EQ(c.m_Shape == game::eScreen169 ? 0u : 2u, bars.m_Count) << c.m_Name;
        for (u32 i = 0; i < bars.m_Count; ++i)
        {
            // Equal bars on both sides.
            EXPECT_FLOAT_EQ(bars.m_Size[0].x, bars.m_Size[i].x);
            EXPECT_FLOAT_EQ(bars.m_Size[0].y, bars.m_Size[i].y);
        }
    }
    // Cinema bars add to the letterbox of any shape, pillars stay.
    const game::SScreenBars exact = game::ComputeScreenBars(game::SScreenSize{1920, 1080}, 100);
    ASSERT_EQ(2u, exact.m_Count);
    EXPECT_FLOAT_EQ(50, exact.m_Size[0].y);
    EXPECT_FLOAT_EQ(25, exact.m_Centre[0].y);
    EXPECT_FLOAT_EQ(1055, exact.m_Centre[1].y);
    const game::SScreenBars wide = game::ComputeScreenBars(game::SScreenSize{2560, 1080}, 100);
    EXPECT_EQ(4u, wide.m_Count);
    const game::SScreenBars tall = game::ComputeScreenBars(game::SScreenSize{1280, 800}, 100);
    ASSERT_EQ(2u, tall.m_Count);
    EXPECT_FLOAT_EQ(90, tall.m_Size[0].y);
}

TEST(VirtualScreen, WiderScreensWidenTheFieldOfView)
{
    const f32 f = 1.0f;
    EXPECT_FLOAT_EQ(f, game::AdjustHorizontalFovForAspect(game::SScreenSize{1920, 1080}, f));
    EXPECT_FLOAT_EQ(f, game::AdjustHorizontalFovForAspect(game::SScreenSize{1024, 768}, f));
    const f32 wide = game::AdjustHorizontalFovForAspect(game::SScreenSize{2560, 1080}, f);
    // The same vertical field of view at the wider aspect.
    const f32 vertical = 2.0f * std::atan(std::tan(f / 2.0f) / 1.7777778f);
    EXPECT_NEAR(2.0f * std::atan(std::tan(vertical / 2.0f) * (2560.0f / 1080.0f)), wide, 1e-5);
    EXPECT_GT(wide, f);
}

TEST(Screenshot, NamesArePaddedSoNoTwoMomentsShareOne)
{
    std::tm a{};
    a.tm_year = 124;
    a.tm_mon = 0;
    a.tm_mday = 11;
    a.tm_hour = 3;
    a.tm_min = 4;
    a.tm_sec = 5;
    std::tm b = a;
    b.tm_mon = 10; // 11 January against 1 November
    b.tm_mday = 1;
    char nameA[260], nameB[260];
    game::FormatScreenshotName(a, nameA, sizeof nameA);
    game::FormatScreenshotName(b, nameB, sizeof nameB);
    EXPECT_STREQ("./screenshots/screen_20240111_030405.bmp", nameA);
    EXPECT_STREQ("./screenshots/screen_20241101_030405.bmp", nameB);
}

} // namespace
