// The engine's two-word random generator.
#include "jx_core/math/jx_random.h"

#include <gtest/gtest.h>

TEST(Random, SequenceOfKnownSeeds)
{
    // a' = rotl(a, 16) + b, b' = b + a', from a = seed, b = seed ^ 0x5174A3C9.
    struct Case
    {
        u32 seed;
        u32 first[3];
    };
    const Case cases[] = {
        {1, {0x5175A3C8u, 0x46B29905u, 0x82A22747u}},
        {0, {0x5174A3C9u, 0x46B29906u, 0x82A2274Au}},
        {0xDEADBEEFu, {0x4EC8FBD3u, 0xDA7567C1u, 0x20D95B2Fu}},
    };
    for (const Case& c : cases)
    {
        CKRandom r(c.seed);
        for (u32 v : c.first)
            EXPECT_EQ(r.NextU32(), v) << "seed " << c.seed;
    }
    // The default state is that of seed 1; SetState restores a state.
    CKRandom def;
    EXPECT_EQ(def.NextU32(), 0x5175A3C8u);
    u32 a, b;
    def.GetState(a, b);
    u32 next = def.NextU32();
    def.SetState(a, b);
    EXPECT_EQ(def.NextU32(), next);
}

TEST(Random, ModuloAndRanges)
{
    CKRandom r(1);
    EXPECT_EQ(r.Next(1000), 0x5175A3C8u % 1000u);
    EXPECT_EQ(r.Next(7), 0x46B29905u % 7u);
    CKRandom s(7);
    for (int i = 0; i < 200; ++i)
    {
        s32 v = s.Range(-3, 4);
        EXPECT_GE(v, -3);
        EXPECT_LT(v, 4);
    }
    // Empty and inverted ranges, n = 0: defined results, no division.
    EXPECT_EQ(s.Range(5, 5), 5);
    EXPECT_EQ(s.Range(9, 2), 9);
    EXPECT_EQ(s.Next(0), 0u);
    // The widest range does not overflow.
    CKRandom w(3), ref(3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(s64(w.Range(INT32_MIN, INT32_MAX)), s64(INT32_MIN) + s64(ref.NextU32() % 0xFFFFFFFFu));
}

TEST(Random, PickNeverRepeatsWithMoreThanTwoEntries)
{
    CKRandom r(11);
    u32 last = 0;
    for (int i = 0; i < 500; ++i)
    {
        u32 p = r.Pick(3, last);
        ASSERT_LT(p, 3u);
        ASSERT_NE(p, last);
        last = p;
    }
    // With two entries repeats are allowed (seen at least once in 100 draws).
    bool repeated = false;
    last = r.Pick(2, 99);
    for (int i = 0; i < 100; ++i)
    {
        u32 p = r.Pick(2, last);
        repeated |= p == last;
        last = p;
    }
    EXPECT_TRUE(repeated);
    EXPECT_EQ(r.Pick(0, 0), 0u);
}

TEST(Random, ProcessWideGeneratorIsSeedable)
{
    KRandomSeed(1234);
    u32 a = KRandomNext(1u << 31);
    s32 b = KRandomRange(10, 20);
    KRandomSeed(1234);
    EXPECT_EQ(KRandomNext(1u << 31), a);
    EXPECT_EQ(KRandomRange(10, 20), b);
    EXPECT_EQ(KRandomRange(5, 5), 5);
    EXPECT_EQ(KRandomNext(0), 0u);
    CKRandom ref(1234);
    EXPECT_EQ(a, ref.NextU32() % (1u << 31));
}
