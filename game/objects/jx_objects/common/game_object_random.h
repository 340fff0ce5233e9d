// The level objects' own random generator: two 32-bit words (s0, s1); a
// step makes x = (s0 rotated left by 16) + s1, then s0 = x and s1 = x + s1,
// and answers x. Seeded from the performance counter (s0 its high word, s1
// its low word) as the player's counter source gives it, so tests that set
// that source get fixed draws. Every level object that draws this way uses
// this class.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

class CObjectRandom
{
public:
    CObjectRandom() = default;
    CObjectRandom(u32 s0, u32 s1) : m_S0(s0), m_S1(s1) {}

    void Seed(u32 s0, u32 s1)
    {
        m_S0 = s0;
        m_S1 = s1;
    }
    // s0 = the counter's high word, s1 its low word.
    void SeedFromCounter();
    u32 Next()
    {
        const u32 x = ((m_S0 << 16) | (m_S0 >> 16)) + m_S1;
        m_S0 = x;
        m_S1 = x + m_S1;
        return x;
    }
    // Next() mod n (0 for n = 0).
    u32 Index(u32 n) { return n != 0 ? Next() % n : 0; }

    u32 GetS0() const { return m_S0; }
    u32 GetS1() const { return m_S1; }

private:
    u32 m_S0 = 0;
    u32 m_S1 = 0;
};

// The performance counter the generators are seeded from (the player's
// counter source: the monotonic clock unless a test set its own).
u64 ObjectCounter();

} // namespace game
