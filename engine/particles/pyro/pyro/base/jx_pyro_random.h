// The particle library's random generator (17 words, two cursors) and its
// one-dimensional gradient noise with an exact integral. Their constants fix
// the look of every effect. Nothing here is locked: the library runs on one
// thread.
#pragma once

#include "jx_core/base/jx_types.h"

namespace PyroParticles
{

class CPyroRandom
{
public:
    static constexpr u32 TABLE_SIZE = 17;

    CPyroRandom() { Init(1); }

    void Init(u32 seed);
    // Refills the table; the cursors stay.
    void Seed(u32 seed);
    u32 Next();
    u32 NextRaw() { return Next(); }

    long double NextUnit() { return (long double)Next() / 4294967295.0L; }
    f32 NextFloat() { return f32(f64(Next()) / 4294967295.0); }
    f32 NextSignedFloat() { return f32(2.0 * (f64(Next()) / 4294967295.0) - 1.0); }
    f32 NextFloatBelow(f32 x) { return f32(f64(x) * (f64(Next()) / 4294967295.0)); }
    f32 NextFloatBetween(f32 a, f32 b);
    f32 NextAngle() { return f32((f64(Next()) / 4294967295.0) * 6.283185307179586); }
    bool NextBool() { return (Next() & 1) != 0; }
    s32 NextIntInclusive(s32 lo, s32 hi);
    s32 NextIntBelow(s32 lo, s32 hi);
    u32 NextFaceIndex() { return Next() % 6u; }

    // The whole state, to save and restore a sequence. Cursors must differ
    // and lie below TABLE_SIZE; other values leave the generator unchanged.
    void SetState(const u32 table[TABLE_SIZE], u32 cursorA, u32 cursorB);
    u32 GetWord(u32 index) const { return m_Table[index]; }
    u32 GetCursorA() const { return m_CursorA; }
    u32 GetCursorB() const { return m_CursorB; }

private:
    u32 m_Table[TABLE_SIZE];
    u32 m_CursorA;
    u32 m_CursorB;
};

// The library's generator, created and seeded from clock() on first use.
CPyroRandom* GetGlobalRandom();
// Reseeds the global generator from clock(), with or without resetting its
// cursors.
void ReseedGlobalRandom(bool resetCursors);

// Noise tables: 1026 entries each; 0 to 511 are a permutation and gradients,
// the rest repeat the first 514.
constexpr u32 NOISE_TABLE_SIZE = 1026;
void BuildNoiseTables();
const s32* GetNoisePermutation();
const f32* GetNoiseGradients();

f32 Noise1(f32 x);
// The exact integral of Noise1 from min(a, b) to max(a, b).
f32 NoiseIntegral(f32 a, f32 b);

} // namespace PyroParticles
