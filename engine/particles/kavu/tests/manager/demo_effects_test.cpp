// The demo effects of the run folder, loaded in the game's folder order:
// the common folder shadows the map's file of the same name, a theme effect
// of two emitters gets a root node, and the spark's embedded picture
// becomes the texture its draws carry.
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_render_data.h"

#include "tests/support/particle_test_support.h"

#include "kavu/world/kavu_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Kavu;
using namespace ParticleTest;

namespace
{
u32 PyroFilesIn(const std::string& folder)
{
    u32 count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        count += entry.path().extension() == ".pyro" ? 1u : 0u;
    return count;
}
} // namespace

TEST(DemoEffects, TheThreeFoldersLoadInOrderAndTheSparkDrawsItsPicture)
{
    const char* run = std::getenv("JX_RUN_DIR");
    ASSERT_NE(run, nullptr);
    const std::string previous = KGetDataRoot();
    KSetDataRoot((std::string("Z:") + run + "/").c_str());
    {
        CScene scene;
        CPlainTextures textures;
        CBinding binding;
        CParticleSystemManager manager;
        // Every effect of the common folder loads (the player's among them);
        // the map's own "glow" is shadowed by the common one.
        const u32 common = PyroFilesIn(std::string(run) + "/common/vfx/pyro");
        ASSERT_GE(common, 2u);
        EXPECT_EQ(manager.LoadFolder("common/vfx/pyro"), common);
        EXPECT_EQ(manager.LoadFolder("themes/theme_A/vfx"), 1u);
        EXPECT_EQ(manager.LoadFolder("themes/theme_A/maps/demo/vfx"), 2u);
        EXPECT_EQ(manager.GetTemplateCount(), common + 3u);

        const u32 glow = manager.CreateInstance("glow");
        ASSERT_NE(glow, 0u);
        EXPECT_STREQ(manager.GetInstance(glow)->GetEmitters()[0]->GetEmitter()->GetName(), "glow_common");

        const u32 smoke = manager.CreateInstance("smoke");
        ASSERT_NE(smoke, 0u);
        EXPECT_EQ(manager.GetInstance(smoke)->GetEmitters().size(), 2u);
        EXPECT_TRUE(manager.GetInstance(smoke)->GetRoot()->IsKindOf(CRootNode::ClassType));

        const u32 spark = manager.CreateInstance("spark");
        ASSERT_NE(spark, 0u);
        CEntityParticlePyro* e = manager.GetInstance(spark)->GetEmitters()[0];
        binding->CloseStatisticsFrame();
        e->Update(33.0f);
        EXPECT_EQ(binding->GetActiveSystems(), 0u) << "counted until the frame closes";
        binding->CloseStatisticsFrame();
        EXPECT_EQ(binding->GetActiveSystems(), 1u);
        EXPECT_GT(binding->GetActiveParticles(), 0u);
        EXPECT_EQ(binding->GetActiveParticles(), e->GetParticleCount());
        binding->CloseStatisticsFrame();
        EXPECT_EQ(binding->GetActiveSystems(), 0u) << "a frame without a step";
        ASSERT_NE(e->GetDrawList(), nullptr);
        const SPyroUpload& upload = e->GetDrawList()->GetUpload();
        ASSERT_FALSE(upload.m_Records.empty());
        const SPyroDrawRecord& r = upload.m_Records[0];
        EXPECT_EQ(r.m_Additive, 1);
        EXPECT_TRUE(upload.m_SoftParticles);
        ASSERT_NE(r.m_Texture.GetDescriptor(), nullptr);
        EXPECT_EQ(std::string(r.m_Texture.GetDescriptor()->GetName()).rfind("texturepyro", 0), 0u);
        ASSERT_NE(r.m_Texture.GetTexture(), nullptr);
        EXPECT_EQ(r.m_Texture.GetTexture()->GetWidth(), 16u);
        manager.UnloadAll();
    }
    KSetDataRoot(previous.c_str());
}
