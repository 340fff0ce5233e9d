// The club rock corner with its own models: the scenes of
// data/packages/scenes/club_rock written into the level's data root by the
// tools' writers as the build writes them, so that every animation, node and
// entity the classes look up by name is found.
#include "tests/support/game_club_rock_fixture.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <fstream>

namespace
{

using namespace game;
using namespace test_objects;

// A scene that cannot be opened leaves the stream empty, so one check covers both a missing and an
// empty file; it names the scene, and the empty text still goes back to the caller, whose parse
// check reports it again.
std::string ReadScene(const std::string& rel)
{
    std::ifstream in(std::string(JX_CLUB_ROCK_SCENES_DIR) + "/" + rel + ".xml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << rel;
    return text.str();
}

// Extends the club rock level with the engine's managers and a resource manager, so that loading
// an asset finds real models and animations. The level itself is not loaded here: each test calls
// Load after the constructor has put the files in place.
class ClubRockModels : public ClubRockLevel
{
protected:
    ClubRockModels()
    {
        std::vector<std::string> models = {"snake/snake_head",
                                           "snake/snake_square",
                                           "rockeurs/rockeur",
                                           "rockeurs/oneshot/rockeur_attack",
                                           "rockeurs/oneshot/two_rockeurs_attack",
                                           "rockeurs/oneshot/three_rockeurs_attack"};
        // The dancing figures are numbered from 1, so the names run from pnj1 to pnj14 and match
        // the "index" settings the test gives its step sequencers.
        for (int i = 1; i <= 14; ++i)
        {
            models.push_back("dancing_boy/pnj/pnj" + std::to_string(i));
        }
        for (const std::string& rel : models)
        {
            JxScene::SScene scene;
            std::string error;
            EXPECT_TRUE(JxScene::ParseScene(ReadScene(rel), &scene, &error)) << rel << ": " << error;
            const std::string out = "common/assets/" + rel;
            // The three files share one base name below common/assets: the scene is parsed once
            // and written out in each of the three formats.
            m_World.m_Root.Write(out + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + ".geo", JxScene::WriteGeo(scene));
            m_World.m_Root.Write(out + ".ani", JxScene::WriteAni(scene));
        }
        // These scenes bring an animation alone: no .kwo or .geo is written for them, since the
        // idle is played on the model of the matching attack scene.
        for (const char* idle : {"rockeur_idle", "two_rockeurs_idle", "three_rockeurs_idle"})
        {
            JxScene::SScene scene;
            std::string error;
            const std::string rel = std::string("rockeurs/oneshot/") + idle;
            EXPECT_TRUE(JxScene::ParseScene(ReadScene(rel), &scene, &error)) << rel << ": " << error;
            m_World.m_Root.Write("common/assets/" + rel + ".ani", JxScene::WriteAni(scene));
        }
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~ClubRockModels() override
    {
        // The level has to go first. It belongs to the base class, so without this it would
        // outlive the managers declared here, which are destroyed before any base member, and its
        // assets would be torn down after the resources they use.
        m_Level.reset();
        m_Resources.reset();
    }

    // The animation data the models' .ani files bring.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(ClubRockModels, ModelsHoldTheAnimationsNodesAndEntitiesTheClassesUse)
{
    std::string figures;
    // Index 1 gives asset "61:1" at x = 11 and index 14 gives "614:1" at x = 24, so each figure
    // has its own id and place.
    for (int i = 1; i <= 14; ++i)
    {
        figures += ClubAsset("CAssetStepSequencer", ("6" + std::to_string(i) + ":1").c_str(), 10.0f + i, 0.0f,
                             ClubSetting("index", "int", std::to_string(i)));
    }
    Load(ClubAsset("CAssetTwoRockersOneshot", "21:21", 20.0f, 0.0f) +
         ClubAsset("CAssetRockerOneshot", "20:20", 10.0f, 0.0f) +
         ClubAsset("CAssetThreeRockersOneshot", "22:22", 30.0f, 0.0f) +
         ClubAsset("CAssetRockerPingPong", "23:23", 40.0f, 0.0f) +
         ClubAsset("CAssetSnakeSystem", "10:10", 100.0f, 0.0f,
                   ClubSetting("nb_square", "int", "2") + ClubSetting("tempo", "string", ClubMask({0})),
                   {{10.0f, 0.0f}}) +
         figures);

    auto& one = Get<CAssetRockerOneshot>("20:20");
    auto& two = Get<CAssetTwoRockersOneshot>("21:21");
    auto& three = Get<CAssetThreeRockersOneshot>("22:22");
    // The three classes are handled through their common base because the attack, idle and first
    // effect node are expected of each; what differs by number of figures is checked after the
    // loop.
    for (CRockerOneshotCommon* rocker :
         {static_cast<CRockerOneshotCommon*>(&one), static_cast<CRockerOneshotCommon*>(&two),
          static_cast<CRockerOneshotCommon*>(&three)})
    {
        SCOPED_TRACE(rocker->GetClassName());
        EXPECT_NE(rocker->m_AttackAnimation, nullptr);
        ASSERT_NE(rocker->m_IdleAnimation, nullptr);
        EXPECT_TRUE(IsClubAnimationRunning(rocker->m_IdleAnimation));
        EXPECT_NE(rocker->m_FxNodes[0], nullptr);
    }
    EXPECT_NE(two.m_FxNodes[1], nullptr);
    EXPECT_NE(three.m_FxNodes[2], nullptr);
    EXPECT_EQ(two.m_FirstRockerEntities.GetCount(), 2u);
    EXPECT_EQ(three.m_FirstRockerEntities.GetCount(), 2u);
    EXPECT_EQ(three.m_SecondRockerEntities.GetCount(), 2u);
    EXPECT_NE(Get<CAssetRockerPingPong>("23:23").m_Animation, nullptr);
    // An entity list stops at 50 entries; unknown names are skipped.
    std::string list = "nobody;";
    // One name repeated 60 times still fills the list to its limit, so duplicates each take a
    // place, while the unknown name in front takes none.
    for (int i = 0; i < 60; ++i)
    {
        list += "rockeur1_body;";
    }
    CKArray<Kavu::CNode*> entities;
    CRockerOneshotCommon::CollectEntities(two, list.c_str(), entities);
    EXPECT_EQ(entities.GetCount(), CRockerOneshotCommon::MAX_ENTITIES);

    // With its attack animation the single rocker bursts when it has ended.
    one.m_Active = true;
    // Setting the flags by hand stands in for Activate, which would choose between beat and half
    // beat from the clock.
    one.m_AttackOnBeat = true;
    one.OnBeat(0);
    ASSERT_TRUE(IsClubAnimationRunning(one.m_AttackAnimation));
    one.Update(10);
    EXPECT_FALSE(one.m_Dead) << "the attack still plays";
    // The animation is stepped before the rocker, so the rocker can see the end in the same round.
    // The cap of 100 rounds keeps an animation that never ends from hanging the test.
    for (int i = 0; i < 100 && !one.m_Dead; ++i)
    {
        one.m_AttackAnimation->Update(10);
        one.Update(10);
    }
    EXPECT_TRUE(one.m_Dead);

    for (int i = 1; i <= 14; ++i)
    {
        auto& figure = Get<CAssetStepSequencer>(("6" + std::to_string(i) + ":1").c_str());
        SCOPED_TRACE(i);
        EXPECT_NE(figure.m_DanceAnimation, nullptr);
        EXPECT_NE(figure.m_IdleAnimation, nullptr);
        EXPECT_NE(figure.m_IdleOnAnimation, nullptr);
    }

    auto& snakes = Get<CAssetSnakeSystem>("10:10");
    snakes.Activate();
    snakes.OnBeat(0);
    // An assertion rather than an expectation, since the next line dereferences the first snake.
    ASSERT_EQ(snakes.GetSnakeCount(), 1u);
    const CAssetSnakeSystem::Snake& snake = *snakes.GetSnake(0);
    EXPECT_TRUE(IsClubAnimationRunning(ClubModelAnimation(*snake.head, CAssetSnakeDeathZone::ANIMATION)));
    // The pool's first square is the model's first load; the others are
    // clones of it, which the engine gives no animations of their own.
    EXPECT_TRUE(IsClubAnimationRunning(ClubModelAnimation(*snake.body[0], CAssetSquareSnake::ANIMATION)));
}

} // namespace
