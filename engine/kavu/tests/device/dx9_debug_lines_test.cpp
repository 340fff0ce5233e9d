// 3-D debug lines drawn with the effect "debug_line" on the headless device.
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace rdtest;

// Draws red line strips on a 64 x 64 target and judges them by counting red pixels in the image
// read back. The fixture's helper sets both matrices to identity, so the points are already
// clip-space positions and one unit covers 32 pixels.
constexpr u32 RED = 0xFFFF0000u, BLACK = 0xFF000000u;

class HdDebugLines : public RenderDeviceTest
{
protected:
    // Both row bounds are inclusive; the default upper bound never limits, since the image height
    // ends the loop first.
    u32 CountRed(const SImage& image, u32 firstRow = 0, u32 lastRow = ~0u)
    {
        u32 n = 0;
        for (u32 y = firstRow; y < image.m_Height && y <= lastRow; ++y)
        {
            for (u32 x = 0; x < image.m_Width; ++x)
            {
                n += SameColour(image.At(x, y), RED, 8) ? 1 : 0;
            }
        }
        return n;
    }
    SImage Lines(const std::vector<CKVector3>& points, bool close, u32 kind)
    {
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Ri->BeginFrame();
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        m_Ri->DrawLines3D(points.data(), u32(points.size()), RED, close, false, kind);
        m_Ri->EndFrame();
        return ReadFront();
    }
};

TEST_F(HdDebugLines, LinesTakeTheirColourAndCloseWhenAsked)
{
    Start(64, 64);
    // A horizontal line across the middle half, at y = 0.25 (row 24).
    const SImage line = Lines({{-0.5f, 0.25f, 0.5f}, {0.5f, 0.25f, 0.5f}}, false, 4);
    const u32 onRow = CountRed(line, 22, 26);
    EXPECT_NEAR(32.0, f64(onRow), 2.0);
    // Equal counts mean no red pixel lies outside rows 22 to 26.
    EXPECT_EQ(onRow, CountRed(line));
    EXPECT_TRUE(SameColour(line.At(5, 5), BLACK));

    // Three sides of a square; closed, the fourth side is drawn too.
    const std::vector<CKVector3> square = {
        {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
    const u32 open = CountRed(Lines(square, false, 3));
    const u32 closed = CountRed(Lines(square, true, 3));
    // Three sides of 32 pixels make 96, and the closing side brings it to 128; the tolerance
    // covers shared corners.
    EXPECT_NEAR(96.0, f64(open), 4.0);
    EXPECT_NEAR(128.0, f64(closed), 4.0);
}

} // namespace
