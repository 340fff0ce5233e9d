#include "jx_core/math/jx_random.h"

#include <ctime>

CKRandom& KRandomGenerator()
{
    static CKRandom s_Generator(u32(u64(std::time(nullptr))));
    return s_Generator;
}

namespace
{
// Seed at start-up rather than at the first draw.
CKRandom& s_SeedAtStartUp = KRandomGenerator();
} // namespace

void KRandomSeed(u32 seed)
{
    KRandomGenerator().Seed(seed);
}

u32 KRandomNext(u32 n)
{
    return KRandomGenerator().Next(n);
}

s32 KRandomRange(s32 min, s32 max)
{
    return KRandomGenerator().Range(min, max);
}
