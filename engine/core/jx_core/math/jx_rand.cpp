/*
 * Keeps one CKCrtRand per thread behind plain seed and draw functions.
 */
#include "jx_core/math/jx_rand.h"

namespace
{
thread_local CKCrtRand tThreadRand;
}

void KSRand(u32 seed)
{
    tThreadRand.Seed(seed);
}

s32 KRand()
{
    return tThreadRand.Next();
}
