// The particle-system manager: instance ids, the table's limits, eviction,
// the instance limit, culling, the frame-rate floor, keys of names and
// paths, the camera fade, and template loading from folders.
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"

#include "tests/support/particle_test_support.h"

#include "kavu/scene/kavu_camera.h"
#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Kavu;
using namespace ParticleTest;

namespace
{

// The display's frame rate and camera, given by the test.
class CTestParticleManager final : public CParticleSystemManager
{
public:
    // At 60 the minimum rate of 20 that one test sets is met, so a template is refused for its
    // rate only when a test lowers this value.
    f32 m_Rate = 60.0f;
    // Not owned, and null stands for having no camera. Tests point it at a camera local to their
    // body, which is gone before the fixture's manager is destroyed.
    CCamera* m_Camera = nullptr;

protected:
    f32 GetFrameRate() const override { return m_Rate; }
    CCamera* GetCamera() const override { return m_Camera; }
};

class ParticleManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // InfiniteEmission keeps these effects from finishing by themselves, so live counts change
        // only through the manager or an explicit Stop.
        m_Root.WriteEffect("vfx/spark.pyro", EffectXml(EmitterXml("s", "InfiniteEmission")));
        m_Root.WriteEffect("vfx/smoke.pyro", EffectXml(EmitterXml("s", "InfiniteEmission")));
        m_Root.WriteEffect("vfx/slow.pyro", EffectXml(EmitterXml("s", "InfiniteEmission")));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on all
        // three templates.
        ASSERT_EQ(m_Manager.LoadFolder("vfx"), 3u);
    }
    u32 Live() const { return m_Manager.GetLiveCount(); }

    // Members are destroyed in reverse order: the manager goes first, while the scene, the binding
    // and the data root still exist.
    CScene m_Scene;
    CBinding m_Binding;
    CDataRoot m_Root;
    CTestParticleManager m_Manager;
};

} // namespace

TEST_F(ParticleManager, IdsCountEveryCallAndARefusalUsesOne)
{
    // The id counter belongs to the class, not to one manager, so the checks are relative to this
    // first id and not to a fixed number.
    const u32 a = m_Manager.CreateInstance("spark");
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, CParticleSystemManager::GetLastId());
    // The unknown name is refused with 0 but still takes id a + 1, which is why the next instance
    // gets a + 2.
    EXPECT_EQ(m_Manager.CreateInstance("nothing"), 0u);
    const u32 b = m_Manager.CreateInstance("spark");
    EXPECT_EQ(b, a + 2);
    EXPECT_NE(m_Manager.GetInstance(a), nullptr);
    EXPECT_EQ(m_Manager.GetInstance(0), nullptr);
    EXPECT_EQ(m_Manager.GetInstance(a + 1), nullptr);
    m_Manager.DestroyInstance(a);
    EXPECT_EQ(m_Manager.GetInstance(a), nullptr);
    m_Manager.DestroyInstance(a); // gone already: nothing changes
    EXPECT_EQ(Live(), 1u);
}

TEST_F(ParticleManager, KeysIgnoreFolderExtensionAndCase)
{
    // The folder, the extension and the letter case all drop out of a key, so files of the same
    // name in different folders share one.
    EXPECT_EQ(CParticleSystemManager::KeyOf("fx/Spark.PYRO"), CParticleSystemManager::KeyOf("spark"));
    EXPECT_EQ(CParticleSystemManager::KeyOf("other/dir/spark.pyro"), CParticleSystemManager::KeyOf("spark"));
    const u32 a = m_Manager.CreateInstance("fx/Spark.PYRO");
    const u32 b = m_Manager.CreateInstance("spark");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(m_Manager.FindEntry(a)->m_Key, m_Manager.FindEntry(b)->m_Key);
    EXPECT_EQ(m_Manager.GetInstanceCount(CParticleSystemManager::KeyOf("spark")), 2u);
    CActorParticleSystemPyro* list[4];
    EXPECT_EQ(m_Manager.GetInstanceList("spark", list, 4), 2u);
    // A null name matches instances of every template. Two are live here, but the capacity of 1
    // caps the result.
    EXPECT_EQ(m_Manager.GetInstanceList(nullptr, list, 1), 1u);
}

TEST_F(ParticleManager, TheTableHolds256AndEvictsOnlyForAPositiveMinimumRate)
{
    for (u32 i = 0; i < 256; ++i)
    {
        ASSERT_NE(m_Manager.CreateInstance("spark"), 0u) << i;
    }
    // No live instance has a positive minimum rate, so there is nothing to evict and the 257th
    // call is refused.
    EXPECT_EQ(m_Manager.CreateInstance("spark"), 0u);
    EXPECT_EQ(Live(), 256u);

    // One instance of a template with minimum rate 20 makes room.
    m_Manager.DestroyAllInstances();
    m_Manager.SetTemplateMinFrameRate("slow", 20.0f);
    const u32 slow = m_Manager.CreateInstance("slow");
    ASSERT_NE(slow, 0u);
    // The slow instance and these 255 fill the 256 places exactly, so the next creation has to
    // evict.
    for (u32 i = 0; i < 255; ++i)
    {
        ASSERT_NE(m_Manager.CreateInstance("spark"), 0u);
    }
    // The newcomer has no minimum rate of its own. It takes the place of the slow instance, and
    // the count stays at 256.
    const u32 fresh = m_Manager.CreateInstance("smoke");
    EXPECT_NE(fresh, 0u);
    EXPECT_EQ(m_Manager.GetInstance(slow), nullptr);
    EXPECT_EQ(Live(), 256u);
    // A template with a positive rate is refused when the table is full.
    EXPECT_EQ(m_Manager.CreateInstance("slow"), 0u);
}

TEST_F(ParticleManager, LimitTwoKeepsThreeAliveAndEvictsTheOldest)
{
    m_Manager.AddTemplateFlags("spark", CParticleSystemManager::eLimitInstances);
    // With a limit of 2, three instances remain after four creations: ids[1] to ids[3]. The limit
    // is therefore not the highest live count.
    m_Manager.SetTemplateLimit("spark", 2);
    u32 ids[4];
    for (u32 i = 0; i < 4; ++i)
    {
        ids[i] = m_Manager.CreateInstance("spark");
        ASSERT_NE(ids[i], 0u);
        // A step after each creation gives the instances different ages. At the end they are 40,
        // 30, 20 and 10 ms old, so the oldest is clear.
        m_Manager.Update(10);
    }
    EXPECT_EQ(m_Manager.GetInstanceCount(CParticleSystemManager::KeyOf("spark")), 3u);
    EXPECT_EQ(m_Manager.GetInstance(ids[0]), nullptr);
    EXPECT_NE(m_Manager.GetInstance(ids[1]), nullptr);
    EXPECT_NE(m_Manager.GetInstance(ids[3]), nullptr);
}

TEST_F(ParticleManager, WithoutACameraCullingInstancesDie)
{
    // Only the flagged template is subject to culling. With a null camera its instance is removed,
    // while the unflagged smoke survives the same update.
    m_Manager.AddTemplateFlags("spark", CParticleSystemManager::eCullOutsideFrustum);
    const u32 culled = m_Manager.CreateInstance("spark");
    const u32 kept = m_Manager.CreateInstance("smoke");
    m_Manager.Update(16);
    EXPECT_EQ(m_Manager.GetInstance(culled), nullptr);
    EXPECT_NE(m_Manager.GetInstance(kept), nullptr);
    EXPECT_EQ(m_Manager.GetClock(), 16u);
}

TEST_F(ParticleManager, AFrameRateBelowOneCountsAsOne)
{
    // The rate of 0.5 is raised to 1 before the compare. A minimum of 1.0 then passes, since equal
    // is enough, and 1.5 is refused. Without the floor both would be refused.
    m_Manager.m_Rate = 0.5f;
    m_Manager.SetTemplateMinFrameRate("spark", 1.0f);
    m_Manager.SetTemplateMinFrameRate("smoke", 1.5f);
    EXPECT_NE(m_Manager.CreateInstance("spark"), 0u);
    EXPECT_EQ(m_Manager.CreateInstance("smoke"), 0u);
}

TEST_F(ParticleManager, StoppedInstancesDieAtTheNextUpdate)
{
    const u32 id = m_Manager.CreateInstance("spark");
    ASSERT_NE(id, 0u);
    // This first update shows that the effect stays alive on its own, so its removal further down
    // comes from Stop.
    m_Manager.Update(16);
    ASSERT_NE(m_Manager.GetInstance(id), nullptr);
    m_Manager.GetInstance(id)->Stop();
    m_Manager.Update(16);
    EXPECT_EQ(m_Manager.GetInstance(id), nullptr);
}

TEST_F(ParticleManager, CameraFadeFollowsTheDistance)
{
    CCamera camera;
    m_Manager.m_Camera = &camera;
    m_Manager.AddTemplateFlags("spark", CParticleSystemManager::eCameraFade);
    const struct
    {
        // The distance runs along z from a default camera. The cases cover fully faded, halfway
        // and fully visible.
        f32 m_Distance;
        // The effect file does not ask for soft particles, so a true here comes from the camera
        // fade. At a fade of 0 the switch stays off.
        bool m_Soft;
        f32 m_Fade;
    } cases[] = {{4.0f, false, 0.0f}, {5.5f, true, 0.5f}, {10.0f, true, 1.0f}};
    for (const auto& c : cases)
    {
        const CKVector3 offset(0, 0, c.m_Distance);
        const u32 id = m_Manager.CreateInstance("spark", &offset);
        ASSERT_NE(id, 0u);
        m_Manager.Update(16);
        CActorParticleSystemPyro* actor = m_Manager.GetInstance(id);
        ASSERT_NE(actor, nullptr);
        CEntityParticlePyro* e = actor->GetEmitters()[0];
        EXPECT_EQ(e->UsesSoftParticles(), c.m_Soft) << c.m_Distance;
        EXPECT_NEAR(e->GetFade(), c.m_Fade, 1e-5f) << c.m_Distance;
        // Each case removes its instance so that the next distance starts with an empty table.
        m_Manager.DestroyInstance(id);
    }
}

TEST_F(ParticleManager, The257thTemplateIsRefusedAndEarlierFoldersShadowLaterOnes)
{
    // A separate manager starts with no templates. The fixture's already holds three, which would
    // shift the counts below.
    CTestParticleManager manager;
    // Both files have the key of "glow", so the emitter's name is what tells which of them an
    // instance was built from.
    m_Root.WriteEffect("common/glow.pyro", EffectXml(EmitterXml("common", "")));
    m_Root.WriteEffect("map/glow.pyro", EffectXml(EmitterXml("map", "")));
    m_Root.Write("map/readme.txt", std::vector<u8>{'h', 'i'});
    EXPECT_EQ(manager.LoadFolder("common"), 1u);
    EXPECT_EQ(manager.LoadFolder("map"), 1u); // the text file is skipped
    // The shadowed file still takes a template slot. Shadowing happens at lookup, where the entry
    // loaded first wins.
    EXPECT_EQ(manager.GetTemplateCount(), 2u);
    const u32 id = manager.CreateInstance("glow");
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(manager.GetInstance(id)->GetEmitters()[0]->GetEmitter()->GetName(), "common");

    // Loading the same file again adds another entry each time, so 254 loads take the table from 2
    // to 256.
    for (u32 i = manager.GetTemplateCount(); i < CParticleSystemManager::MAX_TEMPLATES; ++i)
    {
        ASSERT_TRUE(manager.LoadTemplate("vfx/spark.pyro", "spark.pyro"));
    }
    EXPECT_FALSE(manager.LoadTemplate("vfx/smoke.pyro", "smoke.pyro"));
    EXPECT_EQ(manager.GetTemplateCount(), 256u);
    // Smoke was never loaded into this manager before, so a null result proves that the refused
    // load left no entry behind.
    EXPECT_EQ(manager.FindTemplate(CParticleSystemManager::KeyOf("smoke")), nullptr);
}

TEST_F(ParticleManager, ReducedEffectsRefuseMarkedTemplatesUnlessKept)
{
    m_Manager.SetReducedEffects(true);
    m_Manager.AddTemplateFlags("spark", CParticleSystemManager::eDropInReducedMode);
    // The keep flag outweighs the drop flag, so slow is created although it carries both. Smoke
    // has neither and is not affected.
    m_Manager.AddTemplateFlags("slow",
                               CParticleSystemManager::eDropInReducedMode | CParticleSystemManager::eKeepInReducedMode);
    EXPECT_EQ(m_Manager.CreateInstance("spark"), 0u);
    EXPECT_NE(m_Manager.CreateInstance("slow"), 0u);
    EXPECT_NE(m_Manager.CreateInstance("smoke"), 0u);
}

TEST_F(ParticleManager, OnlyAVisibleSphereSpawnsAndTheInstanceSitsAtItsCentre)
{
    CCamera camera;
    // With default matrices the frustum is a small volume near the origin: x = 0.25 counts as
    // inside and x = 50 as outside. The planes are updated after both matrices are set, since they
    // derive from them.
    camera.GetFrustum().SetProjectionMatrix(CKMatrix4());
    camera.GetFrustum().SetViewMatrix(CKMatrix4());
    camera.GetFrustum().UpdatePlanes();
    m_Manager.m_Camera = &camera;
    const u32 before = CParticleSystemManager::GetLastId();
    // The visibility test comes before the id counter, unlike the refusal of an unknown name,
    // which does use an id.
    EXPECT_EQ(m_Manager.CreateInstanceIfVisible("spark", CKVector3(50, 0, 0.5f), 0.1f), 0u);
    EXPECT_EQ(CParticleSystemManager::GetLastId(), before); // no id used
    const CKVector3 at(0.25f, 0, 0.5f);
    const u32 id = m_Manager.CreateInstanceIfVisible("spark", at, 0.1f);
    ASSERT_NE(id, 0u);
    // The radius of the visibility test is kept in the entry as its cull radius.
    EXPECT_FLOAT_EQ(m_Manager.FindEntry(id)->m_CullRadius, 0.1f);
    const CKVector3 p = m_Manager.GetInstance(id)->GetRoot()->GetPosition();
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    // Culled once it leaves the camera, with the flag.
    m_Manager.AddInstanceFlags(id, CParticleSystemManager::eCullOutsideFrustum);
    // The flag alone removes nothing: the instance is still in view and survives this update.
    m_Manager.Update(16);
    ASSERT_NE(m_Manager.GetInstance(id), nullptr);
    // Moving the root is enough, as the next update culls by the instance's current position and
    // not by where it was created.
    m_Manager.GetInstance(id)->GetRoot()->SetPosition(CKVector3(50, 0, 0.5f));
    m_Manager.Update(16);
    EXPECT_EQ(m_Manager.GetInstance(id), nullptr);
}
