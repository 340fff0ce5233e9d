// The loading thread loads actors (the first read from its file, the rest
// instanced clones) into actor groups while the main thread runs the
// scene's update over the groups. Also run under ThreadSanitizer.
#include "tests/support/geometry_test_support.h"
#include "tests/support/world_test_support.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/render/kavu_render_command.h"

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

} // namespace
