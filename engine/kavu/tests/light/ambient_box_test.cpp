// Ambient probe boxes: trilinear sampling at the corners, the centre and
// outside the grid; grids the sampler must refuse (empty, a probe count
// unlike nx * ny * nz) and flat axes; the record in both byte orders and a
// probe count larger than the stream.
#include "kavu/light/kavu_light_ambient.h"

#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// A grid over [0, 2] x [0, 4] x [0, 6] whose probe n carries coefficient c =
// 100 * n + c, so a sample names the probes it came from.
std::vector<SAmbientProbe> Grid(u32 nx, u32 ny, u32 nz)
{
    std::vector<SAmbientProbe> probes;
    for (u32 k = 0; k < nz; ++k)
        for (u32 j = 0; j < ny; ++j)
            for (u32 i = 0; i < nx; ++i)
            {
                SAmbientProbe p{};
                p.m_Position[0] = nx > 1 ? 2.0f * f32(i) / f32(nx - 1) : 0.0f;
                p.m_Position[1] = ny > 1 ? 4.0f * f32(j) / f32(ny - 1) : 0.0f;
                p.m_Position[2] = nz > 1 ? 6.0f * f32(k) / f32(nz - 1) : 0.0f;
                for (u32 c = 0; c < SH_COEFFICIENT_COUNT; ++c)
                    p.m_Coefficients[c] = 100.0f * f32(probes.size()) + f32(c);
                probes.push_back(p);
            }
    return probes;
}

std::vector<f32> Sample(const CAmbientBox& box, const CKVector3& p)
{
    std::vector<f32> out(SH_COEFFICIENT_COUNT, -1.0f);
    SampleAmbientProbes(box, p, out.data());
    return out;
}

TEST(AmbientBoxSampling, CornersCentreAndOutsideOfTheGrid)
{
    CAmbientBox box;
    box.SetProbes(2, 2, 2, Grid(2, 2, 2));
    struct
    {
        CKVector3 point;
        f32 expected; // coefficient 0
    } cases[] = {
        {CKVector3(0, 0, 0), 0.0f},     // minimum corner: probe 0
        {CKVector3(5, 9, 13), 700.0f},  // beyond the maximum: probe 7
        {CKVector3(-1, -1, -1), 0.0f},  // clamped to the minimum face
        {CKVector3(1, 2, 3), 350.0f},   // centre: the average of 0 ... 7
        {CKVector3(2, 0, 0), 100.0f},   // probe (1, 0, 0)
        {CKVector3(0, 4, 6), 600.0f},   // probe (0, 1, 1) = (1 * 2 + 1) * 2
        {CKVector3(0.5f, 0, 0), 25.0f}, // a quarter of the way on x
    };
    for (const auto& c : cases)
    {
        const std::vector<f32> s = Sample(box, c.point);
        EXPECT_NEAR(s[0], c.expected, 1e-3f) << c.point.x << " " << c.point.y << " " << c.point.z;
        EXPECT_NEAR(s[26], c.expected + 26.0f, 1e-3f);
    }
}

TEST(AmbientBoxSampling, BadGridsGiveZeroAndFlatAxesUseIndexZero)
{
    const std::vector<f32> zeros(SH_COEFFICIENT_COUNT, 0.0f);
    CAmbientBox empty;
    EXPECT_EQ(Sample(empty, CKVector3()), zeros);
    EXPECT_TRUE(empty.GetProbes().empty());

    CAmbientBox mismatched;
    mismatched.SetProbes(2, 2, 3, Grid(2, 2, 2));
    EXPECT_EQ(Sample(mismatched, CKVector3(1, 1, 1)), zeros);

    CAmbientBox zeroAxis;
    zeroAxis.SetProbes(0, 2, 2, {});
    EXPECT_EQ(Sample(zeroAxis, CKVector3(1, 1, 1)), zeros);

    // One probe along x: every x samples index 0, y and z still blend.
    CAmbientBox flat;
    flat.SetProbes(1, 2, 1, Grid(1, 2, 1));
    EXPECT_EQ(flat.GetProbeBound().m_HalfSize.x, 0.0f);
    EXPECT_NEAR(Sample(flat, CKVector3(7, 2, 0))[0], 50.0f, 1e-3f);
    EXPECT_NEAR(Sample(flat, CKVector3(-7, 4, 3))[0], 100.0f, 1e-3f);
}

TEST(AmbientBoxRecord, RoundTripsInBothByteOrders)
{
    for (bool swapped : {false, true})
    {
        CAmbientBox box;
        box.SetName("probes");
        box.m_Volume.m_Centre = CKVector3(1, 2, 3);
        box.m_Volume.m_HalfSize = CKVector3(4, 5, 6);
        box.m_Scale = 0.5f;
        box.SetProbes(3, 2, 2, Grid(3, 2, 2));
        SMemoryStream stream(swapped);
        ASSERT_TRUE(box.Save(stream.Get()));

        CAmbientBox loaded;
        ASSERT_TRUE(loaded.Load(stream.Rewind())) << swapped;
        EXPECT_STREQ(loaded.GetName(), "probes");
        EXPECT_EQ(loaded.m_Volume.m_HalfSize.z, 6.0f);
        EXPECT_EQ(loaded.m_Scale, 0.5f);
        EXPECT_EQ(loaded.GetGridSize(0), 3u);
        ASSERT_EQ(loaded.GetProbes().size(), 12u);
        EXPECT_EQ(loaded.GetProbes()[11].m_Coefficients[5], 1105.0f);
        EXPECT_EQ(loaded.GetProbeBound().m_Centre.y, 2.0f);
        EXPECT_EQ(Sample(loaded, CKVector3(1, 2, 3)), Sample(box, CKVector3(1, 2, 3)));
    }
}

TEST(AmbientBoxRecord, ProbeCountBeyondTheStreamIsRefused)
{
    for (bool swapped : {false, true})
    {
        CAmbientBox box;
        SMemoryStream stream(swapped);
        ASSERT_TRUE(box.Save(stream.Get()));
        Bytes bytes = stream.GetBytes();
        // The probe count is the record's last word; claim one probe more
        // than the stream holds, then a count near 2^31.
        for (u32 count : {1u, 0x7FFFFFFFu})
        {
            Bytes patched = bytes;
            for (u32 i = 0; i < 4; ++i)
            {
                const u32 shift = 8 * (swapped ? 3 - i : i);
                patched[patched.size() - 4 + i] = u8(count >> shift);
            }
            SReadStream in(patched, swapped);
            CAmbientBox loaded;
            EXPECT_FALSE(loaded.Load(in.Get())) << count;
            EXPECT_TRUE(loaded.GetProbes().empty());
        }
    }
}

} // namespace
