// The skybox stage (its claim, the scale that fits a large skybox into the
// far distance whatever its rotation, the bound of its list) and the
// shadows stage driving each shadow-casting light's context.
#include "kavu/database/kavu_database.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_render_stages.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/scene/kavu_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kavu;

namespace
{

class CMatrixProbe final : public CEntityRenderData
{
public:
    explicit CMatrixProbe(CEntity* entity) : CEntityRenderData(entity) {}
    void Render() override { m_Drawn.push_back(m_ObjectMatrix); }
    std::vector<CKMatrix4x3> m_Drawn;
};

class CRenderStagesTest : public ::testing::Test
{
protected:
    CRenderStagesTest()
    {
        m_Renderer.SetDatabase(&m_Database);
        CKMatrix4 projection;
        projection.m[0] = projection.m[5] = projection.m[10] = 0.01f;
        m_Camera.GetFrustum().SetProjectionMatrix(projection);
        m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
        m_Camera.GetFrustum().UpdatePlanes();
        m_Camera.GetFrustum().m_Near = 1.0f;
        m_Camera.GetFrustum().m_Far = 100.0f;
    }

    CMatrixProbe* Item(const char* name, f32 half, u32 flags = 0)
    {
        m_Entities.push_back(std::make_unique<CEntity>());
        m_Entities.back()->SetName(name);
        m_Items.push_back(std::make_unique<CMatrixProbe>(m_Entities.back().get()));
        CMatrixProbe* item = m_Items.back().get();
        item->m_Shown = 1;
        item->m_RenderFlags = flags;
        item->m_WorldBox.m_HalfSize = CKVector3(half, half, half);
        m_Geometry.push_back(std::make_unique<CGeometryMeshRenderData>(nullptr));
        item->m_GeometryRenderData = m_Geometry.back().get();
        m_Renderer.AddEntity(item);
        m_Database.Insert(item);
        return item;
    }

    CRenderer m_Renderer;
    CDatabaseDefault m_Database;
    CCamera m_Camera;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    std::vector<std::unique_ptr<CGeometryMeshRenderData>> m_Geometry;
    std::vector<std::unique_ptr<CMatrixProbe>> m_Items;
};

TEST_F(CRenderStagesTest, SkyboxesAreClaimedAndARotatedLargeOneScalesAsAWhole)
{
    CRenderStageSkybox* sky = new CRenderStageSkybox();
    CRenderStageDefault* main = new CRenderStageDefault();
    m_Renderer.AddStage(sky);
    m_Renderer.AddStage(main);
    CMatrixProbe* box = Item("big_skybox_01", 200.0f); // extent 400 against far 100
    CMatrixProbe* other = Item("crate", 1.0f);
    EXPECT_EQ(box->m_Buckets[0], 0);
    EXPECT_EQ(box->m_Buckets[1], -1);
    EXPECT_EQ(other->m_Buckets[0], -1);
    EXPECT_EQ(other->m_Buckets[1], 0);
    EXPECT_EQ(sky->GetLargestExtent(), 400.0f);

    // Turned 90 degrees about y: the diagonal holds zeros.
    CKMatrix4x3 turned;
    turned.m[0] = 0.0f;
    turned.m[2] = -1.0f;
    turned.m[6] = 1.0f;
    turned.m[8] = 0.0f;
    turned.SetTranslation(CKVector3(3, 4, 5));
    box->m_ObjectMatrix = turned;
    sky->Render(&m_Renderer, &m_Camera);
    ASSERT_EQ(box->m_Drawn.size(), 1u);
    const CKMatrix4x3& drawn = box->m_Drawn[0];
    EXPECT_FLOAT_EQ(drawn.m[2], -0.25f);
    EXPECT_FLOAT_EQ(drawn.m[4], 0.25f);
    EXPECT_FLOAT_EQ(drawn.m[6], 0.25f);
    EXPECT_EQ(drawn.GetTranslation().y, 4.0f);
    EXPECT_EQ(box->m_ObjectMatrix, turned); // restored after the draw
    EXPECT_EQ(sky->GetDrawCount(), 1u);
    EXPECT_TRUE(other->m_Drawn.empty());
}

TEST_F(CRenderStagesTest, ASkyboxWithinTheFarDistanceIsDrawnUnscaledAndTheListIsBounded)
{
    CRenderStageSkybox* sky = new CRenderStageSkybox();
    m_Renderer.AddStage(sky);
    CMatrixProbe* small = Item("skybox", 10.0f);
    sky->Render(&m_Renderer, &m_Camera);
    ASSERT_EQ(small->m_Drawn.size(), 1u);
    EXPECT_EQ(small->m_Drawn[0], CKMatrix4x3());

    for (u32 i = 1; i < CRenderStageSkybox::MAX_SKYBOXES + 5; ++i)
    {
        Item("skybox", 1.0f);
    }
    EXPECT_EQ(sky->GetSkyboxes().GetCount(), CRenderStageSkybox::MAX_SKYBOXES);
    m_Renderer.RemoveEntity(small);
    EXPECT_EQ(sky->GetSkyboxes().GetCount(), CRenderStageSkybox::MAX_SKYBOXES - 1);
}

class CRecordingShadow final : public CShadowContext
{
public:
    void Reset() override
    {
        m_Casters.clear();
        ++m_Resets;
    }
    CCamera* GetCamera() override { return m_Camera; }
    void AddCaster(CEntityRenderData* caster) override { m_Casters.push_back(caster); }
    void Render(CRenderer* renderer) override
    {
        ++m_Renders;
        m_Renderer = renderer;
    }
    CCamera* m_Camera = nullptr;
    std::vector<CEntityRenderData*> m_Casters;
    int m_Resets = 0;
    int m_Renders = 0;
    CRenderer* m_Renderer = nullptr;
};

TEST_F(CRenderStagesTest, ShadowsStageDrawsTheCastersOfEveryShadowedLight)
{
    CLightManager manager;
    CRenderStageShadows* shadows = new CRenderStageShadows();
    m_Renderer.AddStage(shadows);
    CMatrixProbe* caster = Item("crate", 1.0f, RENDER_FLAG_CAST_SHADOWS);
    Item("floor", 1.0f);
    CRecordingShadow lit, hidden, noCast;
    lit.m_Camera = hidden.m_Camera = noCast.m_Camera = &m_Camera;
    std::vector<std::unique_ptr<CLightRenderData>> lights;
    for (CRecordingShadow* context : {&lit, &hidden, &noCast})
    {
        lights.push_back(std::make_unique<CLightRenderData>(nullptr));
        CLightRenderData* light = lights.back().get();
        light->m_Properties.m_Visible = context != &hidden;
        light->m_Properties.m_CastShadows = context != &noCast;
        light->m_ShadowContext = context;
        manager.AddLight(light);
    }
    shadows->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(lit.m_Resets, 1);
    EXPECT_EQ(lit.m_Renders, 1);
    EXPECT_EQ(lit.m_Renderer, &m_Renderer);
    EXPECT_EQ(lit.m_Casters, (std::vector<CEntityRenderData*>{caster}));
    EXPECT_EQ(hidden.m_Renders + noCast.m_Renders, 0);
}

TEST_F(CRenderStagesTest, DefaultStagesAndTheReflectionStagesBuckets)
{
    CRenderer renderer;
    renderer.AddDefaultStages(); // no display: no default stage of its own
    ASSERT_EQ(renderer.GetStageCount(), 3u);
    EXPECT_STREQ(renderer.GetStage(0)->GetName(), "CRenderStageSkybox");
    EXPECT_STREQ(renderer.GetStage(1)->GetName(), "CRenderStageShadows");
    EXPECT_STREQ(renderer.GetStage(2)->GetName(), "CRenderStageReflection");
    EXPECT_EQ(renderer.GetStage(2)->GetLayerId(), 2);

    CRenderStageReflection* reflection = static_cast<CRenderStageReflection*>(renderer.GetStage(2));
    struct
    {
        u32 flags;
        s32 bucket;
    } cases[] = {{0, 0}, {RENDER_FLAG_ALPHA, 3}, {RENDER_FLAG_NO_REFLECTION | RENDER_FLAG_ALPHA, -1}};
    for (const auto& c : cases)
    {
        CEntityRenderData data(nullptr);
        data.m_RenderFlags = c.flags;
        EXPECT_EQ(reflection->ClassifyEntity(&data), c.bucket) << c.flags;
    }
    CReflectionNode node;
    CEntityRenderData nodeData(&node);
    renderer.AddEntity(&nodeData);
    EXPECT_EQ(reflection->GetNodes().GetCount(), 1u);
    renderer.RemoveEntity(&nodeData);
    EXPECT_EQ(reflection->GetNodes().GetCount(), 0u);
}

} // namespace
