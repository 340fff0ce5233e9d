// A frame of 2,000 standard-material meshes on the headless device, lit by
// four point lights against the same frame unlit: the cost of lighting as a
// ratio of frames per second, measured side by side in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_effects.h"
#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

constexpr u32 kMeshes = 2000;
constexpr u32 kLights = 4;

// Must agree with the vertex layout made in Open: position at byte 0, normal at 12, colour at 24.
// Its size is also the stride of each draw.
struct Vertex
{
    f32 x, y, z;
    f32 nx, ny, nz;
    u32 color;
};

// Owns the device, the effect and the lights of the test. Open must have succeeded before
// SetLighting or Frame is called, as both use what it creates.
class Scene
{
public:
    bool Open()
    {
        // The calls are chained so that the first failure stops the rest, each later one needing
        // the device or texture made before it. The plain surface has the target's size and format
        // so that Frame can copy into it.
        if (JxHost::Headless::CreateHeadlessDevice(256, 256, &m_Device) != Gfx::Ok ||
            m_Device->CreateTexture(256, 256, 1, Gfx::UsageRenderTarget, Gfx::Format::A8R8G8B8, &m_Rt) != Gfx::Ok ||
            m_Rt->GetSurfaceLevel(0, &m_Surface) != Gfx::Ok ||
            m_Device->CreateOffscreenPlainSurface(256, 256, Gfx::Format::A8R8G8B8, &m_Plain) != Gfx::Ok)
        {
            return false;
        }
        m_Device->SetRenderTarget(0, m_Surface.Get());
        const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float3, Gfx::DeclUsage::Position, 0},
                                        {0, 12, Gfx::DeclType::Float3, Gfx::DeclUsage::Normal, 0},
                                        {0, 24, Gfx::DeclType::Color, Gfx::DeclUsage::Color, 0}};
        if (m_Device->CreateVertexLayout(e, 3, &m_Layout) != Gfx::Ok)
        {
            return false;
        }
        m_Device->SetVertexLayout(m_Layout.Get());
        m_Adapter = std::make_unique<CEffectGfxDevice>(m_Device.Get());
        SetEffectDevice(m_Adapter.get());
        m_Effect = JxBench::LoadBuiltInEffect("standard.fx");
        if (m_Effect == nullptr)
        {
            return false;
        }
        // The settings take their parameters from the effect before the binding copies the values;
        // SetLighting later looks up UseLighting among these same settings.
        m_Effect->CopyParametersTo(m_Settings);
        m_Settings.SetBinding(&m_Binding);
        m_Binding.CopyValues();
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Each row holds the factors for one output with the offset last: x / 128 - 1 and 1 - y /
        // 128. Positions are thus pixels of the 256x256 target, (0, 0) being the top left corner.
        const f32 projection[16] = {1.0f / 128, 0, 0, -1, 0, -1.0f / 128, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Device->SetVertexShaderConstantF(216, projection, 4);
        m_Device->SetVertexShaderConstantF(220, identity, 4);
        for (u32 i = 0; i < kLights; ++i)
        {
            SEffectLight& l = m_Lights[i];
            l.m_Kind = SEffectLight::KIND_POINT;
            // Puts the lights at the centres of the target's quarters: (64, 64), (192, 64), (64,
            // 192) and (192, 192), on the side the mesh normals face. With a range of 200 not
            // every light reaches every mesh: the last one is about 272 away from the mesh at the
            // origin.
            l.m_Position[0] = 64.0f + 128.0f * (i % 2);
            l.m_Position[1] = 64.0f + 128.0f * (i / 2);
            l.m_Position[2] = -20;
            l.m_Color[0] = l.m_Color[1] = l.m_Color[2] = 0.5f;
            l.m_Range = 200;
        }
        return true;
    }

    // Switches the material and the draw context together. The new value goes into the settings,
    // then into the binding, which is what Apply receives, and m_Lit makes Frame pass matching
    // light counts and flags.
    void SetLighting(bool on)
    {
        CParameter* p = m_Settings.FindByHash(KCRC32String("UseLighting"));
        const u8 value = on ? 1 : 0;
        m_Settings.SetValue(*p, &value, 1);
        m_Binding.CopyValues();
        m_Binding.SetDirty(true);
        m_Lit = on;
    }

    // One frame: every mesh placed by its World register, applied and drawn;
    // the read-back waits for the device to finish.
    void Frame()
    {
        m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0);
        SEffectDrawContext context;
        context.m_VisibleLights = m_Lit ? kLights : 0;
        context.m_Lights = m_Lights;
        const Vertex v[6] = {{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {4, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                             {0, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {4, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                             {4, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {0, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}};
        for (u32 i = 0; i < kMeshes; ++i)
        {
            // Places the 4x4 quads in 40 rows of 50, 5 units apart across and 6 down, so none
            // overlap. The last, i = 1999, starts at (245, 234) and ends at (249, 238), still
            // inside the target.
            const f32 world[16] = {1, 0, 0, f32(i % 50) * 5, 0, 1, 0, f32(i / 50) * 6, 0, 0, 1, 0, 0, 0, 0, 1};
            m_Device->SetVertexShaderConstantF(210, world, 4);
            u32 cursor = 0;
            m_Effect->Apply(m_Binding, 0, m_Lit ? u32(APPLY_LIGHTING) : 0u, &cursor, context);
            m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, v, sizeof(Vertex));
        }
        m_Device->GetRenderTargetData(m_Surface.Get(), m_Plain.Get());
    }

    // The effect goes first, while the adapter is still registered and alive; then the global
    // pointer is cleared before the adapter itself is destroyed with the members.
    ~Scene()
    {
        m_Effect.reset();
        SetEffectDevice(nullptr);
    }

private:
    // Members are destroyed in reverse order, so the device has to stay above the adapter, which
    // was built on its raw pointer.
    Gfx::Ref<Gfx::Device> m_Device;
    Gfx::Ref<Gfx::Texture> m_Rt;
    Gfx::Ref<Gfx::Surface> m_Surface;
    Gfx::Ref<Gfx::Surface> m_Plain;
    Gfx::Ref<Gfx::VertexLayout> m_Layout;
    std::unique_ptr<CEffectGfxDevice> m_Adapter;
    std::unique_ptr<CEffect> m_Effect;
    CMaterialSettings m_Settings;
    // Holds the address of m_Settings, so it is declared after it and destroyed before it.
    CMaterialSettingsBinding m_Binding{&m_Settings};
    SEffectLight m_Lights[kLights];
    bool m_Lit = false;
};

// Times one frame, read-back included. The switch of lighting happens before the clock starts and
// is not counted.
double SecondsOf(Scene& scene, bool lit)
{
    scene.SetLighting(lit);
    auto start = std::chrono::steady_clock::now();
    scene.Frame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alternates lit and unlit frames so both see the same machine load.
void StandardLitAgainstUnlit(benchmark::State& state)
{
    Scene scene;
    if (!scene.Open())
    {
        state.SkipWithError("no headless device or standard.fx");
        return;
    }
    // One untimed frame of each kind, so that first-use costs stay out of both sums.
    SecondsOf(scene, true);
    SecondsOf(scene, false);
    double lit = 0, unlit = 0;
    for (auto _ : state)
    {
        lit += SecondsOf(scene, true);
        unlit += SecondsOf(scene, false);
    }
    const double frames = double(state.iterations());
    state.counters["lit_fps"] = frames / lit;
    state.counters["unlit_fps"] = frames / unlit;
    // Each side has drawn the same number of frames, so the time ratio inverted is the ratio of
    // frame rates: 20 ms lit and 10 ms unlit give 50 and 100 fps, hence 0.5.
    state.counters["lit_over_unlit"] = unlit / lit;
}
BENCHMARK(StandardLitAgainstUnlit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
