// The game's Pyro effects: the video start makes the Pyro binding through
// the particle display services (soft particles off), the game data's common
// effects become templates, an effect plays by id through the game objects'
// seam, steps with the scene and lives through the manager's update, a level brings a fresh manager
// with the theme's effects, its teardown destroys every instance, and the
// game's end takes the manager, the binding and the services away.
#include "jx_app/game/game.h"
#include "jx_app/ops/game_ops.h"
#include "jx_app/particles/game_particles.h"
#include "tests/support/game_test_doubles.h"

#include "jx_core/file/jx_file.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class GameParticles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot("Z:" JX_RUN_DIR "/");
    }
    void TearDown() override { KSetDataRoot(m_PreviousRoot.c_str()); }

    std::string m_PreviousRoot;
};

TEST_F(GameParticles, TheHeadlessGameMakesTheBindingAndPlaysAnEffectById)
{
    using Kavu::CEntityParticlePyroManager;
    using Kavu::CParticleSystemManager;
    {
        gametest::CRecordingServices services;
        game::CGame game;
        game.SetServices(&services);
        ASSERT_NE(game.GetParticles(), nullptr);
        EXPECT_EQ(game::GetParticleInstances(), game.GetParticles());
        game::SetFullScreenFlag(false);
        game.InitVideo();
        CEntityParticlePyroManager* binding = CEntityParticlePyroManager::GetInstance();
        ASSERT_NE(binding, nullptr);
        EXPECT_TRUE(binding->IsInitialized());
        EXPECT_TRUE(binding->AreSoftParticlesOff());

        // The game data: the common folder's effects.
        game.InitResourcePaths();
        CParticleSystemManager* manager = CParticleSystemManager::GetInstance();
        ASSERT_EQ(manager, game.GetParticles()->GetManager());
        EXPECT_NE(manager->FindTemplate(CParticleSystemManager::KeyOf("spark")), nullptr);

        Kavu::CNode* root = nullptr;
        const u32 id = game::GetParticleInstances()->CreateInstance("common/vfx/pyro/spark", CKVector3(1, 2, 3), &root);
        ASSERT_NE(id, 0u);
        Kavu::CActorParticleSystemPyro* spark = Kavu::FindParticleSystem(id);
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(root, spark->GetRoot());
        ASSERT_FALSE(spark->GetEmitters().empty());
        EXPECT_TRUE(spark->GetEmitters()[0]->IsActive());
        // The scene steps the emitters; the manager's update keeps the
        // instance (neither finished nor culled).
        Kavu::CScene* scene = Kavu::CScene::GetInstance();
        ASSERT_NE(scene, nullptr);
        scene->Update(16);
        game.GetParticles()->Update(16);
        EXPECT_EQ(Kavu::FindParticleSystem(id), spark);
        EXPECT_GT(spark->GetEmitters()[0]->GetTime(), 0.0f);
        // By short name, through the game's spawn helper.
        const u32* spawned = game::SpawnPyroEffectAt("spark", CKVector3(0, 1, 0));
        ASSERT_NE(*spawned, 0u);
        EXPECT_NE(Kavu::FindParticleSystem(*spawned), nullptr);

        // A level: a fresh manager with the theme's effects; the old
        // instances went with the old one.
        game.ReloadParticleLibrary();
        manager = CParticleSystemManager::GetInstance();
        ASSERT_EQ(manager, game.GetParticles()->GetManager());
        EXPECT_EQ(Kavu::FindParticleSystem(id), nullptr);
        EXPECT_NE(manager->FindTemplate(CParticleSystemManager::KeyOf("spark")), nullptr);
        EXPECT_NE(manager->FindTemplate(CParticleSystemManager::KeyOf("smoke")), nullptr);
        const u32 smoke = manager->CreateInstance("smoke");
        ASSERT_NE(smoke, 0u);
        game.TearDownParticles();
        EXPECT_EQ(manager->GetLiveCount(), 0u);
        EXPECT_EQ(Kavu::FindParticleSystem(smoke), nullptr);
        EXPECT_NE(manager->GetTemplateCount(), 0u);
    }
    EXPECT_EQ(CParticleSystemManager::GetInstance(), nullptr);
    EXPECT_EQ(CEntityParticlePyroManager::GetInstance(), nullptr);
    EXPECT_EQ(game::GetParticleInstances(), nullptr);
    EXPECT_EQ(Kavu::GetDisplayServices(), Kavu::GetDefaultDisplayServices());
}

} // namespace
