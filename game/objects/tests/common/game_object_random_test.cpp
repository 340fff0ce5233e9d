// The level objects' generator: its step, its seeding from the counter the
// player's counter source gives, and the draws of an index.
#include "jx_objects/common/game_object_random.h"

#include "jx_player/movement/game_player_movement.h"

#include <gtest/gtest.h>

namespace
{

using namespace game;

u64 FixedObjectCounter()
{
    return 0x0000000200000003ull;
}

TEST(ObjectRandom, AStepRotatesAddsAndCarriesTheSecondWord)
{
    // From s0 = 1 the value is 65536 + s1, and s1 becomes that plus the old s1.
    for (u32 s1 : {0u, 7u, 0xFFFFFFFFu, 0x5174A3C8u})
    {
        CObjectRandom random(1, s1);
        const u32 x = random.Next();
        EXPECT_EQ(u32(65536u + s1), x);
        EXPECT_EQ(x, random.GetS0());
        EXPECT_EQ(u32(x + s1), random.GetS1());
    }
    CObjectRandom random(0x12345678u, 0x9ABCDEF0u);
    EXPECT_EQ(u32(0x56781234u + 0x9ABCDEF0u), random.Next());
}

TEST(ObjectRandom, TheCounterSeedsHighWordThenLowWord)
{
    SetPlayerCounterSource(&FixedObjectCounter);
    CObjectRandom random;
    random.SeedFromCounter();
    EXPECT_EQ(2u, random.GetS0());
    EXPECT_EQ(3u, random.GetS1());
    EXPECT_EQ(FixedObjectCounter(), ObjectCounter());
    SetPlayerCounterSource(nullptr);
    // The monotonic clock otherwise: it never goes back.
    const u64 a = ObjectCounter();
    EXPECT_LE(a, ObjectCounter());
}

TEST(ObjectRandom, AnIndexIsTheValueModuloTheCount)
{
    CObjectRandom a(5, 9);
    CObjectRandom b(5, 9);
    for (u32 i = 0; i < 20; ++i)
    {
        EXPECT_EQ(b.Next() % 7u, a.Index(7));
    }
    EXPECT_EQ(0u, a.Index(0));
}

} // namespace
