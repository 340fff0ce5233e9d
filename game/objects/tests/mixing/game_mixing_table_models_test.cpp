// The mixing table with its own models: the scenes of
// data/packages/scenes/mixing_table written into the level's data root by
// the tools' writers as the build writes them, with the bouncer's layer
// table compiled beside them, so that "on_button", "jauge" and the bouncer's
// four animations the classes use by name are found.
#include "jx_objects/mixing/game_mixing_table.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

namespace
{

using namespace game;
using namespace test_objects;

// The managers are declared before m_Resources, so they exist when the constructor body creates
// the resource manager, and they outlive it.
class MixingTableModels : public ClubRockLevel
{
protected:
    MixingTableModels()
    {
        const std::string scenes = JX_MIXING_SCENES_DIR;
        // Each relative path serves both as the source under the scenes directory and as the
        // target under common/assets, so a scene lands where its own path says.
        for (const char* rel :
             {"mixing_table/mixing_slider", "mixing_table/mixing_switch", "mixing_table/mixing_round_switch",
              "mixing_table/mixing_round_fader", "mixing_bouncer/mixing_bouncer"})
        {
            WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), std::string("common/assets/") + rel);
        }
        for (const char* anim : {"bailer_idle", "bailer_back", "bailer_headbang", "bailer_reject"})
        {
            const std::string rel = std::string("mixing_bouncer/anims/") + anim;
            WriteScene(ReadObjectTestFile(scenes + "/" + rel + ".xml"), "common/assets/" + rel);
        }
        const std::string table = "common/assets/mixing_bouncer/mixing_bouncer";
        // The layer table takes the bouncer scene's path plus ".xmc", which puts it right beside
        // that scene.
        m_World.WriteCompiled(table + ".xmc",
                              ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + table + ".xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    ~MixingTableModels() override
    {
        // The level goes before the resource manager, and both go in the destructor body, while
        // the managers and the base class are still whole.
        m_Level.reset();
        m_Resources.reset();
    }
    // A fatal gtest assertion expands to a plain return, which a constructor may not use, hence
    // this void helper. A failed write ends only the helper: the constructor goes on with the next
    // scene.
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(WriteObjectTestScene(m_World.m_Root, text, out));
    }

    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(MixingTableModels, TheSwitchLightTheFaderGaugeAndTheBouncersAnimationsAreFoundByName)
{
    Load(ClubAsset("CAssetMixingVolume", "40:1", 10.0f, 0.0f) +
             ClubAsset("CAssetMixingHorizontalSwitch", "41:1", 20.0f, 0.0f) +
             ClubAsset("CAssetMixingRoundSwitch", "42:1", 30.0f, 0.0f) +
             ClubAsset("CAssetMixingRoundFader", "43:1", 40.0f, 0.0f) +
             ClubAsset("CAssetMixingDoor", "44:1", 50.0f, 0.0f),
         ReadObjectTestFile(std::string(JX_DESCRIPTIONS_DIR) + "/mixing_table.xml"));
    for (const char* id : {"40:1", "41:1", "42:1", "43:1", "44:1"})
    {
        EXPECT_TRUE(Shown(Get<CAsset>(id))) << id;
    }

    auto& round = Get<CAssetMixingRoundSwitch>("42:1");
    ASSERT_NE(round.GetActor()->FindModelNode(KCRC32StringNoCase(CAssetMixingRoundSwitch::ON_BUTTON)), nullptr);
    EXPECT_TRUE(round.GetActor()->IsNodeHidden(CAssetMixingRoundSwitch::ON_BUTTON)) << "off at first";
    // The value is put at its end by hand, so one held frame is enough to switch it on instead of
    // a whole turn.
    round.m_Value = 1.0f;
    round.Hold(true);
    Frame();
    EXPECT_TRUE(round.m_On);
    EXPECT_FALSE(round.GetActor()->IsNodeHidden(CAssetMixingRoundSwitch::ON_BUTTON));

    auto& fader = Get<CAssetMixingRoundFader>("43:1");
    Kavu::CNode* gauge = fader.GetActor()->FindModelNode(KCRC32StringNoCase(CAssetMixingRoundFader::GAUGE));
    ASSERT_NE(gauge, nullptr);
    fader.m_Value = 0.5f;
    // With zero elapsed time the gauge is posed for the value just written, so 0.5 must give
    // exactly half of GAUGE_TURN.
    fader.Update(0);
    CKQuaternion turn;
    gauge->GetBaseTransformer().GetRotation(turn);
    CKQuaternion expected;
    expected.SetAxisAngle(CKVector3(0.0f, 0.0f, 1.0f), 0.5f * CAssetMixingRoundFader::GAUGE_TURN);
    // A turn about the z axis has no x or y part, so comparing z and w covers the whole rotation.
    EXPECT_NEAR(turn.z, expected.z, 1e-5f);
    EXPECT_NEAR(turn.w, expected.w, 1e-5f);

    auto& door = Get<CAssetMixingDoor>("44:1");
    ASSERT_TRUE(HasLayer0(door));
    EXPECT_EQ(Layer0Animation(door), CAssetMixingDoor::IDLE);
    CContactInfo contact = PlayerContact();
    door.OnCollision(contact);
    EXPECT_EQ(Layer0Animation(door), CAssetMixingDoor::REJECT);
    // The door has not played these two yet. A length above 0 shows that their animations were
    // loaded and are not just known by name.
    for (u32 animation : {CAssetMixingDoor::BACK, CAssetMixingDoor::HEADBANG})
    {
        EXPECT_GT(door.GetActor()->GetAnimationLength(animation), 0) << animation;
    }
    // Nothing here raised the slider, so the needed sum is lowered to 0 for the door to open at
    // its next update.
    door.m_VolumeNeeded = 0.0f;
    door.Update(10);
    EXPECT_TRUE(door.IsOpen());
    EXPECT_EQ(Layer0Animation(door), CAssetMixingDoor::BACK);
}

} // namespace
