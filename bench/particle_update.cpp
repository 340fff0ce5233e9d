// One update of an engine particle system with 10,000 living particles
// (ageing, the speed, gravity and air-friction curves, the vertex-fill
// kernel into the geometry's streams with sizes, rotation, alpha and a
// three-stop gradient, and the streams' expansion into quads) against the
// same arithmetic as a plain structure-of-arrays loop, side by side in the
// same run ("speed_vs_peer": the peer's time over the system's; the aim is
// at least 0.5).
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "kavu_particles/set/kavu_particle_system_set.h"
#include "kavu_particles/system/kavu_entity_particle.h"
#include "kavu_particles/system/kavu_geometry_particle.h"

#include "jx_core/math/jx_rand.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

#include "bench_side_by_side.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Kavu;

namespace
{
// Runs a particle system loaded from an XML description next to a flat copy of its own particles.
// The system is filled by one update and stopped, and only then does the peer take its snapshot,
// so both sides begin in the same state. Each iteration advances both by the same 16 ms. The peer
// moves its particles, evaluates the curves and the gradient, and writes four vertices per
// particle, all in arrays of its own.
constexpr u32 kParticles = 10000;
constexpr f32 kStep = 0.016f;

// maxparticles has to equal kParticles, because the benchmark compares the live count with that
// constant. The long life is there to keep particles from dying during the run, as the peer never
// removes any.
const char* const kDescription =
    "<psystem><emitter maxparticles=\"10000\" rate=\"1000000\" duration=\"0\" shape=\"3\" radius=\"2\"/>"
    "<particles gravity=\"3\" rotation=\"40\" airfriction=\"0.5\">"
    "<life value=\"100000\"/><speed value=\"2\"/><alpha min=\"1\" max=\"0\"/><size min=\"0.2\" max=\"0.6\"/>"
    "<curve_speed><point x=\"0\" y=\"2\"/><point x=\"1\" y=\"4\"/></curve_speed>"
    "<color_gradient type=\"overLife\"><color percent=\"0\" red=\"255\" green=\"255\" blue=\"0\"/>"
    "<color percent=\"40\" red=\"255\" green=\"128\" blue=\"0\"/><color percent=\"100\" red=\"90\" green=\"0\" "
    "blue=\"0\"/></color_gradient></particles></psystem>";

// Hands out a plain new material whatever name is asked for, so the benchmark needs no material
// files.
class CBenchMaterials final : public CMaterialManager
{
public:
    CBenchMaterials() : CMaterialManager(16, 16) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial; }
};

// The peer: the same particles and settings as plain arrays.
struct SFlatParticles
{
    // Copies the settings and the state of the live particles, so later updates of the system do
    // not reach the peer. The noise factor is worked out here once, as it depends only on the
    // particle's random value.
    explicit SFlatParticles(const CEntityParticleSystem& system) : m_Settings(system.GetSettings())
    {
        const u32 n = system.GetLiveCount();
        for (u32 i = 0; i < n; ++i)
        {
            const CEntityParticleSystem::SParticle& p = system.GetLive(i);
            m_Px.push_back(p.m_Position.x), m_Py.push_back(p.m_Position.y), m_Pz.push_back(p.m_Position.z);
            m_Vx.push_back(p.m_Velocity.x), m_Vy.push_back(p.m_Velocity.y), m_Vz.push_back(p.m_Velocity.z);
            m_Dx.push_back(p.m_Direction.x), m_Dy.push_back(p.m_Direction.y), m_Dz.push_back(p.m_Direction.z);
            m_Age.push_back(p.m_Age), m_Life.push_back(p.m_Life), m_Angle.push_back(p.m_InitialAngle);
            m_Noise.push_back(ParticleNoiseFactor(p.m_Random));
        }
        m_Positions.resize(n);
        m_Sizes.resize(n);
        m_Rotations.resize(n);
        m_Colours.resize(n);
        // Particle i owns the vertices 4 * i to 4 * i + 3.
        m_Vertices.resize(4 * n);
    }

    // Straight lines between points that must be sorted by rising x, with (0, 0) assumed before
    // the first and (1, 0) after the last. With points (0, 2) and (1, 4), t = 0.25 gives 2 + 2 *
    // 0.25 = 2.5. A curve without points gives 0.
    static f32 Sample(const SParticleCurve& c, f32 t)
    {
        if (c.m_Count == 0)
            return 0.0f;
        f32 px = 0.0f, py = 0.0f;
        for (u32 i = 0; i < c.m_Count; ++i)
        {
            const f32 x = c.m_Points[i].x, y = c.m_Points[i].y;
            // Returning on an exact hit also keeps t = 1 with a last point at x = 1 from reaching
            // the closing division as 0 / 0.
            if (x == t)
                return y;
            if (x > t)
                return py + (y - py) * (t - px) / (x - px);
            px = x, py = y;
        }
        // Past the last point the value falls to 0 at t = 1: a single point (0.5, 2) gives 1 at t
        // = 0.75.
        return py - py * (t - px) / (1.0f - px);
    }

    // Blends the two stops around t, with white standing in at 0 and 100 percent where no stop is
    // found. For stops with green 255 at 0 and 128 at 40 percent, t = 0.2 lies halfway and gives
    // green 191, cut down from 191.5.
    u32 Colour(f32 t) const
    {
        const f32 p = t * 100.0f;
        SParticleGradientStop from = {0.0f, 0xFFFFFFFFu}, to = {100.0f, 0xFFFFFFFFu};
        for (u32 i = 0; i < m_Settings.m_GradientStopCount; ++i)
        {
            if (m_Settings.m_GradientStops[i].m_Percent >= p)
            {
                to = m_Settings.m_GradientStops[i];
                break;
            }
            from = m_Settings.m_GradientStops[i];
        }
        const f32 span = to.m_Percent - from.m_Percent;
        // At t = 0 with a stop at 0 percent both ends lie at 0; the factor 1 then picks the stop's
        // colour over the white start and avoids dividing by zero.
        const f32 f = span != 0.0f ? (p - from.m_Percent) / span : 1.0f;
        u32 out = 0;
        for (u32 shift = 0; shift < 32; shift += 8)
        {
            // Each of the four bytes is blended by itself and clamped before the cast, so no
            // channel spills into its neighbour.
            const f32 v = f32((from.m_Colour >> shift) & 0xFF) * (1.0f - f) + f32((to.m_Colour >> shift) & 0xFF) * f;
            out |= (v <= 0.0f ? 0u : (v >= 255.0f ? 255u : u32(v))) << shift;
        }
        return out;
    }

    // Three passes: motion, then the values derived from the new age, then the quads. The step is
    // in seconds.
    void Update(f32 s)
    {
        const CParticleSystemSettings& k = m_Settings;
        const f32 deg = 3.14159265358979f / 180.0f;
        const u32 n = u32(m_Px.size());
        for (u32 i = 0; i < n; ++i)
        {
            m_Age[i] += s;
            const f32 t = m_Age[i] / m_Life[i], before = (m_Age[i] - s) / m_Life[i], noise = m_Noise[i];
            // Moves with the velocity left by the previous update, before this step's changes to
            // it.
            m_Px[i] += m_Vx[i] * s, m_Py[i] += m_Vy[i] * s, m_Pz[i] += m_Vz[i] * s;
            // Only the change of the speed curve over this step is added, so what gravity and
            // friction did to the velocity is kept. If the curve goes from 2.5 to 3 and the noise
            // curve is flat, the particle gains 0.5 along its direction.
            const f32 dv = (Sample(k.m_SpeedCurve, t) + Sample(k.m_SpeedNoiseCurve, t) * noise) -
                           (Sample(k.m_SpeedCurve, before) + Sample(k.m_SpeedNoiseCurve, before) * noise);
            m_Vx[i] += m_Dx[i] * dv, m_Vy[i] += m_Dy[i] * dv, m_Vz[i] += m_Dz[i] * dv;
            m_Vz[i] -= Sample(k.m_GravityCurve, t) * s;
            // Friction comes last and so also slows what this step added. A curve value of 0.5
            // with a step of 0.016 takes away 0.8 percent of the velocity.
            const f32 drag = s * Sample(k.m_AirFrictionCurve, t);
            m_Vx[i] -= m_Vx[i] * drag, m_Vy[i] -= m_Vy[i] * drag, m_Vz[i] -= m_Vz[i] * drag;
        }
        for (u32 i = 0; i < n; ++i)
        {
            const f32 t = m_Age[i] / m_Life[i], noise = m_Noise[i];
            // The current rate is multiplied by the whole age, not summed step by step: 40 degrees
            // a second at age 2 gives 80 degrees. The noise term is an offset that does not grow
            // with age by itself, and the initial angle is added without conversion, so it has to
            // be in radians.
            m_Rotations[i] = Sample(k.m_RotationSpeedCurve, t) * deg * m_Age[i] +
                             Sample(k.m_RotationNoiseCurve, t) * deg * noise + m_Angle[i];
            m_Sizes[i] = {Sample(k.m_SizeXCurve, t) + k.m_SizeXNoise * noise,
                          Sample(k.m_SizeYCurve, t) + k.m_SizeYNoise * noise};
            m_Positions[i] = CKVector3(m_Px[i], m_Py[i], m_Pz[i]);
            const f32 a = Sample(k.m_AlphaCurve, t) * 255.0f;
            // The alpha curve replaces the gradient's top byte; 0.5 becomes 127, or 0x7F.
            m_Colours[i] = (Colour(t) & 0xFFFFFFu) | ((a <= 0.0f ? 0u : (a >= 255.0f ? 255u : u32(a))) << 24);
        }
        static const f32 cx[4] = {1, 1, -1, -1}, cy[4] = {-1, 1, 1, -1};
        for (u32 i = 0; i < n; ++i)
        {
            for (u32 c = 0; c < 4; ++c)
            {
                CVertexDefault& v = m_Vertices[4 * i + c];
                v.m_Position[0] = m_Positions[i].x, v.m_Position[1] = m_Positions[i].y,
                v.m_Position[2] = m_Positions[i].z;
                // The normal carries no surface direction here: x and y hold the signed corner
                // offset and z the angle, while all four vertices share the particle's centre as
                // position.
                v.m_Normal[0] = cx[c] * m_Sizes[i].m_Width, v.m_Normal[1] = cy[c] * m_Sizes[i].m_Height;
                v.m_Normal[2] = m_Rotations[i];
                v.m_Colour = m_Colours[i];
            }
        }
    }

    CParticleSystemSettings m_Settings;
    std::vector<f32> m_Px, m_Py, m_Pz, m_Vx, m_Vy, m_Vz, m_Dx, m_Dy, m_Dz, m_Age, m_Life, m_Angle, m_Noise;
    std::vector<CKVector3> m_Positions;
    std::vector<CGeometryParticle::SSize> m_Sizes;
    std::vector<f32> m_Rotations;
    std::vector<u32> m_Colours;
    std::vector<CVertexDefault> m_Vertices;
};

// Skips with an error if the description does not load or the first update does not fill the
// system, since the ratio would then compare unequal work.
void BM_ParticleSystemUpdateVsFlatPeer(benchmark::State& state)
{
    CFactory factory;
    CHardwareBufferManager buffers;
    auto geometry = std::make_unique<CGeometryManager>();
    auto materials = std::make_unique<CBenchMaterials>();
    RegisterParticleSystemClasses();
    // A fixed seed, set before the particles are emitted.
    KSRand(3);
    CKXmlNodeRaw root;
    root.Parse(CKStrUTF8(kDescription));
    auto* system = new CEntityParticleSystem;
    if (!system->Load(&root))
    {
        state.SkipWithError("the description does not load");
        return;
    }
    // One update fills the system, and it is then stopped because the peer has no emission to
    // match.
    system->PrepareRender(0);
    system->Start();
    system->Update(16.0f);
    system->Stop();
    if (system->GetLiveCount() != kParticles)
    {
        state.SkipWithError("not every particle is alive");
        return;
    }
    SFlatParticles peer(*system);
    JxBench::SSideBySide side;
    for (auto _ : state)
    {
        // The system takes milliseconds and the peer seconds, so 16.0f and kStep are the same step
        // and must be changed together.
        side.Run([&] { system->Update(16.0f); }, [&] { peer.Update(kStep); });
        benchmark::DoNotOptimize(system->GetParticleGeometry()->GetColours());
        benchmark::DoNotOptimize(peer.m_Vertices.data());
    }
    side.ReportRate(state, "speed_vs_peer");
    // The system goes before the managers; the buffer manager and the factory, being locals
    // declared first, go last on return.
    system->Destroy();
    materials.reset();
    geometry.reset();
}

} // namespace

BENCHMARK(BM_ParticleSystemUpdateVsFlatPeer)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
