// The engine's two-word random generator. One process-wide state, seeded
// from the clock (seconds) at start-up, serves KRandom*; CKRandom objects
// carry their own. Neither is locked.
#pragma once

#include "jx_core/base/jx_types.h"

class CKRandom
{
public:
    CKRandom() { Seed(1); }
    explicit CKRandom(u32 seed) { Seed(seed); }

    // a = seed, b = seed ^ 0x5174A3C9.
    void Seed(u32 seed)
    {
        m_A = seed;
        m_B = seed ^ 0x5174A3C9u;
    }
    void SetState(u32 a, u32 b)
    {
        m_A = a;
        m_B = b;
    }
    void GetState(u32& a, u32& b) const
    {
        a = m_A;
        b = m_B;
    }

    // a' = rotl(a, 16) + b; b' = b + a'; answers a'.
    u32 NextU32()
    {
        m_A = ((m_A << 16) | (m_A >> 16)) + m_B;
        m_B += m_A;
        return m_A;
    }
    // Next value mod n; n = 0 draws and answers 0.
    u32 Next(u32 n)
    {
        u32 v = NextU32();
        return n ? v % n : 0u;
    }
    // In [min, max); min when min >= max (a value is drawn either way).
    s32 Range(s32 min, s32 max)
    {
        u32 v = NextU32();
        if (min >= max)
            return min;
        u32 span = u32(max) - u32(min);
        return s32(u32(min) + v % span);
    }
    // One of count entries, never the previous one twice in a row when there
    // are more than 2 (the next entry, wrapping, is taken instead). 0 when
    // count is 0.
    u32 Pick(u32 count, u32 previous)
    {
        u32 i = Next(count);
        if (count > 2 && i == previous)
            i = (i + 1) % count;
        return i;
    }

private:
    u32 m_A, m_B;
};

// The process-wide generator.
CKRandom& KRandomGenerator();
void KRandomSeed(u32 seed);
u32 KRandomNext(u32 n);
s32 KRandomRange(s32 min, s32 max);
