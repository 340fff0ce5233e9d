// One layer of 5000 particles stepped as the host steps it (Move, Prepare,
// RenderAll into a device that does nothing), against a plain loop over an
// array of the same particles doing the same over-life curve look-ups,
// integration and 48-byte vertex writes. The ratio of the two times is the
// cost of the library's bookkeeping: lists, emission checks, batching.
#include "pyro/base/jx_pyro_random.h"
#include "pyro/file/jx_pyro_library.h"
#include "pyro/particle/jx_pyro_particle.h"
#include "pyro/pyro_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace PyroParticles;

namespace
{
// Both benchmarks start from an SEffect built in the same way: the effect text is compiled, loaded
// through a memory stream and moved once to fill its layer. The library benchmark goes on driving
// that emitter, while the plain one copies the live particles out of the layer's linked list into
// an array and steps them itself, still reading the layer's curves and gradient. The fixed random
// seed gives both the same starting particles. They are separate benchmarks, so the ratio has to
// be taken from their two reported times.
constexpr s32 kParticles = 5000;

class CNullBuffer : public PyroGraphics::IVertexBuffer2
{
public:
    s32 CopyData(const void* data, s32, s32 count, u32) override
    {
        // Marking the pointer and the count as used keeps the compiler from treating the library's
        // calls as without effect.
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(count);
        return 0;
    }
};

// State changes and draws report 0 without doing work, while texture and bitmap creation return -1
// and leave the output pointer untouched. Vertex buffers are real objects, because the caller goes
// on to use the one it gets.
class CNullDevice : public PyroGraphics::IDevice
{
public:
    s32 SetRenderState(s32, s32) override { return 0; }
    s32 SetBlendMode(s32, s32) override { return 0; }
    s32 CreateVertexBuffer2(PyroGraphics::IVertexBuffer2** out, s32, s32, u32, u32) override
    {
        *out = new CNullBuffer;
        return 0;
    }
    s32 UncalledOperation(u32, u32, u32, u32) override { return 0; }
    s32 CreateTexture(PyroGraphics::ITexture**, PyroGraphics::CBitmap*, s32) override { return -1; }
    s32 CreateTextureByName(PyroGraphics::ITexture**, const char*, s32) override { return -1; }
    s32 CreateBitmap(PyroGraphics::CBitmap**, const void*, s32, s32, s32) override { return -1; }
    s32 SetTransform(const f32*) override { return 0; }
    s32 SetTexture(s32, PyroGraphics::ITexture*) override { return 0; }
    s32 DrawQuads(PyroGraphics::IVertexBuffer2*, s32, s32, s32) override { return 0; }
    s32 HasRgbaColorOrder() override { return 1; }
    s32 SetBillboardParameters(const f32*, f32, const f32*, s32, s32, const f32*, const f32*) override { return 0; }
};

class CStream : public IPyroFileIO
{
public:
    // Only a reference is kept, so the vector must outlive the stream.
    explicit CStream(const std::vector<u8>& bytes) : m_Bytes(bytes) {}
    s32 Read(void* buffer, s32 count) override
    {
        // The count is cut to what is left: size 100, position 90 and a request for 20 give 10. At
        // or past the end the result is 0.
        s32 n = std::min<s32>(count, s32(m_Bytes.size()) - m_Position);
        if (n <= 0)
            return 0;
        std::memcpy(buffer, m_Bytes.data() + m_Position, size_t(n));
        m_Position += n;
        return n;
    }
    s32 Write(const void*, s32) override { return 0; }
    s32 Seek(s32 offset, s32 origin) override
    {
        // Origin 0 counts from the start and 1 from the current position. Any other value counts
        // back from the end, so size 100 and offset 10 give 90.
        m_Position = origin == 0 ? offset : origin == 1 ? m_Position + offset : s32(m_Bytes.size()) - offset;
        return 0;
    }
    s32 Tell() override { return m_Position; }

private:
    const std::vector<u8>& m_Bytes;
    s32 m_Position = 0;
};

// An immortal layer filled to the 5000 cut at its first move; later moves
// make nothing new.
const char* const kEffect = R"(<pyro version="0x28000"><emitter name="bench">
  <curve of="LifeFactor" value="1"/><curve of="EmissionFactor" value="1"/><curve of="VisibilityFactor" value="1"/>
  <curve of="VelocityFactor" value="1"/><curve of="SizeFactor" value="1"/><curve of="Zoom" value="1"/>
  <curve of="WeightFactor" value="1"/><curve of="SpinFactor" value="1"/><curve of="DirectionSpread" value="6.28"/>
  <layer flags="0x22">
    <gradient><key t="0" c="1 1 1 1"/><key t="0.5" c="1 0.5 0 1"/><key t="1" c="0 0 0 0"/></gradient>
    <curve of="Life" value="1000"/><curve of="Number" value="1000000"/><curve of="Velocity" value="100"/>
    <curve of="SizeX" value="1"/><curve of="Visibility" value="1"/><curve of="Weight" value="0.1"/>
    <curve of="Spin" value="1"/>
    <curve of="VisibilityOverLife"><key t="0" v="0"/><key t="0.2" v="1"/><key t="1" v="0"/></curve>
    <curve of="SizeXOverLife"><key t="0" v="0.5"/><key t="1" v="2"/></curve>
    <curve of="VelocityOverLife" value="1"/><curve of="SpinOverLife" value="1"/><curve of="WeightOverLife" value="1"/>
  </layer></emitter></pyro>)";

struct SEffect
{
    SEffect()
    {
        std::string error;
        if (!JxPyro::Compile(kEffect, ".", JxPyro::EOutput::File, &bytes, &error))
        {
            // Neither benchmark can run without the effect, so a compile error ends the whole
            // process.
            std::fprintf(stderr, "bench_pyro_particles: %s\n", error.c_str());
            std::exit(1);
        }
        // Seeded before the first Move creates particles, so that every SEffect draws the same
        // random sequence.
        GetGlobalRandom()->Init(5);
        // The vertex flag selects the 48-byte layout, the size that the plain loop writes as well.
        library = CreateParticleLibrary(PYRO_SDK_VERSION, PYRO_FLAG_VERTEX_48);
        library->Init(&device);
        CStream stream(bytes);
        file.reset(library->LoadPyroFile(&stream));
        emitter.reset(static_cast<CPyroParticleEmitter*>(file->CreateEmitter("bench")));
        emitter->PrepareRender();
        // This first step covers the time from 0 to 1/60 and fills the layer, so both benchmarks
        // start their clock at 1/60.
        emitter->Move(0.0f, 1.0f / 60.0f);
        emitter->Prepare(0.0f, 1.0f / 60.0f);
    }
    ~SEffect()
    {
        // The emitter and the file must go before the library they came from. Left to the members'
        // own destructors, they would be released only after this body, when the library is
        // already destroyed.
        emitter.reset();
        file.reset();
        DestroyParticleLibrary(library);
    }
    std::vector<u8> bytes;
    CNullDevice device;
    IPyroParticleLibrary* library = nullptr;
    std::unique_ptr<IPyroFile> file;
    std::unique_ptr<CPyroParticleEmitter> emitter;
};

void BM_LibraryLayer(benchmark::State& state)
{
    SEffect effect;
    // After SkipWithError the loop over state does not run, so a partly filled layer is not timed.
    if (effect.emitter->GetNumParticles() != kParticles)
        state.SkipWithError("the layer is not full");
    const f32 dt = 1.0f / 60.0f;
    f32 t = dt;
    for (auto _ : state)
    {
        // The order is that of a host frame: particles advance, their vertices are prepared, then
        // they are drawn. The clock keeps rising across iterations and is not reset.
        effect.emitter->Move(t, dt);
        s32 n = effect.emitter->Prepare(t, dt);
        benchmark::DoNotOptimize(effect.emitter->RenderAll());
        benchmark::DoNotOptimize(n);
        t += dt;
    }
    state.SetItemsProcessed(s64(state.iterations()) * kParticles);
}
BENCHMARK(BM_LibraryLayer);

// The same particles in an array, stepped by a plain loop.
struct SPlain
{
    CPyroVector3 position, direction;
    // Birth, life and the base values stay as copied, and the angle is carried from step to step.
    // The speed, size, visibility and colour below are worked out afresh in each step.
    f32 birth, life, speedBase, sizeBase, spinBase, weightBase, visibilityBase, angle;
    f32 speed, size, visibility, color[4];
};

void BM_PlainLoop(benchmark::State& state)
{
    SEffect effect;
    // A reference into the emitter: the loop reads its curves and gradient, so effect must live
    // until the end of the function.
    const CPyroParticleLayer& layer = effect.emitter->GetLayer(0);
    std::vector<SPlain> particles;
    // The braces fill SPlain by position. Most fields are floats, so reordering them in the struct
    // would mix up values without a compile error.
    for (const CPyroParticle* p = layer.m_Particles; p != nullptr; p = p->m_Next)
        particles.push_back({p->m_Position,
                             p->m_Direction,
                             p->m_BirthTime,
                             p->m_Life,
                             p->m_SpeedBase,
                             p->m_SizeXBase,
                             p->m_SpinBase,
                             p->m_WeightBase,
                             p->m_VisibilityBase,
                             p->m_Angle,
                             0,
                             0,
                             0,
                             {1, 1, 1, 1}});
    // Four vertices for each of 5000 particles, at 48 bytes each, make 960,000 bytes. The buffer
    // is allocated once and overwritten from its start in every iteration.
    std::vector<SPyroVertex48> vertices(size_t(kParticles) * 4);
    const CPyroCurve* c = layer.m_Curves;
    const f32 dt = 1.0f / 60.0f;
    f32 t = dt;
    for (auto _ : state)
    {
        // Birth times are on this scaled clock, so ages are taken from T, while the movement below
        // uses the unscaled dt. At t = 1/60, T is about 0.83.
        const f32 T = t * 50.0f;
        SPyroVertex48* out = vertices.data();
        for (SPlain& p : particles)
        {
            f32 age = T - p.birth;
            f32 x = age / p.life;
            GradientAt(layer.m_Gradient, x, p.color);
            p.size = p.sizeBase * c[L_SIZE_X_OVER_LIFE].GetValue(0.0f);
            p.speed = p.speedBase * c[L_VELOCITY_OVER_LIFE].GetValue(0.0f);
            p.visibility = p.visibilityBase * c[L_VISIBILITY_OVER_LIFE].GetValue(0.0f);
            f32 spin = p.spinBase * c[L_SPIN_OVER_LIFE].GetValue(0.0f);
            // With a weight base of 0.1 and a curve value of 1, g is 0.1 x 25 x 50 / 60, about
            // 2.08 for each step.
            f32 g = p.weightBase * c[L_WEIGHT_OVER_LIFE].GetValue(0.0f) * 25.0f * 50.0f * dt;
            // The over-life curves this layer leaves at 1 are looked up all
            // the same, as the library does.
            f32 rest = 0.0f;
            for (s32 k : {L_MESH_SPIN_OVER_LIFE, L_WIND_OVER_LIFE, L_ORBIT_OVER_LIFE, L_ATTRACTION_OVER_LIFE,
                          L_ORBIT_SHIFT_OVER_LIFE, L_BOUNCE_OVER_LIFE, L_MOTION_RAND_OVER_LIFE})
                rest += c[k].GetValue(0.0f);
            // The sum is used nowhere else, so without this the compiler could drop the seven
            // look-ups.
            benchmark::DoNotOptimize(rest);
            // The direction changes before the position, so this step already moves with the new
            // direction. It is not normalised again, so the pull builds up from step to step.
            p.direction.y -= g;
            p.position.x += dt * p.direction.x * p.speed;
            p.position.y += dt * p.direction.y * p.speed;
            p.angle += dt * spin;
            // The fourth colour component is scaled by the visibility and passed first, and the
            // other three follow in reverse order.
            u32 color = PackColor(p.visibility * p.color[3], p.color[2], p.color[1], p.color[0]);
            // A size of 1 gives corners 32 units from the centre on each axis.
            f32 hw = 32.0f * p.size, hh = 32.0f * p.size;
            const f32 offsets[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
            const f32 uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // The four vertices of a particle differ only in texture coordinate and corner offset.
            // The corners are not rotated here: the angle is written into each vertex instead.
            for (s32 k = 0; k < 4; ++k)
                *out++ = {p.position.x,  p.position.y, p.position.z, p.angle,  p.direction.x, p.direction.y,
                          p.direction.z, color,        uv[k][0],     uv[k][1], offsets[k][0], offsets[k][1]};
        }
        benchmark::DoNotOptimize(vertices.data());
        // Makes the compiler assume that the vertex memory is read, so that the writes are really
        // carried out in every iteration.
        benchmark::ClobberMemory();
        t += dt;
    }
    state.SetItemsProcessed(s64(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainLoop);
} // namespace

BENCHMARK_MAIN();
