// The vertex-fill kernels of the engine particle systems: after each update
// a system's living particles are written into its geometry's streams
// (position, size, rotation, colour and, with an atlas, the tile
// rectangle) by one of 32 routines, one per feature mask, all made from one
// template so that the per-particle loop tests no feature the system does
// not use. The routine is cached by the system until its mask changes.
//
// Feature bits: 1 rotation, 2 atlas (more than one tile), 4 local space,
// 8 centre offset, 16 flip x or y. Rotation is always written and the centre
// changes nothing drawn, so bits 1 and 8 select the same body; flipping
// matters only with an atlas.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CEntityParticleSystem;
typedef void (*ParticleKernel)(CEntityParticleSystem* system);

enum : u32
{
    PARTICLE_FEATURE_ROTATION = 0x1,
    PARTICLE_FEATURE_ATLAS = 0x2,
    PARTICLE_FEATURE_LOCAL = 0x4,
    PARTICLE_FEATURE_CENTRE = 0x8,
    PARTICLE_FEATURE_FLIP = 0x10,
    PARTICLE_KERNEL_COUNT = 32,
};

// The routine of mask (taken modulo 32).
ParticleKernel SelectParticleKernel(u32 mask);
// Each byte of from * (1 - f) + to * f, truncated toward zero (and kept in
// 0..255).
u32 LerpColor(u32 from, u32 to, f32 f);

} // namespace Kavu
