/*
 * Checks key curves from their file bytes to their evaluated values, and the random variation
 * applied to a base value. CurveBytes writes a curve, ReadCurve loads it under a chosen version,
 * and Keys joins the two for tests that only need a filled curve. Further tests cover inline and
 * allocated keys, curves that share another's keys, and refused input. The variation tests seed
 * the global generator first, so their draws repeat from run to run.
 */
#include "pyro/curve/jx_pyro_curve.h"

#include "pyro/base/jx_pyro_random.h"
#include "tests/support/pyro_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace PyroParticles;

namespace
{
// Curve bytes as the file holds them: count, keys, smooth flag.
std::vector<u8> CurveBytes(s32 count, const std::vector<std::vector<f32>>& keys, u32 smooth)
{
    // The count is written as given and not taken from the keys, which lets a test claim more keys
    // than follow. The archive that writes is the type that reads, so both sides agree on the byte
    // layout.
    Engine::CMemoryFile file;
    Engine::CArchive ar(&file, true);
    ar.WriteS32(count);
    for (const std::vector<f32>& k : keys)
        for (f32 v : k)
            ar.WriteF32(v);
    ar.WriteU32(smooth);
    return std::vector<u8>(file.GetBuffer(), file.GetBuffer() + file.GetSize());
}

// Returns what the curve reader answered. The position is handed back even when the read fails,
// and shows how many bytes were taken.
bool ReadCurve(CPyroCurve& curve, const std::vector<u8>& bytes, s32 version, s32* consumed = nullptr)
{
    Engine::CMemoryFile file(const_cast<u8*>(bytes.data()), s32(bytes.size()));
    Engine::CArchive ar(&file, false);
    bool ok = curve.Read(ar, version);
    if (consumed)
        *consumed = file.Tell();
    return ok;
}

// Uses version 0x15000, from before the extra key fields, so two floats per key are enough. The
// assertion inside leaves only this helper, not the calling test.
void Keys(CPyroCurve& curve, const std::vector<std::pair<f32, f32>>& keys, bool smooth)
{
    std::vector<std::vector<f32>> raw;
    for (auto [t, v] : keys)
        raw.push_back({t, v});
    ASSERT_TRUE(ReadCurve(curve, CurveBytes(s32(keys.size()), raw, smooth), 0x15000));
}
} // namespace

TEST(PyroCurve, EvaluationHoldsTheEndsAndInterpolatesBetweenKeys)
{
    CPyroCurve linear, smooth, three, one;
    Keys(linear, {{0, 0}, {1, 10}}, false);
    Keys(smooth, {{0, 0}, {1, 10}}, true);
    Keys(three, {{0, 1}, {2, 5}, {4, -3}}, false);
    Keys(one, {{3, 7}}, false);
    struct SCase
    {
        const CPyroCurve* curve;
        f32 time;
        f32 value;
    };
    // At 0.25 the smooth curve weighs its keys by t * t * (3 - 2t) = 0.0625 * 2.5 = 0.15625,
    // giving 1.5625 where the linear one gives 2.5. Times outside the keys hold the nearest end
    // value. At time 3 the three-key curve is halfway from 5 to -3, which is 1.
    const SCase cases[] = {
        {&linear, 0.25f, 2.5f}, {&smooth, 0.25f, 1.5625f}, {&linear, -1.0f, 0.0f},  {&linear, 0.0f, 0.0f},
        {&linear, 1.0f, 10.0f}, {&linear, 9.0f, 10.0f},    {&three, 2.0f, 5.0f},    {&three, 1.0f, 3.0f},
        {&three, 3.0f, 1.0f},   {&three, 4.0f, -3.0f},     {&three, 100.0f, -3.0f}, {&one, -50.0f, 7.0f},
        {&one, 50.0f, 7.0f},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(c.curve->GetValue(c.time), c.value) << "t=" << c.time;
    // Comparisons with NaN are false, so it fits neither end nor any span between keys; the
    // expected answer is zero.
    EXPECT_EQ(linear.GetValue(std::nanf("")), 0.0f);
}

TEST(PyroCurve, EmptyCurveEvaluatesToZero)
{
    CPyroCurve cleared;
    EXPECT_EQ(cleared.GetValue(1.0f), 0.0f);
    CPyroCurve read;
    ASSERT_TRUE(ReadCurve(read, CurveBytes(0, {}, 1), 0x28000));
    EXPECT_EQ(read.GetCount(), 0);
    // The smooth flag follows the keys in the bytes and must be read even when there are none, or
    // the next field would start four bytes early.
    EXPECT_TRUE(read.IsSmooth());
    EXPECT_EQ(read.GetValue(0.5f), 0.0f);
}

TEST(PyroCurve, UpToThreeKeysLiveInlineAcrossAssign)
{
    CPyroCurve three, four, target;
    Keys(three, {{0, 1}, {1, 2}, {2, 3}}, false);
    Keys(four, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, true);
    EXPECT_TRUE(three.IsInline());
    EXPECT_FALSE(four.IsInline());
    Keys(target, {{0, 9}, {1, 8}}, false);
    // Target goes from inline keys to an allocated array and, further down, back again. The
    // pointers must differ because Assign copies the keys, unlike ShareFrom.
    target.Assign(four);
    EXPECT_FALSE(target.IsInline());
    EXPECT_NE(target.GetKeys(), four.GetKeys());
    EXPECT_EQ(target.GetCount(), 4);
    EXPECT_TRUE(target.IsSmooth());
    EXPECT_EQ(target.GetValue(2.5f), four.GetValue(2.5f));
    target.Assign(three);
    EXPECT_TRUE(target.IsInline());
    EXPECT_EQ(target.GetValue(1.5f), 2.5f);
    target.SetConstant(4.0f);
    EXPECT_EQ(target.GetCount(), 1);
    EXPECT_EQ(target.GetValue(-3.0f), 4.0f);
}

TEST(PyroCurve, ScaleChangesValuesOnly)
{
    CPyroCurve c;
    Keys(c, {{0.5f, 1}, {1.5f, -3}}, false);
    c.Scale(2.0f);
    EXPECT_EQ(c.GetKey(0).Time, 0.5f);
    EXPECT_EQ(c.GetKey(0).Value, 2.0f);
    EXPECT_EQ(c.GetKey(1).Time, 1.5f);
    EXPECT_EQ(c.GetKey(1).Value, -6.0f);
}

TEST(PyroCurve, ReadBeforeAndFromTheAuxVersion)
{
    CPyroCurve old;
    s32 consumed = 0;
    ASSERT_TRUE(ReadCurve(old, CurveBytes(2, {{0, 1}, {1, 2}}, 0), 0x15FFF, &consumed));
    // A 4-byte count, two keys of two floats and a 4-byte flag: 24 bytes. The extra fields of such
    // keys must come out as zero.
    EXPECT_EQ(consumed, 4 + 2 * 8 + 4);
    EXPECT_EQ(old.GetKey(1).Aux1 + old.GetKey(1).Aux3 + old.GetKey(1).Aux5, 0.0f);

    CPyroCurve current;
    ASSERT_TRUE(ReadCurve(current, CurveBytes(1, {{0, 1, 11, 12, 13, 14, 15}}, 0), 0x16000, &consumed));
    EXPECT_EQ(consumed, 4 + 28 + 4);
    const CPyroCurveKey& k = current.GetKey(0);
    EXPECT_EQ(k.Aux1, 11.0f);
    EXPECT_EQ(k.Aux2, 12.0f);
    // The file order is Aux1, Aux2, Aux4, Aux3, Aux5: the value 13, third of the extra fields,
    // belongs to Aux4 and 14 to Aux3.
    EXPECT_EQ(k.Aux4, 13.0f);
    EXPECT_EQ(k.Aux3, 14.0f);
    EXPECT_EQ(k.Aux5, 15.0f);
}

TEST(PyroCurve, KeyCountsThatCannotBeRightRefuseTheCurve)
{
    PyroTest::CReportRecorder reports;
    CPyroCurve negative;
    EXPECT_FALSE(ReadCurve(negative, CurveBytes(-1, {}, 0), 0x28000));
    EXPECT_EQ(negative.GetCount(), 0);
    // A hundred million keys in 36 bytes: nothing is allocated for them.
    CPyroCurve huge;
    EXPECT_FALSE(ReadCurve(huge, CurveBytes(100000000, {{0, 1, 0, 0, 0, 0, 0}}, 0), 0x28000));
    EXPECT_EQ(huge.GetCount(), 0);
    EXPECT_EQ(huge.GetKeys(), nullptr);
    // Cut inside its keys: the curve is dropped, not kept half read.
    std::vector<u8> cut = CurveBytes(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, 0);
    // The full record is 4 + 5 * 8 + 4 = 48 bytes. Cut to 38, it ends two bytes into the fifth
    // key, after four whole ones.
    cut.resize(cut.size() - 10);
    CPyroCurve partial;
    EXPECT_FALSE(ReadCurve(partial, cut, 0x15000));
    EXPECT_EQ(partial.GetCount(), 0);
    EXPECT_TRUE(reports.Saw("Invalid curve key count -1"));
}

TEST(PyroCurve, SharedCopyUsesTheSourceKeysAndFreesNothing)
{
    CPyroCurve source, inlineSource;
    Keys(source, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, false);
    Keys(inlineSource, {{0, 1}, {1, 3}}, false);
    {
        // The inner scope destroys the sharing curves first; the source is then read again to show
        // that its array was not freed with them. A sharing curve points into its source, so the
        // source must outlive it.
        CPyroCurve shared, sharedInline;
        shared.ShareFrom(source);
        sharedInline.ShareFrom(inlineSource);
        EXPECT_TRUE(shared.IsShared());
        EXPECT_EQ(shared.GetKeys(), source.GetKeys());
        EXPECT_EQ(sharedInline.GetValue(0.5f), 2.0f);
    }
    EXPECT_EQ(source.GetValue(3.5f), 4.5f);
}

TEST(PyroVary, RangesOverManyDraws)
{
    GetGlobalRandom()->Init(2024);
    struct SCase
    {
        f32 base, variation;
        bool nonNegative;
        f32 lo, hi;
    };
    // The range is normally base * (1 - variation) to base * (1 + variation): 4 with 0.5 gives 2
    // to 6. If that would start below zero and nonNegative is set, the range keeps its width and
    // moves up to start at zero: 4 with 2 gives 0 to 16, not -4 to 12.
    const SCase cases[] = {
        {4.0f, 0.5f, true, 2.0f, 6.0f},
        {4.0f, 2.0f, true, 0.0f, 16.0f},
        {4.0f, 1.5f, false, -2.0f, 10.0f},
        {4.0f, 1.0f, true, 0.0f, 8.0f},
    };
    for (const SCase& c : cases)
    {
        f32 lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < 4000; ++i)
        {
            f32 v = PyroVary(c.base, c.variation, c.nonNegative);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GE(lo, c.lo);
        EXPECT_LE(hi, c.hi);
        // The draws spread over most of the range.
        EXPECT_LT(lo, c.lo + (c.hi - c.lo) * 0.05f);
        EXPECT_GT(hi, c.hi - (c.hi - c.lo) * 0.05f);
    }
    f32 negLo = 0, negHi = -1e9f;
    for (int i = 0; i < 4000; ++i)
    {
        // The sign of the base is kept: -4 with 0.5 gives -6 to -2.
        f32 v = PyroVaryMagnitude(-4.0f, 0.5f);
        negLo = std::min(negLo, v);
        negHi = std::max(negHi, v);
    }
    EXPECT_GE(negLo, -6.0f);
    EXPECT_LE(negHi, -2.0f);
}

TEST(PyroVary, ZeroVariationDrawsNothing)
{
    GetGlobalRandom()->Init(5);
    // A copy of the global generator; matching next draws show that zero variation returns the
    // base without touching the shared sequence.
    CPyroRandom before = *GetGlobalRandom();
    EXPECT_EQ(PyroVaryIfNonZero(5.0f, 0.0f, true), 5.0f);
    EXPECT_EQ(PyroVaryMagnitude(-5.0f, 0.0f), -5.0f);
    EXPECT_EQ(GetGlobalRandom()->Next(), before.Next());
}
