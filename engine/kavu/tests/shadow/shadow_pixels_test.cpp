// Shadows drawn on the headless device through their stages and read back:
// the projected shadow of a box under a directional light (white where
// nothing casts, the light's secondary colour, softened, where the box
// projects, at the texels the shadow matrix gives), and the depth shadow of
// a spot light on both device paths (a depth texture behind a null colour
// target; a float colour map with a depth surface of its own), whose map
// holds at a caster's texel that point's depth through the context's
// projection. The material counter names a context's material once.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/stage_test_support.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/database/kavu_database.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/renderer/kavu_render_stages.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_depth_shadow_stage.h"
#include "kavu/shadow/kavu_hd_shadow_context.h"
#include "kavu/texture/kavu_texture.h"

#include <cmath>
#include <cstdio>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

class ShadowPixels : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        // The render size is the map's: targets share the interface's depth
        // surface, and a device draws only where both reach.
        ASSERT_NO_FATAL_FAILURE(Start(512, 512));
        m_Scene = std::make_unique<CSceneManagers>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Lights = std::make_unique<CLightManager>();
        m_PreviousLighting = SetStageLighting(&m_StageLighting);
    }
    void TearDown() override
    {
        SetStageLighting(m_PreviousLighting == GetDefaultStageLighting() ? nullptr : m_PreviousLighting);
        for (auto& light : m_LightData)
        {
            m_Lights->RemoveLight(light.get());
        }
        m_Lights.reset();
        m_LightData.clear();
        m_Entities.clear();
        m_Scene.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    CTableMaterial& Material(const char* name, const char* effect)
    {
        CTableMaterial& material = m_Scene->Materials().Add(name, effect, false);
        EXPECT_TRUE(material.Prepare());
        material.SetBool("UseLighting", false);
        material.MarkChanged();
        return material;
    }
    // A cube of half size 1 at centre, every face drawn from both sides.
    CEntityRenderData* Cube(const char* name, const CKVector3& centre, u32 flags)
    {
        CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(8, 24, 1));
        for (u32 k = 0; k < 8; ++k)
        {
            CGenericVertex v;
            v.m_Position = centre + CKVector3((k & 4) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 1) ? 1.0f : -1.0f);
            v.m_Normal = CKVector3(0, 1, 0);
            v.m_Colour0 = 0xFFFFFFFFu;
            mesh->GetVertexBuffer()->SetVertex(k, v);
        }
        const u16 quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        CFace16* faces = mesh->GetFaceBuffer()->GetFaces();
        for (u32 q = 0; q < 6; ++q)
        {
            const u16* c = quads[q];
            faces[q * 4 + 0] = CFace16{{c[0], c[1], c[2]}};
            faces[q * 4 + 1] = CFace16{{c[0], c[2], c[3]}};
            faces[q * 4 + 2] = CFace16{{c[0], c[2], c[1]}};
            faces[q * 4 + 3] = CFace16{{c[0], c[3], c[2]}};
        }
        mesh->SetMaterial(Material(name, "standard.fx").GetKey(), 0);
        mesh->Prepare();
        m_Entities.push_back(std::make_unique<CEntity>());
        CEntity* entity = m_Entities.back().get();
        entity->SetGeometry(m_Scene->Geometry().GetKey(name, 0));
        entity->PrepareRender(0);
        CEntityRenderData* data = entity->GetRenderData();
        data->m_ObjectMatrix = entity->GetObjectMatrix();
        data->m_InverseObjectMatrix = entity->GetObjectMatrixInverse();
        data->m_WorldBox = entity->GetAabb();
        data->m_RenderFlags = flags;
        data->m_Shown = 1;
        return data;
    }
    // A light at position whose z axis points down (-y).
    CLightRenderData* Light(u32 kind, const CKVector3& position, CShadowContext* context)
    {
        m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
        CLightRenderData* light = m_LightData.back().get();
        SLightProperties& p = light->m_Properties;
        p.m_Kind = kind;
        p.m_Visible = 1;
        p.m_CastShadows = 1;
        p.m_Range = 40.0f;
        p.m_OuterAngle = 0.6f;
        const f32 secondary[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::copy(secondary, secondary + 4, p.m_SecondaryColour);
        CKMatrix4x3& m = light->m_WorldMatrix;
        m.m[0] = 1, m.m[1] = 0, m.m[2] = 0;
        m.m[3] = 0, m.m[4] = 0, m.m[5] = 1;
        m.m[6] = 0, m.m[7] = -1, m.m[8] = 0;
        m.SetTranslation(position);
        light->m_ShadowContext = context;
        context->SetLightData(light);
        EXPECT_TRUE(m_Lights->AddLight(light));
        return light;
    }
    // The texel of a world point through a context's shadow matrix, and
    // the point's depth there.
    static CKVector3 MapPoint(const CShadowContext& context, const CKVector3& p, u32 size)
    {
        const CKVector4 r = CKVector4(p.x, p.y, p.z, 1.0f).TransformByMatrix4(context.GetShadowMatrix());
        return CKVector3(r.x / r.w * f32(size), r.y / r.w * f32(size), r.z / r.w);
    }
    // One frame of stage over a database holding entities.
    void Frame(CRenderStage& stage, const std::vector<CEntityRenderData*>& entities)
    {
        CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
        CDatabaseStageRenderer collector(database, stage);
        for (CEntityRenderData* data : entities)
        {
            EXPECT_TRUE(collector.Add(data));
        }
        // The view (which the lights must be in): back along z at the origin.
        CCamera camera;
        camera.GetFrustum().m_YScaleFromDisplay = 0;
        camera.GetFrustum().m_Far = 500.0f;
        camera.SetPosition(CKVector3(0, 0, -100));
        camera.LookAt(CKVector3(), 2, false);
        camera.Update(0.0f);
        camera.GetFrustum().UpdatePlanes();
        m_Ri->BeginFrame();
        stage.Render(&collector, &camera);
        m_Ri->EndFrame();
    }
    std::vector<f32> ReadDepthMap(CDepthShadowContext& context)
    {
        const CTexture* texture = context.GetShadowTexture()->GetTexture();
        Gfx::Texture* device = KavuDx9::DeviceTextureOf(texture);
        std::vector<f32> depths;
        if (device == nullptr)
        {
            return depths;
        }
        depths.resize(size_t(device->Width()) * device->Height());
        if (device->GetFormat() == Gfx::Format::DepthTexture)
        {
            EXPECT_EQ(Gfx::Ok, device->ReadDepth(0, depths.data()));
            return depths;
        }
        Gfx::LockedRect locked{};
        EXPECT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockReadOnly));
        for (u32 y = 0; y < device->Height(); ++y)
        {
            std::memcpy(&depths[size_t(y) * device->Width()],
                        static_cast<const u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, device->Width() * 4);
        }
        device->UnlockRect(0);
        return depths;
    }

    std::unique_ptr<CSceneManagers> m_Scene;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<CLightManager> m_Lights;
    std::vector<std::unique_ptr<CLightRenderData>> m_LightData;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    CStageLighting m_StageLighting;
    IStageLighting* m_PreviousLighting = nullptr;
};

TEST_F(ShadowPixels, ABoxUnderADirectionalLightCastsItsSoftenedSecondaryColour)
{
    KavuHD::CShadowContext context;
    context.CreateResources();
    CTableMaterial& white = Material("shadow_white", "debug_line.fx");
    context.SetCasterMaterial(white.GetRenderData());
    Light(LIGHT_KIND_DIRECTIONAL, CKVector3(0, 20, 0), &context);
    const CKVector3 centre(3.0f, 1.0f, -2.0f);
    CEntityRenderData* box = Cube("box", centre, RENDER_FLAG_CAST_SHADOWS);
    CEntityRenderData* floor = Cube("floor", CKVector3(0, -30, 0), 0);
    CRenderStageShadows stage;
    Frame(stage, {box, floor});
    ASSERT_EQ(context.GetCasters().GetCount(), 1u);

    // The raw texture holds the flat silhouette the blur softens.
    const SImage raw = ReadTexture(*m_Device, context.GetRawTexture().GetTexture());
    EXPECT_TRUE(SameColour(raw.At(256, 256), 0xFF4080BFu, 1));
    EXPECT_TRUE(SameColour(raw.At(4, 4), 0xFFFFFFFFu, 0));
    const SImage image = ReadTexture(*m_Device, context.GetShadowTexture()->GetTexture());
    ASSERT_EQ(image.m_Width, 512u);
    const u32 shadow = 0xFF4080BFu;
    // The box's centre and a point well inside its silhouette.
    for (const CKVector3& p : {centre, centre + CKVector3(0.6f, 1.0f, 0.6f), centre - CKVector3(0.6f, 1.0f, 0.6f)})
    {
        const CKVector3 t = MapPoint(context, p, 512);
        EXPECT_TRUE(SameColour(image.At(u32(t.x), u32(t.y)), shadow, 3)) << t.x << "," << t.y;
    }
    // Nothing casts at the texture's corners.
    for (u32 c : {4u, 507u})
    {
        EXPECT_TRUE(SameColour(image.At(c, c), 0xFFFFFFFFu, 1)) << c;
    }
    // The silhouette's edge is where the matrix puts the box's side (one
    // texel either way), softened across it by the blur.
    const CKVector3 edge = MapPoint(context, centre + CKVector3(1.0f, 1.0f, 0.0f), 512);
    const CKVector3 mid = MapPoint(context, centre, 512);
    const f32 dx = edge.x > mid.x ? 1.0f : -1.0f;
    const u32 row = u32(mid.y);
    const u32 inside = image.At(u32(edge.x - dx * 3.0f), row) & 0xFF;
    const u32 outside = image.At(u32(edge.x + dx * 3.0f), row) & 0xFF;
    EXPECT_NEAR(int(inside), 0xBF, 3);
    EXPECT_NEAR(int(outside), 0xFF, 1);
    bool softened = false;
    for (int k = -2; k <= 2; ++k)
    {
        const u32 b = image.At(u32(edge.x + f32(k)), row) & 0xFF;
        softened = softened || (b > 0xC2 && b < 0xFC);
    }
    EXPECT_TRUE(softened);
    context.ReleaseResources();
}

class DepthShadowPixels : public ShadowPixels, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DepthShadowPixels, TheMapHoldsEachCastersDepthThroughTheContextsProjection)
{
    const bool floatMaps = GetParam();
    KavuDx9::CDepthShadowContext context;
    context.SetFloatMaps(floatMaps);
    CTableMaterial& z = Material("z_opaque", floatMaps ? "render_z_f32.fx" : "render_z.fx");
    CTableMaterial& punch =
        Material("z_punch", floatMaps ? "render_z_punchthrough_f32.fx" : "render_z_punchthrough.fx");
    context.SetZMaterials(z.GetRenderData(), punch.GetRenderData());
    CLightRenderData* spot = Light(LIGHT_KIND_SPOT, CKVector3(0, -10, 0), &context);
    spot->m_Properties.m_ShadowMapSize = 128;
    context.CreateResources();
    ASSERT_NE(context.GetShadowTexture()->GetTexture(), nullptr);
    EXPECT_EQ(context.GetDepthSurface() != nullptr, floatMaps);
    EXPECT_EQ(context.GetDummyTarget().GetDescriptor() != nullptr, !floatMaps);

    // The spot shines up (-z): a box 8 above it, another 4 above it aside.
    const CKVector3 high(0.0f, -2.0f, 0.0f), low(2.0f, -6.0f, 1.0f);
    CEntityRenderData* a = Cube("high", high, 0);
    CEntityRenderData* b = Cube("low", low, RENDER_FLAG_NO_FAST_Z);
    CRenderStageDepthShadowZPass stage;
    Frame(stage, {a, b});
    ASSERT_EQ(stage.GetMapsDrawn(), 1u);
    // Without a display the stage classifies as for depth textures.
    EXPECT_EQ(context.GetGroupStart(4), 1);

    std::vector<f32> depths = ReadDepthMap(context);
    ASSERT_EQ(depths.size(), 128u * 128u);
    // The faces towards the light: the bottom of each box.
    for (const CKVector3& p : {high - CKVector3(0, 1, 0), low - CKVector3(0.3f, 1, -0.3f)})
    {
        const CKVector3 t = MapPoint(context, p, 128);
        ASSERT_GE(t.x, 0.0f);
        ASSERT_LT(t.x, 128.0f);
        const f32 stored = depths[size_t(t.y) * 128 + size_t(t.x)];
        EXPECT_NEAR(stored, t.z, 2e-3f) << p.x << "," << p.y;
        EXPECT_LT(stored, 1.0f);
    }
    // Nothing at the map's corner: the far depth.
    EXPECT_NEAR(depths[0], 1.0f, 1e-6f);

    // BeginRender with the flag keeps what is there; without it, clears.
    context.BeginRender(true);
    context.EndRender();
    EXPECT_EQ(ReadDepthMap(context), depths);
    context.BeginRender(false);
    context.EndRender();
    for (f32 d : ReadDepthMap(context))
    {
        ASSERT_NEAR(d, 1.0f, 1e-6f);
    }
    context.ReleaseResources();
}

INSTANTIATE_TEST_SUITE_P(BothDevicePaths, DepthShadowPixels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("FloatMap") : std::string("DepthTexture"); });

TEST_F(ShadowPixels, EveryContextNamesAMaterialOfItsOwnAndGivesItBack)
{
    KavuDx9::CMaterialManager materials(nullptr);
    const u32 next = CShadowContext::NextMaterialNumber() + 1;
    auto first = std::make_unique<KavuHD::CShadowContext>();
    auto second = std::make_unique<KavuHD::CShadowContext>();
    char name[64];
    std::snprintf(name, sizeof name, "shadowStandard_kavu_intern_%u", next);
    CMaterial* a = materials.Find(first->GetMaterialKey());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(materials.FindByName(name), a);
    EXPECT_NE(first->GetMaterialKey(), second->GetMaterialKey());
    EXPECT_STREQ(a->GetEffectName(), CShadowContext::SHADOW_MATERIAL_EFFECT);
    const u32 firstKey = first->GetMaterialKey();
    first->ReleaseResources();
    EXPECT_EQ(materials.Find(firstKey), nullptr);
    EXPECT_NE(materials.Find(second->GetMaterialKey()), nullptr);
    second->ReleaseResources();
}

} // namespace
