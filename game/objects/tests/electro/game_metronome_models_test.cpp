// The metronome and the elevator with their own models: the scenes of
// data/packages/scenes and their animations written into the level's data
// root by the tools' writers as the build writes them, with the layer tables
// beside them, so that the electric loader's bands, the beating heart and
// arteries, the materials the charge fades in, the second mesh's texture and
// "dummy_fx" are there as the metronome expects (and the demo intro's swing
// and "cam_target" stay), and the elevator's "off" and indicator node. The
// metronome's beat effect compiles, and its sounds and the elevator's are in
// theme A's bank.
#include "jx_objects/electro/game_elevator.h"
#include "jx_objects/electro/game_metronome.h"
#include "tests/support/game_spider_level.h"
#include "tests/support/game_test_files.h"
#include "tests/support/game_test_scenes.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/scene/kavu_factory.h"
#include "pyro/pyro_writer.h"
#include "test_common/data_root.h"

#include <algorithm>
#include <cstring>

namespace
{

using namespace game;
using namespace test_objects;

// Each name serves twice: the fixture uses it as the file name of a scene under metronome_anims
// and under the level's anims folder, and the tests hash it to find the loaded animation. A new
// entry therefore needs an XML file of the same name.
constexpr const char* kMetronomeAnims[] = {
    "swing", "electric_loader_0", "electric_loader_1", "electric_loader_2", "electric_loader_3", "electric_loader_4"};

class PulseObjectModels : public SpiderLevel
{
protected:
    // Everything is written into the data root here because the tests load their level only
    // afterwards. The resource manager comes last, when the member managers below have already
    // been constructed.
    PulseObjectModels()
    {
        m_World.m_Data.AddDescriptions(ReadDescriptions("objects.xml"));
        const std::string scenes = JX_PACKAGE_SCENES_DIR;
        const std::string out = "common/assets/objects/metronome/";
        WriteScene(ReadObjectTestFile(scenes + "/metronome.xml"), out + "metronome");
        for (const char* anim : kMetronomeAnims)
        {
            WriteScene(ReadObjectTestFile(scenes + "/metronome_anims/" + anim + ".xml"), out + "anims/" + anim);
        }
        m_World.WriteCompiled(out + "metronome.xmc",
                              ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + out + "metronome.xml"));
        const std::string lift = "common/assets/objects/elevator/";
        WriteScene(ReadObjectTestFile(scenes + "/objects/elevator.xml"), lift + "elevator");
        // The source is called elevator_off but is written as "off", and it is the hash of that
        // shorter name that the elevator test expects on layer 0.
        WriteScene(ReadObjectTestFile(scenes + "/objects/anims/elevator_off.xml"), lift + "anims/off");
        m_World.WriteCompiled(lift + "elevator.xmc",
                              ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + lift + "elevator.xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    // The level belongs to a base class, so left alone it would be destroyed after the members of
    // this class. Resetting it by hand lets its assets go while the managers still exist; the
    // resource manager follows, also ahead of the managers.
    ~PulseObjectModels() override
    {
        m_Level.reset();
        m_Resources.reset();
    }
    // A fatal assertion needs a function returning void, so the constructor makes its checks
    // through this helper. A failure leaves only the helper: the constructor goes on with the next
    // scene, but googletest then skips the test body.
    void WriteScene(const std::string& text, const std::string& out)
    {
        ASSERT_TRUE(test_objects::WriteObjectTestScene(m_World.m_Root, text, out));
    }
    CAssetMetronome& LoadMetronome()
    {
        Load(ClubAsset("CAssetMetronome", "12:1", 10.0f, 0.0f));
        return Get<CAssetMetronome>("12:1");
    }
    static u32 Layer0(const CAsset& asset) { return asset.GetActor()->GetLayerAnimation(0); }
    // Looks at the first material only. The out pointer is always written, and is null when the
    // entity is null, has no materials or its material is not found; the result is then null as
    // well. The null test has to stay in front of the material count.
    static const Kavu::CParameter* Parameter(Kavu::CEntity* entity, const char* name, Kavu::IMaterial** material)
    {
        *material =
            entity != nullptr && entity->GetMaterialCount() != 0 ? Kavu::FindMaterial(entity->GetMaterial(0)) : nullptr;
        return *material != nullptr ? (*material)->GetSettings().FindByHash(KCRC32::Hash(name)) : nullptr;
    }
    // The cast is unchecked, so the node has to come from FindEntity or otherwise be an entity.
    // The value starts at -1, which no test expects, so a missing parameter cannot pass for a fade
    // of 0.
    static f32 FadeLevel(Kavu::CNode* node)
    {
        Kavu::IMaterial* material = nullptr;
        const Kavu::CParameter* fade = Parameter(static_cast<Kavu::CEntity*>(node), "FadeLevel", &material);
        EXPECT_NE(fade, nullptr);
        f32 value = -1.0f;
        if (fade != nullptr)
        {
            // The settings hand back raw storage, so the float is copied out by its bytes instead
            // of being read through a cast pointer.
            std::memcpy(&value, material->GetSettings().GetValue(*fade), sizeof value);
        }
        return value;
    }
    // Reads x alone, which is enough as long as the node is scaled evenly on its axes. The node
    // must not be null.
    static f32 ScaleOf(Kavu::CNode* node)
    {
        CKVector3 scale;
        node->GetLocalTransformer().GetScale(scale);
        return scale.x;
    }

    // Members are constructed in this order and destroyed in reverse, so m_Resources, declared
    // last, never outlives the managers above it. Keep it at the end.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 256};
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

TEST_F(PulseObjectModels, ItCarriesTheBandsTheHeartTheArteriesTheEffectNodeAndTheIntrosSwing)
{
    auto& metronome = LoadMetronome();
    CComponentActor* actor = metronome.GetActor();
    ASSERT_TRUE(actor->IsModelLoaded());
    ASSERT_TRUE(HasLayer0(metronome));
    EXPECT_EQ(Layer0(metronome), KCRC32::Hash("electric_loader_0"));
    for (const char* anim : kMetronomeAnims)
    {
        // A length above zero shows that the animation was found under its hash and has content,
        // which a check of the name alone would not.
        EXPECT_GT(actor->GetAnimationLength(KCRC32::Hash(anim)), 0) << anim;
    }
    EXPECT_NE(actor->FindModelNode(KCRC32StringNoCase("dummy_fx")), nullptr);
    EXPECT_NE(actor->FindModelNode(KCRC32StringNoCase("cam_target")), nullptr);
    for (const char* entity : {"heart", "artereG", "artereD"})
    {
        EXPECT_NE(actor->GetModel()->FindEntity(entity), nullptr) << entity;
    }
    Kavu::IMaterial* material = nullptr;
    // Entity 1 is taken by index, so the order of meshes in the scene matters here. The test only
    // asks that its first material has the parameter, not that the texture changes.
    EXPECT_NE(Parameter(actor->GetModel()->GetEntity(1), "DiffuseTexture", &material), nullptr)
        << "the mesh the full charge retextures";
}

TEST_F(PulseObjectModels, PulsesPlayTheBandsAndTheFullHeartBeatsFadedInWithItsEffectOnDummyFx)
{
    auto& metronome = LoadMetronome();
    Kavu::CActor* model = metronome.GetActor()->GetModel();
    ASSERT_NE(model, nullptr);
    Kavu::CNode* heart = model->FindEntity("heart");
    Kavu::CNode* right = model->FindEntity("artereD");
    ASSERT_NE(heart, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(FadeLevel(heart), 0.0f);
    const char* bands[] = {"electric_loader_1", "electric_loader_2", "electric_loader_3", "electric_loader_4"};
    for (const char* band : bands)
    {
        // Each pulse adds 25 points, so the four bands stand for 25, 50, 75 and 100. The frame in
        // between lets the level update before the actor's own layer is read.
        metronome.OnPulse();
        Frame();
        EXPECT_EQ(Layer0(metronome), KCRC32::Hash(band)) << band;
    }
    ASSERT_TRUE(metronome.IsActivated());
    // The displayed charge climbs at 100 points a second to the full 100.
    ASSERT_TRUE(FramesUntil([&] { return metronome.m_DisplayedCharge == 100; }, 200));
    Frame();
    // The fade was 0 before the first pulse and has to be exactly 1 once the displayed charge is
    // full, on the heart and on the right artery alike.
    EXPECT_FLOAT_EQ(FadeLevel(heart), 1.0f);
    EXPECT_FLOAT_EQ(FadeLevel(right), 1.0f);
    // The heart swells around the beat; the right artery does the opposite.
    ASSERT_TRUE(FramesUntil([&] { return metronome.m_HeartScale > 1.05f; }, 200));
    // The two scales always add up to 2.4: with the heart at rest at 1.0 the artery stands at 1.4,
    // and with the heart at its full peak of 1.4 the artery is down to 1.0.
    EXPECT_FLOAT_EQ(ScaleOf(heart), metronome.m_HeartScale);
    EXPECT_FLOAT_EQ(ScaleOf(right), 2.4f - metronome.m_HeartScale);
    // A full metronome throws its effect on every beat.
    Frames(40);
    // The list is not cleared in this test, so beats that passed during the waits above count too.
    // How many there were depends on the timing, hence at least one and not an exact number.
    EXPECT_GE(std::count(m_Effects.m_Created.begin(), m_Effects.m_Created.end(), CAssetMetronome::BEAT_EFFECT), 1);
}

TEST_F(PulseObjectModels, TheElevatorWaitsLoopingOffWithItsIndicatorNode)
{
    Load(ClubAsset("CAssetElevator", "13:1", 40.0f, 0.0f));
    auto& elevator = Get<CAssetElevator>("13:1");
    ASSERT_TRUE(elevator.GetActor()->IsModelLoaded());
    ASSERT_TRUE(HasLayer0(elevator));
    EXPECT_EQ(Layer0(elevator), KCRC32::Hash("off"));
    EXPECT_TRUE(elevator.GetActor()->GetLayer(0)->IsLooping());
    EXPECT_NE(elevator.GetActor()->FindModelNode(KCRC32StringNoCase("dummy_activable")), nullptr);
}

// Needs no level, so it is a plain test without the fixture. It ties the names used in code to the
// shipped data: the effect source must compile, and each sound must have its wave in the built
// bank and its category listed for that bank.
TEST(MetronomeData, ItsEffectCompilesAndItsSoundsAndTheElevatorsAreInThemeAsBank)
{
    TestCommon::CDataRoot root("jx_metronome_effect");
    const std::string effect = CAssetMetronome::BEAT_EFFECT;
    // Keeps what follows the last slash; a name without one stays whole, because npos + 1 wraps to
    // 0.
    const std::string name = effect.substr(effect.rfind('/') + 1);
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(JxPyro::Compile(ReadObjectTestFile(std::string(JX_VFX_DIR) + "/" + name + ".xml"), root.GetFolder(),
                                JxPyro::EOutput::File, &bytes, &error))
        << error;
    EXPECT_FALSE(bytes.empty());

    const std::string audio = std::string(JX_PACKAGE_DATA_DIR) + "/common/audio/";
    const std::string table = ReadObjectTestFile(audio + "sfx.xml");
    const std::set<std::string> bank = BuiltBankSounds("THEMEA");
    const size_t themeA = table.find("<hdbank name=\"THEMEA\">");
    ASSERT_NE(themeA, std::string::npos);
    // Only the text of this one bank element, so that a category listed under another bank cannot
    // satisfy the check below.
    const std::string themeCategories = table.substr(themeA, table.find("</hdbank>", themeA) - themeA);
    for (const char* id : {"HEB1", "HEB2", "HEB3", "ASS9"})
    {
        SCOPED_TRACE(id);
        // This is a text search and not an XML parse: the data element has to follow the sound's
        // opening tag directly, with file as its first attribute. A change of layout in sfx.xml
        // would fail here.
        const size_t sound = table.find(std::string("<sound id=\"") + id + "\"><data file=\"");
        ASSERT_NE(sound, std::string::npos);
        const size_t file = table.find("file=\"", sound) + 6;
        const std::string wave = table.substr(file, table.find('"', file) - file);
        EXPECT_EQ(1u, bank.count(wave)) << wave;
        // Searching backwards from the sound finds the category opened last before it. The 14
        // skips the searched text itself, as the 6 above does for file=", and the id is taken to
        // be four characters long.
        const size_t category = table.rfind("<category id=\"", sound) + 14;
        EXPECT_NE(themeCategories.find("<category id=\"" + table.substr(category, 4) + "\"/>"), std::string::npos);
    }
}

} // namespace
