// The beat hazards with their own models: the scenes of
// data/packages/scenes/hazards written into the level's data root by the
// tools' writers as the build writes them, with the layer tables of the
// packages' data compiled beside them, so that every animation, node,
// entity and layer the classes use by name is found.
#include "jx_objects/electro/game_electro_hazards.h"
#include "jx_objects/electro/game_electro_objects.h"
#include "jx_objects/mixing/game_mixing_objects.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/entity/kavu_entity.h"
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

// Fixture that puts the hazard scenes and layer tables into the level's data root before a test
// body runs. A test then only has to call Load with the assets it wants. The engine managers are
// members, so they exist before the constructor body starts and outlive both the resources and the
// level.
class HazardModels : public ClubRockLevel
{
protected:
    HazardModels()
    {
        const std::string scenes = JX_HAZARD_SCENES_DIR;
        const char* models[] = {"bobine/bobine5x3",
                                "bobine/bobine2x6",
                                "bobine/bobine10x4",
                                "bobine/bobine_corrupt15x5",
                                "bobine/bobine_corrupt20x8",
                                "bobine/bobine_corrupt14x15",
                                "parasite_speaker/parasite_speakerA",
                                "parasite_speaker/parasite_speakerB",
                                "parasite_speaker/parasite_speakerC",
                                "electric_grid/electric_grid",
                                "falling_ground/falling_ground",
                                "quake/quake",
                                "breakable/breakable_platform",
                                "breakable/breakable_wall"};
        // Each entry serves as both source and target path: "quake/quake" is read from
        // quake/quake.xml under the scenes directory and written as common/assets/quake/quake,
        // with no extension passed on.
        for (const char* rel : models)
        {
            WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), std::string("common/assets/") + rel);
        }
        // Models played through layers also need their animation scenes and a compiled table. The
        // folder name doubles as the table's file name, so "quake" gives
        // common/assets/quake/quake.xmc; a model whose folder and table names differ would not fit
        // this loop.
        const struct
        {
            const char* m_Folder;
            std::vector<const char*> m_Anims;
        } layered[] = {{"electric_grid", {"on", "off", "warm_up"}},
                       {"falling_ground", {"destroy"}},
                       {"quake", {"start01", "shake01", "start02", "shake02"}}};
        for (const auto& model : layered)
        {
            const std::string folder = std::string("common/assets/") + model.m_Folder;
            for (const char* anim : model.m_Anims)
            {
                const std::string rel = std::string(model.m_Folder) + "/anims/" + anim;
                WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), "common/assets/" + rel);
            }
            m_World.WriteCompiled(
                folder + "/" + model.m_Folder + ".xmc",
                ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + folder + "/" + model.m_Folder + ".xml"));
        }
        // Created last, once the managers are constructed and the files are written.
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~HazardModels() override
    {
        // The order matters. m_Level is inherited, so left to itself it would be destroyed after
        // all members of this class, when the resources and managers are already gone. Resetting
        // it first, then the resources, takes both down while the managers still exist.
        m_Level.reset();
        m_Resources.reset();
    }
    // A void helper because ASSERT_TRUE returns from the function it stands in and cannot be used
    // directly in a constructor. A failed write ends only this call: the constructor goes on to
    // the next file and the test is marked as failed.
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }

    // Members are destroyed in reverse order, so the managers are declared before m_Resources.
    // Keep new managers above it as well.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(HazardModels, ModelsHoldTheAnimationsNodesEntitiesAndLayersTheClassesUse)
{
    // Only beat 4 is in the mask. The speakers and the grid get it, which is why the checks below
    // use beats 3, 4 and 5: before, on and after the active beat.
    const std::string mask = ClubSetting("tempo", "rythm", ClubMask({4}));
    Load(ClubAsset("CAssetBobine", "20:1", 10.0f, 0.0f) + ClubAsset("CAssetBobineLong", "20:2", 12.0f, 0.0f) +
             ClubAsset("CAssetBobineBig", "20:3", 14.0f, 0.0f) +
             ClubAsset("CAssetBobineCorrupt15x5", "20:4", 16.0f, 0.0f) +
             ClubAsset("CAssetBobineCorrupt20x8", "20:5", 18.0f, 0.0f) +
             ClubAsset("CAssetBobineCorrupt14x15", "20:6", 20.0f, 0.0f) +
             ClubAsset("CAssetParasiteSpeakerTypeA", "30:1", 30.0f, 0.0f, mask) +
             ClubAsset("CAssetParasiteSpeakerTypeB", "30:2", 32.0f, 0.0f, mask) +
             ClubAsset("CAssetParasiteSpeakerTypeC", "30:3", 34.0f, 0.0f, mask) +
             ClubAsset("CAssetElectricGrid", "40:1", 40.0f, 0.0f, mask) +
             ClubAsset("CAssetFallingGround", "41:1", 50.0f, 0.0f) + ClubAsset("CAssetQuake", "42:1", 60.0f, 0.0f) +
             ClubAsset("CAssetBreakable", "43:1", 70.0f, 0.0f) + ClubAsset("CAssetBreakableWall", "44:1", 80.0f, 0.0f),
         ReadObjectTestFile(std::string(JX_DESCRIPTIONS_DIR) + "/hazard_objects.xml"));

    // The spin must run from loading on, stop with Disable and start again with Enable for the
    // same category.
    for (const char* id : {"20:1", "20:2", "20:3", "20:4", "20:5", "20:6"})
    {
        auto& reel = Get<CAssetBobineBase>(id);
        SCOPED_TRACE(reel.GetClassName());
        ASSERT_NE(reel.m_Spin, nullptr);
        EXPECT_TRUE(IsModelAnimationRunning(reel.m_Spin));
        reel.Disable(CAssetManager::CATEGORY_MIDDLE);
        EXPECT_FALSE(IsModelAnimationRunning(reel.m_Spin));
        reel.Enable(CAssetManager::CATEGORY_MIDDLE);
        EXPECT_TRUE(IsModelAnimationRunning(reel.m_Spin));
    }
    for (const char* id : {"30:1", "30:2", "30:3"})
    {
        auto& speaker = Get<CAssetParasiteSpeakerBase>(id);
        SCOPED_TRACE(speaker.GetClassName());
        EXPECT_NE(speaker.m_Animation, nullptr);
        // Beat 4 is in the mask, so the laser node is shown; beat 5 is not, so it is hidden again.
        speaker.OnBeat(4);
        EXPECT_FALSE(speaker.GetActor()->IsNodeHidden(CAssetParasiteSpeakerBase::LASER));
        speaker.OnBeat(5);
        EXPECT_TRUE(speaker.GetActor()->IsNodeHidden(CAssetParasiteSpeakerBase::LASER));
    }

    auto& grid = Get<CAssetElectricGrid>("40:1");
    ASSERT_TRUE(HasLayer0(grid));
    for (const char* arc : CAssetElectricGrid::ARCS)
    {
        EXPECT_NE(grid.GetActor()->GetModel()->FindEntity(arc), nullptr) << arc;
    }
    // Cleared so that the sequence starts from a known state: beat 3 warms up for the active beat
    // 4, beat 4 switches on and beat 5 switches off. The visibility of the arc entity has to
    // follow the last two steps.
    grid.m_Electrified = false;
    grid.OnBeat(3);
    EXPECT_EQ(Layer0Animation(grid), CAssetElectricGrid::WARM_UP);
    grid.OnBeat(4);
    EXPECT_EQ(Layer0Animation(grid), CAssetElectricGrid::ON);
    auto* arc = static_cast<Kavu::CEntity*>(grid.GetActor()->GetModel()->FindEntity("fx02"));
    EXPECT_TRUE(arc->GetVisibleSwitch());
    grid.OnBeat(5);
    EXPECT_EQ(Layer0Animation(grid), CAssetElectricGrid::OFF);
    EXPECT_FALSE(arc->GetVisibleSwitch());

    auto& ground = Get<CAssetFallingGround>("41:1");
    ground.Activate();
    EXPECT_EQ(Layer0Animation(ground), CAssetFallingGround::DESTROY);
    // Taken while "destroy" is the current animation, so that all later state checks look at this
    // same instance.
    Kavu::CAnimation* destroy = ground.GetActor()->GetLayer(0)->GetCurrentInstance();
    ASSERT_NE(destroy, nullptr);
    ground.Pause();
    EXPECT_EQ(destroy->GetState(), Kavu::CAnimation::STATE_PAUSED) << "paused during \"destroy\"";
    ground.Resume();
    EXPECT_NE(destroy->GetState(), Kavu::CAnimation::STATE_PAUSED);
    // Steps the instance directly, at most 200 times by 10, or 2000 in total. The limit keeps an
    // animation that never finishes from hanging the test; the assertion after the loop then
    // reports it.
    for (int i = 0; i < 200 && !IsLayer0Finished(ground); ++i)
    {
        destroy->Update(10);
    }
    ASSERT_TRUE(IsLayer0Finished(ground));
    // The end state is recorded instead of assumed, so the check is only that Pause leaves it
    // unchanged.
    const Kavu::CAnimation::EState ended = destroy->GetState();
    ground.Pause();
    EXPECT_EQ(destroy->GetState(), ended) << "after its end a pause does nothing";

    auto& quake = Get<CAssetQuake>("42:1");
    // Asserted because the loop below dereferences layers 0 and 1.
    ASSERT_GE(quake.GetActor()->GetLayerCount(), 2u);
    for (u32 layer = 0; layer < 2; ++layer)
    {
        // Layer 0 is checked for START01 and SHAKE01, layer 1 for START02 and SHAKE02.
        for (u32 animation : {layer == 0 ? CAssetQuake::START01 : CAssetQuake::START02,
                              layer == 0 ? CAssetQuake::SHAKE01 : CAssetQuake::SHAKE02})
        {
            Kavu::CAnimation* instance = quake.GetActor()->GetLayer(layer)->FindInstance(animation);
            ASSERT_NE(instance, nullptr) << layer;
            EXPECT_TRUE(instance->IsLayer()) << "in the second blending group";
        }
    }
    quake.Activate();
    quake.OnBeat(0);
    EXPECT_EQ(quake.GetActor()->GetLayerAnimation(0), CAssetQuake::START01);
    // One large step has to carry layer 0 past the end of START01 and into SHAKE01. The expected
    // time of 1000, neither 0 nor the full 4000, shows that the change happens within the step and
    // that SHAKE01 has already advanced.
    quake.Update(4000);
    EXPECT_EQ(quake.GetActor()->GetLayerAnimation(0), CAssetQuake::SHAKE01);
    EXPECT_EQ(quake.GetActor()->GetAnimationTime(0), 1000);
}

} // namespace
