/*
 * Works out how each living particle looks at its present age and writes the result into the
 * geometry's streams. SelectParticleKernel picks a FillParticleStreams instance by feature mask.
 * That instance samples the settings' curves at age divided by life, joins colour and alpha from
 * the helpers, picks a tile if there is an atlas, and ends by passing the number written to
 * SetParticleCount. The streams stay owned by the geometry.
 */
#include "kavu_particles/system/kavu_particle_kernels.h"

#include "kavu_particles/system/kavu_entity_particle.h"
#include "kavu_particles/system/kavu_geometry_particle.h"

#include <utility>

namespace Kavu
{

namespace
{

constexpr f32 KERNEL_PI = 3.14159265358979f;
constexpr f32 KERNEL_DEG_TO_RAD = KERNEL_PI / 180.0f;
constexpr f32 KERNEL_SMALL = 0.00001f;

u32 KernelColourOverLife(const CParticleSystemSettings& s, f32 t)
{
    const f32 p = t * 100.0f;
    SParticleGradientStop from = {0.0f, 0xFFFFFFFFu};
    SParticleGradientStop to = {100.0f, 0xFFFFFFFFu};
    const u32 n = s.m_GradientStopCount < PARTICLE_GRADIENT_STOPS ? s.m_GradientStopCount : PARTICLE_GRADIENT_STOPS;
    // Finds the two stops around p. Stops must be in rising percent order, since the first one at
    // or past p ends the search. Where a side has no stop, white at 0 or 100 percent stands in.
    for (u32 i = 0; i < n; ++i)
    {
        if (s.m_GradientStops[i].m_Percent >= p)
        {
            to = s.m_GradientStops[i];
            break;
        }
        from = s.m_GradientStops[i];
    }
    const f32 span = to.m_Percent - from.m_Percent;
    // At t = 0 a first stop at 0 percent gives a zero span, and f = 1 takes its colour unmixed.
    // With black at 0 and white at 100, t = 0.25 gives f = 0.25 and colour bytes of 63.
    const f32 f = span != 0.0f ? (p - from.m_Percent) / span : 1.0f;
    return LerpColor(from.m_Colour, to.m_Colour, f);
}

u32 KernelAlphaByte(const CParticleSystemSettings& s, const CEntityParticleSystem::SParticle& p, f32 t)
{
    if (p.m_Visible == 0)
    {
        return 0;
    }
    const f32 a = CParticleSystemSettings::SampleCurve(s.m_AlphaCurve, t) * 255.0f;
    // Below 0 gives 0; above 255 is limited to 255.
    return !(a > 0.0f) ? 0u : (a >= 255.0f ? 255u : u32(a)); // NaN gives 0
}

u32 KernelFrameIndex(const CParticleSystemSettings& s, const CEntityParticleSystem::SParticle& p, s32 frameRandom)
{
    const f32 rate = f32(s.m_TileRate);
    if (rate > KERNEL_SMALL)
    {
        if (s.m_RandomFrame != 0)
        {
            return u32(p.m_Random);
        }
        const f32 frame = p.m_Age * rate;
        // Rate 10 and age 0.35 give frame 3. A value outside the u32 range becomes 0, because
        // converting it would be undefined.
        return frame > 0.0f && frame < 4294967040.0f ? u32(frame) : 0u;
    }
    // Without a tile rate all particles of the system share one number and so show the same tile.
    return u32(frameRandom);
}

template <u32 Mask> void FillParticleStreams(CEntityParticleSystem* system)
{
    constexpr bool atlas = (Mask & PARTICLE_FEATURE_ATLAS) != 0;
    constexpr bool local = (Mask & PARTICLE_FEATURE_LOCAL) != 0;
    constexpr bool flip = atlas && (Mask & PARTICLE_FEATURE_FLIP) != 0;
    CGeometryParticle* geometry = system->GetParticleGeometry();
    if (geometry == nullptr)
    {
        return;
    }
    const CParticleSystemSettings& s = system->GetSettings();
    const u32 capacity = geometry->GetMaxParticleCount();
    const u32 count = system->GetLiveCount() < capacity ? system->GetLiveCount() : capacity;
    const CKMatrix4x3& world = system->GetWorldMatrix();
    const f32 scale = system->GetWorldScale();
    const bool writeRotation = s.m_Orientation != eNoRotation;
    const CGeometryParticle::SRectangle* tiles = system->GetTileRectangles();
    const u32 tileCount = system->GetTileCount();
    const s32 frameRandom = system->GetFrameRandom();
    CKVector3* positions = geometry->GetPositions();
    CGeometryParticle::SSize* sizes = geometry->GetSizes();
    u32* colours = geometry->GetColours();
    f32* rotations = geometry->GetRotations();
    CGeometryParticle::SRectangle* rectangles = geometry->GetRectangles();
    for (u32 i = 0; i < count; ++i)
    {
        const CEntityParticleSystem::SParticle& p = system->GetLive(i);
        const f32 n = ParticleNoiseFactor(p.m_Random);
        const f32 t = p.m_Age / p.m_Life;
        if (writeRotation)
        {
            // The curves hold degrees. The speed at the current t is multiplied by the whole age,
            // not summed over time: a speed of 90 at age 2 gives pi radians before noise and
            // initial angle.
            rotations[i] =
                CParticleSystemSettings::SampleCurve(s.m_RotationSpeedCurve, t) * KERNEL_DEG_TO_RAD * p.m_Age +
                CParticleSystemSettings::SampleCurve(s.m_RotationNoiseCurve, t) * KERNEL_DEG_TO_RAD * n +
                p.m_InitialAngle;
        }
        const f32 w = CParticleSystemSettings::SampleCurve(s.m_SizeXCurve, t) + s.m_SizeXNoise * n;
        const f32 h = CParticleSystemSettings::SampleCurve(s.m_SizeYCurve, t) + s.m_SizeYNoise * n;
        sizes[i] = CGeometryParticle::SSize{scale * w, scale * h};
        positions[i] = local ? p.m_Position.TransformByMatrix(world) : p.m_Position;
        const u32 colour = s.m_GradientMode == 0 ? KernelColourOverLife(s, t) : p.m_Colour;
        // Alpha comes from the alpha curve and visibility alone; the top byte of the chosen colour
        // is dropped.
        colours[i] = (colour & 0x00FFFFFFu) | (KernelAlphaByte(s, p, t) << 24);
        if (atlas && tileCount != 0 && tiles != nullptr)
        {
            // The modulo wraps the frame number into the atlas: frame 9 with 4 tiles is tile 1. r
            // is a copy, so the swaps below leave the shared tile table alone.
            CGeometryParticle::SRectangle r = tiles[KernelFrameIndex(s, p, frameRandom) % tileCount];
            if (flip && s.m_FlipX != 0)
            {
                std::swap(r.m_Ua, r.m_Ub);
            }
            if (flip && s.m_FlipY != 0)
            {
                std::swap(r.m_Va, r.m_Vb);
            }
            rectangles[i] = r;
        }
    }
    geometry->SetParticleCount(count);
}

template <std::size_t... I> constexpr auto MakeParticleKernelTable(std::index_sequence<I...>)
{
    struct STable
    {
        ParticleKernel m_Entries[sizeof...(I)];
    };
    return STable{{&FillParticleStreams<u32(I)>...}};
}

constexpr auto g_ParticleKernels = MakeParticleKernelTable(std::make_index_sequence<PARTICLE_KERNEL_COUNT>());

} // namespace

ParticleKernel SelectParticleKernel(u32 mask)
{
    return g_ParticleKernels.m_Entries[mask % PARTICLE_KERNEL_COUNT];
}

u32 LerpColor(u32 from, u32 to, f32 f)
{
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
    {
        const f32 a = f32((from >> shift) & 0xFFu);
        const f32 b = f32((to >> shift) & 0xFFu);
        const f32 v = a * (1.0f - f) + b * f;
        // An f outside 0 to 1 can push v out of the byte range, hence the limits; NaN ends up as
        // 0.
        const u32 byte = !(v > 0.0f) ? 0u : (v >= 255.0f ? 255u : u32(v));
        out |= byte << shift;
    }
    return out;
}

} // namespace Kavu
