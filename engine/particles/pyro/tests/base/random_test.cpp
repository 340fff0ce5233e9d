/*
 * Checks the random generator and the one-dimensional noise built on fixed tables. The generator
 * tests compare raw draws, cursor positions and derived ranges, and copy the generator by value to
 * see whether a call consumed a draw. The noise tests compare table entries and known points, then
 * hold the closed-form integral against a numeric sum of Noise1.
 */
#include "pyro/base/jx_pyro_random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PyroParticles;

TEST(PyroRandom, SeedTwelveThousandThreeHundredFortyFiveGivesItsFirstDraws)
{
    CPyroRandom r;
    r.Init(12345);
    // These values pin the whole sequence for one seed: a change to the seeding, the state update
    // or the output mixing breaks them.
    const u32 expected[] = {0x5FC8C3ED, 0x3D647E69, 0x8B9EE8F9, 0xCF0C968D};
    for (u32 e : expected)
    {
        EXPECT_EQ(r.Next(), e);
    }
}

TEST(PyroRandom, CursorsNeverMeetOverManyDraws)
{
    CPyroRandom r;
    r.Init(7);
    for (int i = 0; i < 17 * 40; ++i)
    {
        r.Next();
        ASSERT_NE(r.GetCursorA(), r.GetCursorB());
        ASSERT_LT(r.GetCursorA(), CPyroRandom::TABLE_SIZE);
        ASSERT_LT(r.GetCursorB(), CPyroRandom::TABLE_SIZE);
    }
}

TEST(PyroRandom, EqualBoundsReturnWithoutDrawing)
{
    CPyroRandom r;
    r.Init(99);
    // The copy is an untouched twin. Its next draw equals that of r only if none of the three
    // calls below advanced the state.
    CPyroRandom untouched = r;
    EXPECT_EQ(r.NextIntInclusive(3, 3), 3);
    EXPECT_EQ(r.NextIntBelow(-4, -4), -4);
    EXPECT_EQ(r.NextFloatBetween(2.0f, 2.0f), 2.0f);
    EXPECT_EQ(r.Next(), untouched.Next());
}

TEST(PyroRandom, DerivedDrawsStayInTheirRanges)
{
    CPyroRandom r;
    r.Init(4242);
    for (int i = 0; i < 2000; ++i)
    {
        s32 n = r.NextIntInclusive(-2, 2);
        ASSERT_TRUE(n >= -2 && n <= 2);
        s32 m = r.NextIntBelow(10, 13);
        ASSERT_TRUE(m >= 10 && m < 13);
        ASSERT_LT(r.NextFaceIndex(), 6u);
        f32 s = r.NextSignedFloat();
        // The float ranges are closed at the top because NextUnit can return exactly 1, while
        // NextIntBelow excludes its upper bound.
        ASSERT_TRUE(s >= -1.0f && s <= 1.0f);
        f32 b = r.NextFloatBetween(5.0f, 6.0f);
        ASSERT_TRUE(b >= 5.0f && b <= 6.0f);
    }
}

// A generator state whose next draw is 0xFFFFFFFF: with a = the word at the
// second cursor and b at the first, the draw is a + 371 t - 0x4B1AFE69 with
// t = ((a + b) << 7) ^ (a >> 7).
TEST(PyroRandom, NextUnitReachesExactlyOneAtTheLargestDraw)
{
    // Newton's iteration for the inverse of 371 modulo 2^32. As 371 * 371 leaves 1 modulo 8, the
    // start is right in 3 bits, and each round doubles that: 6, 12, 24, 48, so five rounds are
    // more than enough.
    u32 inverse = 371;
    for (int i = 0; i < 5; ++i)
    {
        inverse *= 2u - 371u * inverse;
    }
    ASSERT_EQ(371u * inverse, 1u);
    u32 table[CPyroRandom::TABLE_SIZE] = {};
    bool found = false;
    for (u32 a = 1; a < 100000 && !found; ++a)
    {
        // Solves a + 371 t - 0x4B1AFE69 = 0xFFFFFFFF for t, with unsigned wraparound throughout.
        u32 t = (0xFFFFFFFFu + 0x4B1AFE69u - a) * inverse;
        // (a + b) << 7 has seven zero low bits, so t ^ (a >> 7) must have them too; otherwise no b
        // exists for this a.
        if (((t ^ (a >> 7)) & 0x7F) != 0)
        {
            continue;
        }
        u32 b = ((t ^ (a >> 7)) >> 7) - a;
        table[1] = a;
        table[0] = b;
        found = true;
    }
    ASSERT_TRUE(found);
    CPyroRandom r;
    r.SetState(table, 0, 1);
    // The copy confirms the raw draw without using up the one that r needs for NextUnit.
    CPyroRandom copy = r;
    ASSERT_EQ(copy.Next(), 0xFFFFFFFFu);
    EXPECT_EQ(r.NextUnit(), 1.0L);
}

TEST(PyroNoise, TablesStartWithTheirKnownValues)
{
    const f32* g = GetNoiseGradients();
    const s32* p = GetNoisePermutation();
    const f32 gradients[] = {-0.642578125f, -0.6171875f, 0.615234375f, -0.408203125f, 0.8671875f};
    const s32 permutation[] = {404, 91, 269, 262, 115, 357, 491, 333};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(g[i], gradients[i]) << i;
    }
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(p[i], permutation[i]) << i;
    }
    // Entries repeat from index 512 up to 1025, so a lookup may run past 511 without wrapping its
    // index.
    for (u32 k = 0; k < 514; ++k)
    {
        ASSERT_EQ(p[512 + k], p[k]);
        ASSERT_EQ(g[512 + k], g[k]);
    }
}

TEST(PyroNoise, NoiseAndItsIntegralAtKnownPoints)
{
    EXPECT_EQ(Noise1(0.0f), 0.0f);
    EXPECT_EQ(Noise1(1.0f), 0.0f);
    EXPECT_NEAR(Noise1(0.25f), -0.068573f, 1e-6);
    EXPECT_NEAR(Noise1(0.5f), -0.13379f, 1e-5);
    EXPECT_FLOAT_EQ(NoiseIntegral(0.0f, 1.0f), -0.0802734375f);
    // Swapped bounds give the same value, not the negated one.
    EXPECT_EQ(NoiseIntegral(1.0f, 0.0f), NoiseIntegral(0.0f, 1.0f));
    EXPECT_NEAR(NoiseIntegral(0.25f, 2.75f), -0.10964f, 1e-5);
    EXPECT_EQ(NoiseIntegral(0.3f, 0.3f), 0.0f);
}

TEST(PyroNoise, IntegralMatchesASumOfSmallSteps)
{
    for (auto [a, b] : {std::pair<f32, f32>{0.1f, 0.9f}, {-3.3f, 4.6f}, {10.5f, 30.25f}})
    {
        const int steps = 20000;
        f64 sum = 0.0;
        for (int i = 0; i < steps; ++i)
        {
            // Samples the middle of each step: for 0.1 to 0.9 the first x is 0.1 + 0.8 * 0.5 /
            // 20000 = 0.10002.
            f32 x = f32(a + (b - a) * (i + 0.5) / steps);
            sum += f64(Noise1(x)) * (b - a) / steps;
        }
        EXPECT_NEAR(NoiseIntegral(a, b), sum, 2e-4) << a << ".." << b;
    }
}

TEST(PyroNoise, OutOfRangeInputsGiveZeroWithoutLooping)
{
    EXPECT_EQ(Noise1(std::nanf("")), 0.0f);
    EXPECT_EQ(Noise1(1e20f), 0.0f);
    EXPECT_EQ(NoiseIntegral(std::nanf(""), 1.0f), 0.0f);
    EXPECT_EQ(NoiseIntegral(-INFINITY, INFINITY), 0.0f);
    // A span of millions of cells telescopes instead of summing each one.
    EXPECT_TRUE(std::isfinite(NoiseIntegral(-1e6f, 1e6f)));
}
