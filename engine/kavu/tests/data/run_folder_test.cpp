// The scene data the build writes into the run folder (JX_RUN_DIR), read
// by the engine: the demo room's materials and animations, the lit room's
// lights, ambient box and skybox, the Flash demo's 3-D model.
#include "jx_core/names/jx_crc32.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_channel_animation.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_ambient.h"
#include "kavu/light/kavu_light_services.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/scene/kavu_transformer_keys.h"
#include "scene/scene.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Reads a whole file below the run folder as raw bytes. A missing variable or file is reported as
// a test failure but does not stop the caller, which then gets an empty result. The fallback to
// the current directory keeps a null pointer from being turned into a string.
Bytes ReadRunFile(const std::string& relative)
{
    const char* run = std::getenv("JX_RUN_DIR");
    EXPECT_NE(run, nullptr);
    std::ifstream in(std::string(run != nullptr ? run : ".") + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes a plain CMaterial for every request and ignores the name and the key, so loading needs no
// specialised material class.
class CRunFolderMaterials final : public CMaterialManager
{
public:
    CRunFolderMaterials() : CMaterialManager(64, 64) {}
    CMaterial* CreateMaterial(const char*, u32) override { return new CMaterial(); }
};

// Holds the managers and the bank that a loaded animation file needs. The managers are not passed
// to the loader, yet the tests look up the results in them, so they must exist before Load is
// called.
struct SAnimations
{
    CAnimationKeyBufferManager m_Buffers{256, 64};
    CAnimationDataManager m_Data{64, 64};
    CResourceBank m_Bank{256};
    // Releases the bank's resources while both managers still exist, since members are destroyed
    // only after this body has run.
    ~SAnimations() { m_Bank.ReleaseAll(); }
    bool Load(const std::string& relative)
    {
        SReadStream in(ReadRunFile(relative));
        return LoadAnimationResourcesFromStream(in.Get(), &m_Bank);
    }
};

// Deletes a tree from the leaves up. Each pass detaches the last child before deleting it, which
// shrinks the count so that the loop ends and leaves no pointer to a deleted child. The node must
// not be null.
void DestroyRunTree(CNode* node)
{
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        child->Detach(false);
        DestroyRunTree(child);
    }
    delete node;
}

// The actor's node tree (after the file's header word), or null.
CNode* LoadRunActorTree(const std::string& relative)
{
    // Reuses a factory that already exists or creates one on the first call. Being static, the
    // choice is made once, and a factory created here is kept for later tests.
    static CFactory* factory = CFactory::GetInstance() != nullptr ? CFactory::GetInstance() : new CFactory;
    (void)factory;
    // The light classes must be known before the tree is read, because its nodes include lights.
    EXPECT_TRUE(RegisterLightClasses());
    SReadStream in(ReadRunFile(relative));
    u32 header = 0;
    // The header word has to be consumed even though its value is unused, or LoadTree would start
    // four bytes too early.
    EXPECT_TRUE(KStreamReadU32(in.Get(), &header));
    return CNode::LoadTree(in.Get());
}

// Searches the node itself and then its children in order, depth first, so the first of several
// nodes with the same name wins. Names are compared by their hashes without regard to case. The
// starting node must not be null.
CNode* FindNode(CNode* node, const char* name)
{
    if (KCRC32StringNoCase(node->GetName()) == KCRC32StringNoCase(name))
        return node;
    for (u32 i = 0; i < node->GetChildCount(); ++i)
    {
        if (CNode* found = FindNode(node->GetChild(i), name))
            return found;
    }
    return nullptr;
}

TEST(RunFolderScenes, DemoRoomMaterialsFollowTheBankAfterItsMeshes)
{
    SReadStream in(ReadRunFile("scenes/demo_room.geo"));
    // The materials come after the mesh section in the same stream, so that section has to be
    // skipped to bring the stream to them.
    ASSERT_TRUE(SkipResourceSection(in.Get()));
    CRunFolderMaterials materials;
    CResourceBank bank(16);
    u32 keys[8], count = 0;
    // The key array holds 8 entries and its size is passed along; count receives the number of
    // materials loaded.
    ASSERT_TRUE(materials.LoadAll(in.Get(), &bank, keys, 8, &count));
    EXPECT_EQ(count, 3u);
    CMaterial* wall = materials.Find(JxScene::ResourceKey("wall"));
    // The path form has a folder and an extension, but the material found has the key of plain
    // "door", as checked below.
    CMaterial* door = materials.Find(JxScene::ResourceKey("props/door.mat"));
    ASSERT_TRUE(wall != nullptr && door != nullptr);
    const CParameter& colour = wall->GetSettings().FindParameter("DiffuseColor");
    // A parameter with an owner is one that was really found, so this comes before its value is
    // read.
    ASSERT_NE(colour.m_Owner, nullptr);
    EXPECT_EQ(reinterpret_cast<const f32*>(wall->GetSettings().GetValue(colour))[0], 1.0f);
    EXPECT_FALSE(wall->IsAlpha());
    EXPECT_TRUE(door->IsAlpha());
    EXPECT_EQ(door->GetMaterialKey(), KCRC32StringNoCase("door"));
    // Released by hand while the material manager is still alive.
    bank.ReleaseAll();
}

TEST(RunFolderScenes, DemoRoomAnimationsLoopTheDoorFadeTheWallAndStep)
{
    SAnimations animations;
    ASSERT_TRUE(animations.Load("scenes/demo_room.ani"));
    CAnimationData* door = animations.m_Data.Get(JxScene::ResourceKey("door_loop"));
    CAnimationData* wall = animations.m_Data.Get(JxScene::ResourceKey("wall_colour"));
    CAnimationData* steps = animations.m_Data.Get(JxScene::ResourceKey("footsteps"));
    ASSERT_TRUE(door != nullptr && wall != nullptr && steps != nullptr);
    EXPECT_EQ(door->GetLength(), 2000);
    ASSERT_EQ(door->GetChannelSet().GetNodeCount(), 1u);
    EXPECT_EQ(door->GetChannelSet().GetNode(0)->GetTarget(), KCRC32StringNoCase("door_hinge"));
    ASSERT_EQ(wall->GetChannelSet().GetMaterialCount(), 1u);
    ASSERT_EQ(steps->GetChannelSet().GetEventCount(), 1u);

    // The hinge is open at 1 s (packed translation within a step of the box).
    CAnimationKeyBufferBase* swing = animations.m_Buffers.Get(door->GetChannelSet().GetNode(0)->GetKeyBuffer());
    ASSERT_NE(swing, nullptr);
    u32 cached = 0;
    CTransformerBase* open = swing->Sample(1000, cached, true);
    CKVector3 p;
    CKQuaternion q;
    open->GetPosition(p);
    open->GetRotation(q);
    EXPECT_NEAR(p.y, 0.2f, 0.2f / 1023.0f);
    // A y of 0.7071068 is the sine of 45 degrees, half the turn, so the hinge has turned by 90
    // degrees. The tolerance is one step of a signed 16-bit component.
    EXPECT_NEAR(q.y, 0.7071068f, 1.0f / 32767.0f);

    // Played looping, the footstep event fires twice a pass.
    struct SSteps final : CAnimationEventListener
    {
        void OnAnimationEvent() override { ++m_Count; }
        u32 m_Count = 0;
    } listener;
    // Declared after the listener it points to, so it is destroyed first.
    CAnimation walk;
    walk.SetAnimationData(JxScene::ResourceKey("footsteps"));
    walk.SetEventListener("Step", &listener);
    walk.Play(0, false);
    // 80 steps of 50 ms make 4000 ms, two passes of the loop. Each step updates the time and then
    // applies the channels.
    for (s32 t = 0; t < 4000; t += 50)
    {
        walk.Update(50);
        walk.ApplyChannels();
    }
    EXPECT_EQ(listener.m_Count, 8u); // on and off, twice a pass, two passes
}

TEST(RunFolderScenes, LitRoomHoldsItsLightsAmbientBoxAndSkybox)
{
    CNode* root = LoadRunActorTree("scenes/lit_room.kwo");
    ASSERT_NE(root, nullptr);
    // The cast passes a null on, so the assertion below catches both a missing node and one of the
    // wrong class.
    CLight* point = dynamic_cast<CLight*>(FindNode(root, "point_light"));
    CLight* spot = dynamic_cast<CLight*>(FindNode(root, "spot_light"));
    CLight* sun = dynamic_cast<CLight*>(FindNode(root, "sun"));
    CAmbientBox* ambient = dynamic_cast<CAmbientBox*>(FindNode(root, "ambient"));
    ASSERT_TRUE(point != nullptr && spot != nullptr && sun != nullptr && ambient != nullptr);
    EXPECT_EQ(point->GetProperties().m_Kind, u32(LIGHT_KIND_POINT));
    EXPECT_EQ(spot->GetProperties().m_Kind, u32(LIGHT_KIND_SPOT));
    EXPECT_EQ(spot->GetClassTag(), u32('KLIT'));
    EXPECT_EQ(sun->GetProperties().m_Kind, u32(LIGHT_KIND_DIRECTIONAL));
    EXPECT_EQ(point->GetProperties().m_Visible, 1);
    EXPECT_EQ(spot->GetLightBoxHash(), KCRC32StringNoCase("light_box"));
    // The spot's depth map and the sun's projected shadow, cast by the boxes.
    EXPECT_EQ(spot->GetProperties().m_CastShadows, 1);
    EXPECT_EQ(spot->GetProperties().m_ShadowMapSize, 1024u);
    EXPECT_EQ(sun->GetProperties().m_CastShadows, 1);
    EXPECT_FLOAT_EQ(sun->GetProperties().m_SecondaryColour[2], 0.35f);
    EXPECT_EQ(point->GetProperties().m_CastShadows, 0);
    for (const char* box : {"box_left", "box_middle"})
    {
        auto* entity = dynamic_cast<CEntity*>(FindNode(root, box));
        ASSERT_NE(entity, nullptr) << box;
        EXPECT_TRUE(entity->IsCastShadows()) << box;
    }
    EXPECT_NE(FindNode(root, "light_box"), nullptr);
    EXPECT_EQ(ambient->GetProbes().size(), 8u);
    f32 sh[SH_COEFFICIENT_COUNT];
    SampleAmbientProbes(*ambient, CKVector3(1, 1, 1), sh);
    // The ratio is tested because any scale common to both colours cancels out: a red of 0.2 and a
    // blue of 0.3 give 1.5.
    EXPECT_NEAR(sh[18] / sh[0], 1.5f, 1e-5f); // blue over red of the constant colour
    EXPECT_NE(FindNode(root, "skybox"), nullptr);
    // The lights, the ambient box and the entities above belong to this tree, so none of their
    // pointers may be used afterwards.
    DestroyRunTree(root);
}

TEST(RunFolderScenes, FlashDemoModelLoadsWithItsTurningLoop)
{
    CNode* root = LoadRunActorTree("models/demo_model.kwo");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(FindNode(root, "cube"), nullptr);
    EXPECT_NE(FindNode(root, "spinner"), nullptr);
    // The node tree is no longer needed: the animation and the materials are read from their own
    // files.
    DestroyRunTree(root);
    SAnimations animations;
    ASSERT_TRUE(animations.Load("models/demo_model.ani"));
    CAnimationData* spin = animations.m_Data.Get(JxScene::ResourceKey("spin"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->GetLength(), 4000);
    SReadStream geo(ReadRunFile("models/demo_model.geo"));
    // As with the demo room, the materials follow the mesh section, which has to be passed over
    // first.
    ASSERT_TRUE(SkipResourceSection(geo.Get()));
    CRunFolderMaterials materials;
    CResourceBank bank(8);
    u32 keys[4], count = 0;
    ASSERT_TRUE(materials.LoadAll(geo.Get(), &bank, keys, 4, &count));
    EXPECT_EQ(count, 2u);
    bank.ReleaseAll();
}

} // namespace
