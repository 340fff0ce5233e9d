/*
 * Draws pseudo-random numbers from a 17-word table walked by two cursors, and evaluates a
 * repeating one-dimensional gradient noise and its closed-form integral. Seeding fills the table
 * from one number; each draw mixes the two words under the cursors, rewrites both and moves on.
 * The noise does not use that generator: its tables are filled from a fixed seed on the first call
 * that needs them, then shared by the point and integral functions.
 */
#include "pyro/base/jx_pyro_random.h"

#include "jx_core/math/jx_rand.h"

#include <cmath>
#include <ctime>

namespace PyroParticles
{

void CPyroRandom::Init(u32 seed)
{
    m_CursorA = 0;
    m_CursorB = 1;
    Seed(seed);
}

void CPyroRandom::Seed(u32 seed)
{
    u32 s = seed;
    for (u32 i = 0; i < TABLE_SIZE; ++i)
    {
        m_Table[i] = (s - 0x05D4CF43u) ^ (s + 0x14593BF1u);
        // Rotates right by 7 bits before adding, so no bit of the seed is lost between words.
        s = ((s >> 7) | (s << 25)) + 0x6768EB15u;
    }
}

void CPyroRandom::SetState(const u32 table[TABLE_SIZE], u32 cursorA, u32 cursorB)
{
    if (cursorA >= TABLE_SIZE || cursorB >= TABLE_SIZE || cursorA == cursorB)
    {
        return;
    }
    for (u32 i = 0; i < TABLE_SIZE; ++i)
    {
        m_Table[i] = table[i];
    }
    m_CursorA = cursorA;
    m_CursorB = cursorB;
}

u32 CPyroRandom::Next()
{
    u32 a = m_Table[m_CursorB];
    u32 b = m_Table[m_CursorA];
    u32 t = ((a + b) << 7) ^ (a >> 7);
    u32 r = a + 371u * t - 0x4B1AFE69u;
    m_Table[m_CursorA] = b ^ r;
    m_Table[m_CursorB] += 317u * r * r + t + 0x0023BF9Cu;
    // When B wraps, A stands still for that step, so their distance grows by one each lap: A = 15,
    // B = 16 becomes 15 and 0. Once they meet at 0, the loop walks both up to 16 and stops at A =
    // 16, B = 0.
    do
    {
        if (++m_CursorB >= TABLE_SIZE)
        {
            m_CursorB = 0;
        }
        else if (++m_CursorA >= TABLE_SIZE)
        {
            m_CursorA = 0;
        }
    } while (m_CursorA == m_CursorB);
    return r;
}

f32 CPyroRandom::NextFloatBetween(f32 a, f32 b)
{
    // Equal bounds return without a draw, so the sequence does not advance.
    if (a == b)
    {
        return a;
    }
    return f32(f64(a) + (f64(Next()) / 4294967295.0) * f64(b - a));
}

s32 CPyroRandom::NextIntInclusive(s32 lo, s32 hi)
{
    if (lo == hi)
    {
        return lo;
    }
    u32 span = u32(hi) - u32(lo) + 1u;
    u32 n = Next();
    // For -2 to 3 the span is 6, and a remainder of 0 to 5 is added to -2. The full 32-bit range
    // wraps the span to 0; the draw is then used whole, with no division by zero.
    return s32(u32(lo) + (span != 0 ? n % span : n));
}

s32 CPyroRandom::NextIntBelow(s32 lo, s32 hi)
{
    if (lo == hi)
    {
        return lo;
    }
    return s32(u32(lo) + Next() % (u32(hi) - u32(lo)));
}

namespace
{

CPyroRandom sGlobalRandom;
bool sGlobalRandomCreated = false;

s32 sNoisePermutation[NOISE_TABLE_SIZE];
f32 sNoiseGradients[NOISE_TABLE_SIZE];
bool sNoiseBuilt = false;

inline f32 Gradient(s64 cell)
{
    return sNoiseGradients[sNoisePermutation[cell & 0x1FF]];
}

// Beyond this every float is a whole number, where the noise is 0.
constexpr f32 NOISE_WHOLE_NUMBERS = 16777216.0f;
// Cell spans up to this are summed cell by cell; longer ones telescope.
constexpr s64 NOISE_SUMMED_CELLS = 1024;

// Antiderivative of the noise inside one cell (N(0) = 0).
inline f32 CellIntegral(f32 g0, f32 g1, f32 f)
{
    // Integrates g0*f + (g1*(f-1) - g0*f) * (3f^2 - 2f^3), the curve Noise1 evaluates. At f = 1 it
    // comes to 0.15 * (g0 - g1), the whole-cell value in NoiseIntegral.
    f32 f2 = f * f;
    f32 f3 = f2 * f;
    f32 f4 = f3 * f;
    f32 f5 = f4 * f;
    return g0 * f2 * 0.5f + (g1 - g0) * (0.75f * f4 - 0.4f * f5) - g1 * (f3 - 0.5f * f4);
}

} // namespace

CPyroRandom* GetGlobalRandom()
{
    if (!sGlobalRandomCreated)
    {
        sGlobalRandomCreated = true;
        sGlobalRandom.Init(u32(std::clock()));
    }
    return &sGlobalRandom;
}

void ReseedGlobalRandom(bool resetCursors)
{
    CPyroRandom* random = GetGlobalRandom();
    if (resetCursors)
    {
        random->Init(u32(std::clock()));
    }
    else
    {
        random->Seed(u32(std::clock()));
    }
}

void BuildNoiseTables()
{
    if (sNoiseBuilt)
    {
        return;
    }
    sNoiseBuilt = true;
    CKCrtRand rand(548485);
    for (s32 i = 0; i < 512; ++i)
    {
        sNoisePermutation[i] = i;
        // Remainders 0 to 1023 become gradients from -1 to 511/512.
        sNoiseGradients[i] = f32((rand.Next() % 1024) - 512) * 0.001953125f;
    }
    for (s32 i = 511; i >= 1; --i)
    {
        s32 j = rand.Next() % 512;
        s32 swap = sNoisePermutation[i];
        sNoisePermutation[i] = sNoisePermutation[j];
        sNoisePermutation[j] = swap;
    }
    // Runs upward because entries 1024 and 1025 copy 512 and 513, which the first two passes
    // write.
    for (u32 k = 0; k < 514; ++k)
    {
        sNoisePermutation[512 + k] = sNoisePermutation[k];
        sNoiseGradients[512 + k] = sNoiseGradients[k];
    }
}

const s32* GetNoisePermutation()
{
    BuildNoiseTables();
    return sNoisePermutation;
}

const f32* GetNoiseGradients()
{
    BuildNoiseTables();
    return sNoiseGradients;
}

f32 Noise1(f32 x)
{
    BuildNoiseTables();
    f32 t = x + 10000.0f;
    // The negated test also catches NaN, and the bound keeps the conversion to s32 in range.
    if (!(std::fabs(t) < NOISE_WHOLE_NUMBERS))
    {
        return 0.0f;
    }
    f32 c = std::floor(t);
    s32 i = s32(c) & 0x1FF;
    f32 f = t - c;
    f32 g0 = Gradient(i) * f;
    f32 g1 = Gradient((i + 1) & 0x1FF) * (f - 1.0f);
    f32 s = f * f * (3.0f - 2.0f * f);
    return g0 + (g1 - g0) * s;
}

f32 NoiseIntegral(f32 a, f32 b)
{
    BuildNoiseTables();
    f32 lo = a < b ? a : b;
    f32 hi = a < b ? b : a;
    f32 l = lo + 10000.0f;
    f32 h = hi + 10000.0f;
    if (!(std::fabs(l) < 1e18f && std::fabs(h) < 1e18f))
    {
        return 0.0f;
    }
    f32 cl = std::floor(l);
    f32 ch = std::floor(h);
    f32 fl = l - cl;
    f32 fh = h - ch;
    s64 il = s64(cl);
    s64 ih = s64(ch);
    f32 sum = 0.0f;
    if (ih - il <= NOISE_SUMMED_CELLS)
    {
        for (s64 k = il + 1; k < ih; ++k)
        {
            sum += 0.15f * (Gradient(k) - Gradient(k + 1));
        }
    }
    else
    {
        // Neighbouring terms cancel: for il = 3 and ih = 6, cells 4 and 5 leave 0.15 * (g4 - g6).
        sum = 0.15f * (Gradient(il + 1) - Gradient(ih));
    }
    f32 gl0 = Gradient(il);
    f32 gl1 = Gradient(il + 1);
    if (il == ih)
    {
        return sum + (CellIntegral(gl0, gl1, fh) - CellIntegral(gl0, gl1, fl));
    }
    f32 gh0 = Gradient(ih);
    f32 gh1 = Gradient(ih + 1);
    // The whole first cell less the part below lo.
    f32 first = 0.15f * (gl0 - gl1) - CellIntegral(gl0, gl1, fl);
    return first + sum + CellIntegral(gh0, gh1, fh);
}

} // namespace PyroParticles
