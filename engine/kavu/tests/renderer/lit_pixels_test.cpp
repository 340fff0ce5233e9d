// A lit object on the headless device, drawn the way the renderer draws it:
// database -> default stage -> stage lighting -> lighting context ->
// standard.fx, read back. A point light gives what the shader's distance
// falloff computes, a light whose channels miss the object leaves it dark,
// a constant ambient box gives its colour, and an alpha object blends over
// the opaque one the stage drew before it, and a distortion object samples
// the frame grabbed just before it.
#include "tests/support/geometry_test_support.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/stage_test_support.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/database/kavu_database.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_switches.h"
#include "kavu/renderer/kavu_stage_lighting.h"

#include <cmath>

using namespace Kavu;
using namespace KavuTest;
using namespace rdtest;

namespace
{

class LitPixels : public RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Scene = std::make_unique<CSceneManagers>();
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
        GetRenderSwitches().Reset();
        m_Lights = std::make_unique<CLightManager>();
        // Without an octree a context collects no ambient boxes.
        m_Lights->CreateLightOctree(CKVector3(), CKVector3(16, 16, 16));
        m_PreviousLighting = SetStageLighting(&m_StageLighting);
    }
    void TearDown() override
    {
        SetStageLighting(m_PreviousLighting == GetDefaultStageLighting() ? nullptr : m_PreviousLighting);
        m_Lights.reset();
        m_LightData.clear();
        m_Entities.clear();
        m_Scene.reset();
        m_Effects.reset();
        GetRenderSwitches().Reset();
        RenderDeviceTest::TearDown();
    }

    // A standard.fx material, lit or not.
    CTableMaterial& Material(const char* name, bool lit)
    {
        CTableMaterial& material = m_Scene->Materials().Add(name, "standard.fx", false);
        EXPECT_TRUE(material.Prepare());
        material.SetBool("UseLighting", lit);
        material.MarkChanged();
        return material;
    }
    // A quad over the whole view at the depth facing the camera (normal -z)
    // in the vertex colour, with the render flags and lighting channels.
    CEntityRenderData* Quad(const char* name, u32 material, u32 colour, u32 flags, u32 channels, f32 depth = 0.5f)
    {
        CGeometryMesh* mesh = m_Scene->Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        EXPECT_TRUE(mesh->CreateBuffers(4, 2, 1));
        const f32 corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (u32 i = 0; i < 4; ++i)
        {
            CGenericVertex v;
            v.m_Position = CKVector3(corners[i][0], corners[i][1], depth);
            v.m_Normal = CKVector3(0, 0, -1);
            v.m_Colour0 = colour;
            mesh->GetVertexBuffer()->SetVertex(i, v);
        }
        mesh->GetFaceBuffer()->GetFaces()[0] = CFace16{{0, 2, 1}};
        mesh->GetFaceBuffer()->GetFaces()[1] = CFace16{{0, 3, 2}};
        mesh->SetMaterial(material, 0);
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
        data->m_LightChannels = channels;
        data->m_Shown = 1;
        return data;
    }
    CEntityRenderData* LitQuad(u32 flags, u32 channels)
    {
        return Quad("lit_quad", Material("lit", true).GetKey(), 0xFFFFFFFFu, flags, channels);
    }
    CLightRenderData* PointLight(const CKVector3& position, f32 range, u32 channels)
    {
        m_LightData.push_back(std::make_unique<CLightRenderData>(nullptr));
        CLightRenderData* light = m_LightData.back().get();
        SLightProperties& p = light->m_Properties;
        p.m_Kind = LIGHT_KIND_POINT;
        p.m_Range = range;
        p.m_Visible = 1;
        p.m_LightingChannels = channels;
        p.m_Colour[0] = p.m_Colour[1] = p.m_Colour[2] = 1.0f;
        light->m_WorldMatrix.SetTranslation(position);
        light->m_Bound.m_Centre = position;
        light->m_Bound.m_HalfSize = CKVector3(range, range, range);
        EXPECT_TRUE(m_Lights->AddLight(light));
        return light;
    }
    // The quad through a default stage, with identity view and projection.
    // Distortion buckets grab the frame into grab (null: none).
    SImage Draw(std::vector<CEntityRenderData*> quads, CTexture* grab = nullptr)
    {
        CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
        KavuHD::CRenderStageDefault stage;
        CDatabaseStageRenderer collector(database, stage);
        CGrabStageRenderer renderer(collector, grab);
        for (CEntityRenderData* quad : quads)
            EXPECT_TRUE(collector.Add(quad));
        CCamera camera;
        camera.GetFrustum().SetProjectionMatrix(CKMatrix4());
        camera.GetFrustum().SetViewMatrix(CKMatrix4());
        camera.GetFrustum().UpdatePlanes();
        const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        m_Ri->BeginFrame();
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_PROJECTION, identity, 4);
        m_Ri->SetVertexShaderConstants(KavuDx9::VS_VIEW, identity, 4);
        stage.Render(&renderer, &camera);
        EXPECT_EQ(u32(quads.size()), stage.GetDrawCount());
        m_Ri->EndFrame();
        return ReadFront();
    }

    std::unique_ptr<CSceneManagers> m_Scene;
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<CLightManager> m_Lights;
    std::vector<std::unique_ptr<CLightRenderData>> m_LightData;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    CStageLighting m_StageLighting;
    IStageLighting* m_PreviousLighting = nullptr;
};

// The shader's point light at a pixel of the quad: colour x (1 - d / range)
// x n.l, d the distance from the light, as an 8-bit channel.
int PointLit(u32 px, u32 py, const CKVector3& light, f32 range)
{
    const CKVector3 world((f32(px) + 0.5f) / 32.0f - 1.0f, 1.0f - (f32(py) + 0.5f) / 32.0f, 0.5f);
    const CKVector3 to(light.x - world.x, light.y - world.y, light.z - world.z);
    const f32 d = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    const f32 attenuation = std::fmax(0.0f, std::fmin(1.0f, 1.0f - d / range));
    const f32 facing = std::fmax(0.0f, -to.z / d);
    return int(std::lround(255.0f * attenuation * facing));
}

TEST_F(LitPixels, APointLightGivesTheShadersDistanceFalloff)
{
    const CKVector3 position(0.0f, 0.0f, -0.5f);
    PointLight(position, 4.0f, 1);
    const SImage image = Draw({LitQuad(RENDER_FLAG_LIGHTING, 1)});
    for (const auto& p : {std::pair<u32, u32>{32, 32}, {4, 4}, {60, 20}})
    {
        const int v = PointLit(p.first, p.second, position, 4.0f);
        const u32 expected = 0xFF000000u | u32(v) << 16 | u32(v) << 8 | u32(v);
        EXPECT_TRUE(SameColour(image.At(p.first, p.second), expected, 2)) << p.first << "," << p.second;
    }
    // Nearer the light is brighter: the centre beats the corner.
    EXPECT_GT(image.At(32, 32) & 0xFF, image.At(4, 4) & 0xFF);
}

TEST_F(LitPixels, ALightWhoseChannelsMissTheObjectLeavesItDark)
{
    PointLight(CKVector3(0.0f, 0.0f, -0.5f), 4.0f, 2);
    const SImage image = Draw({LitQuad(RENDER_FLAG_LIGHTING, 1)});
    EXPECT_TRUE(SameColour(image.At(32, 32), 0xFF000000u, 2));
}

TEST_F(LitPixels, AConstantAmbientBoxGivesItsColour)
{
    // Only the constant band: the shader's irradiance is L0 / (2 sqrt(pi)).
    const f32 band = 2.0f * std::sqrt(3.14159265f);
    CAmbientBox box;
    box.m_Volume.m_Centre = CKVector3(0, 0, 0.5f);
    box.m_Volume.m_HalfSize = CKVector3(4, 4, 4);
    std::vector<SAmbientProbe> probe(1);
    probe[0].m_Coefficients[0] = 0.25f * band;
    probe[0].m_Coefficients[9] = 0.5f * band;
    probe[0].m_Coefficients[18] = 0.75f * band;
    box.SetProbes(1, 1, 1, probe);
    m_Lights->AddAmbientBox(&box, CKMatrix4x3());
    const SImage image = Draw({LitQuad(RENDER_FLAG_LIGHTING | RENDER_FLAG_AMBIENT_SH, 1)});
    EXPECT_TRUE(SameColour(image.At(32, 32), 0xFF4080BFu, 2));
    m_Lights->RemoveAmbientBox(&box);
}

TEST_F(LitPixels, AnAlphaObjectBlendsOverTheOpaqueOneDrawnBeforeIt)
{
    CTableMaterial& glass = Material("glass", false);
    glass.SetBool("UseAlpha", true);
    glass.MarkChanged();
    glass.GetRenderData()->SetForcedBlendMode(CMaterialRenderData::BLEND_ALPHA);
    // Handed to the stage glass first: the buckets still put the opaque red
    // quad under the half-transparent white one.
    CEntityRenderData* pane = Quad("pane", glass.GetKey(), 0x80FFFFFFu, RENDER_FLAG_ALPHA, 1, 0.4f);
    CEntityRenderData* wall = Quad("wall", Material("red", false).GetKey(), 0xFFFF0000u, 0, 1);
    const SImage image = Draw({pane, wall});
    EXPECT_TRUE(SameColour(image.At(32, 32), 0xFFFF8080u, 3));
}

TEST_F(LitPixels, TheDistortionBucketSamplesTheFrameGrabbedJustBeforeIt)
{
    CTexture* grab = MakeTarget("lit_grab", 64, 64);
    CTableMaterial& wobble = Material("wobble", false);
    wobble.SetBool("UseDiffuseTexture", true);
    wobble.SetTexture("DiffuseTexture", grab->GetDescriptor()->GetKey());
    wobble.MarkChanged();
    // Half grey over the grabbed red frame: half red where the frame held
    // red, whatever the target held before.
    CEntityRenderData* lens = Quad("lens", wobble.GetKey(), 0xFF808080u, RENDER_FLAG_DISTORTION, 1, 0.4f);
    CEntityRenderData* wall = Quad("wall", Material("red", false).GetKey(), 0xFFFF0000u, 0, 1);
    const SImage image = Draw({lens, wall}, grab);
    EXPECT_TRUE(SameColour(image.At(32, 32), 0xFF800000u, 3));
}

} // namespace
