// The spiders' own models: every scene of data/packages/scenes/spiders reads
// as the build writes it, carries the nodes and entities the classes look
// up by name, and its animation description names, on layer 0, every
// animation the classes play, each with its own animation file.
#include "jx_objects/electro/game_spider_objects.h"

#include "scene/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// An unopened path gives an empty string rather than an error, so a missing file shows up only in
// the checks made on the text.
std::string ReadSpiderData(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The set folds repeated names into one, so a count of 1 below proves that a node is present, not
// that it is the only one of its name.
std::set<std::string> NodeNames(const JxScene::SScene& scene)
{
    std::set<std::string> names;
    // The walk calls itself for the children, so it needs a std::function it can capture by
    // reference; a plain auto lambda cannot name itself.
    std::function<void(const std::vector<JxScene::SNodeDesc>&)> walk = [&](const auto& nodes)
    {
        for (const JxScene::SNodeDesc& node : nodes)
        {
            names.insert(node.m_Name);
            walk(node.m_Children);
        }
    };
    walk(scene.m_Actor.m_Nodes);
    return names;
}

TEST(SpiderModels, EachModelHasItsNodesAndItsLayerOfAnimations)
{
    const struct
    {
        const char* m_Model; // under killzone/
        // An empty list skips only the lookup by name; the targets of the animation channels are
        // still checked against the model's nodes.
        std::vector<std::string> m_Nodes;
        std::vector<std::string> m_Animations;
    } models[] = {
        {"spider_electric/spider_electric", {"object_shell"}, {"idle", "run_right", "run_left", "explosion"}},
        {"spider_eggs/spawner_eggs", {}, {"spawn_eggs"}},
        {"spider_camera/spider_camera", {game::CAssetSpiderCamera::EYE}, {"idle", "detect"}},
        {"spider_hunter/spider_hunter",
         {"box02", "plane05", "sphere_head", game::CAssetSpiderHunter::EFFECT_NODE},
         {"idle", "walk_right", "walk_left", "run_right", "run_left", "attackR", "attackL", "destroy", "dashL", "dashR",
          "stun", "scared", "alert", "fall", "eclosion"}},
        {"spider_eggs/eggs_hunter_01", {}, {"eggs_hunter_01"}},
        {"spider_eggs/eggs_hunter_02", {}, {"eggs_hunter_02"}},
        {"spider_eggs/eggs_hunter_03", {}, {"eggs_hunter_03"}},
        {"spider_eggs/eggs_hunter_04", {}, {"eggs_hunter_04"}},
    };
    for (const auto& model : models)
    {
        SCOPED_TRACE(model.m_Model);
        const std::string rel = std::string("killzone/") + model.m_Model;
        JxScene::SScene scene;
        std::string error;
        // ASSERT leaves the whole test, so models after the first unreadable one are not looked at
        // in that run.
        ASSERT_TRUE(
            JxScene::ParseScene(ReadSpiderData(std::string(JX_SPIDER_SCENES_DIR) + "/" + rel + ".xml"), &scene, &error))
            << error;
        EXPECT_FALSE(JxScene::WriteGeo(scene).empty());
        const std::set<std::string> nodes = NodeNames(scene);
        for (const std::string& node : model.m_Nodes)
        {
            EXPECT_EQ(nodes.count(node), 1u) << node;
        }
        // Cuts off the model's own name: killzone/spider_eggs/eggs_hunter_01 becomes
        // killzone/spider_eggs, so the spawner and the four egg models share one anims folder.
        const std::string folder = rel.substr(0, rel.rfind('/'));
        const std::string layer = ReadSpiderData(std::string(JX_PACKAGE_DATA_DIR) + "/common/assets/" + rel + ".xml");
        EXPECT_NE(layer.find("directory=\"common/assets/" + folder + "/anims\""), std::string::npos);
        for (const std::string& name : model.m_Animations)
        {
            // The match is on exact text, so an anim element with a further attribute or a space
            // before its slash would not be found.
            EXPECT_NE(layer.find("<anim name=\"" + name + "\"/>"), std::string::npos) << name;
            JxScene::SScene animation;
            ASSERT_TRUE(JxScene::ParseScene(
                ReadSpiderData(std::string(JX_SPIDER_SCENES_DIR) + "/" + folder + "/anims/" + name + ".xml"),
                &animation, &error))
                << name << ": " << error;
            // This has to be an ASSERT, as the lines below index the first animation.
            ASSERT_EQ(animation.m_Animations.size(), 1u) << name;
            EXPECT_EQ(animation.m_Animations[0].m_Name, "common/assets/" + folder + "/anims/" + name);
            EXPECT_FALSE(JxScene::WriteAni(animation).empty()) << name;
            for (const JxScene::SChannel& channel : animation.m_Animations[0].m_Channels)
            {
                // The node names come from the model's scene, not from the animation's, so a
                // channel aimed at a node the model lacks fails here.
                EXPECT_EQ(nodes.count(channel.m_Target), 1u) << name << " moves " << channel.m_Target;
            }
        }
    }
}

} // namespace
