// The depth z-pass of eight shadow-casting spot lights over 1,000 casters:
// through Kavu::CRenderStageDepthShadowZPass (the lights the lighting
// context collects, each light's caster set from the scene database, the
// caster groups, the depth context's targets on the render interface)
// against the same depth draws issued straight on the headless device (the
// same maps bound behind the same null targets, the casters each light's
// frustum holds worked out once beforehand, the same effect and draw per
// caster). Reported: the stage's rate over the direct loop's (aim: at
// least 0.6), side by side in one run; read the medians of
//   --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "bench_side_by_side.h"

#include <cstring>
#include <memory>
#include <vector>

#include "bench_effects.h"
#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/database/kavu_database.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_depth_shadow_stage.h"

using namespace Kavu;
namespace Gfx = JxHost::Gfx;

namespace
{

// PlaceCasters lays these out 40 to a row, so 1,000 fill 25 whole rows and x runs from -40 to 38,
// z from -25 to 23.
constexpr u32 kCasters = 1000;
constexpr u32 kLights = 8;
constexpr u32 kMapSize = 512;

// Position only, twelve bytes. The one-element layout made in Pass::Open and the stride
// Drawer::Draw passes both rest on this, so a new field here needs a new element there.
struct Vertex
{
    f32 x, y, z;
};

// A cube of half size 0.5 as a triangle list.
std::vector<Vertex> CubeTriangles()
{
    // A corner's number is its position in bits: 4 for +x, 2 for +y, 1 for +z, so corner 5 is
    // (0.5, -0.5, 0.5). Each row walks round one face's edge, which lets the 0-1-2 and 0-2-3 split
    // below cover the face; the first row is the face at x = -0.5.
    const u8 quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::vector<Vertex> out;
    for (const auto& q : quads)
    {
        for (u32 k : {0u, 1u, 2u, 0u, 2u, 3u})
        {
            const u32 c = q[k];
            out.push_back({(c & 4) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 1) ? 0.5f : -0.5f});
        }
    }
    return out;
}

// The draw both paths make for one caster: its World register, the depth
// effect applied, twelve triangles.
struct Drawer
{
    Gfx::Device* m_Device = nullptr;
    CEffect* m_Effect = nullptr;
    CMaterialSettingsBinding* m_Binding = nullptr;
    std::vector<Vertex> m_Cube = CubeTriangles();

    void Draw(const CKVector3& at) const
    {
        // One register per row, with the translation in the fourth component. The direct side's
        // light matrices are turned to the same layout in PlaceLights.
        const f32 world[16] = {1, 0, 0, at.x, 0, 1, 0, at.y, 0, 0, 1, at.z, 0, 0, 0, 1};
        m_Device->SetVertexShaderConstantF(KavuDx9::VS_WORLD, world, 4);
        u32 cursor = 0;
        // Applied anew for every caster on both paths, so the effect's cost is the same on each
        // side and the ratio shows what the stage adds.
        m_Effect->Apply(*m_Binding, 0, 0, &cursor, SEffectDrawContext());
        // Twelve is the 36 vertices of CubeTriangles over three; a different shape needs a
        // different count here.
        m_Device->DrawPrimitiveUP(Gfx::Primitive::TriangleList, 12, m_Cube.data(), sizeof(Vertex));
    }
};

// A caster's drawable part: the stage's groups hand it its whole geometry.
class CasterDrawable final : public CGeometryMeshRenderData
{
public:
    // Keeps a reference to the drawer, which must outlive it; in Pass the drawer is declared ahead
    // of the drawables and so is destroyed after them. The position is copied.
    CasterDrawable(const Drawer& drawer, const CKVector3& at)
        : CGeometryMeshRenderData(nullptr), m_Drawer(drawer), m_At(at)
    {
    }
    // The matrices and buffers handed in are ignored and the stored position is used. Both entry
    // points make the same draw, so whichever one the stage picks, its device work matches the
    // direct loop's.
    void Render(const CKMatrix4x3&, const CKMatrix4x3&, u32, const SGeometryBuffers&) override { m_Drawer.Draw(m_At); }
    void RenderSimple(const CKMatrix4x3&, const CKMatrix4x3&, u32, const SGeometryBuffers&) override
    {
        m_Drawer.Draw(m_At);
    }

private:
    const Drawer& m_Drawer;
    CKVector3 m_At;
};

// The database's collection for the one stage.
class Collector final : public IStageRenderer
{
public:
    Collector(CDatabase& database, CRenderStage& stage) : m_Database(database), m_Stage(stage) {}
    // The entity has to be complete by now: PlaceCasters sets its flags, box and matrix first, so
    // that both the classification and the insertion see the final values.
    void Add(CEntityRenderData* data)
    {
        const s32 bucket = m_Stage.ClassifyEntity(data);
        data->m_Buckets[0] = s8(bucket);
        m_Database.Insert(data);
    }
    // One set is reset and refilled on each call, so a returned pointer describes the latest
    // camera only and must be used up before the next call.
    CVisibleSet* CollectVisible(CCamera* camera, CRenderStage*) override
    {
        m_Set.Reset();
        m_Set.SetCamera(camera);
        m_Database.CollectVisible(m_Set, camera, 0);
        return &m_Set;
    }
    CTextureHandle* GetGrabTarget() override { return nullptr; }

private:
    CDatabase& m_Database;
    CRenderStage& m_Stage;
    CVisibleSet m_Set;
};

// Owns the whole scene and draws it in two ways. Open must return true before ThroughStage or
// Direct is called; the destructor also copes with an Open that stopped part way.
class Pass
{
public:
    bool Open()
    {
        if (JxHost::Headless::CreateHeadlessDevice(256, 256, &m_Device) != Gfx::Ok)
        {
            return false;
        }
        m_Textures = std::make_unique<KavuDx9::CTextureManager>();
        m_Ri = std::make_unique<KavuDx9::CRenderInterface>();
        bool ready = false;
        // ready starts out false, so Open fails unless the command reports success through the
        // pointer.
        SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(m_Device.Get(), KavuDx9::SDeviceSettings{}, &ready);
        if (!ready || !LoadDepthEffect())
        {
            return false;
        }
        const Gfx::VertexElement e[] = {{0, 0, Gfx::DeclType::Float3, Gfx::DeclUsage::Position, 0}};
        if (m_Device->CreateVertexLayout(e, 1, &m_Layout) != Gfx::Ok || m_Device->CreateFence(&m_Fence) != Gfx::Ok)
        {
            return false;
        }
        m_Drawer.m_Device = m_Device.Get();
        m_Drawer.m_Effect = m_Effect.get();
        m_Drawer.m_Binding = &m_Binding;
        // Casters come before lights, because PlaceLights tests every caster's box against each
        // light's frustum and keeps pointers into m_Places.
        PlaceCasters();
        PlaceLights();
        // A view that sees every light.
        m_View.GetFrustum().m_YScaleFromDisplay = 0;
        m_View.GetFrustum().m_Far = 2000.0f;
        m_View.SetPosition(CKVector3(0, 400, -1));
        m_View.LookAt(CKVector3(), 2, false);
        m_View.Update(0.0f);
        // Comes after the camera has been moved and updated, so the planes used for culling belong
        // to the final view.
        m_View.GetFrustum().UpdatePlanes();
        return true;
    }

    void ThroughStage()
    {
        m_Device->SetVertexLayout(m_Layout.Get());
        m_Stage.Render(&m_Collector, &m_View);
        Finish();
    }
    // Replays what the stage does per light from data prepared in PlaceLights, without any
    // collecting or culling. The depth surface and target found on entry are put back, so the next
    // ThroughStage starts from the same device state.
    void Direct()
    {
        m_Device->SetVertexLayout(m_Layout.Get());
        Gfx::Ref<Gfx::Surface> savedDepth;
        m_Device->GetDepthStencilSurface(&savedDepth);
        Gfx::Ref<Gfx::Surface> savedTarget;
        m_Device->GetRenderTarget(0, &savedTarget);
        for (u32 i = 0; i < kLights; ++i)
        {
            const SDirectLight& light = m_Direct[i];
            m_Device->SetDepthStencilSurface(light.m_Map.Get());
            m_Device->SetRenderTarget(0, light.m_Dummy.Get());
            // Clears depth to the far value 1.0, and stencil, once per light; without it a map
            // would keep the depths of the previous run and reject draws. The colour target is
            // left alone.
            m_Device->Clear(0, nullptr, Gfx::ClearZBuffer | Gfx::ClearStencil, 0, 1.0f, 0);
            m_Device->SetVertexShaderConstantF(KavuDx9::VS_PROJECTION, light.m_Projection, 4);
            m_Device->SetVertexShaderConstantF(KavuDx9::VS_VIEW, light.m_View, 4);
            for (const CKVector3* at : light.m_Casters)
            {
                m_Drawer.Draw(*at);
            }
        }
        m_Device->SetRenderTarget(0, savedTarget.Get());
        m_Device->SetDepthStencilSurface(savedDepth.Get());
        Finish();
    }
    u32 GetMapsDrawn() const { return m_Stage.GetMapsDrawn(); }
    // Counts a caster once for each light that holds it, so the total can exceed kCasters, up to
    // 8,000.
    u32 GetDirectDraws() const
    {
        u32 n = 0;
        for (const SDirectLight& light : m_Direct)
        {
            n += u32(light.m_Casters.size());
        }
        return n;
    }
    u32 GetStageDraws() const
    {
        u32 n = 0;
        for (const auto& context : m_Contexts)
        {
            n += context->GetDrawCount();
        }
        return n;
    }

    // Order matters. The contexts give up their resources while the render interface still exists,
    // and the lights leave the manager before the contexts they point at are destroyed. The effect
    // goes before its device pointer is cleared, and the textures before DeleteDevice. The null
    // checks cover an Open that failed before the interface was made; m_Device itself is released
    // after this body.
    ~Pass()
    {
        for (auto& context : m_Contexts)
        {
            context->ReleaseResources();
        }
        for (auto& light : m_LightData)
        {
            m_Lights.RemoveLight(light.get());
        }
        m_Contexts.clear();
        m_Effect.reset();
        SetEffectDevice(nullptr);
        if (m_Ri != nullptr)
        {
            m_Ri->ReleaseRenderTargets();
        }
        m_Textures.reset();
        if (m_Ri != nullptr)
        {
            m_Ri->DeleteDevice();
        }
        m_Ri.reset();
    }

private:
    // Waits until the device has drawn what it was given.
    void Finish()
    {
        // Both paths end with this wait, so drawing the device has put off is charged to the side
        // that asked for it and doesn't spill into the other's time.
        m_Fence->Issue();
        while (!m_Fence->Poll(true))
        {
        }
    }

    // What Direct needs for one light, worked out once. m_Casters points into m_Places, which must
    // not grow after PlaceLights has run.
    struct SDirectLight
    {
        Gfx::Ref<Gfx::Surface> m_Map;
        Gfx::Ref<Gfx::Surface> m_Dummy;
        f32 m_Projection[16];
        f32 m_View[16];
        std::vector<const CKVector3*> m_Casters;
    };

    bool LoadDepthEffect()
    {
        m_Adapter = std::make_unique<CEffectGfxDevice>(m_Device.Get());
        SetEffectDevice(m_Adapter.get());
        m_Effect = JxBench::LoadBuiltInEffect("render_z.fx");
        if (m_Effect == nullptr)
        {
            return false;
        }
        // The settings take the effect's parameters first; the binding that Drawer hands to Apply
        // is then filled from them, so CopyValues comes last.
        m_Effect->CopyParametersTo(m_Settings);
        m_Settings.SetBinding(&m_Binding);
        m_Binding.CopyValues();
        return true;
    }
    void PlaceCasters()
    {
        for (u32 i = 0; i < kCasters; ++i)
        {
            // Steps of 2 between unit cubes leave gaps of 1. Caster 41 is column 1 of row 1, at x
            // = -38, z = -23.
            m_Places.push_back(CKVector3(f32(i % 40) * 2.0f - 40.0f, 0.0f, f32(i / 40) * 2.0f - 25.0f));
        }
        for (const CKVector3& at : m_Places)
        {
            m_Drawables.push_back(std::make_unique<CasterDrawable>(m_Drawer, at));
            m_Casters.push_back(std::make_unique<CEntityRenderData>(nullptr));
            CEntityRenderData* data = m_Casters.back().get();
            // A plain pointer: m_Drawables keeps the drawable alive.
            data->m_GeometryRenderData = m_Drawables.back().get();
            data->m_Shown = 1;
            data->m_RenderFlags = RENDER_FLAG_CAST_SHADOWS | RENDER_FLAG_NO_FAST_Z;
            data->m_WorldBox.m_Centre = at;
            // Matches the cube's half size, so culling by box agrees with the geometry drawn.
            data->m_WorldBox.m_HalfSize = CKVector3(0.5f, 0.5f, 0.5f);
            data->m_ObjectMatrix.SetTranslation(at);
            m_Collector.Add(data);
        }
    }
    void PlaceLights()
    {
        for (u32 i = 0; i < kLights; ++i)
        {
            // Two rows of four lights, 20 above the casters. Light 5 is column 1 of row 1: x =
            // -10, z = 12.5.
            const CKVector3 at(f32(i % 4) * 20.0f - 30.0f, 20.0f, f32(i / 4) * 25.0f - 12.5f);
            m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
            CLightRenderData* light = m_LightData.back().get();
            SLightProperties& p = light->m_Properties;
            p.m_Kind = LIGHT_KIND_SPOT;
            p.m_Range = 40.0f;
            p.m_OuterAngle = 0.7f;
            p.m_InnerAngle = 0.5f;
            p.m_Visible = 1;
            p.m_CastShadows = 1;
            p.m_ShadowMapSize = kMapSize;
            p.m_Colour[0] = p.m_Colour[1] = p.m_Colour[2] = 1.0f;
            // The z axis up: the spot shines down (-z).
            CKMatrix4x3& m = light->m_WorldMatrix;
            // The third triple is the first crossed with the second, so this is a pure rotation
            // without mirroring.
            m.m[0] = 1, m.m[1] = 0, m.m[2] = 0;
            m.m[3] = 0, m.m[4] = 0, m.m[5] = -1;
            m.m[6] = 0, m.m[7] = 1, m.m[8] = 0;
            m.SetTranslation(at);
            light->m_Bound.m_Centre = at;
            // Half size equals m_Range, so the box encloses everything the light can reach.
            light->m_Bound.m_HalfSize = CKVector3(40, 40, 40);
            auto context = std::make_unique<KavuDx9::CDepthShadowContext>(nullptr, light);
            context->SetZMaterials(&m_ZMaterial, &m_ZMaterial);
            context->CreateResources();
            light->m_ShadowContext = context.get();
            m_Lights.AddLight(light);
            // The direct side: the same map and dummy target, the camera the
            // context fits, the casters its frustum holds.
            SDirectLight& direct = m_Direct[i];
            // The direct side draws into the context's own surfaces, not into copies, so both
            // paths write the same maps. CreateResources has to come first.
            KavuDx9::DeviceTextureOf(context->GetShadowTexture()->GetTexture())->GetSurfaceLevel(0, &direct.m_Map);
            KavuDx9::DeviceTextureOf(context->GetDummyTarget().GetTexture())->GetSurfaceLevel(0, &direct.m_Dummy);
            // Fits the camera to the light before its matrices and planes are read below.
            context->UpdateCamera();
            const CFrustum& f = context->GetCamera()->GetFrustum();
            for (int r = 0; r < 4; ++r)
            {
                for (int c = 0; c < 4; ++c)
                {
                    // Transposes for the shader registers: element 12 (r = 3, c = 0) lands at
                    // index 3, the fourth component of the first register, where Drawer::Draw puts
                    // a translation's x.
                    direct.m_Projection[c * 4 + r] = f.GetProjectionMatrix().m[r * 4 + c];
                    direct.m_View[c * 4 + r] = f.GetViewMatrix().m[r * 4 + c];
                }
            }
            for (u32 k = 0; k < kCasters; ++k)
            {
                // Done here, outside the timing, so the direct loop pays nothing for culling while
                // the stage collects its casters on every render.
                if (f.IsAabbVisible(m_Casters[k]->m_WorldBox))
                {
                    direct.m_Casters.push_back(&m_Places[k]);
                }
            }
            // Moving the unique_ptr leaves the context where it is, so the light's m_ShadowContext
            // stays valid.
            m_Contexts.push_back(std::move(context));
        }
    }

    Gfx::Ref<Gfx::Device> m_Device;
    Gfx::Ref<Gfx::VertexLayout> m_Layout;
    Gfx::Ref<Gfx::Fence> m_Fence;
    KavuDx9::CRenderDataFactory m_Factory;
    // Stands in for the display's depth materials: the drawables apply the
    // depth effect themselves, as the direct loop does.
    CMaterialRenderData m_ZMaterial{nullptr};
    std::unique_ptr<KavuDx9::CTextureManager> m_Textures;
    std::unique_ptr<KavuDx9::CRenderInterface> m_Ri;
    std::unique_ptr<CEffectGfxDevice> m_Adapter;
    std::unique_ptr<CEffect> m_Effect;
    CMaterialSettings m_Settings;
    CMaterialSettingsBinding m_Binding{&m_Settings};
    Drawer m_Drawer;
    CLightManager m_Lights;
    CDatabaseOctree m_Database{CKVector3(200, 200, 200), CKVector3(), 0.0005f};
    CRenderStageDepthShadowZPass m_Stage;
    // Holds references to m_Database and m_Stage, so it must stay declared after them.
    Collector m_Collector{m_Database, m_Stage};
    CCamera m_View;
    std::vector<CKVector3> m_Places;
    std::vector<std::unique_ptr<CasterDrawable>> m_Drawables;
    std::vector<std::unique_ptr<CEntityRenderData>> m_Casters;
    std::vector<std::unique_ptr<CLightRenderData>> m_LightData;
    std::vector<std::unique_ptr<KavuDx9::CDepthShadowContext>> m_Contexts;
    SDirectLight m_Direct[kLights];
};

void DepthPassThroughTheStageAgainstDirectDraws(benchmark::State& state)
{
    Pass pass;
    if (!pass.Open())
    {
        state.SkipWithError("no headless device or render_z.fx");
        return;
    }
    pass.ThroughStage();
    pass.Direct();
    // One untimed run of each side proves they do equal work before anything is measured: a map
    // for every light, matching draw totals, and a total above zero, since two empty passes would
    // match as well.
    if (pass.GetMapsDrawn() != kLights || pass.GetStageDraws() != pass.GetDirectDraws() || pass.GetDirectDraws() == 0)
    {
        state.SkipWithError("the stage did not draw what the direct loop draws");
        return;
    }
    // Wall time, so that the wait on the fence counts too.
    JxBench::SSideBySide timing(JxBench::EClock::Wall);
    for (auto _ : state)
    {
        timing.Run([&] { pass.ThroughStage(); }, [&] { pass.Direct(); });
    }
    // A ratio of rates, so higher is better for the stage: 10 ms through the stage against 6 ms
    // direct gives 0.6.
    timing.ReportRate(state, "stage_over_direct");
    state.counters["draws"] = double(pass.GetDirectDraws());
}
BENCHMARK(DepthPassThroughTheStageAgainstDirectDraws)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Apply(JxBench::WithSpread);

} // namespace

BENCHMARK_MAIN();
