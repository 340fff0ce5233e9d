// The default stage through the lighting seam: per camera the context
// collects, per object its lights and ambient light reach the effect draw
// context the object's material sees, and the stage counts its draws.
#include "kavu/database/kavu_database.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kavu;

namespace
{

// Remembers what the effect draw context held when it was drawn.
class CProbeRenderData final : public CEntityRenderData
{
public:
    CProbeRenderData() : CEntityRenderData(nullptr) {}
    // Runs inside the stage's draw, the moment when the context holds this object's values. They
    // are copied because the next object drawn gets its own.
    void Render() override
    {
        const SEffectDrawContext& context = KavuHD::GetEffectDrawContext();
        m_Lights = context.m_VisibleLights;
        // A null light array is recorded as -1, which no real range equals, so it can be told from
        // a light with range 0.
        m_FirstRange = context.m_Lights != nullptr ? context.m_Lights[0].m_Range : -1.0f;
        m_FirstProjector = context.m_Lights != nullptr ? context.m_Lights[0].m_ProjectorTexture : 0;
        m_SHRed0 = context.m_AmbientSH != nullptr ? context.m_AmbientSH->m_Red[0] : -1.0f;
        m_SHBlue8 = context.m_AmbientSH != nullptr ? context.m_AmbientSH->m_Blue[8] : -1.0f;
        m_Ambient = context.m_Ambient;
    }
    // Starts at a count no test expects, so an object that was never drawn fails a check for 0
    // lights.
    u32 m_Lights = 99;
    f32 m_FirstRange = 0.0f;
    u32 m_FirstProjector = 0;
    f32 m_SHRed0 = 0.0f;
    f32 m_SHBlue8 = 0.0f;
    u32 m_Ambient = 0;
};

// Puts its own lighting in place of the current one and drives a default stage with a camera whose
// volume is fixed by hand.
class CStageLightingTest : public ::testing::Test
{
protected:
    CStageLightingTest()
    {
        m_Previous = SetStageLighting(&m_Lighting);
        m_Stage = new CRenderStageDefault();
        m_Renderer.AddStage(m_Stage);
        m_Renderer.SetDatabase(&m_Database);
        CKMatrix4 projection;
        projection.m[0] = projection.m[5] = projection.m[10] = 0.05f; // x, y in [-20, 20], z in [0, 20]
        m_Camera.GetFrustum().SetProjectionMatrix(projection);
        m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
        m_Camera.GetFrustum().UpdatePlanes();
        m_Manager.CreateLightOctree(CKVector3(0, 0, 0), CKVector3(64, 64, 64));
    }
    // The seam outlives the test and must not keep pointing at m_Lighting, which dies with the
    // fixture. If the default was in place before, null is passed instead of its address.
    ~CStageLightingTest() override { SetStageLighting(m_Previous == GetDefaultStageLighting() ? nullptr : m_Previous); }

    // Flags, channels and geometry are set before AddEntity, since classification happens there.
    // The default channel mask has every bit set and so shares a channel with any light that has
    // one.
    CProbeRenderData* Object(const CKVector3& centre, u32 flags, u32 channels = 0xFFFFFFFFu)
    {
        m_Objects.push_back(std::make_unique<CProbeRenderData>());
        CProbeRenderData* object = m_Objects.back().get();
        object->m_Shown = 1;
        object->m_RenderFlags = flags;
        object->m_LightChannels = channels;
        object->m_WorldBox.m_Centre = centre;
        object->m_WorldBox.m_HalfSize = CKVector3(0.5f, 0.5f, 0.5f);
        m_Geometry.push_back(std::make_unique<CGeometryMeshRenderData>(nullptr));
        object->m_GeometryRenderData = m_Geometry.back().get();
        m_Renderer.AddEntity(object);
        m_Database.Insert(object);
        return object;
    }

    // Makes a visible point light whose bound is a cube reaching range units from the centre on
    // each axis, which encloses the lit sphere. Matrix and bound must both carry the position.
    CLightRenderData* PointLight(const CKVector3& position, f32 range, u32 channels)
    {
        m_Lights.push_back(std::make_unique<CLightRenderData>(nullptr));
        CLightRenderData* light = m_Lights.back().get();
        light->m_Properties.m_Kind = LIGHT_KIND_POINT;
        light->m_Properties.m_Range = range;
        light->m_Properties.m_Visible = 1;
        light->m_Properties.m_LightingChannels = channels;
        light->m_WorldMatrix.SetTranslation(position);
        light->m_Bound.m_Centre = position;
        light->m_Bound.m_HalfSize = CKVector3(range, range, range);
        m_Manager.AddLight(light);
        return light;
    }

    CLightManager m_Manager;
    CStageLighting m_Lighting;
    IStageLighting* m_Previous = nullptr;
    CRenderer m_Renderer;
    CRenderStageDefault* m_Stage = nullptr;
    CDatabaseDefault m_Database;
    CCamera m_Camera;
    std::vector<std::unique_ptr<CGeometryMeshRenderData>> m_Geometry;
    std::vector<std::unique_ptr<CProbeRenderData>> m_Objects;
    std::vector<std::unique_ptr<CLightRenderData>> m_Lights;
    std::vector<std::unique_ptr<CAmbientBox>> m_Boxes;
};

TEST_F(CStageLightingTest, LitObjectsGetTheirLightsAndOthersNone)
{
    CTextureManager textures;
    CLightRenderData* light = PointLight(CKVector3(0, 0, 6), 4.0f, 1);
    textures.GetTextureHandle("cookie", &light->GetProjectorTexture());
    CProbeRenderData* lit = Object(CKVector3(0, 0, 5), RENDER_FLAG_LIGHTING);
    // About 1.4 units from the light and so within its range of 4, but its mask 2 and the light's
    // mask 1 have no bit in common.
    CProbeRenderData* missedChannels = Object(CKVector3(1, 0, 5), RENDER_FLAG_LIGHTING, 2);
    // As near as the object before it and with matching channels; without the lighting flag it
    // still gets no lights.
    CProbeRenderData* unlit = Object(CKVector3(-1, 0, 5), 0);
    // About 15 units from the light, so beyond its range, yet inside the camera's x range of 20.
    // It is drawn unlit and brings the draw count to 4.
    CProbeRenderData* farAway = Object(CKVector3(15, 0, 5), RENDER_FLAG_LIGHTING);
    m_Manager.SetAmbientColor(0xFF102030u);

    m_Stage->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(m_Stage->GetDrawCount(), 4u);
    EXPECT_EQ(lit->m_Lights, 1u);
    EXPECT_EQ(lit->m_FirstRange, 4.0f);
    // The context carries the projector as its texture key, not as a handle or pointer.
    EXPECT_EQ(lit->m_FirstProjector, light->GetProjectorTexture().GetDescriptor()->GetKey());
    EXPECT_EQ(lit->m_Ambient, 0xFF102030u);
    EXPECT_EQ(missedChannels->m_Lights, 0u);
    EXPECT_EQ(unlit->m_Lights, 0u);
    EXPECT_EQ(farAway->m_Lights, 0u);
    light->GetProjectorTexture().Release(); // before the texture manager goes
}

TEST_F(CStageLightingTest, AmbientBoxCoefficientsReachObjectsDrawnWithAmbientSH)
{
    m_Boxes.push_back(std::make_unique<CAmbientBox>());
    CAmbientBox* box = m_Boxes.back().get();
    box->m_Volume.m_Centre = CKVector3();
    box->m_Volume.m_HalfSize = CKVector3(4, 4, 4);
    // A grid of a single probe leaves nothing to blend, so the object should see the coefficients
    // exactly as stored.
    std::vector<SAmbientProbe> probe(1);
    // Coefficient c holds c / 10. The 27 values run through red, green and blue with nine each, so
    // red 0 reads 0.0 and blue 8, at index 26, reads 2.6.
    for (u32 c = 0; c < SH_COEFFICIENT_COUNT; ++c)
        probe[0].m_Coefficients[c] = 0.1f * f32(c);
    box->SetProbes(1, 1, 1, probe);
    // The volume is centred on its own origin; this matrix moves it to z = 5, where it spans 1 to
    // 9 and contains both objects.
    CKMatrix4x3 world;
    world.SetTranslation(CKVector3(0, 0, 5));
    m_Manager.AddAmbientBox(box, world);

    CProbeRenderData* withSH = Object(CKVector3(1, 1, 5), RENDER_FLAG_AMBIENT_SH);
    // Same place as the other object but without the SH flag: the context's pointer is null for it
    // and the probe records -1.
    CProbeRenderData* without = Object(CKVector3(1, 1, 5), RENDER_FLAG_LIGHTING);
    m_Stage->Render(&m_Renderer, &m_Camera);
    EXPECT_FLOAT_EQ(withSH->m_SHRed0, 0.0f);
    EXPECT_FLOAT_EQ(withSH->m_SHBlue8, 2.6f);
    EXPECT_EQ(without->m_SHRed0, -1.0f);
}

} // namespace
