// The bailer, the loop box, the platform and the pulse indicator with their
// own data: the descriptions of common/assets/descriptions and the models,
// animations and animation descriptions of the packages, written into the
// level's data root by the tools' writers, as the build writes them.
#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/first/game_beat_objects.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/resources/game_3d_resource_manager.h"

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

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// Returns a value, so it can only use EXPECT. A missing file is reported with its path and goes on
// as empty text.
std::string ReadData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A scene that does not parse fails the test with the parser's message, but an empty scene is
// still returned and the fixture carries on with it.
JxScene::SScene SceneOf(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(ReadData(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// The constructor writes the complete set of models, so a test only has to call Load with its
// objects. The loaded level then finds the nodes and animations that the plain beat object tests
// do without.
class BeatObjectModels : public ::testing::Test
{
protected:
    BeatObjectModels()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        m_World.m_Data.AddDescriptions(ReadData("common/assets/descriptions/common.xml"));
        m_World.m_Data.AddDescriptions(ReadData("common/assets/descriptions/beat_objects.xml"));
        const struct
        {
            // An empty animation list means the model has no animations; for it neither .ani files
            // nor the compiled animation description is written.
            const char* m_Model;
            std::vector<const char*> m_Animations;
        } models[] = {
            {"obj_bailer",
             {"bailer_idle", "bailer_yes", "bailer_no", "bailer_back", "bailer_reject", "bailer_headbang"}},
            {"obj_loopbox", {"off", "on", "bad", "disable"}},
            {"obj_platform_alt", {}},
            {"obj_burning_spot", {}},
            {"obj_activable_indicator", {"loop", "downscale"}},
        };
        for (const auto& m : models)
        {
            const std::string model = m.m_Model;
            const std::string out = "common/assets/objects/" + model + "/";
            const JxScene::SScene scene = SceneOf("packages/scenes/objects/" + model + ".xml");
            // One source scene gives two files: the node tree goes into the .kwo and the geometry
            // into the .geo, side by side in the model's own folder.
            m_World.m_Root.Write(out + model + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + model + ".geo", JxScene::WriteGeo(scene));
            for (const char* animation : m.m_Animations)
            {
                // The source folder is flat, the target is not: obj_loopbox with "off" is read
                // from anims/obj_loopbox_off.xml and written to obj_loopbox/anims/off.ani.
                const JxScene::SScene bank =
                    SceneOf("packages/scenes/objects/anims/" + model + "_" + animation + ".xml");
                m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
            }
            if (!m.m_Animations.empty())
            {
                m_World.WriteCompiled(out + model + ".xmc",
                                      ReadData("packages/data/common/assets/objects/" + model + "/" + model + ".xml"));
            }
        }
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~BeatObjectModels() override
    {
        // The level goes first because its assets use models the resource manager holds. This is
        // also the reverse of the order in which the two members are declared, so keep it that way
        // if they are moved.
        m_Level.reset();
        m_Resources.reset();
    }

    // Puts the player in front of the objects, since a level needs one. The map has to be written
    // before Select and Enter read it, and OnLoaded may run only once loading has succeeded.
    CLevel& Load(const std::string& objects)
    {
        m_World.WriteCompiled(CLevelWorld::MapFile('A', "objects", "level.xmc"),
                              "<level><asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"0\" pos_y=\"0\" "
                              "pos_z=\"1\" rot_w=\"1\"/>" +
                                  objects + "</level>");
        m_World.Select('A', 0);
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    // Gives null both for an id that no asset has and for an asset of another class, so the caller
    // has to assert the result before using it.
    template <class T> T* Find(const char* reference) const
    {
        return AssetAs<T>(m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId(reference), 0));
    }

    CLevelWorld m_World{{{'A', {"objects"}}}};
    // The node classes of the actor files.
    Kavu::CFactory m_Factory;
    // What the geometry banks fill: buffers, meshes, face trees, materials.
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::unique_ptr<CLevel> m_Level;
};

TEST_F(BeatObjectModels, ModelsHoldThePartsNodesAndAnimationsTheObjectsUse)
{
    Load("<asset type=\"CAssetBailer\" ID=\"20:20\" pos_x=\"30\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"/>"
         "<asset type=\"CAssetLoop\" ID=\"21:21\" pos_x=\"20\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"><settings>"
         "<setting name=\"bailer\" type=\"asset\" value=\"20:20\"/><setting name=\"is_good\" type=\"bool\" "
         "value=\"true\"/></settings></asset>"
         "<asset type=\"CAssetPlatform\" ID=\"30:30\" pos_x=\"40\" pos_y=\"0\" pos_z=\"2\" rot_w=\"1\"/>");
    auto* bailer = Find<CAssetBailer>("20:20");
    auto* loop = Find<CAssetLoop>("21:21");
    auto* platform = Find<CAssetPlatform>("30:30");
    // Everything below dereferences the three pointers, so the test stops here if one of them was
    // not created.
    ASSERT_TRUE(bailer && loop && platform);

    // Asks for the layer before reading its animation, so a model without animations fails here
    // and not in the name comparison.
    ASSERT_TRUE(HasLayer0(*bailer));
    EXPECT_EQ(Layer0Animation(*bailer), CAssetBailer::IDLE);
    EXPECT_EQ(Layer0Animation(*loop), CAssetLoop::OFF);
    for (const CObjectMaterial& part : loop->m_Materials)
    {
        EXPECT_TRUE(part.IsFound());
    }
    EXPECT_TRUE(platform->m_Material.IsFound());
    EXPECT_NE(platform->GetActor()->FindModelNode(KCRC32StringNoCase("dummy_fx")), nullptr);

    // The indicator is not written in the level. The loop creates it where its model has the
    // indicator node, so a null pointer here means that node is missing.
    auto* indicator = AssetAs<CAssetActivableIndicator>(loop->m_Indicator);
    ASSERT_NE(indicator, nullptr) << "the loop's model has its indicator node";
    ASSERT_TRUE(HasLayer0(*indicator));
    indicator->StartLoop();
    EXPECT_EQ(Layer0Animation(*indicator), CAssetActivableIndicator::LOOP_ANIMATION);

    // One call runs the whole chain without a frame: the loop switches on and reports to the
    // bailer, the bailer has its one good note and starts to open, and it locks its loops, which
    // sends this loop to LOCKED and its indicator into the downscale.
    loop->OnPulse();
    // One good note opens this bailer (the description's default).
    EXPECT_TRUE(bailer->IsOpening());
    EXPECT_EQ(Layer0Animation(*bailer), CAssetBailer::BACK);
    EXPECT_EQ(Layer0Animation(*loop), CAssetLoop::LOCKED);
    EXPECT_EQ(Layer0Animation(*indicator), CAssetActivableIndicator::DOWNSCALE_ANIMATION);
    // The shrinking takes place in updates, so the indicator has to be on the update list for it
    // to get anywhere.
    EXPECT_TRUE(indicator->m_OnUpdateList);
}

} // namespace
