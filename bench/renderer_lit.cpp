// A frame of 2,000 lit meshes through the renderer (the scene database
// collects them, the default stage sorts and draws them, the stage lighting
// selects each one's lights in the 14-light default context, four point
// lights in reach of each) against the same draws with the same constants
// issued straight on the headless device. Reported: the renderer's frame
// rate over the direct loop's (aim: at least 0.5), side by side in one run.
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
#include "kavu/database/kavu_database.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/scene/kavu_camera.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

// Laid out by PlaceMeshes as 40 rows of 50.
constexpr u32 kMeshes = 2000;
constexpr u32 kLights = 4;

// The field offsets 0, 12 and 24 are repeated in the vertex layout built by Frame::Open, so the
// two must change together.
struct Vertex
{
    f32 x, y, z;
    f32 nx, ny, nz;
    u32 color;
};

// Two triangles forming a 4 x 4 square at z = 0.5. The normals point to negative z, the side on
// which PlaceLights puts the lights.
const Vertex kQuad[6] = {{0, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {4, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                         {0, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {4, 0, 0.5f, 0, 0, -1, 0xFFFFFFFF},
                         {4, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}, {0, 4, 0.5f, 0, 0, -1, 0xFFFFFFFF}};

// The draw both paths make: the mesh's World register, the effect applied
// with the draw's lights, two triangles.
struct Drawer
{
    // None of the three is owned. Frame fills them in once the device and effect exist, and they
    // must be valid before the first Draw.
    Gfx::Device* m_Device = nullptr;
    CEffect* m_Effect = nullptr;
    CMaterialSettingsBinding* m_Binding = nullptr;

    void Draw(const CKVector3& at, const SEffectDrawContext& context) const
    {
        // The translation sits in the fourth column, so each group of four floats is one row and
        // one constant register; the matrix fills registers 210 to 213.
        const f32 world[16] = {1, 0, 0, at.x, 0, 1, 0, at.y, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Device->SetVertexShaderConstantF(210, world, 4);
        u32 cursor = 0;
        m_Effect->Apply(*m_Binding, 0, APPLY_LIGHTING, &cursor, context);
        m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 2, kQuad, sizeof(Vertex));
    }
};

// A mesh as the renderer sees it: drawn with the lighting the stage put
// into the effect draw context.
class Mesh final : public CEntityRenderData
{
public:
    Mesh(const Drawer& drawer, const CKVector3& at, CGeometryMeshRenderData* drawable)
        : CEntityRenderData(nullptr), m_Drawer(drawer)
    {
        m_GeometryRenderData = drawable;
        m_Shown = 1;
        m_RenderFlags = RENDER_FLAG_LIGHTING;
        // The square reaches from the mesh's place to 4 units further in x and y, hence a centre 2
        // units in and half sizes of 2. The small z extent keeps the flat square's box from having
        // zero thickness.
        m_WorldBox.m_Centre = CKVector3(at.x + 2, at.y + 2, 0.5f);
        m_WorldBox.m_HalfSize = CKVector3(2, 2, 0.01f);
        m_At = at;
    }
    void Render() override { m_Drawer.Draw(m_At, KavuHD::GetEffectDrawContext()); }

private:
    // A reference to the Drawer inside Frame, so a Frame must not be moved or destroyed while its
    // meshes are in use.
    const Drawer& m_Drawer;
    CKVector3 m_At;
};

class Frame
{
public:
    // Builds the scene in dependency order: device and target, effect, constants and camera, then
    // lights and meshes. It returns false at the first failed step, and the destructor can still
    // run on what was built by then.
    bool Open()
    {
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
        if (m_Device->CreateVertexLayout(e, 3, &m_Layout) != Gfx::Ok || !LoadStandard())
        {
            return false;
        }
        m_Device->SetVertexLayout(m_Layout.Get());
        const u8 on = 1;
        // Comes after LoadStandard, which copies the effect's parameters into the settings; before
        // that there is no UseLighting entry to find. The binding holds its own values, so the
        // change takes effect through the CopyValues call that follows.
        m_Settings.SetValue(*m_Settings.FindByHash(KCRC32String("UseLighting")), &on, 1);
        m_Binding.CopyValues();
        m_Binding.SetDirty(true);
        // Meshes from (-125, -120) to (125, 120): x and y over 128, z kept.
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Dividing by 128 puts the outermost corner, x = 124, at about 0.97, inside the clip range
        // of -1 to 1. No mesh is clipped, so both paths fill the same pixels.
        const f32 projection[16] = {1.0f / 128, 0, 0, 0, 0, 1.0f / 128, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Device->SetVertexShaderConstantF(216, projection, 4);
        m_Device->SetVertexShaderConstantF(220, identity, 4);
        CKMatrix4 frustum;
        // The camera gets the same scale as the shader constants, because the renderer culls by
        // these planes while the GPU uses the registers. If they differed, the renderer could drop
        // meshes that the direct loop still draws. UpdatePlanes comes after both matrices since
        // the planes derive from them.
        frustum.m[0] = frustum.m[5] = 1.0f / 128;
        m_Camera.GetFrustum().SetProjectionMatrix(frustum);
        m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
        m_Camera.GetFrustum().UpdatePlanes();
        m_Drawer = {m_Device.Get(), m_Effect.get(), &m_Binding};
        PlaceLights();
        PlaceMeshes();
        return true;
    }

    // The baseline: one light list, filled in beforehand by PlaceLights, serves all the draws, so
    // there is no collecting, sorting or light selection in this time.
    double Direct()
    {
        return Timed(
            [this]
            {
                SEffectDrawContext context;
                context.m_VisibleLights = kLights;
                context.m_Lights = m_Direct;
                for (const CKVector3& at : m_Places)
                    m_Drawer.Draw(at, context);
            });
    }
    // Runs the stage on the whole scene; the draws come back through Mesh::Render and end in the
    // same Drawer as the direct loop.
    double ThroughRenderer()
    {
        return Timed([this] { m_Stage->Render(&m_Renderer, &m_Camera); });
    }
    u32 GetDrawCount() const { return m_Stage->GetDrawCount(); }

    ~Frame()
    {
        // The global lighting pointer refers to a member of this object, so it is cleared first.
        // The lights leave the manager while they still exist, and the effect is released while
        // its device adapter is still registered.
        SetStageLighting(nullptr);
        for (auto& light : m_LightData)
            m_Lights.RemoveLight(light.get());
        m_Meshes.clear();
        m_Effect.reset();
        SetEffectDevice(nullptr);
    }

private:
    bool LoadStandard()
    {
        m_Adapter = std::make_unique<CEffectGfxDevice>(m_Device.Get());
        // The adapter has to be registered before the effect is loaded, as the effect system
        // reaches the device through this global setting.
        SetEffectDevice(m_Adapter.get());
        m_Effect = JxBench::LoadBuiltInEffect("standard.fx");
        if (m_Effect == nullptr)
            return false;
        m_Effect->CopyParametersTo(m_Settings);
        m_Settings.SetBinding(&m_Binding);
        m_Binding.CopyValues();
        return true;
    }
    void PlaceLights()
    {
        for (u32 i = 0; i < kLights; ++i)
        {
            // The four lights sit at the corners (-64, -64), (64, -64), (-64, 64) and (64, 64), in
            // front of the meshes at z = -20.
            const CKVector3 at(i % 2 == 0 ? -64.0f : 64.0f, i / 2 == 0 ? -64.0f : 64.0f, -20.0f);
            m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
            CLightRenderData* light = m_LightData.back().get();
            SLightProperties& p = light->m_Properties;
            p.m_Kind = LIGHT_KIND_POINT;
            // The farthest mesh corner is about 265 units from a light, so a range of 400 lets
            // each light reach each mesh. That is what makes the fixed list of the direct path
            // equal to the stage's selection.
            p.m_Range = 400;
            p.m_Visible = 1;
            p.m_Colour[0] = p.m_Colour[1] = p.m_Colour[2] = 0.5f;
            light->m_WorldMatrix.SetTranslation(at);
            light->m_Bound.m_Centre = at;
            light->m_Bound.m_HalfSize = CKVector3(400, 400, 400);
            m_Lights.AddLight(light);
            // The same light again in the form the effect takes, for Direct. Position, colour and
            // range must stay equal to the values above or the two paths no longer draw the same
            // frame.
            SEffectLight& l = m_Direct[i];
            l.m_Kind = SEffectLight::KIND_POINT;
            l.m_Position[0] = at.x;
            l.m_Position[1] = at.y;
            l.m_Position[2] = at.z;
            l.m_Color[0] = l.m_Color[1] = l.m_Color[2] = 0.5f;
            l.m_Range = 400;
        }
        SetStageLighting(&m_Lighting);
    }
    void PlaceMeshes()
    {
        m_Stage = new KavuHD::CRenderStageDefault();
        m_Renderer.AddStage(m_Stage);
        m_Renderer.SetDatabase(&m_Database);
        for (u32 i = 0; i < kMeshes; ++i)
        {
            // Steps of 5 and 6 units keep the 4-unit squares from overlapping: mesh 51 is column 1
            // of row 1 and lands at (-120, -114).
            const CKVector3 at(f32(i % 50) * 5 - 125, f32(i / 50) * 6 - 120, 0);
            m_Places.push_back(at);
            // Each mesh is allocated separately, so its address stays valid when the vector grows;
            // the renderer and the database are given plain pointers to it.
            m_Meshes.push_back(std::make_unique<Mesh>(m_Drawer, at, &m_Drawable));
            m_Renderer.AddEntity(m_Meshes.back().get());
            m_Database.Insert(m_Meshes.back().get());
        }
    }
    // Clears before the clock starts, then times the work together with a copy of the target to
    // system memory. The copy needs the finished picture, so it makes the time include the drawing
    // and not just the submission; both paths pay for it equally.
    template <class F> double Timed(F work)
    {
        m_Device->Clear(0, nullptr, 1, 0xFF000000, 1.0f, 0);
        const auto start = std::chrono::steady_clock::now();
        work();
        m_Device->GetRenderTargetData(m_Surface.Get(), m_Plain.Get());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Members are destroyed in reverse order, so the device, declared first, goes last, after the
    // surfaces, adapter and effect that use it. The settings must also stay ahead of the binding,
    // which is constructed with their address.
    Gfx::Ref<Gfx::Device> m_Device;
    Gfx::Ref<Gfx::Texture> m_Rt;
    Gfx::Ref<Gfx::Surface> m_Surface;
    Gfx::Ref<Gfx::Surface> m_Plain;
    Gfx::Ref<Gfx::VertexLayout> m_Layout;
    std::unique_ptr<CEffectGfxDevice> m_Adapter;
    std::unique_ptr<CEffect> m_Effect;
    CMaterialSettings m_Settings;
    CMaterialSettingsBinding m_Binding{&m_Settings};
    Drawer m_Drawer;
    CLightManager m_Lights;
    CStageLighting m_Lighting;
    std::vector<std::unique_ptr<CLightRenderData>> m_LightData;
    SEffectLight m_Direct[kLights];
    CCamera m_Camera;
    CRenderer m_Renderer;
    CDatabaseDefault m_Database;
    KavuHD::CRenderStageDefault* m_Stage = nullptr;
    // What makes the stage classify the meshes as drawables.
    CGeometryMeshRenderData m_Drawable{nullptr};
    std::vector<CKVector3> m_Places;
    std::vector<std::unique_ptr<Mesh>> m_Meshes;
};

// Alternates the two frames so both see the same machine load.
void RendererAgainstDirectDraws(benchmark::State& state)
{
    Frame frame;
    if (!frame.Open())
    {
        state.SkipWithError("no headless device or standard.fx");
        return;
    }
    // One unmeasured frame of each path takes the first-use costs out of the loop and gives the
    // draw count that is checked next.
    frame.ThroughRenderer();
    frame.Direct();
    // A culled or unclassified mesh would mean less work for the renderer and a ratio that
    // flatters it, so a count other than 2,000 stops the run.
    if (frame.GetDrawCount() != kMeshes)
    {
        state.SkipWithError("the renderer did not draw every mesh");
        return;
    }
    double renderer = 0, direct = 0;
    for (auto _ : state)
    {
        // Uses the times returned by the frames, because the benchmark's own time covers both
        // paths and the clears as well.
        renderer += frame.ThroughRenderer();
        direct += frame.Direct();
    }
    const double frames = double(state.iterations());
    state.counters["renderer_fps"] = frames / renderer;
    state.counters["direct_fps"] = frames / direct;
    // The frame count cancels out of the ratio of the two rates. For 100 frames taking 2 s through
    // the renderer and 1 s direct, the rates are 50 and 100 and this gives 0.5.
    state.counters["renderer_over_direct"] = direct / renderer;
}
BENCHMARK(RendererAgainstDirectDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
