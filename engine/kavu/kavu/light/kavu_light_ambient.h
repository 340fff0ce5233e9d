// Kavu::CAmbientBox ('CABO'): a scene node carrying precomputed ambient light
// as a regular grid of probes inside a box, each probe nine spherical-harmonic
// coefficients per colour channel (27 floats: red, then green, then blue;
// per channel constant, y, z, x, xy, yz, 3z^2 - 1, xz, x^2 - y^2).
//
// Probe (i, j, k) is record (k * ny + j) * nx + i. A grid whose probe count is
// not nx * ny * nz, or that is empty, samples as zero ambient; a flat axis
// (one probe, or a probe bound of no extent) uses index 0.
#pragma once

#include "kavu/entity/kavu_entity.h"

#include <vector>

namespace Kavu
{

constexpr u32 SH_COEFFICIENT_COUNT = 27;

struct SAmbientProbe
{
    f32 m_Position[3];
    f32 m_Coefficients[SH_COEFFICIENT_COUNT];
};
static_assert(sizeof(SAmbientProbe) == 120, "120-byte probe record");

class CAmbientBox : public CRenderable
{
public:
    static constexpr u32 ClassType = 'CABO';

    CAmbientBox();

    bool IsKindOf(u32 classType) const override { return classType == ClassType || CRenderable::IsKindOf(classType); }
    u32 GetClassTag() const override { return ClassType; }
    const char* GetClassName() const override { return "CAmbientBox"; }
    bool Save(CKStream* stream) override;
    // False (nothing kept) when the probe block is larger than the stream.
    bool Load(CKStream* stream) override;
    // Deleted on the render thread.
    void Destroy() override;

    // Replaces the grid; the probe bound is recomputed from the positions.
    void SetProbes(u32 nx, u32 ny, u32 nz, const std::vector<SAmbientProbe>& probes);
    bool HasValidGrid() const;

    CAabb m_Volume;
    f32 m_Scale = 1.0f;

    const std::vector<SAmbientProbe>& GetProbes() const { return m_Probes; }
    const CAabb& GetProbeBound() const { return m_ProbeBound; }
    u32 GetGridSize(u32 axis) const { return m_Grid[axis]; }

private:
    void ComputeProbeBound();

    std::vector<SAmbientProbe> m_Probes;
    CAabb m_ProbeBound;
    u32 m_Grid[3] = {0, 0, 0};
};

// The 27 coefficients at p (in the box node's space), blended trilinearly
// from the eight surrounding probes; points outside the probe bound clamp to
// its faces.
void SampleAmbientProbes(const CAmbientBox& box, const CKVector3& p, f32 out[SH_COEFFICIENT_COUNT]);

} // namespace Kavu
