/*
 * Evaluates a quantity over time by interpolating between keyframes, and varies base values at
 * random. Each method that fills a curve first calls Release, then points m_Keys at the inline
 * array or at a longer one, and m_Count together with m_Shared later tells Release whether there
 * is an array to free. GetValue relies on keys in ascending time order; nothing here sorts them.
 */
#include "pyro/curve/jx_pyro_curve.h"

#include "pyro/base/jx_pyro_random.h"
#include "pyro/base/jx_pyro_report.h"

#include <cstring>

namespace PyroParticles
{

void CPyroCurve::Clear()
{
    m_Count = 0;
    m_Keys = nullptr;
    m_Smooth = false;
    m_Shared = false;
}

void CPyroCurve::Release()
{
    // The count must still be the old one here, as it tells a separate array from the inline one:
    // four owned keys are freed, three are just dropped.
    if (!m_Shared && m_Keys != nullptr && m_Count > INLINE_KEYS)
    {
        delete[] m_Keys;
    }
    m_Keys = nullptr;
    m_Count = 0;
}

void CPyroCurve::MakeRoom(s32 count)
{
    // The old pointer is overwritten, not freed, so callers run Release first. The keys are not
    // initialised; the caller fills them.
    m_Keys = count <= INLINE_KEYS ? m_InlineKeys : new CPyroCurveKey[size_t(count)];
    m_Count = count;
    m_Shared = false;
}

void CPyroCurve::SetConstant(f32 value)
{
    Release();
    MakeRoom(1);
    m_Keys[0].Time = 0.0f;
    m_Keys[0].Value = value;
    m_Keys[0].Aux1 = 0.0f;
}

void CPyroCurve::Assign(const CPyroCurve& source)
{
    if (&source == this)
    {
        return;
    }
    Release();
    s32 count = source.m_Count;
    if (count <= 0 || source.m_Keys == nullptr)
    {
        m_Smooth = source.m_Smooth;
        m_Shared = false;
        return;
    }
    MakeRoom(count);
    m_Smooth = source.m_Smooth;
    std::memcpy(m_Keys, source.m_Keys, sizeof(CPyroCurveKey) * size_t(count));
}

void CPyroCurve::ShareFrom(const CPyroCurve& source)
{
    Release();
    m_Count = source.m_Count;
    m_Smooth = source.m_Smooth;
    // Set only after Release, which needs the old flag to decide whether to free.
    m_Shared = true;
    if (source.m_Keys == nullptr || m_Count <= 0)
    {
        m_Keys = nullptr;
        m_Count = 0;
    }
    else if (m_Count <= INLINE_KEYS)
    {
        // Inline keys are copied: the instance does not point into the
        // template's curve for them.
        std::memcpy(m_InlineKeys, source.m_Keys, sizeof(CPyroCurveKey) * size_t(m_Count));
        m_Keys = m_InlineKeys;
    }
    else
    {
        m_Keys = source.m_Keys;
    }
}

void CPyroCurve::Scale(f32 factor)
{
    for (s32 i = 0; i < m_Count; ++i)
    {
        // On a shared curve of more than three keys this would write into the source's keys.
        m_Keys[i].Value *= factor;
    }
}

f32 CPyroCurve::GetValue(f32 time) const
{
    s32 n = m_Count;
    if (n <= 0 || m_Keys == nullptr)
    {
        return 0.0f;
    }
    const CPyroCurveKey* k = m_Keys;
    if (n == 1 || !(time > k[0].Time))
    {
        return k[0].Value;
    }
    if (time >= k[n - 1].Time)
    {
        return k[n - 1].Value;
    }
    s32 i = 0;
    // Finds the segment with time above key i and not beyond key i + 1, so the divisor below is
    // positive even where two keys share a time. With keys (0, 10), (10, 20), (20, 40) and time
    // 15, i becomes 1, f is 0.5 and the result 30.
    while (i + 2 < n && time > k[i + 1].Time)
    {
        ++i;
    }
    f32 f = (time - k[i].Time) / (k[i + 1].Time - k[i].Time);
    if (m_Smooth)
    {
        f = (3.0f - 2.0f * f) * f * f;
    }
    return k[i].Value + (k[i + 1].Value - k[i].Value) * f;
}

bool CPyroCurve::Read(Engine::CArchive& ar, s32 version)
{
    Release();
    m_Shared = false;
    s32 count = ar.ReadS32();
    const bool aux = version >= VERSION_KEY_AUX;
    // Seven floats per key, or just time and value in older files.
    const s32 keyBytes = aux ? 28 : 8;
    if (count < 0)
    {
        Report("Invalid curve key count %d", count);
        ar.Fail();
    }
    else if (count > 0 && ar.CheckCount(count, keyBytes, 4))
    {
        MakeRoom(count);
        for (s32 i = 0; i < count; ++i)
        {
            CPyroCurveKey& key = m_Keys[i];
            key.Time = ar.ReadF32();
            key.Value = ar.ReadF32();
            if (aux)
            {
                // The file holds the fourth and fifth values the other way round.
                key.Aux1 = ar.ReadF32();
                key.Aux2 = ar.ReadF32();
                key.Aux4 = ar.ReadF32();
                key.Aux3 = ar.ReadF32();
                key.Aux5 = ar.ReadF32();
            }
            else
            {
                key.Aux1 = key.Aux2 = key.Aux3 = key.Aux4 = key.Aux5 = 0.0f;
            }
        }
    }
    m_Smooth = ar.ReadU32() != 0;
    if (ar.IsFailed())
    {
        Release();
        return false;
    }
    return true;
}

f32 PyroVary(f32 base, f32 variation, bool nonNegative)
{
    f64 u = f64(GetGlobalRandom()->Next()) / 4294967295.0;
    f32 f = f32(2.0 * u - 1.0);
    if (!nonNegative)
    {
        return base + variation * f * base;
    }
    // The factor becomes variation * (1 + f), which cannot go below zero: base 10 with variation 2
    // gives 0 to 40 for f from -1 to 1.
    if (variation > 1.0f)
    {
        return base + ((variation - 1.0f) + variation * f) * base;
    }
    f32 r = base + variation * f * base;
    return r < 0.0f ? 0.0f : r;
}

f32 PyroVaryIfNonZero(f32 base, f32 variation, bool nonNegative)
{
    return variation == 0.0f ? base : PyroVary(base, variation, nonNegative);
}

f32 PyroVaryMagnitude(f32 base, f32 variation)
{
    if (variation == 0.0f)
    {
        return base;
    }
    // Varied as a positive number and negated again, because PyroVary's clamp would turn a
    // negative base into 0.
    if (base < 0.0f)
    {
        return -PyroVaryIfNonZero(-base, variation, true);
    }
    return PyroVaryIfNonZero(base, variation, true);
}

} // namespace PyroParticles
