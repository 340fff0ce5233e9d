// The bosses with their own data: the descriptions of
// common/assets/descriptions/bosses.xml and the models, animation banks and
// animation descriptions of the packages, written into the level's data
// root by the scene tool's writers, as the build writes them.
#include "jx_bosses/qte/game_boss_background.h"
#include "jx_bosses/qte/game_boss_kungfu.h"
#include "jx_bosses/qte/game_boss_simon.h"

#include "tests/support/game_qte_level.h"

#include "jx_assets/actor/game_component_actor.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;
using test_bosses::QteLevel;
using test_bosses::QteObject;
using test_bosses::QteSetting;

// Reads a whole file below JX_DATA_DIR, in binary mode so that the bytes reach the parsers
// unchanged. A missing or empty file is recorded as a test failure with its path, but an empty
// string is still returned and the caller carries on.
std::string ReadBossData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// The message of a parse error ends up in the test's failure. The expectation does not stop the
// test, so the scene comes back as the parser left it.
JxScene::SScene BossSceneOf(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(ReadBossData(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// The constructor fills the level's data root before a test body can call Load. After that the
// level and the resource manager live strictly inside the lifetime of the engine managers declared
// below.
class QteBossModels : public QteLevel
{
protected:
    QteBossModels()
    {
        m_World.m_Data.AddDescriptions(ReadBossData("common/assets/descriptions/common.xml"));
        m_World.m_Data.AddDescriptions(ReadBossData("common/assets/descriptions/bosses.xml"));
        const struct
        {
            const char* m_Model;
            const char* m_Folder;
            std::vector<std::string> m_Animations;
        } models[] = {
            {"boss_kungfu", "common/assets/boss/disco/qte/", {"rewind"}},
            {"boss_simon",
             "common/assets/boss/simon/",
             {"aggkoccceoae", "agciogiomcae", "giigmeeegaee", "ggikieamccae", "ciaaiaooaeae", "gcaaeokoacee",
              "gogaommcccae", "goccoigokoae", "egimiegkmcee", "aoiaikomeoae", "eaakioaogiae"}},
            {"boss_arena",
             "common/assets/boss/arena/",
             {"step0", "step0to1", "quake01", "quake02", "quake03", "quake04", "quake05", "quake06"}},
        };
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = m.m_Folder;
            const JxScene::SScene scene = BossSceneOf("packages/scenes/bosses/" + model + ".xml");
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const std::string& animation : m.m_Animations)
            {
                const JxScene::SScene bank =
                    BossSceneOf("packages/scenes/bosses/anims/" + model + "_" + animation + ".xml");
                // The kung-fu bank lies beside its model, the others one folder deeper:
                // "common/assets/boss/disco/qte/rewind.ani", but
                // "common/assets/boss/arena/anims/step0.ani".
                const std::string at = model == "boss_kungfu" ? out : out + "anims/";
                m_World.m_Root.Write(at + animation + ".ani", JxScene::WriteAni(bank));
            }
            // The description's source repeats the output folder under packages/data, so
            // boss_arena is read from "packages/data/common/assets/boss/arena/boss_arena.xml".
            m_World.WriteCompiled(out + model + ".xmc", ReadBossData("packages/data/" + out + model + ".xml"));
        }
        // The trail's ghost: the disco player's afterimage copy.
        std::string ghost = ReadBossData("packages/scenes/players/ghost.xml.in");
        // Each search starts again from the beginning. The loop still ends, because the inserted
        // name does not contain the placeholder, whose length is the 6 replaced characters.
        for (size_t at = ghost.find("@NAME@"); at != std::string::npos; at = ghost.find("@NAME@"))
        {
            ghost.replace(at, 6, "pj_disco");
        }
        JxScene::SScene ghostScene;
        std::string error;
        EXPECT_TRUE(JxScene::ParseScene(ghost, &ghostScene, &error)) << error;
        // The actor goes under the name that the boss class itself holds, so the two cannot drift
        // apart. The geometry's path is spelled out here and has to be kept in step by hand.
        m_World.m_Root.Write(std::string(CAssetBossKungfu::kGhostActorFile), JxScene::WriteKwo(ghostScene));
        m_World.m_Root.Write("common/assets/characters/pj_disco/pj_disco_ghost.geo", JxScene::WriteGeo(ghostScene));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~QteBossModels() override
    {
        // The level belongs to the base class and would otherwise outlive this class's members. It
        // goes first, while the resource manager and the engine managers still exist.
        m_Level.reset();
        m_Resources.reset();
    }

    // These members are built before the constructor's body runs and destroyed after the
    // destructor's body, which is what lets the level and the resources rely on them throughout.
    Kavu::CFactory m_Factory;
    // The animation banks and the actors' animation sets.
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// Loads the three bosses into one level and checks that the names and numbers their code looks up
// exist in the written models. The changes of animation are driven by direct calls, not by playing
// a fight.
TEST_F(QteBossModels, ModelsHoldTheNodesLayersAndAnimationsTheBossesUse)
{
    Load(QteObject("CAssetBossKungfu", "30:30") +
         QteObject("CAssetBossSimon", "31:31", QteSetting("boss_kung_fu", "asset", "30:30")) +
         QteObject("CAssetBossBackground", "33:33"));
    auto* kungfu = Find<CAssetBossKungfu>("30:30");
    auto* simon = Find<CAssetBossSimon>("31:31");
    auto* arena = Find<CAssetBossBackground>("33:33");
    // Stops here if a boss is missing, since everything below dereferences these pointers.
    ASSERT_TRUE(kungfu && simon && arena);

    // The kung-fu scene: its two nodes, its bank's two animations, 30 ghosts.
    EXPECT_NE(nullptr, kungfu->m_PlayerNode);
    EXPECT_NE(nullptr, kungfu->m_CameraNode);
    for (Kavu::CActor* ghost : kungfu->m_Ghosts)
    {
        EXPECT_NE(nullptr, ghost);
    }
    ToBarStart();
    kungfu->Activate();
    ASSERT_NE(nullptr, kungfu->m_SequenceAnim);
    ASSERT_NE(nullptr, kungfu->m_RewindAnim);
    EXPECT_EQ(14000, kungfu->m_SequenceAnim->GetDuration());
    RunMs(1000);
    // The ghosts follow the scene's player node (standing: none shown).
    EXPECT_EQ(0u, kungfu->m_GhostPoses.GetCount());
    // Fails the sequence one second after activation, so that there is a played part to rewind.
    kungfu->FailSequence();
    EXPECT_TRUE(kungfu->m_RewindAnim->IsPlaying());
    EXPECT_NEAR(f32(kungfu->m_RewindAnim->GetSpeed()), kungfu->m_RewindSpeed, 1e-6f);
    // The comparison above would also hold for two zero speeds; this line rules that out.
    EXPECT_GT(kungfu->m_RewindSpeed, 0.0f);

    // The call-and-response boss: its body's material and its two layers.
    EXPECT_TRUE(simon->m_BodyMaterial.IsFound());
    // Fatal on purpose: the checks below index layers 0 and 1.
    ASSERT_GE(simon->GetActor()->GetLayerCount(), 2u);
    EXPECT_EQ(0xB1EAB5D8u, simon->GetActor()->GetLayerAnimation(0));
    EXPECT_EQ(0x377EC776u, simon->GetActor()->GetLayerAnimation(1));
    // The reaction is checked on layer 0 and the demonstration on layer 1, each against a number
    // different from the one the layer started with.
    simon->React(CAssetBossSimon::eSlam);
    EXPECT_EQ(0x3B28A5E4u, simon->GetActor()->GetLayerAnimation(0));
    simon->Demonstrate(CAssetBossSimon::ePulse);
    EXPECT_EQ(0x7034AF63u, simon->GetActor()->GetLayerAnimation(1));

    // The arena: seven layers, the step and the quakes on them.
    ASSERT_EQ(7u, arena->GetActor()->GetLayerCount());
    // A layer reports its animation as the KCRC32String hash of the name. Checking the first and
    // the last index, 0 and 6, covers both ends of the seven layers.
    EXPECT_EQ(KCRC32String("step0"), arena->GetActor()->GetLayerAnimation(0));
    EXPECT_EQ(KCRC32String("quake06"), arena->GetActor()->GetLayerAnimation(6));
    // One advance has to replace the resting step on layer 0 by the transition to the next.
    arena->Advance();
    EXPECT_EQ(KCRC32String("step0to1"), arena->GetActor()->GetLayerAnimation(0));
}

} // namespace
