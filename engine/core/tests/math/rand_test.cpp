// The C runtime-compatible random generator.
#include "jx_core/math/jx_rand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

TEST(CrtRand, MatchesThePlatformRuntimeSequence)
{
    struct SCase
    {
        u32 m_Seed;
        std::vector<s32> m_First;
    };
    // Published outputs of the platform runtime's rand after srand(seed).
    const SCase kCases[] = {
        {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
        {0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Seed);
        CKCrtRand generator(c.m_Seed);
        std::vector<s32> got;
        for (size_t i = 0; i < c.m_First.size(); ++i)
        {
            got.push_back(generator.Next());
        }
        // Comparing whole vectors shows the full sequence when one draw differs.
        EXPECT_EQ(got, c.m_First);

        // The free functions must give the same numbers as the class. KSRand restarts the sequence
        // for each case, so the draws of the case before don't matter.
        KSRand(c.m_Seed);
        for (s32 expected : c.m_First)
        {
            EXPECT_EQ(KRand(), expected);
        }
    }
}

TEST(CrtRand, DefaultIsSeedOneAndRangeIsFifteenBits)
{
    CKCrtRand unseeded;
    EXPECT_EQ(unseeded.Next(), 41);
    CKCrtRand big(0xFFFFFFFFu);
    for (int i = 0; i < 10000; ++i)
    {
        s32 v = big.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, KRAND_MAX);
    }
    // Seeding restarts the sequence.
    big.Seed(1);
    EXPECT_EQ(big.Next(), 41);
    // A second draw shows that Seed restored the whole state and not just the next output.
    EXPECT_EQ(big.Next(), 18467);
}

TEST(CrtRand, EachThreadHasItsOwnState)
{
    KSRand(1);
    EXPECT_EQ(KRand(), 41);
    std::vector<s32> other;
    std::thread t(
        [&other]
        {
            // A new thread starts at seed 1, and its draws do not move ours.
            other.push_back(KRand());
            KSRand(7);
            other.push_back(KRand());
            other.push_back(KRand());
        });
    // The vector other has no lock, so it may be read only after the join.
    t.join();
    EXPECT_EQ(other[0], 41);
    // A generator object with the same seed supplies the expected values for the thread's two
    // draws after KSRand(7).
    CKCrtRand seven(7);
    EXPECT_EQ(other[1], seven.Next());
    EXPECT_EQ(other[2], seven.Next());
    // This thread has drawn once from seed 1, so its second value is due, despite the other
    // thread's three draws and its reseeding.
    EXPECT_EQ(KRand(), 18467);
}

TEST(CrtRand, LeavesTheCLibraryGeneratorAlone)
{
    // The first rand() after srand(12345) is the reference. The same seed is then set again with
    // KSRand and two KRand calls in between, which would change the result if the state were
    // shared.
    srand(12345);
    int first = rand();
    srand(12345);
    KSRand(99);
    KRand();
    KRand();
    EXPECT_EQ(rand(), first);
}
