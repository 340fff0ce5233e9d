// The renderer: classification by a claiming stage or by every stage,
// removal, what a disabled stage still hears, collection from a list and
// through the database with its culled flags, the stage bound and layer
// ids, and the order of a frame's hooks.
#include "kavu/database/kavu_database.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/renderer/kavu_renderer.h"
#include "kavu/renderer/kavu_renderer_services.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{

using Log = std::vector<std::string>;

// Classifies every drawable render data into its bucket, others into
// nodeBucket; records what it hears.
class CLoggingStage final : public CRenderStage
{
public:
    // The default nodeBucket of -1 puts entities without a drawable in no bucket, and by default
    // the stage claims nothing.
    CLoggingStage(Log& log, const char* name, s32 bucket, s32 nodeBucket = -1, bool claims = false)
        : m_Log(log), m_Name(name), m_Bucket(bucket), m_NodeBucket(nodeBucket), m_Claims(claims)
    {
    }
    // Needs both the constructor's claims and flags of exactly 0x77, so even stage "a" leaves
    // entities with other flags to the shared path.
    bool ClaimsEntity(IStageRenderData* renderData) override
    {
        return m_Claims && renderData->GetRenderFlags() == 0x77;
    }
    // Logs a different text than the variant without a drawable, so the log shows which of the two
    // paths the renderer chose.
    s32 ClassifyEntity(IStageRenderData*) override
    {
        m_Log.push_back(m_Name + " classify");
        return m_Bucket;
    }
    s32 ClassifyEntityWithoutDrawable(IStageRenderData*) override
    {
        m_Log.push_back(m_Name + " classify node");
        return m_NodeBucket;
    }
    void RemoveEntity(IStageRenderData*) override { m_Log.push_back(m_Name + " remove"); }
    void OnDeviceLost(IStageRenderer*) override { m_Log.push_back(m_Name + " lost"); }
    void OnDeviceReset(IStageRenderer*) override { m_Log.push_back(m_Name + " reset"); }
    void ReleaseResources() override { m_Log.push_back(m_Name + " release"); }
    void Upload() override { m_Log.push_back(m_Name + " upload"); }
    void Render(IStageRenderer* renderer, CCamera* camera) override
    {
        m_Log.push_back(m_Name + " render");
        m_Set = renderer->CollectVisible(camera, this);
    }
    void RenderEntity(IStageRenderData*) override {}

    // A reference to the log that the renderer's hooks also write to, so one list keeps the order
    // of calls across stages. The log must outlive the stage.
    Log& m_Log;
    std::string m_Name;
    s32 m_Bucket;
    s32 m_NodeBucket;
    bool m_Claims;
    CVisibleSet* m_Set = nullptr;
};

// Writes the frame hooks into the stages' own log, so a test can compare how hooks and stage calls
// interleave as one sequence.
class CHookRenderer final : public CRenderer
{
public:
    explicit CHookRenderer(Log& log) : m_Log(log) {}
    void BeginStage(CRenderStage* stage) override { m_Log.push_back("begin " + std::string(Name(stage))); }
    void EndStage(CRenderStage* stage) override { m_Log.push_back("end " + std::string(Name(stage))); }
    void BeginRender() override { m_Log.push_back("begin render"); }
    void EndRender() override { m_Log.push_back("end render"); }
    // The cast is unchecked: it holds because the tests add nothing but CLoggingStage objects to
    // this renderer. Another stage type here would be undefined behaviour.
    static const char* Name(CRenderStage* stage) { return static_cast<CLoggingStage*>(stage)->m_Name.c_str(); }
    Log& m_Log;
};

// Adds "a" before "b", so "a" owns slot 0 of an entity's m_Buckets and "b" slot 1. "a" claims
// flags 0x77 and answers 1 or, without a drawable, -1; "b" claims nothing and answers 2 or 3.
class CRendererTest : public ::testing::Test
{
protected:
    CRendererTest() : m_Renderer(m_Log)
    {
        m_A = new CLoggingStage(m_Log, "a", 1, -1, true);
        m_B = new CLoggingStage(m_Log, "b", 2, 3);
        EXPECT_TRUE(m_Renderer.AddStage(m_A));
        EXPECT_TRUE(m_Renderer.AddStage(m_B));
        m_Renderer.SetDatabase(&m_Database);
    }

    // Makes a shown entity with a box one unit wide. The fixture owns it through a unique_ptr, so
    // the returned pointer stays valid when m_Items grows.
    CEntityRenderData* Item(bool drawable, const CKVector3& centre = CKVector3())
    {
        m_Items.push_back(std::make_unique<CEntityRenderData>(nullptr));
        CEntityRenderData* item = m_Items.back().get();
        item->m_Shown = 1;
        item->m_WorldBox.m_Centre = centre;
        item->m_WorldBox.m_HalfSize = CKVector3(0.5f, 0.5f, 0.5f);
        // The geometry is what makes this entity drawable; without one the stages are asked
        // through ClassifyEntityWithoutDrawable.
        if (drawable)
        {
            m_Geometry.push_back(std::make_unique<CGeometryMeshRenderData>(nullptr));
            item->m_GeometryRenderData = m_Geometry.back().get();
        }
        return item;
    }

    // Declared before the renderer because members are built in order and destroyed in reverse:
    // the hooks and stages hold references to it.
    Log m_Log;
    CHookRenderer m_Renderer;
    CLoggingStage* m_A;
    CLoggingStage* m_B;
    CDatabaseDefault m_Database;
    std::vector<std::unique_ptr<CGeometryMeshRenderData>> m_Geometry;
    std::vector<std::unique_ptr<CEntityRenderData>> m_Items;
};

// m_Buckets is indexed by the stage's layer id and holds the bucket that stage answered, with -1
// for none.
TEST_F(CRendererTest, AClaimingStageClassifiesAloneOtherwiseEveryStageDoes)
{
    CEntityRenderData* claimed = Item(true);
    // The flags match the claim of "a", so "b" is never asked and its slot stays -1.
    claimed->m_RenderFlags = 0x77;
    m_Renderer.AddEntity(claimed);
    EXPECT_EQ(m_Log, (Log{"a classify"}));
    EXPECT_EQ(claimed->m_Buckets[0], 1);
    EXPECT_EQ(claimed->m_Buckets[1], -1);

    m_Log.clear();
    CEntityRenderData* shared = Item(true);
    m_Renderer.AddEntity(shared);
    CEntityRenderData* node = Item(false);
    m_Renderer.AddEntity(node);
    EXPECT_EQ(m_Log, (Log{"a classify", "b classify", "a classify node", "b classify node"}));
    EXPECT_EQ(shared->m_Buckets[0], 1);
    EXPECT_EQ(shared->m_Buckets[1], 2);
    EXPECT_EQ(node->m_Buckets[0], -1);
    EXPECT_EQ(node->m_Buckets[1], 3);

    // Drawable without a geometry: a Pyro render data with a draw list.
    struct CNoDraw final : IPyroDrawList
    {
        void Render(CEntityParticlePyroRenderData&) override {}
    };
    CEntityParticlePyroRenderData pyro(nullptr);
    // A draw list is enough to count as drawable: "b" is asked through ClassifyEntity and answers
    // 2, not the 3 it gives for plain nodes.
    pyro.SetDrawList(new CNoDraw);
    m_Log.clear();
    m_Renderer.AddEntity(&pyro);
    EXPECT_EQ(m_Log, (Log{"a classify", "b classify"}));
    EXPECT_EQ(pyro.m_Buckets[1], 2);
    // pyro is a local and dies before the fixture's renderer, so it is taken out first. The log is
    // cleared afterwards to keep its two removals out of the next check.
    m_Renderer.RemoveEntity(&pyro);

    m_Log.clear();
    // Removal asks both stages, whichever classified the entity, and sets the slots back to -1.
    m_Renderer.RemoveEntity(shared);
    EXPECT_EQ(m_Log, (Log{"a remove", "b remove"}));
    EXPECT_EQ(shared->m_Buckets[0], -1);
    EXPECT_EQ(shared->m_Buckets[1], -1);
    EXPECT_EQ(shared->m_Buckets[2], -1);
    EXPECT_TRUE(m_Renderer.GetCameraUpdates().GetCount() == 0);

    // A change of flags classifies again.
    m_Log.clear();
    // Redispatching removes, stores the new flags and classifies, in that order. With 0x77 the
    // claim of "a" now applies, so two removals are followed by a single classification.
    m_Renderer.RedispatchEntity(shared, 0x77);
    EXPECT_EQ(shared->m_RenderFlags, 0x77u);
    EXPECT_EQ(m_Log, (Log{"a remove", "b remove", "a classify"}));
}

// Disabling affects drawing alone: the stage loses its render call and the begin and end hooks
// around it, while classification, upload, device and release calls still arrive.
TEST_F(CRendererTest, ADisabledStageNeverDrawsButHearsEverythingElse)
{
    m_A->ApplyEnable(false);
    m_Renderer.Render();
    EXPECT_EQ(m_Log, (Log{"begin render", "begin b", "b render", "end b", "end render"}));
    EXPECT_EQ(m_Renderer.GetFrameCounter(), 1u);

    m_Log.clear();
    // The disabled stage is still asked to classify, so its bucket slot is filled even while it
    // does not draw.
    m_Renderer.AddEntity(Item(true));
    m_Renderer.UploadStages();
    m_Renderer.NotifyDeviceLost();
    m_Renderer.NotifyDeviceReset();
    m_Renderer.ReleaseStageResources();
    EXPECT_EQ(m_Log, (Log{"a classify", "b classify", "a upload", "b upload", "a lost", "b lost", "a reset", "b reset",
                          "a release", "b release"}));
}

// inside and hidden share a position, so only m_Shown can separate them, while outside differs
// from inside only by its place.
TEST_F(CRendererTest, CollectionFromTheDatabaseCullsAndFromAListDoesNot)
{
    CEntityRenderData* inside = Item(true, CKVector3(0, 0, 5));
    CEntityRenderData* outside = Item(true, CKVector3(500, 0, 5));
    CEntityRenderData* hidden = Item(true, CKVector3(0, 0, 5));
    for (CEntityRenderData* item : {inside, outside, hidden})
    {
        m_Renderer.AddEntity(item);
        // AddEntity fills the bucket slots and Insert lets the database find the entity;
        // CollectVisible needs both.
        m_Database.Insert(item);
    }
    // Cleared after the insertion, which shows that the flag is read at collection time.
    hidden->m_Shown = 0;
    auto camera = std::make_unique<CCamera>();
    CKMatrix4 projection;
    projection.m[0] = projection.m[5] = projection.m[10] = 0.1f; // x, y in [-10, 10], z in [0, 10]
    camera->GetFrustum().SetProjectionMatrix(projection);
    camera->GetFrustum().SetViewMatrix(CKMatrix4());
    // The planes come from the two matrices above, so they are updated last. At x = 500 the
    // projection gives 50, far outside [-1, 1], while z = 5 gives 0.5.
    camera->GetFrustum().UpdatePlanes();

    // Collecting for "b" reads slot 1 of each entity, where its answer 2 was stored, so inside
    // lands in bucket 2.
    CVisibleSet* set = m_Renderer.CollectVisible(camera.get(), m_B);
    EXPECT_EQ(set->GetCamera(), camera.get());
    EXPECT_EQ(set->GetBucket(2), (std::vector<IStageRenderData*>{inside}));
    EXPECT_EQ(outside->m_Culled, 1);
    EXPECT_EQ(inside->m_Culled, 0);

    // From a list: no frustum test, hidden ones skipped, buckets of the stage.
    CEntityRenderData* list[] = {outside, hidden, inside};
    // The same entities now go by the slot of "a", hence bucket 1 and an empty bucket 2. The order
    // of the list is kept.
    set = m_Renderer.CollectFromList(list, 3, m_A);
    EXPECT_EQ(set->GetBucket(1), (std::vector<IStageRenderData*>{outside, inside}));
    EXPECT_TRUE(set->GetBucket(2).empty());
}

TEST_F(CRendererTest, SixteenStagesAtMostAndInsertingFirstRenumbers)
{
    std::vector<CLoggingStage*> extra;
    // Starts at 2 because the fixture has already added "a" and "b"; 14 more reach the limit of
    // 16.
    for (u32 i = 2; i < CRenderer::MAX_STAGES; ++i)
    {
        extra.push_back(new CLoggingStage(m_Log, "x", 0));
        ASSERT_TRUE(m_Renderer.AddStage(extra.back()));
    }
    CLoggingStage* seventeenth = new CLoggingStage(m_Log, "y", 0);
    EXPECT_FALSE(m_Renderer.AddStage(seventeenth));
    EXPECT_FALSE(m_Renderer.InsertStageFirst(seventeenth));
    // A refused stage still belongs to the caller. Stages that were accepted are not deleted by
    // the tests.
    delete seventeenth;
    EXPECT_EQ(m_Renderer.GetStageCount(), CRenderer::MAX_STAGES);
    EXPECT_EQ(extra.back()->GetLayerId(), 15);

    Log log;
    // A second renderer is needed because the fixture's is full. The log stands before it so that
    // it outlives the stages.
    CRenderer renderer;
    CLoggingStage* first = new CLoggingStage(log, "first", 0);
    CLoggingStage* second = new CLoggingStage(log, "second", 0);
    renderer.AddStage(second);
    // second held layer 0 until now and moves to 1, as a layer id follows the stage's position.
    renderer.InsertStageFirst(first);
    EXPECT_EQ(renderer.GetStage(0), first);
    EXPECT_EQ(first->GetLayerId(), 0);
    EXPECT_EQ(second->GetLayerId(), 1);
    EXPECT_EQ(renderer.GetStage(2), nullptr);
}

TEST(RendererServices, StageDeviceLossAndResetReachTheSceneRenderersStages)
{
    // Declared before the scene, which owns the renderer and so keeps the stage that refers to
    // this log.
    Log log;
    CScene scene;
    CRenderer* renderer = new CRenderer();
    renderer->AddStage(new CLoggingStage(log, "s", 0));
    scene.SetRenderer(renderer); // the scene owns it from here
    ASSERT_EQ(scene.GetRenderer(), renderer);
    // The services object is given neither scene nor renderer, so the log entries prove that it
    // finds the scene's stages by itself.
    CRendererDisplayServices services;
    services.OnRenderStagesLost();
    services.OnRenderStagesReset();
    EXPECT_EQ(log, (Log{"s lost", "s reset"}));
}

} // namespace
