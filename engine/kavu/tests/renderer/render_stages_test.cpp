// The skybox stage (its claim, the scale that fits a large skybox into the
// far distance whatever its rotation, the bound of its list) and the
// shadows stage driving each shadow-casting light's context; the global
// z pass's buckets, depth-only materials and depth target.
#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/light/kavu_shadow_context.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_render_stages.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/scene/kavu_camera.h"
#include "tests/support/kavu_render_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kavu;

namespace
{

// Render stores the object matrix as it stands during the draw, so a test can see a change the
// stage makes for the draw and takes back afterwards.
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
        // The stages collect what they draw from this database, so an object has to be inserted
        // there as well as added to the renderer.
        m_Renderer.SetDatabase(&m_Database);
        CKMatrix4 projection;
        // Scales x and y by 0.01, so a view-space position 100 units from the axis lands on the
        // edge of the view at 1.
        projection.m[0] = projection.m[5] = projection.m[10] = 0.01f;
        m_Camera.GetFrustum().SetProjectionMatrix(projection);
        m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
        // The culling planes follow from both matrices, so this comes after they are set and has
        // to be repeated whenever a test changes the view.
        m_Camera.GetFrustum().UpdatePlanes();
        m_Camera.GetFrustum().m_Near = 1.0f;
        // Set by hand because the skybox tests measure extents against a far distance of exactly
        // 100.
        m_Camera.GetFrustum().m_Far = 100.0f;
    }

    // Makes a named object with its own geometry data and registers it with the renderer and the
    // database. Add the stages a test needs before calling this, since adding the entity is what
    // lets each stage claim it and fill its bucket.
    CMatrixProbe* Item(const char* name, f32 half, u32 flags = 0)
    {
        m_Entities.push_back(std::make_unique<CEntity>());
        m_Entities.back()->SetName(name);
        m_Items.push_back(std::make_unique<CMatrixProbe>(m_Entities.back().get()));
        CMatrixProbe* item = m_Items.back().get();
        item->m_Shown = 1;
        item->m_RenderFlags = flags;
        // Half sizes, so the full extent is twice the argument: 200 gives an extent of 400.
        item->m_WorldBox.m_HalfSize = CKVector3(half, half, half);
        m_Geometry.push_back(std::make_unique<CGeometryMeshRenderData>(nullptr));
        item->m_GeometryRenderData = m_Geometry.back().get();
        // The flags and the name must be in place by now, because the stages classify the object
        // from them here.
        m_Renderer.AddEntity(item);
        m_Database.Insert(item);
        return item;
    }

    CRenderer m_Renderer;
    CDatabaseDefault m_Database;
    CCamera m_Camera;
    std::vector<std::unique_ptr<CEntity>> m_Entities;
    std::vector<std::unique_ptr<CGeometryMeshRenderData>> m_Geometry;
    // Declared after the entities and the geometry, so the probes are destroyed first, while what
    // they point to still exists.
    std::vector<std::unique_ptr<CMatrixProbe>> m_Items;
};

// The skybox is scaled by far / extent = 100 / 400 = 0.25. The test rotates it so that a scale
// applied to the matrix diagonal alone would be noticed.
TEST_F(CRenderStagesTest, SkyboxesAreClaimedAndARotatedLargeOneScalesAsAWhole)
{
    CRenderStageSkybox* sky = new CRenderStageSkybox();
    CRenderStageDefault* main = new CRenderStageDefault();
    m_Renderer.AddStage(sky);
    m_Renderer.AddStage(main);
    CMatrixProbe* box = Item("big_skybox_01", 200.0f); // extent 400 against far 100
    CMatrixProbe* other = Item("crate", 1.0f);
    // Buckets are indexed by stage: 0 is the skybox stage, 1 the default stage. -1 means the stage
    // does not draw the object, so each of the two objects belongs to exactly one stage.
    EXPECT_EQ(box->m_Buckets[0], 0);
    EXPECT_EQ(box->m_Buckets[1], -1);
    EXPECT_EQ(other->m_Buckets[0], -1);
    EXPECT_EQ(other->m_Buckets[1], 0);
    EXPECT_EQ(sky->GetLargestExtent(), 400.0f);

    // Turned 90 degrees about y: the diagonal holds zeros.
    CKMatrix4x3 turned;
    // The matrix holds rows of three with the translation last. Entries 0 and 8 become zero while
    // 2 and 6 carry the x and z axes; entry 4 keeps the 1 of the identity.
    turned.m[0] = 0.0f;
    turned.m[2] = -1.0f;
    turned.m[6] = 1.0f;
    turned.m[8] = 0.0f;
    turned.SetTranslation(CKVector3(3, 4, 5));
    box->m_ObjectMatrix = turned;
    sky->Render(&m_Renderer, &m_Camera);
    ASSERT_EQ(box->m_Drawn.size(), 1u);
    const CKMatrix4x3& drawn = box->m_Drawn[0];
    // The off-diagonal -1 becomes -1 x 0.25, which shows that the whole rotation part is scaled.
    EXPECT_FLOAT_EQ(drawn.m[2], -0.25f);
    EXPECT_FLOAT_EQ(drawn.m[4], 0.25f);
    EXPECT_FLOAT_EQ(drawn.m[6], 0.25f);
    // The translation is left alone: scaled as well, y would be 1 instead of 4.
    EXPECT_EQ(drawn.GetTranslation().y, 4.0f);
    EXPECT_EQ(box->m_ObjectMatrix, turned); // restored after the draw
    EXPECT_EQ(sky->GetDrawCount(), 1u);
    // The crate is in the same database, but its bucket for the skybox stage is -1, so rendering
    // that stage passes it by.
    EXPECT_TRUE(other->m_Drawn.empty());
}

// An extent of 20 fits within the far distance of 100, so the identity matrix must reach the draw
// unchanged. The second half overfills the stage's list.
TEST_F(CRenderStagesTest, ASkyboxWithinTheFarDistanceIsDrawnUnscaledAndTheListIsBounded)
{
    CRenderStageSkybox* sky = new CRenderStageSkybox();
    m_Renderer.AddStage(sky);
    CMatrixProbe* small = Item("skybox", 10.0f);
    sky->Render(&m_Renderer, &m_Camera);
    ASSERT_EQ(small->m_Drawn.size(), 1u);
    EXPECT_EQ(small->m_Drawn[0], CKMatrix4x3());

    // Starts at 1 because the small skybox already takes one place. The loop adds MAX_SKYBOXES + 4
    // more, five in all beyond the limit.
    for (u32 i = 1; i < CRenderStageSkybox::MAX_SKYBOXES + 5; ++i)
    {
        Item("skybox", 1.0f);
    }
    EXPECT_EQ(sky->GetSkyboxes().GetCount(), CRenderStageSkybox::MAX_SKYBOXES);
    // The small skybox was added first and so is in the list. Removing it leaves a free place: the
    // skyboxes turned away earlier do not move up into it.
    m_Renderer.RemoveEntity(small);
    EXPECT_EQ(sky->GetSkyboxes().GetCount(), CRenderStageSkybox::MAX_SKYBOXES - 1);
}

// Stands in for a light's shadow context and records what the stage asks of it. Reset empties the
// casters but keeps the counters, so the casters are those of the latest pass and the counts cover
// the whole test.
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

// Three lights differ in one property each: the first is visible and casts shadows, the second is
// hidden, the third casts none. The first context alone may be rendered.
TEST_F(CRenderStagesTest, ShadowsStageDrawsTheCastersOfEveryShadowedLight)
{
    // Render is not handed this manager, yet the stage has to find the lights in it, so it must
    // exist before the stage renders.
    CLightManager manager;
    CRenderStageShadows* shadows = new CRenderStageShadows();
    m_Renderer.AddStage(shadows);
    CMatrixProbe* caster = Item("crate", 1.0f, RENDER_FLAG_CAST_SHADOWS);
    // Has no shadow flag and must be missing from the casters, although it stands in the same view
    // as the crate.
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
    // The counters start at zero and can just go up, so a sum of zero means neither context was
    // rendered.
    EXPECT_EQ(hidden.m_Renders + noCast.m_Renders, 0);
}

TEST_F(CRenderStagesTest, AFrozenCameraKeepsCullingWithTheCameraOfTheMomentItFroze)
{
    CRenderStageDefault* main = new CRenderStageDefault();
    m_Renderer.AddStage(main);
    Item("crate", 1.0f);
    CKMatrix4 away;
    // Moves the view by 500 along x, which the projection turns into 5, well outside the visible
    // range of -1 to 1.
    away.m[12] = 500.0f; // the view moves the crate out of the frustum
    main->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(1u, main->GetDrawCount());

    m_Renderer.SetFreezeCamera(true);
    // SetFreezeCamera is given no camera, so one pass runs with the old view before the view
    // moves. The pass after the move then has a frozen camera to cull with.
    main->Render(&m_Renderer, &m_Camera);
    m_Camera.GetFrustum().SetViewMatrix(away);
    m_Camera.GetFrustum().UpdatePlanes();
    main->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(1u, main->GetDrawCount()) << "still the visible set of the frozen camera";

    m_Renderer.SetFreezeCamera(false);
    main->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(0u, main->GetDrawCount()) << "the current camera again";
    m_Renderer.SetFreezeCamera(true);
    main->Render(&m_Renderer, &m_Camera);
    // Back to a view in which the crate is visible. The live camera, or the one from the first
    // freeze, would give a count of 1, so 0 shows that the second freeze took a new camera.
    m_Camera.GetFrustum().SetViewMatrix(CKMatrix4());
    m_Camera.GetFrustum().UpdatePlanes();
    main->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(0u, main->GetDrawCount()) << "frozen anew where it stood";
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
    // A node is listed through its render data. Removing it also keeps the renderer from holding a
    // pointer to a local that is destroyed before it.
    renderer.RemoveEntity(&nodeData);
    EXPECT_EQ(reflection->GetNodes().GetCount(), 0u);
}

// BeginReflection returns false, so the count tells that the stage asked the node, not that a
// mirrored pass was drawn.
class CCountingReflectionNode final : public CReflectionNode
{
public:
    bool BeginReflection() override
    {
        ++m_Begins;
        return false;
    }
    u32 m_Begins = 0;
};

TEST_F(CRenderStagesTest, HiddenReflectionsSkipTheReflectionStage)
{
    CRecordingRenderInterface ri;
    CDisplay display;
    CRenderStageReflection* reflection = new CRenderStageReflection();
    m_Renderer.AddStage(reflection);
    CCountingReflectionNode node;
    CEntityRenderData nodeData(&node);
    m_Renderer.AddEntity(&nodeData);
    // A first pass with reflections shown proves that the node is reached, so the unchanged count
    // later can be put down to the show flag.
    reflection->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(1u, node.m_Begins);
    display.SetShowFlag(CDisplay::eShowReflections, false);
    reflection->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(1u, node.m_Begins) << "no mirrored pass while hidden";
    display.SetShowFlag(CDisplay::eShowReflections, true);
    reflection->Render(&m_Renderer, &m_Camera);
    EXPECT_EQ(2u, node.m_Begins);
    // The node and its data are locals, while the renderer belongs to the fixture and outlives
    // them, so they must be taken out before the test ends.
    m_Renderer.RemoveEntity(&nodeData);
}

// Records which material each draw of the z pass used and whether it drew
// its fast depth streams or the whole geometry.
class CDepthProbe final : public CGeometryMeshRenderData
{
public:
    // The log is held by reference and shared by several probes, so one list shows the draws of
    // all objects in order.
    CDepthProbe(std::vector<std::string>& log, std::string name)
        : CGeometryMeshRenderData(nullptr), m_Log(log), m_Name(std::move(name))
    {
    }
    void Render(const CKMatrix4x3&, const CKMatrix4x3&, u32 flags, const SGeometryBuffers&) override
    {
        Log("whole", flags);
    }
    void RenderSimple(const CKMatrix4x3&, const CKMatrix4x3&, u32 flags, const SGeometryBuffers&) override
    {
        Log("fast", flags);
    }
    // Reads the forced material at the moment of the draw, before the stage can put another back.
    // Set both material pointers first: with m_Opaque null, a probe without a forced material
    // would be logged as opaque. A wall drawn from its depth streams gives "wall fast opaque".
    void Log(const char* mode, u32 flags)
    {
        const char* material = GetForcedMaterial() == m_Opaque  ? "opaque"
                               : GetForcedMaterial() == m_Punch ? "punch"
                                                                : "own";
        m_Log.push_back(m_Name + " " + mode + " " + material + ((flags & DRAW_WITH_MATERIAL) != 0 ? "" : " bare"));
    }
    std::vector<std::string>& m_Log;
    std::string m_Name;
    CMaterialRenderData* m_Opaque = nullptr;
    CMaterialRenderData* m_Punch = nullptr;
};

// A render interface whose scene has a depth texture of its own.
class CDepthTextureInterface final : public CRecordingRenderInterface
{
public:
    CTextureHandle* GetZBufferTexture() override { return &m_Depth; }
    // The clear argument becomes part of the record, so a test can check whether the pass asked
    // for a cleared target.
    void BeginZBufferRender(bool clear) override { Record(clear ? "BeginZBufferRender(1)" : "BeginZBufferRender(0)"); }
    void EndZBufferRender() override { Record("EndZBufferRender"); }
    CTextureHandle m_Depth; // not the null handle: the scene has a depth texture
};

// ALPHA_SWITCH counts 1 and NO_FAST_Z counts 2, so both together give bucket 3. ALPHA overrides
// them with -1. The alpha-tested buckets are given out even though this stage has its second group
// off; that group is left out when drawing, not when classifying.
TEST(GlobalZPass, ClassifiesByAlphaTestAndFastDepth)
{
    CRenderStageGlobalZPass stage(false, false, false);
    struct
    {
        u32 flags;
        s32 bucket;
    } cases[] = {{0, 0},
                 {RENDER_FLAG_ALPHA_SWITCH, 1},
                 {RENDER_FLAG_NO_FAST_Z, 2},
                 {RENDER_FLAG_ALPHA_SWITCH | RENDER_FLAG_NO_FAST_Z, 3},
                 {RENDER_FLAG_ALPHA, -1},
                 {RENDER_FLAG_ALPHA | RENDER_FLAG_ALPHA_SWITCH, -1}};
    for (const auto& c : cases)
    {
        CEntityRenderData data(nullptr);
        data.m_RenderFlags = c.flags;
        EXPECT_EQ(stage.ClassifyEntity(&data), c.bucket) << std::hex << c.flags;
    }
    EXPECT_STREQ(stage.GetName(), "CRenderStageGlobalZPass");
}

TEST(GlobalZPass, DrawsDepthWithTheDepthMaterialsAndGivesObjectsTheirOwnBack)
{
    CRecordingRenderInterface ri;
    // Depth write and test start switched off, so the pass has to turn on both itself, which the
    // records checked below show.
    ri.m_DepthWrite = false;
    ri.m_DepthTest = false;
    CMaterialRenderData opaque(nullptr), punch(nullptr), own(nullptr);
    std::vector<std::string> log;
    CDatabaseDefault database;
    CRenderer renderer;
    renderer.SetDatabase(&database);
    // Each stage is inserted at the front, so the one made last, with the second group on, becomes
    // stage 0 and the other moves to stage 1.
    for (bool secondGroup : {false, true})
    {
        SCOPED_TRACE(secondGroup);
        CRenderStageGlobalZPass* stage = new CRenderStageGlobalZPass(true, secondGroup, true);
        stage->SetMaterials(&opaque, &punch);
        ASSERT_TRUE(renderer.InsertStageFirst(stage));
    }
    struct
    {
        const char* name;
        u32 flags;
        bool hidden;
    } items[] = {{"wall", 0, false},
                 {"fence", RENDER_FLAG_ALPHA_SWITCH, false},
                 {"cloth", RENDER_FLAG_NO_FAST_Z, false},
                 {"leaves", RENDER_FLAG_ALPHA_SWITCH | RENDER_FLAG_NO_FAST_Z, false},
                 {"glass", RENDER_FLAG_ALPHA, false},
                 {"ghost", 0, true}};
    std::vector<std::unique_ptr<CDepthProbe>> geometry;
    std::vector<std::unique_ptr<CEntityRenderData>> data;
    for (const auto& item : items)
    {
        geometry.push_back(std::make_unique<CDepthProbe>(log, item.name));
        geometry.back()->m_Opaque = &opaque;
        geometry.back()->m_Punch = &punch;
        data.push_back(std::make_unique<CEntityRenderData>(nullptr));
        data.back()->m_Shown = item.hidden ? 0 : 1;
        data.back()->m_RenderFlags = item.flags;
        data.back()->m_GeometryRenderData = geometry.back().get();
        // A forced material of the object's own, which the pass has to replace while drawing and
        // then give back.
        data.back()->ForceMaterial(&own);
        renderer.AddEntity(data.back().get());
        database.Insert(data.back().get());
    }
    CCamera camera;
    CKMatrix4 projection;
    projection.m[0] = projection.m[5] = projection.m[10] = 0.01f;
    camera.GetFrustum().SetProjectionMatrix(projection);
    camera.GetFrustum().SetViewMatrix(CKMatrix4());
    camera.GetFrustum().UpdatePlanes();

    // Stage 1 (second group off) on the render interface's own depth: it is
    // cleared, alpha-tested objects are left out.
    static_cast<CRenderStageGlobalZPass*>(renderer.GetStage(1))->Render(&renderer, &camera);
    // The wall uses its fast depth streams; the cloth has NO_FAST_Z and draws its whole geometry.
    // The glass has no bucket and the ghost is not shown.
    EXPECT_EQ(log, (std::vector<std::string>{"wall fast opaque", "cloth whole opaque"}));
    // These counts are checked before the second stage renders, because the recorder is not
    // cleared in between and would add up both passes.
    EXPECT_EQ(ri.CountRecords("ClearZBuffer"), 1u);
    EXPECT_EQ(ri.GetRecords("SetDepthWrite"), std::vector<std::string>{"SetDepthWrite(1)"});
    EXPECT_EQ(ri.GetRecords("SetDepthTest"), std::vector<std::string>{"SetDepthTest(1)"});
    // Stage 0 draws the alpha-tested group with the punch-through material.
    log.clear();
    static_cast<CRenderStageGlobalZPass*>(renderer.GetStage(0))->Render(&renderer, &camera);
    EXPECT_EQ(log, (std::vector<std::string>{"wall fast opaque", "fence fast punch", "cloth whole opaque"}));
    EXPECT_FALSE(static_cast<CRenderStageGlobalZPass*>(renderer.GetStage(0))->UsedDisplayDepthTarget());
    // The log showed the depth materials forced on the geometry. Both the object and its geometry
    // must hold their own again, or a later stage would draw with a depth material.
    for (const auto& d : data)
    {
        EXPECT_EQ(d->m_ForcedMaterial, &own);
        EXPECT_EQ(d->m_GeometryRenderData->GetForcedMaterial(), &own);
    }
    // Without its materials (no display made them) the pass draws nothing.
    log.clear();
    CRenderStageGlobalZPass bare(false, true, false); // layer 0: stage 0's buckets
    // The objects still have buckets for layer 0, so the empty log comes from the missing
    // materials and not from an empty set of objects.
    bare.SetMaterials(nullptr, nullptr);
    bare.Render(&renderer, &camera);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(bare.GetDrawCount(), 0u);
}

// The second group is off here, yet the fence must be drawn: rendering into the interface's depth
// texture includes the alpha-tested objects.
TEST(GlobalZPass, TheDisplaysDepthTargetTakesTheAlphaTestedGroupToo)
{
    CDepthTextureInterface ri;
    CMaterialRenderData opaque(nullptr), punch(nullptr);
    std::vector<std::string> log;
    CDatabaseDefault database;
    CRenderer renderer;
    renderer.SetDatabase(&database);
    CRenderStageGlobalZPass* stage = new CRenderStageGlobalZPass(false, false, true);
    stage->SetMaterials(&opaque, &punch);
    renderer.AddStage(stage);
    CDepthProbe fenceGeometry(log, "fence");
    fenceGeometry.m_Opaque = &opaque;
    fenceGeometry.m_Punch = &punch;
    CEntityRenderData fence(nullptr);
    fence.m_Shown = 1;
    // Set before AddEntity, which assigns the bucket from the flags.
    fence.m_RenderFlags = RENDER_FLAG_ALPHA_SWITCH;
    fence.m_GeometryRenderData = &fenceGeometry;
    renderer.AddEntity(&fence);
    database.Insert(&fence);
    CCamera camera;
    CKMatrix4 projection;
    projection.m[0] = projection.m[5] = projection.m[10] = 0.01f;
    camera.GetFrustum().SetProjectionMatrix(projection);
    camera.GetFrustum().SetViewMatrix(CKMatrix4());
    camera.GetFrustum().UpdatePlanes();
    stage->Render(&renderer, &camera);
    EXPECT_TRUE(stage->UsedDisplayDepthTarget());
    EXPECT_EQ(log, std::vector<std::string>{"fence fast punch"});
    // The pass opens the depth target once without asking for a clear and closes it once. It does
    // not clear the ordinary depth buffer either, unlike the pass that had no depth texture.
    EXPECT_EQ(ri.GetRecords("BeginZBufferRender"), std::vector<std::string>{"BeginZBufferRender(0)"});
    EXPECT_EQ(ri.CountRecords("EndZBufferRender"), 1u);
    EXPECT_EQ(ri.CountRecords("ClearZBuffer"), 0u);
}

} // namespace
