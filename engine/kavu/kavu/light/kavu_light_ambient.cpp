/*
 * Keeps a box's probe grid, moves it to and from a stream, and blends it into 27 coefficients at a
 * point. Save and Load share one field order, with the probes last. Load gathers its values in
 * locals and hands the grid to SetProbes, which also recomputes the probe bound.
 * SampleAmbientProbes checks the grid, then uses that bound and the grid sizes to turn a point
 * into probe indices and weights.
 */
#include "kavu/light/kavu_light_ambient.h"

#include "jx_core/stream/jx_stream.h"
#include "kavu/render/kavu_render_interface.h"

#include <cmath>
#include <cstring>

namespace Kavu
{

namespace
{

// 120 bytes make 30 floats: 3 for the position and 27 coefficients.
constexpr u32 PROBE_FLOATS = sizeof(SAmbientProbe) / sizeof(f32);

bool WriteAmbientFloats(CKStream* stream, const f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamWriteFloat(stream, values[i]))
        {
            return false;
        }
    }
    return true;
}

bool ReadAmbientFloats(CKStream* stream, f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamReadFloat(stream, &values[i]))
        {
            return false;
        }
    }
    return true;
}

// Lower index, upper index and fraction along one axis.
struct SAxisSample
{
    u32 m_Low = 0;
    u32 m_High = 0;
    f32 m_Fraction = 0.0f;
};

// Maps p to two neighbouring probe indices and the blend between them. With p 3, min 0, size 8 and
// n 5, t is 0.375 and f is 1.5, so low is 1, high is 2 and the fraction 0.5.
SAxisSample SampleAxis(f32 p, f32 min, f32 size, u32 n)
{
    SAxisSample s;
    // Written as a negated test so that a NaN size also ends at index 0.
    if (n <= 1 || !(size > 0.0f))
    {
        return s;
    }
    f32 t = (p - min) / size;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // NaN passes through the clamp unchanged, and converting it to u32 would be undefined.
    if (!(t == t))
    {
        t = 0.0f;
    }
    const f32 f = t * f32(n - 1);
    u32 i0 = u32(f);
    // For a very large n, f32(n - 1) can round up past the last index.
    if (i0 > n - 1)
    {
        i0 = n - 1;
    }
    s.m_Low = i0;
    s.m_Fraction = f - f32(i0);
    // At the last probe both indices are the same, so the upper one stays inside the grid.
    s.m_High = i0 < n - 1 ? i0 + 1 : i0;
    return s;
}

} // namespace

CAmbientBox::CAmbientBox()
{
    m_Volume.m_Centre = CKVector3();
    m_Volume.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    m_ProbeBound.m_Centre = CKVector3();
    m_ProbeBound.m_HalfSize = CKVector3(1.0f, 1.0f, 1.0f);
    // Moves reach the render side's copy of the placement.
    SetNotifySceneOnMove(true);
}

bool CAmbientBox::HasValidGrid() const
{
    // Multiplied in 64 bits: 65536 x 65536 x 1 would wrap to 0 in 32.
    const u64 expected = u64(m_Grid[0]) * m_Grid[1] * m_Grid[2];
    return expected != 0 && expected == m_Probes.size();
}

void CAmbientBox::SetProbes(u32 nx, u32 ny, u32 nz, const std::vector<SAmbientProbe>& probes)
{
    // Sizes that don't match the probe count are stored as given; HasValidGrid rejects them when
    // sampling.
    m_Grid[0] = nx;
    m_Grid[1] = ny;
    m_Grid[2] = nz;
    m_Probes = probes;
    ComputeProbeBound();
}

void CAmbientBox::ComputeProbeBound()
{
    m_ProbeBound.Reset();
    for (const SAmbientProbe& probe : m_Probes)
    {
        m_ProbeBound.AddPoint(CKVector3(probe.m_Position[0], probe.m_Position[1], probe.m_Position[2]));
    }
}

bool CAmbientBox::Save(CKStream* stream)
{
    if (!CRenderable::Save(stream) || !m_Volume.Write(stream) || !KStreamWriteFloat(stream, m_Scale))
    {
        return false;
    }
    for (u32 n : m_Grid)
    {
        if (!KStreamWriteU32(stream, n))
        {
            return false;
        }
    }
    // The count is written apart from the grid sizes, so a mismatched grid can still be read back.
    if (!KStreamWriteU32(stream, u32(m_Probes.size())))
    {
        return false;
    }
    for (const SAmbientProbe& probe : m_Probes)
    {
        f32 values[PROBE_FLOATS];
        std::memcpy(values, &probe, sizeof(values));
        if (!WriteAmbientFloats(stream, values, PROBE_FLOATS))
        {
            return false;
        }
    }
    return true;
}

bool CAmbientBox::Load(CKStream* stream)
{
    CAabb volume;
    f32 scale = 1.0f;
    u32 grid[3] = {0, 0, 0};
    u32 count = 0;
    if (!CRenderable::Load(stream) || !volume.Read(stream) || !KStreamReadFloat(stream, &scale) ||
        !KStreamReadU32(stream, &grid[0]) || !KStreamReadU32(stream, &grid[1]) || !KStreamReadU32(stream, &grid[2]) ||
        !KStreamReadU32(stream, &count))
    {
        return false;
    }
    // Computed in 64 bits, since 40,000,000 records already need 4.8 billion bytes.
    if (u64(count) * sizeof(SAmbientProbe) > KStreamKnownRemaining(stream))
    {
        return false;
    }
    std::vector<SAmbientProbe> probes;
    // Grown as the records arrive: a stream that cannot tell its size never
    // makes the count an allocation size.
    for (u32 i = 0; i < count; ++i)
    {
        f32 values[PROBE_FLOATS];
        if (!ReadAmbientFloats(stream, values, PROBE_FLOATS))
        {
            return false;
        }
        SAmbientProbe probe;
        std::memcpy(&probe, values, sizeof(values));
        probes.push_back(probe);
    }
    // Reached only after the last read succeeded, so a failed load leaves the volume, scale and
    // probes as they were.
    m_Volume = volume;
    m_Scale = scale;
    SetProbes(grid[0], grid[1], grid[2], probes);
    return true;
}

void CAmbientBox::Destroy()
{
    QueueDeferredDelete(this);
}

void SampleAmbientProbes(const CAmbientBox& box, const CKVector3& p, f32 out[SH_COEFFICIENT_COUNT])
{
    // Cleared first, because the corners are added up and an invalid grid must give zero.
    std::memset(out, 0, sizeof(f32) * SH_COEFFICIENT_COUNT);
    if (!box.HasValidGrid())
    {
        return;
    }
    const CAabb& bound = box.GetProbeBound();
    const CKVector3 min = bound.GetMin();
    const SAxisSample ax[3] = {
        SampleAxis(p.x, min.x, 2.0f * bound.m_HalfSize.x, box.GetGridSize(0)),
        SampleAxis(p.y, min.y, 2.0f * bound.m_HalfSize.y, box.GetGridSize(1)),
        SampleAxis(p.z, min.z, 2.0f * bound.m_HalfSize.z, box.GetGridSize(2)),
    };
    const u32 nx = box.GetGridSize(0);
    const u32 ny = box.GetGridSize(1);
    const std::vector<SAmbientProbe>& probes = box.GetProbes();
    for (u32 corner = 0; corner < 8; ++corner)
    {
        f32 weight = 1.0f;
        u32 index[3];
        for (u32 a = 0; a < 3; ++a)
        {
            // Bit a of corner picks the upper probe on axis a: corner 5 (binary 101) is upper on x
            // and z, lower on y.
            const bool high = (corner >> a) & 1;
            index[a] = high ? ax[a].m_High : ax[a].m_Low;
            weight *= high ? ax[a].m_Fraction : 1.0f - ax[a].m_Fraction;
        }
        // Also skips the upper corners of a flat axis, whose fraction is 0.
        if (weight == 0.0f)
        {
            continue;
        }
        // With nx 4 and ny 3, probe (1, 2, 1) is record (1 * 3 + 2) * 4 + 1 = 21.
        const SAmbientProbe& probe = probes[(size_t(index[2]) * ny + index[1]) * nx + index[0]];
        for (u32 c = 0; c < SH_COEFFICIENT_COUNT; ++c)
        {
            out[c] += weight * probe.m_Coefficients[c];
        }
    }
}

} // namespace Kavu
