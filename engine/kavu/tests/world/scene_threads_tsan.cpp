// The loading thread loads actors (the first read from its file, the rest
// instanced clones) into actor groups while the main thread runs the
// scene's update over the groups; it adds again an entity the render thread
// already files, as a state's entry adds its actor and then registers it.
// Also run under ThreadSanitizer.
#include "tests/support/geometry_test_support.h"
#include "tests/support/kavu_render_recording.h"
#include "tests/support/render_test_watchdog.h"
#include "tests/support/world_test_support.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"

#include <atomic>
#include <thread>

using namespace Kavu;
using namespace KavuTest;

namespace
{

const char* const kActor = R"(<scene>
  <actor name="crowd/member">
    <node name="body"><node class="KSKI" name="skin"/><node class="KBON" name="bone"/></node>
  </actor>
</scene>)";

TEST(SceneThreads, TheLoadingThreadFillsGroupsWhileTheMainThreadUpdates)
{
    CSceneManagers managers;
    texturetest::CDataRoot root;
    WriteSceneFiles(root, "crowd/member", kActor);
    CScene scene;
    CActorGroup* second = scene.CreateActorGroup("second");
    constexpr u32 ACTORS = 40;
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            for (u32 i = 0; i < ACTORS; ++i)
            {
                CActor* actor = LoadActor("crowd/member.dae");
                if (i % 2 == 1)
                    actor->SetActorGroup(second);
            }
            done.store(true);
        });
    u32 updates = 0;
    while (!done.load() || updates < 10)
    {
        scene.Update(16);
        ++updates;
    }
    loader.join();
    EXPECT_EQ(ACTORS, scene.GetActorCount());
    EXPECT_EQ(ACTORS / 2, second->GetCount());
    EXPECT_EQ(ACTORS / 2, scene.GetDefaultActorGroup()->GetCount());
    EXPECT_FALSE(scene.GetDefaultActorGroup()->GetActor(0)->IsInstanced());
    EXPECT_TRUE(second->GetActor(0)->IsInstanced());
}

// Tells, without ordering anything, that the render thread got this far.
class CReachedCommand final : public CRenderCommand
{
public:
    explicit CReachedCommand(std::atomic<bool>* reached) : CRenderCommand(RENDER_COMMAND_DISPLAY), m_Reached(reached) {}
    void Execute() override { m_Reached->store(true, std::memory_order_relaxed); }
    const char* GetName() const override { return "CReachedCommand"; }

private:
    std::atomic<bool>* m_Reached;
};

// A unit quad entity, prepared (its render data made) but in no scene.
CEntity* MakeQuadEntity(CSceneManagers& managers)
{
    managers.QuadMesh();
    CEntity* entity = new CEntity();
    entity->SetName("quad");
    entity->SetGeometry(managers.Geometry().GetKey("quad", 0));
    entity->PrepareRender(0);
    return entity;
}

// The second add comes once the render thread has filed the entity, with
// nothing ordering the two threads: it must reach the render data through
// the ring, and still bring the entity's new place there.
TEST(SceneThreads, AnEntityAddedAgainFromTheLoadingThreadReachesTheRenderSideThroughTheRing)
{
    CTestWatchdog watchdog("AnEntityAddedAgainFromTheLoadingThreadReachesTheRenderSideThroughTheRing");
    CSceneManagers managers;
    CRecordingRenderInterface ri;
    CScene scene;
    auto* renderer = new CStageSceneRenderer();
    auto* database = new CDatabaseDefault();
    scene.SetRenderer(renderer);
    scene.SetDatabase(database);
    CEntity* entity = MakeQuadEntity(managers);
    // Listed dirty once, so moving it later grows no list.
    entity->SetPosition(CKVector3(1, 0, 0));
    entity->UpdateWorldMatrix();
    ri.StartRenderThread();
    std::thread loader(
        [&]
        {
            ri.BindLoadingRing();
            scene.AddToScene(entity);
            std::atomic<bool> reached{false};
            SubmitRenderCommand<CReachedCommand>(&reached);
            while (!reached.load(std::memory_order_relaxed))
                std::this_thread::yield();
            entity->SetPosition(CKVector3(3, 0, 0));
            entity->UpdateWorldMatrix();
            scene.AddToScene(entity);
            ri.UnbindLoadingRing();
        });
    loader.join();
    ri.SyncGPU();
    CEntityRenderData* data = entity->GetRenderData();
    ASSERT_NE(nullptr, data);
    EXPECT_FLOAT_EQ(3.0f, data->m_ObjectMatrix.GetTranslation().x);
    EXPECT_FLOAT_EQ(3.0f, data->m_WorldBox.m_Centre.x);
    EXPECT_EQ(1, data->m_Shown);
    EXPECT_EQ(entity->GetRenderFlag(), data->m_RenderFlags);
    EXPECT_TRUE(renderer->Holds(data));
    EXPECT_TRUE(database->Contains(data));
    // The test owns the entity: it leaves the render side before it goes.
    scene.RemoveFromScene(entity);
    ri.SyncGPU();
    ri.StopRenderThread();
    delete entity;
}

} // namespace
