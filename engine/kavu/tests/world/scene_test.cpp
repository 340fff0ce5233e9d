// The scene: time, the dirty-entity flush and what it queues, the render
// commands' Execute, the queuing rule with its filler, pool counts,
// registration, deletion and look-ups.
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "tests/support/geometry_test_support.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/world_test_support.h"

#include "jx_core/file/jx_file_memory.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/world/kavu_scene_commands.h"

#include <cstring>
#include <set>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Runs a scene's lists against what its render side holds, with no render thread. Until a
// CSceneCommandRing exists, changes reach the renderer and database at once. Once one does,
// commands wait in it until Drain runs them and returns their names, which the tests compare with
// the four below. Checks on render data therefore come after a Drain, and a ring is made only once
// the set-up is done when its commands should not be counted.
const char* const SET_VISIBLE = "CEntityRenderCommandSetVisible";
const char* const MOVE = "CSceneRenderCommandMoveEntity";
const char* const RENDER = "CSceneRenderCommandRender";
const char* const REMOVE = "CSceneRenderCommandRemoveEntity";

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Scene = std::make_unique<CScene>(); }
    void TearDown() override
    {
        // The pool counts are static, so counts loaded from one test's configuration would
        // otherwise reach the scene of the next test.
        m_Scene.reset();
        CScene::GetPoolCounts() = SScenePoolCounts();
    }

    // An entity showing a unit quad at position, prepared.
    CEntity* Entity(const char* name, const CKVector3& position = CKVector3(), bool prepare = true)
    {
        m_Managers.QuadMesh();
        CEntity* entity = new CEntity();
        entity->SetName(name);
        entity->SetGeometry(m_Managers.Geometry().GetKey("quad", 0));
        entity->SetPosition(position);
        // Without this step the entity has no render data until it is registered, which the flush
        // test uses for its late entity.
        if (prepare)
            entity->PrepareRender(0);
        return entity;
    }

    // Renderer and flat database, set at once (no ring yet).
    CStageSceneRenderer* RenderSide()
    {
        // The test keeps plain pointers to look inside both objects and never deletes them; once
        // set, they belong to the scene.
        auto* renderer = new CStageSceneRenderer();
        m_Database = new CDatabaseDefault();
        m_Scene->SetRenderer(renderer);
        m_Scene->SetDatabase(m_Database);
        return renderer;
    }

    // Declared before the scene, so the managers are built first and outlive it.
    CSceneManagers m_Managers;
    std::unique_ptr<CScene> m_Scene;
    CDatabaseDefault* m_Database = nullptr;
};

// The time may reach ten million but not pass it, and the excess is dropped: 9999990 + 10 stays
// 10000000, while 9999990 + 20 gives 0 and not 10.
TEST_F(SceneTest, SceneTimeWrapsPastTenMillionAndStandsStillWhilePaused)
{
    const struct
    {
        u32 m_Start, m_Dt;
        bool m_Paused;
        u32 m_Time;
    } cases[] = {
        {9999990, 20, false, 0},
        {9999990, 10, false, 10000000},
        {500, 16, true, 500},
    };
    for (const auto& c : cases)
    {
        m_Scene->SetSceneTime(c.m_Start);
        m_Scene->SetPaused(c.m_Paused);
        m_Scene->Update(c.m_Dt);
        EXPECT_EQ(c.m_Time, m_Scene->GetSceneTime()) << c.m_Start << " + " << c.m_Dt;
        // The frame time is kept as passed in, even when the scene is paused or its time has
        // wrapped.
        EXPECT_EQ(c.m_Dt, m_Scene->GetLastFrameTime());
    }
}

// The dirty list is emptied by Render, and what each entity gets depends on whether it is shown at
// that moment, not on how many changes were made to it.
TEST_F(SceneTest, TheFlushSendsOneCommandPerEntityBeforeTheFramesRenderCommand)
{
    CStageSceneRenderer* renderer = RenderSide();
    CEntity* entity = Entity("e");
    ASSERT_TRUE(m_Scene->RegisterNode(entity));
    // This first frame uses up the dirty state left by creating and registering the entity, before
    // the ring exists, so the drains below see only the changes made here.
    m_Scene->Update(0);
    m_Scene->Render();
    CEntityRenderData* data = entity->GetRenderData();
    ASSERT_NE(nullptr, data);
    ASSERT_TRUE(renderer->Holds(data));
    CSceneCommandRing ring;

    // Hidden, then moved in the same frame: one hide, and it stays listed.
    entity->SetVisible(false, false);
    entity->SetPosition(CKVector3(2, 0, 0));
    m_Scene->Update(16);
    m_Scene->Render();
    EXPECT_EQ((std::vector<std::string>{SET_VISIBLE, RENDER}), WithoutFillers(ring.Drain()));
    // A hidden entity is sent no move, so the new position is still owed and the entity must stay
    // listed, or it would reappear at its old place.
    EXPECT_TRUE(m_Scene->GetDirtyEntities().Contains(entity));
    EXPECT_EQ(0, data->m_Shown);
    EXPECT_FALSE(renderer->Holds(data));
    EXPECT_FALSE(m_Database->Contains(data));

    // Shown again: the waiting move goes as one move that shows it.
    entity->SetVisible(true, false);
    // Render alone does the flush; no Update is needed between showing the entity and sending its
    // move.
    m_Scene->Render();
    EXPECT_EQ((std::vector<std::string>{MOVE, RENDER}), WithoutFillers(ring.Drain()));
    EXPECT_TRUE(m_Scene->GetDirtyEntities().IsEmpty());
    EXPECT_EQ(1, data->m_Shown);
    EXPECT_FLOAT_EQ(2.0f, data->m_ObjectMatrix.GetTranslation().x);
    EXPECT_TRUE(renderer->Holds(data));
    EXPECT_TRUE(m_Database->Contains(data));

    // Toggled twice in a frame: one command with the state at flush time.
    entity->SetVisible(false, false);
    entity->SetVisible(true, false);
    const u32 adds = renderer->m_Adds;
    m_Scene->Render();
    EXPECT_EQ((std::vector<std::string>{SET_VISIBLE, RENDER}), WithoutFillers(ring.Drain()));
    EXPECT_EQ(1, data->m_Shown);
    // The brief hide never reaches the render side. The command carries visible for an entity
    // already filed, and still files it once more.
    EXPECT_EQ(adds + 1, renderer->m_Adds);

    // Dirty before it is in the scene: flushed with no render data (no
    // effect); adding it later copies its whole state.
    CEntity* late = Entity("late", CKVector3(), false);
    late->SetVisible(false, false);
    ASSERT_EQ(nullptr, late->GetRenderData());
    m_Scene->Render();
    EXPECT_EQ((std::vector<std::string>{SET_VISIBLE, RENDER}), WithoutFillers(ring.Drain()));
    ASSERT_TRUE(m_Scene->RegisterNode(late));
    // Registering a hidden entity queues nothing: its state is copied straight into the render
    // data made for it, so m_Shown is already 0 with no command run.
    EXPECT_TRUE(WithoutFillers(ring.Drain()).empty());
    ASSERT_NE(nullptr, late->GetRenderData());
    EXPECT_EQ(0, late->GetRenderData()->m_Shown);

    // Never shown, still removed from the render side.
    m_Scene->UnregisterNode(late);
    EXPECT_EQ((std::vector<std::string>{REMOVE}), WithoutFillers(ring.Drain()));
    EXPECT_EQ(nullptr, late->GetParent());
    // Unregistering left it without a parent, so the test has to dispose of it, and does so after
    // the removal has been run.
    late->Destroy();
}

// Commands are built and executed directly here, without a ring, so each effect can be read from
// the renderer's counters straight after the call.
TEST_F(SceneTest, CommandsActAsTheirTableSays)
{
    CStageSceneRenderer renderer;
    CDatabaseOctree database(CKVector3(100, 100, 100), CKVector3(), 0.0005f);
    // SetVisible is given only the render data and finds its renderer and database through the
    // scene, so both must be in place there first.
    m_Scene->ApplyRenderer(&renderer);
    m_Scene->ApplyDatabase(&database);
    CEntityRenderData data(nullptr);
    // Marked as shown without having been filed, so both SetVisible commands below ask for the
    // state it already has.
    data.m_Shown = 1;

    // SetVisible does not compare: it files the entity every time.
    CEntityRenderCommandSetVisible(&data, true).Execute();
    CEntityRenderCommandSetVisible(&data, true).Execute();
    EXPECT_EQ(2u, renderer.m_Adds);
    EXPECT_TRUE(database.Contains(&data));

    // MoveEntity acts on a change only, and moves only shown entities.
    SEntityMove move;
    move.m_Box.m_Centre = CKVector3(10, 0, 0);
    move.m_Box.m_HalfSize = CKVector3(1, 1, 1);
    // The shown state does not change, so the renderer is left alone and only the box and its
    // place in the octree are updated.
    CSceneRenderCommandMoveEntity(&data, &database, move).Execute();
    EXPECT_EQ(2u, renderer.m_Adds);
    EXPECT_EQ(0u, renderer.m_Removes);
    // The fallback of 0 makes this fail when the octree does not hold the entity, even if its box
    // was updated.
    EXPECT_FLOAT_EQ(10.0f, database.FindNode(&data) != nullptr ? data.m_WorldBox.m_Centre.x : 0.0f);
    move.m_Shown = 0;
    move.m_Box.m_Centre = CKVector3(-10, 0, 0);
    CSceneRenderCommandMoveEntity(&data, &database, move).Execute();
    EXPECT_EQ(1u, renderer.m_Removes);
    EXPECT_FALSE(database.Contains(&data));
    EXPECT_EQ(0, data.m_Shown);

    // Redispatch of a hidden entity only stores the flags.
    CSceneRenderCommandRedispatchEntity(&data, &renderer, 0x4001, true).Execute();
    EXPECT_EQ(0x4001u, data.m_RenderFlags);
    EXPECT_EQ(2u, renderer.m_Adds);
    // Set by hand, since no command has shown it again. The redispatch now takes the entity out
    // and files it anew: removes go from 1 to 2, adds from 2 to 3.
    data.m_Shown = 1;
    CSceneRenderCommandRedispatchEntity(&data, &renderer, 0x4003, true).Execute();
    EXPECT_EQ(0x4003u, data.m_RenderFlags);
    EXPECT_EQ(3u, renderer.m_Adds);
    EXPECT_EQ(2u, renderer.m_Removes);

    // A command without render data, renderer or database does nothing.
    CSceneRenderCommandAddEntity(nullptr, &renderer, &database).Execute();
    CSceneRenderCommandRemoveEntity(&data, nullptr, nullptr).Execute();
    CSceneRenderCommandUpdateAabb(nullptr, &database, CAabb()).Execute();
    EXPECT_EQ(3u, renderer.m_Adds);
    // Renderer and database are locals, while the scene lives until TearDown, so its pointers to
    // them are cleared before they go.
    m_Scene->ApplyRenderer(nullptr);
    m_Scene->ApplyDatabase(nullptr);
}

TEST_F(SceneTest, ACommandThatDoesNotFitBeforeTheRingsEndFollowsOneFiller)
{
    CSceneCommandRing ring(4096);
    CKRingBuffer& r = ring.GetRing();
    // Rounded up as the ring rounds its allocations, so the loop compares the space the move will
    // really take.
    const u32 moveSize = r.RoundUp(u32(sizeof(CSceneRenderCommandMoveEntity)));
    // Small commands, run as they come, until the move no longer fits.
    while (r.GetCapacity() - r.GetWriteOffset() >= moveSize)
    {
        QueueSceneCommand<CSceneRenderCommandResetDatabase>(nullptr);
        ring.Drain();
    }
    CEntityRenderData data(nullptr);
    QueueSceneCommand<CSceneRenderCommandMoveEntity>(&data, nullptr, SEntityMove());
    // The fillers are left in this list on purpose: one command takes up the rest of the ring,
    // then the move is written whole from the start.
    EXPECT_EQ((std::vector<std::string>{"CDummyRenderCommand", MOVE}), ring.Drain());
}

TEST_F(SceneTest, PoolCountsFromTheConfigurationAndZeroKeepsTheDefault)
{
    // The fixture's scene made its own configuration manager, which must be gone before the test
    // puts up another.
    m_Scene.reset();
    ASSERT_EQ(nullptr, CConfigManager::GetInstance()); // the scene's own went with it
    const std::string xml = "<config><managers><actor count=\"0\"/><entity count=\"12\"/>"
                            "<actorgroup count=\"3\"/></managers></config>";
    std::vector<u8> bytes(xml.begin(), xml.end());
    SReadStream stream(bytes);
    CConfigManager manager;
    ASSERT_TRUE(manager.LoadXml(&stream.m_File));
    CScene::SetDynamicEntityCount(0);
    m_Scene = std::make_unique<CScene>(); // its callback reads the loaded configuration at once
    // The actor count of 0 and the dynamic count of 0 both fall back to defaults, 2048 and 1024,
    // while the entity count of 12 is taken as it stands.
    EXPECT_EQ(2048u, m_Scene->GetActorCapacity());
    EXPECT_EQ(12u, m_Scene->GetDirtyEntities().GetMaximum());
    EXPECT_EQ(1024u, m_Scene->GetDynamicEntities().GetMaximum());
    // The fourth group is refused: the list stops at its maximum.
    EXPECT_NE(nullptr, m_Scene->CreateActorGroup("a"));
    // The default group already takes one of the three places, so "a" and "b" fill the list and
    // "c" gets null.
    EXPECT_NE(nullptr, m_Scene->CreateActorGroup("b"));
    EXPECT_EQ(nullptr, m_Scene->CreateActorGroup("c"));
    EXPECT_EQ(3u, m_Scene->GetActorGroupCount());
    // Ends the scene while the local configuration manager it was built with is still alive.
    m_Scene.reset();
}

TEST_F(SceneTest, RegisterAttachesUnderTheRootAndUnregisterDetachesAndLeavesTheRenderSide)
{
    CStageSceneRenderer* renderer = RenderSide();
    CNode* parent = new CNode();
    parent->SetName("parent");
    CEntity* child = Entity("child");
    ASSERT_TRUE(m_Scene->RegisterNode(parent));
    // Parented before it is registered: the scene keeps a parent that is already set and puts only
    // a parentless node under its root.
    ASSERT_TRUE(child->SetParent(parent, false));
    ASSERT_TRUE(m_Scene->RegisterNode(child));
    EXPECT_EQ(m_Scene->GetRoot(), parent->GetParent());
    EXPECT_EQ(parent, child->GetParent());
    EXPECT_TRUE(m_Scene->IsRegistered(child));
    EXPECT_TRUE(m_Scene->IsRegistered(m_Scene->GetRoot()));
    EXPECT_FALSE(m_Scene->RegisterNode(child)); // once
    EXPECT_TRUE(renderer->Holds(child->GetRenderData()));
    // Names are matched without regard to case.
    EXPECT_EQ(child, m_Scene->FindNodeByName("CHILD"));
    EXPECT_EQ(child, m_Scene->FindNodeById(child->GetNodeId()));
    EXPECT_EQ(nullptr, m_Scene->FindNodeById(0));
    // No name means the default group, but an unknown name gives null and does not fall back to
    // it.
    EXPECT_EQ(m_Scene->GetDefaultActorGroup(), m_Scene->FindActorGroup(nullptr));
    EXPECT_EQ(m_Scene->GetDefaultActorGroup(), m_Scene->FindActorGroup(""));
    EXPECT_EQ(nullptr, m_Scene->FindActorGroup("nothing"));

    m_Scene->UnregisterNode(child);
    EXPECT_EQ(nullptr, child->GetParent());
    EXPECT_FALSE(m_Scene->IsRegistered(child));
    // The render data outlives the removal, since it stays with the entity; only the renderer has
    // let go of it.
    EXPECT_FALSE(renderer->Holds(child->GetRenderData()));
    EXPECT_EQ(0u, parent->GetChildCount());
    child->Destroy();
}

// An entity that reports its deletion.
class CWatchedEntity : public CEntity
{
public:
    explicit CWatchedEntity(bool* deleted) : m_Deleted(deleted) {}
    // Deletion may come frames after it was asked for, so the flag must outlive the entity.
    ~CWatchedEntity() override { *m_Deleted = true; }

private:
    bool* m_Deleted;
};

TEST_F(SceneTest, DeleteHierarchyOfTheRootKeepsItAndDefersTheDeletion)
{
    CRecordingRenderInterface ri;
    CStageSceneRenderer* renderer = RenderSide();
    bool deleted[2] = {false, false};
    auto* parent = new CWatchedEntity(&deleted[0]);
    auto* child = new CWatchedEntity(&deleted[1]);
    child->SetParent(parent, false);
    ASSERT_TRUE(m_Scene->RegisterNode(parent));
    ASSERT_TRUE(m_Scene->RegisterNode(child));
    // Made after both entities are registered, so it holds only what DeleteHierarchy queues.
    CSceneCommandRing ring;
    m_Scene->DeleteHierarchy(m_Scene->GetRoot());
    EXPECT_EQ(0u, m_Scene->GetRoot()->GetChildCount());
    EXPECT_EQ(0u, m_Scene->GetRegisteredCount());
    const std::vector<std::string> names = WithoutFillers(ring.Drain());
    // The render side hears of the removal before the deletion is asked.
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ(REMOVE, names[0]);
    EXPECT_EQ("CDeferredDeleteRenderCommand", names[1]);
    EXPECT_FALSE(deleted[0] || deleted[1]);
    EXPECT_EQ(2u, renderer->m_Removes);
    // Running the commands only hands the entities over; they are deleted as frames pass on the
    // render interface, and four are enough for both.
    for (u32 frame = 0; frame < 4; ++frame)
    {
        ri.BeginFrame();
        ri.EndFrame();
    }
    EXPECT_TRUE(deleted[0] && deleted[1]);
}

// The two files differ only in room: the actor fits in 4096 bytes, while 8 bytes run out and the
// failed write must come back as false.
TEST_F(SceneTest, SaveActorAnswersWhatTheStreamAnswered)
{
    CActor* actor = CreateEmptyActor("saved");
    CKMemoryFile roomy;
    roomy.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "roomy");
    EXPECT_TRUE(m_Scene->SaveActor(&roomy, actor));
    CKMemoryFile tiny;
    tiny.Create(8, eReadWrite, KFILE_FLAG_NATIVE, "tiny");
    EXPECT_FALSE(m_Scene->SaveActor(&tiny, actor));
    EXPECT_FALSE(WriteActorFile(&tiny, actor));
}

TEST_F(SceneTest, SetDatabaseBuildsTheLightOctreeOverItsBoundsAndDestroyDeletesOnTheRenderSide)
{
    CRecordingSceneLighting lighting;
    std::atomic<bool> deleted{false};
    CSceneCommandRing ring;
    // The ring already exists, so both replacements are queued and the render-side getters answer
    // null until the drain.
    m_Scene->ReplaceRenderer(new CStageSceneRenderer(nullptr, &deleted));
    m_Scene->ReplaceDatabase(new CDatabaseQuadtree(CKVector2(50, 60), CKVector2(1, 2), 0.0005f));
    EXPECT_EQ(nullptr, m_Scene->GetRenderDatabase()); // queued, not yet run
    ring.Drain();
    ASSERT_NE(nullptr, m_Scene->GetRenderDatabase());
    EXPECT_EQ((std::vector<std::string>{"build"}), lighting.m_Calls);
    // The bounds come from the quadtree's own half size, 50 along x.
    EXPECT_FLOAT_EQ(50.0f, lighting.m_Bounds.m_HalfSize.x);
    m_Scene->ReplaceDatabase(nullptr);
    m_Scene->DestroyRenderer();
    // Asking for destruction deletes nothing on the calling side; the renderer goes when the
    // render side runs the command.
    EXPECT_FALSE(deleted);
    ring.Drain();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(nullptr, m_Scene->GetRenderRenderer());
    EXPECT_EQ(nullptr, m_Scene->GetRenderDatabase());
    EXPECT_EQ((std::vector<std::string>{"build", "teardown"}), lighting.m_Calls);
}

} // namespace

namespace sceneticks
{

void CollectTickIds(const KDebug::CProfiler::CTickNode* node, std::set<u32>& ids)
{
    // Siblings are walked in the loop and children by recursion, and a null node ends both, so a
    // leaf needs no check of its own.
    for (; node != nullptr; node = node->GetNextSibling())
    {
        ids.insert(node->GetId());
        CollectTickIds(node->GetFirstChild(), ids);
    }
}

// Every id ticked on any thread since the profiler's nodes were reset.
std::set<u32> TickedIds()
{
    std::set<u32> ids;
    KDebug::CProfiler* profiler = KDebug::CProfiler::GetInstance();
    for (u32 i = 0; i < profiler->GetThreadRootCount(); ++i)
    {
        // Starts below the thread's root, which is there without any tick and would keep the set
        // from ever being empty.
        CollectTickIds(profiler->GetThreadRoot(i)->GetFirstChild(), ids);
    }
    return ids;
}

} // namespace sceneticks

TEST_F(SceneTest, TheProfilerTicksTheSceneUpdateAndRenderSitesOnlyWhileSwitchedOn)
{
    RenderSide();
    CEntity* entity = Entity("ticked");
    ASSERT_TRUE(m_Scene->RegisterNode(entity));
    KDebug::CProfiler* profiler = KDebug::CProfiler::GetInstance();
    // Clears ticks left by earlier code, so the empty set below speaks for this update and render
    // alone.
    profiler->ResetNodes();
    m_Scene->Update(16);
    m_Scene->Render();
    EXPECT_TRUE(sceneticks::TickedIds().empty()) << "the switch starts off";

    KDebug::CProfiler::SetProfiling(true);
    // Makes the entity dirty, so that there is a transformation to update and an entity to upload.
    entity->SetPosition(CKVector3(1, 0, 0));
    m_Scene->Update(16);
    m_Scene->PrepareAll(false, nullptr);
    m_Scene->Render();
    // The switch is static, so it is turned off again before the results are read and before
    // another test runs.
    KDebug::CProfiler::SetProfiling(false);
    const std::set<u32> ids = sceneticks::TickedIds();
    for (u32 id : {KDebug::PROFILE_KAVU_UPDATE_SCENE, KDebug::PROFILE_KAVU_UPDATE_TRANSFORMATION,
                   KDebug::PROFILE_KAVU_UPDATE_GEOMETRY, KDebug::PROFILE_KAVU_DYNAMIC_NODES,
                   KDebug::PROFILE_KAVU_UPLOAD_DIRTY_ENTITIES})
    {
        // The ids are a set, so 1 means ticked at least once, however many times the site was
        // passed.
        EXPECT_EQ(1u, ids.count(id)) << std::hex << id;
    }
    profiler->ResetNodes();
}
