// Integer line walking.
#include "jx_core/math/jx_line_stepper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace
{
std::vector<std::pair<s32, s32>> Walk(s32 x0, s32 y0, s32 x1, s32 y1)
{
    CKLineStepper s;
    s.Init(x0, y0, x1, y1);
    std::vector<std::pair<s32, s32>> pts;
    s32 x, y;
    while (s.Next(x, y) && pts.size() < 10000)
        pts.emplace_back(x, y);
    return pts;
}
} // namespace

TEST(LineStepper, KnownLines)
{
    using P = std::vector<std::pair<s32, s32>>;
    EXPECT_EQ(Walk(0, 0, 3, 1), (P{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    EXPECT_EQ(Walk(2, 5, 2, 5), (P{{2, 5}}));
    EXPECT_EQ(Walk(3, 1, 0, 0), (P{{3, 1}, {2, 1}, {1, 0}, {0, 0}}));
    EXPECT_EQ(Walk(0, 0, 0, -3), (P{{0, 0}, {0, -1}, {0, -2}, {0, -3}}));
    EXPECT_EQ(Walk(1, 1, 4, 4), (P{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));

    // Finished stays finished.
    CKLineStepper s;
    s.Init(0, 0, 1, 0);
    s32 x, y;
    EXPECT_TRUE(s.Next(x, y));
    EXPECT_TRUE(s.Next(x, y));
    EXPECT_FALSE(s.Next(x, y));
    EXPECT_FALSE(s.Next(x, y));
}

TEST(LineStepper, EveryLineIsConnectedAndEndsOnItsEndPoint)
{
    for (s32 x1 = -9; x1 <= 9; ++x1)
        for (s32 y1 = -9; y1 <= 9; ++y1)
        {
            auto pts = Walk(0, 0, x1, y1);
            SCOPED_TRACE(testing::Message() << "to " << x1 << "," << y1);
            ASSERT_FALSE(pts.empty());
            EXPECT_EQ(pts.front(), std::make_pair(0, 0));
            EXPECT_EQ(pts.back(), std::make_pair(x1, y1));
            EXPECT_EQ(pts.size(), size_t(std::max(std::abs(x1), std::abs(y1)) + 1));
            for (size_t i = 1; i < pts.size(); ++i)
            {
                EXPECT_LE(std::abs(pts[i].first - pts[i - 1].first), 1);
                EXPECT_LE(std::abs(pts[i].second - pts[i - 1].second), 1);
            }
        }
}
