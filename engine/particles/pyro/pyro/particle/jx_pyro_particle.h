// Particles: the live record a layer keeps for each particle, the
// process-wide pool the records come from and return to, and the vertex
// layouts a drawn particle is written in. The pool has no lock: the library
// runs on one thread at a time.
#pragma once

#include "pyro/device/jx_pyro_device.h"
#include "pyro/emitter/jx_pyro_emitter.h"

namespace PyroParticles
{

// A sub-emitter instance riding on a particle, with its start in host
// seconds.
struct SPyroCarried
{
    f32 m_Start;
    CPyroParticleEmitter* m_Emitter;
};

class CPyroParticle
{
public:
    CPyroVector3 m_Position;
    CPyroVector3 m_BirthOffset;
    CPyroVector3 m_Origin;
    CPyroVector3 m_Direction;
    f32 m_TurbulencePhase;
    f32 m_Bounce;
    f32 m_Angle;
    f32 m_Speed;
    f32 m_SizeX, m_SizeY;
    f32 m_SpinSpeed, m_MeshSpinSpeed;
    f32 m_Zoom;
    f32 m_Turbulence, m_WindWeight, m_OrbitSpeed, m_OrbitShift;
    f32 m_BounceDamping;
    f32 m_AttractionRate;
    f32 m_Visibility, m_VisibilityBase;
    f32 m_BirthTime;
    f32 m_SpeedBase, m_SpinBase, m_MeshSpinBase, m_TurbulenceBase, m_SizeXBase, m_SizeYBase, m_WeightBase, m_WindBase,
        m_OrbitBase, m_OrbitShiftBase, m_AttractionBase, m_BounceBase;
    f32 m_Life;
    f32 m_GradientColor[4];
    f32 m_TintColor[4];
    f32 m_TintBlend;
    CPyroAseInstance* m_MeshInstance;
    CPyroVector3 m_MeshAxis;
    f32 m_MeshAngle;
    f32 m_MeshScale;
    bool m_Alive;
    bool m_ColorPicked;
    bool m_MirrorU, m_MirrorV;
    bool m_Killed;
    s32 m_Frame, m_StartFrame;
    s32 m_NumCarried;
    SPyroCarried* m_Carried;
    CPyroParticle* m_Prev;
    CPyroParticle* m_Next;
};

// Pops a record from the pool (or makes one) and links it at the head of the
// layer's list.
CPyroParticle* TakeParticle(CPyroParticleLayer& layer);
// Unlinks the particle, destroys the instances it carries and pushes it on
// the pool.
void ReleaseParticle(CPyroParticle* particle, CPyroParticleLayer& layer);
// Appends an instance to those a particle carries.
void AddCarried(CPyroParticle* particle, f32 start, CPyroParticleEmitter* emitter);
s32 CountCarriedParticles(const CPyroParticleLayer& layer);
// The colour (R, G, B, A) of a gradient at x; a gradient of no keys is
// opaque white.
void GradientAt(const CPyroColorGradient& gradient, f32 x, f32* out);
s32 ParticlesPerEvent(const CPyroParticleEmitter& emitter);
// Frees every record of the pool.
void FreeParticlePool();
s32 GetParticlePoolSize();

// Particles one layer keeps alive with those of its sub-emitters: past it
// emission is cut.
constexpr s32 PYRO_EMISSION_CUT = 5000;
// Records one layer may hold at all, whatever a file asks for (bursts and
// grids are not bound by the cut).
constexpr s32 PYRO_MAX_LAYER_PARTICLES = 65536;
// Visibility a particle needs to be drawn.
constexpr f32 PYRO_MIN_VISIBILITY = 0.01f;

// --- vertex layouts ---------------------------------------------------------------

// Camera-independent corners: the device turns the quad.
struct SPyroVertex48
{
    f32 x, y, z;
    f32 angle;
    f32 dx, dy, dz;
    u32 color;
    f32 u, v;
    f32 ox, oy;
};

struct SPyroVertex24
{
    f32 x, y, z;
    u32 color;
    f32 u, v;
};

struct SPyroVertex28
{
    f32 x, y, z;
    f32 w;
    u32 color;
    f32 u, v;
};

static_assert(sizeof(SPyroVertex48) == 48, "48-byte layout");
static_assert(sizeof(SPyroVertex24) == 24, "24-byte layout");
static_assert(sizeof(SPyroVertex28) == 28, "28-byte layout");

// Alpha first, c3 in the lowest byte; each channel x becomes x * 255 + 0.5
// truncated and clamped to 0..255 (NaN as 0).
u32 PackColor(f32 alpha, f32 c1, f32 c2, f32 c3);

// The 4 vertices of one particle, corners in order around the quad. The
// finished layouts call the device's SetTransform for a mesh particle in
// 3-D mode.
void WriteVertices48(const CPyroParticleLayer& layer, const CPyroParticle& particle, SPyroVertex48* out);
void WriteVertices24(const CPyroParticleLayer& layer, const CPyroParticle& particle, PyroGraphics::IDevice* device,
                     SPyroVertex24* out);
void WriteVertices28(const CPyroParticleLayer& layer, const CPyroParticle& particle, PyroGraphics::IDevice* device,
                     SPyroVertex28* out);

} // namespace PyroParticles
