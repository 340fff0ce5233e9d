// The C runtime random generator of the platform the game was made for:
// state = state * 214013 + 2531011 (32 bits), result = bits 16 to 30 of the
// state, 0 to KRAND_MAX. Noise tables and several game objects depend on this
// exact sequence, so the C library's own rand() is never used.
#pragma once

#include "jx_core/base/jx_types.h"

constexpr s32 KRAND_MAX = 32767;

// A generator with its own state, for a caller that must not be disturbed by
// (or disturb) anybody else's draws.
class CKCrtRand
{
public:
    // The runtime starts as if seeded with 1.
    explicit CKCrtRand(u32 seed = 1) : m_State(seed) {}

    void Seed(u32 seed) { m_State = seed; }
    s32 Next()
    {
        m_State = m_State * 214013u + 2531011u;
        return s32((m_State >> 16) & 0x7FFF);
    }
    u32 GetState() const { return m_State; }

private:
    u32 m_State;
};

// srand/rand over a state private to the calling thread (seed 1 until the
// thread calls KSRand), as the platform's multi-threaded runtime keeps it:
// draws on one thread never shift another thread's sequence.
void KSRand(u32 seed);
s32 KRand();
