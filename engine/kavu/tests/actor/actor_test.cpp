// Actors and their ".kwo" files (written by jxscene): loading, links,
// counts, clones, groups, merging; and actor groups.
#include "tests/support/geometry_test_support.h"
#include "tests/support/scene_test_support.h"
#include "tests/support/world_test_support.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/actor/kavu_actor_group.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/resource/kavu_config_manager.h"

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Animations that count their updates; the seam records the counts asked.
class CCountingAnimations final : public IActorAnimations
{
public:
    // The counter is borrowed from the seam and touched in Update alone, so the animations may be
    // deleted after the seam has gone but not updated.
    explicit CCountingAnimations(u32* updates) : m_Updates(updates) {}
    void Update(f32) override { ++*m_Updates; }
    bool GetRootMotion(f32, CKVector3*, CKQuaternion*) override { return false; }
    void AddAnimation(u32, const char*) override {}
    u32 GetAnimationCount() const override { return 0; }
    // A clone counts into the same counter as its source, so the total covers both.
    IActorAnimations* CloneFor(CActor*, CActor*) override { return new CCountingAnimations(m_Updates); }
    void MergeFrom(IActorAnimations*) override {}
    void Reset() override {}

private:
    u32* m_Updates;
};

// Installs itself for its own lifetime and puts the previous seam back when destroyed, so nested
// instances must end in the reverse order of their creation.
class CCountingSeam final : public ISceneAnimation
{
public:
    CCountingSeam() : m_Previous(SetSceneAnimation(this)) {}
    ~CCountingSeam() override { SetSceneAnimation(m_Previous); }
    IActorAnimations* CreateActorAnimations(CActor*, const SActorAnimationCounts& counts) override
    {
        m_Counts.push_back(counts);
        return new CCountingAnimations(&m_Updates);
    }
    std::vector<SActorAnimationCounts> m_Counts;
    u32 m_Updates = 0;

private:
    ISceneAnimation* m_Previous;
};

// The two nodes with id 1 test which of them a target of 1 finds; target 9 matches no id in the
// file.
const char* const kLinks = R"(<scene>
  <actor name="links" counts="3 4 5 6 7">
    <node name="a" id="1"/>
    <node name="b" id="1"/>
    <node name="looker" id="2" target="1" axis="1"/>
    <node name="lost" id="3" target="9"/>
  </actor>
</scene>)";

// Each cube reaches 1 from its centre, so the pair at x -5 and 5 spans -6 to 6 in x and -1 to 1 in
// y and z.
const char* const kBoxes = R"(<scene>
  <material name="grey" effect="standard.fx"/>
  <mesh name="x/cube"><box size="2 2 2"/><sequence material="grey" first="0" count="12"/></mesh>
  <actor name="x/y">
    <node class="KENT" name="left" mesh="x/cube" position="-5 0 0"/>
    <node class="KENT" name="right" mesh="x/cube" position="5 0 0"/>
  </actor>
</scene>)";

class ActorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Managers.Materials().Add("grey", "", false);
        m_Scene = std::make_unique<CScene>();
    }
    // The scene goes first, while the managers and the data root it may still need are standing.
    void TearDown() override { m_Scene.reset(); }

    CSceneManagers m_Managers;
    texturetest::CDataRoot m_Root;
    std::unique_ptr<CScene> m_Scene;
};

// A load that finds no file still answers a usable actor: one root node, a path without its
// extension and a place in the default group. The loading actor must be null again afterwards, on
// this failing path too.
TEST_F(ActorTest, AMissingFileGivesAnEmptyActorWithARoot)
{
    CActor* actor = LoadActor("nowhere/missing.dae");
    ASSERT_NE(nullptr, actor);
    ASSERT_NE(nullptr, actor->GetRoot());
    EXPECT_EQ(1u, actor->GetNodes().GetCount());
    EXPECT_STREQ("nowhere/missing", actor->GetResourcePath());
    EXPECT_TRUE(m_Scene->GetDefaultActorGroup()->Contains(actor));
    EXPECT_EQ(nullptr, GetLoadingActor());
    // Nodes of classes this engine does not make yet are refused whole.
    std::vector<u8> light =
        JxScene::WriteKwo(ParseScene("<scene><actor name=\"l\"><node name=\"n\"/></actor></scene>"));
    // The tag is stored low byte first, so its letters go in reversed, from offset 4.
    light[4] = 'G', light[5] = 'I', light[6] = 'L', light[7] = 'K'; // the root's tag becomes 'KLIG'
    m_Root.Write("light.kwo", light);
    CActor* refused = LoadActor("light.dae");
    ASSERT_NE(nullptr, refused->GetRoot());
    // The file's root and its child n are both dropped, which leaves the same single root as a
    // missing file does.
    EXPECT_EQ(1u, refused->GetNodes().GetCount());
}

TEST_F(ActorTest, LinksResolveByFileIdAndCountsAreCappedAtThePools)
{
    CCountingSeam seam;
    JxScene::SScene scene = ParseScene(kLinks);
    std::vector<u8> bytes = JxScene::WriteKwo(scene);
    bytes[0] = 35; // the header is read and ignored
    // Counts from the file beyond the pools only reserve up to them.
    const size_t counts = bytes.size() - 5 * 4;
    // The five counts are the last 20 bytes of the file; filled with 0xFF, each reads as
    // 0xFFFFFFFF, far more than a pool holds.
    for (size_t i = counts; i < bytes.size(); ++i)
        bytes[i] = 0xFF;
    m_Root.Write("links.kwo", bytes);
    CActor* actor = LoadActor("links.dae");
    // The root and the four named nodes.
    ASSERT_EQ(5u, actor->GetNodes().GetCount());
    CNode* b = actor->GetRoot()->FindChild("b");
    CNode* looker = actor->GetRoot()->FindChild("looker");
    CNode* lost = actor->GetRoot()->FindChild("lost");
    ASSERT_TRUE(b != nullptr && looker != nullptr && lost != nullptr);
    EXPECT_EQ(b, looker->GetLookAtTarget()); // the later of two equal ids
    EXPECT_EQ(1u, looker->GetLookAtAxis());
    // The id from the file is cleared once the link has been resolved.
    EXPECT_EQ(0u, looker->GetFileTargetId());
    EXPECT_EQ(nullptr, lost->GetLookAtTarget());
    // One load asks the seam for animations once, and with the capped counts.
    ASSERT_EQ(1u, seam.m_Counts.size());
    const SActorAnimationCounts limits = CActor::GetCountLimits();
    EXPECT_EQ(limits.m_NodeAnimations, seam.m_Counts[0].m_NodeAnimations);
    EXPECT_EQ(limits.m_Events, seam.m_Counts[0].m_Events);
    // The lookup ignores case: the file's name is in lower case.
    EXPECT_EQ(actor, m_Scene->FindActorByName("LINKS"));

    // Written back, the file reads the same way.
    CKMemoryFile out;
    out.Create(1u << 16, eReadWrite, KFILE_FLAG_NATIVE, "out");
    ASSERT_TRUE(WriteActorFile(&out, actor));
    std::vector<u8> written(out.GetData(), out.GetData() + out.GetFileSize());
    SReadStream again(written);
    CActor* copy = CreateEmptyActor("copy");
    // Unsets the root so that the one read from the file can take its place. The old node stays in
    // the actor's list, which gives 1 + 5 = 6 nodes below.
    copy->SetRoot(nullptr);
    ASSERT_TRUE(ReadActorFile(&again.m_File, copy));
    EXPECT_EQ(6u, copy->GetNodes().GetCount()); // its own empty root as well
    // The name in the file replaces the one given at creation.
    EXPECT_STREQ("links", copy->GetName());
}

TEST_F(ActorTest, TheSecondLoadOfAnAssetIsAnInstancedCloneSharingItsResources)
{
    WriteSceneFiles(m_Root, "x/y", kBoxes);
    CActor* first = LoadActorWithResources("x/y.dae");
    ASSERT_EQ(2u, first->GetEntities().GetCount());
    EXPECT_FALSE(first->IsInstanced());
    ASSERT_NE(0u, first->GetBank().GetCount());
    CGeometryMesh* cube = first->GetEntity(0)->GetGeometry();
    ASSERT_NE(nullptr, cube);
    EXPECT_TRUE(first->GetBank().Contains(cube));

    // Upper case and a backslash name the same asset: the path is normalised before the search for
    // a loaded actor, so this becomes a clone and not a second read.
    CActor* second = LoadActorWithResources("X\\Y.dae");
    ASSERT_NE(first, second);
    EXPECT_TRUE(second->IsInstanced());
    EXPECT_STREQ("x/y", second->GetResourcePath());
    ASSERT_EQ(2u, second->GetEntities().GetCount());
    // Flags 1: the clone's bank holds none of the source's meshes or
    // materials (its meshes are its own copies).
    for (u32 i = 0; i < second->GetBank().GetCount(); ++i)
    {
        // The two banks may still share resources of other kinds; just meshes and materials are
        // checked.
        CResourceBase* resource = second->GetBank().GetAt(i);
        EXPECT_FALSE(first->GetBank().Contains(resource) &&
                     (resource->IsKindOf(CLASS_TAG_GEOMETRY_MESH) || resource->IsKindOf('KMAT')));
    }
    EXPECT_NE(cube, second->GetEntity(0)->GetGeometry());
    // Flags 0: the source's meshes are shared by reference.
    const u32 references = cube->GetRefCount();
    CActor* shared = first->Clone(nullptr, 0);
    EXPECT_TRUE(shared->GetBank().Contains(cube));
    EXPECT_EQ(cube, shared->GetEntity(0)->GetGeometry());
    EXPECT_GT(cube->GetRefCount(), references);
    // The loaded actor and both clones: a clone joins the scene by itself, whichever flags it was
    // made with.
    EXPECT_EQ(3u, m_Scene->GetActorCount());
}

TEST_F(ActorTest, BoxesMergesAndGroupMembership)
{
    WriteSceneFiles(m_Root, "x/y", kBoxes);
    CActor* empty = CreateEmptyActor("empty");
    CAabb box = empty->ComputeBoundingBox(true);
    // With no geometry to measure, the box falls back to a half size of 1 on each axis.
    EXPECT_TRUE(Near(CKVector3(1, 1, 1), box.m_HalfSize));

    CActor* boxes = LoadActorWithResources("x/y.dae");
    box = boxes->ComputeBoundingBox(true);
    EXPECT_TRUE(Near(CKVector3(0, 0, 0), box.m_Centre));
    // The cubes cover x from -6 to 6, so the half size is 6 in x and 1 in y and z, around a centre
    // at the origin.
    EXPECT_TRUE(Near(CKVector3(6, 1, 1), box.m_HalfSize));

    CActorGroup* group = m_Scene->CreateActorGroup("mine");
    boxes->SetActorGroup(group);
    // Setting the same group twice must not list the actor twice; joining a group also takes it
    // out of the default one.
    boxes->SetActorGroup(group);
    EXPECT_EQ(1u, group->GetCount());
    EXPECT_FALSE(m_Scene->GetDefaultActorGroup()->Contains(boxes));

    // Summed before the merge, because Merge moves the nodes out of boxes.
    const u32 nodes = empty->GetNodes().GetCount() + boxes->GetNodes().GetCount();
    empty->Merge(boxes);
    EXPECT_EQ(nodes, empty->GetNodes().GetCount());
    EXPECT_EQ(2u, empty->GetEntities().GetCount());
    // The two cubes hang directly under the receiving root. The merged actor's old root is still
    // in the node list, so the node total is unchanged, but it is not a child here.
    EXPECT_EQ(2u, empty->GetRoot()->GetChildCount());
    EXPECT_FALSE(m_Scene->ContainsActor(boxes));
    EXPECT_EQ(0u, group->GetCount());
    // Merge has already refreshed the stored box; nothing here computes it again.
    EXPECT_TRUE(Near(CKVector3(6, 1, 1), empty->GetBoundingBox().m_HalfSize));
    // Merge takes the emptied actor out of the scene and its group but does not delete it, so the
    // caller must.
    delete boxes;
}

TEST_F(ActorTest, AnEntityOutsideTheTreeIsNotClonedAndTheCloneStopsAtItsShorterList)
{
    WriteSceneFiles(m_Root, "x/y", kBoxes);
    CActor* source = LoadActorWithResources("x/y.dae");
    CEntity* loose = new CEntity(); // listed by the actor, in no tree
    // AddNode lists the entity without giving it a parent. Clone copies what hangs under the root,
    // so the source counts 3 entities and the clone 2.
    source->AddNode(loose);
    CActor* clone = source->Clone(nullptr, 0);
    EXPECT_EQ(3u, source->GetEntities().GetCount());
    EXPECT_EQ(2u, clone->GetEntities().GetCount());
}

TEST(ActorGroup, DisabledGroupsDoNotUpdateAndDeletingAGroupDeletesItsActors)
{
    CSceneManagers managers;
    CCountingSeam seam;
    // Declared last, so destroyed first: its actors and their animations go while the seam and the
    // managers still exist.
    CScene scene;
    CActorGroup* group = scene.CreateActorGroup("three");
    for (int i = 0; i < 3; ++i)
    {
        // The three actors share one name, which the scene accepts.
        CActor* actor = CreateEmptyActor("member");
        actor->SetAnimations(seam.CreateActorAnimations(actor, SActorAnimationCounts()));
        actor->SetActorGroup(group);
    }
    EXPECT_EQ(3u, group->GetCount());
    scene.Update(16);
    // One update for each of the three actors, which shows that an actor moved out of the default
    // group is not updated there as well.
    EXPECT_EQ(3u, seam.m_Updates);
    group->Disable();
    scene.Update(16);
    EXPECT_EQ(3u, seam.m_Updates);
    group->Enable();
    scene.Update(16);
    // 3 + 3: the update skipped while the group was disabled is not made up later.
    EXPECT_EQ(6u, seam.m_Updates);
    EXPECT_EQ(3u, scene.GetActorCount());
    scene.DeleteActorGroup(group);
    // The actors are deleted with their group and do not fall back to the default one.
    EXPECT_EQ(0u, scene.GetActorCount());
    EXPECT_EQ(nullptr, scene.FindActorGroup("three"));
}

} // namespace
