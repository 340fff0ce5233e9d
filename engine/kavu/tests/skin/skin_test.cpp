// Bones, skins and skin geometries: the skinned strip of data/scenes loaded
// through its actor, bone binding and rebinding, remapped copies, the skin
// record against damage, and skins made from meshes.
#include "tests/support/geometry_test_support.h"
#include "tests/support/scene_test_support.h"
#include "tests/support/world_test_support.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/skin/kavu_bone_skin.h"
#include "kavu/skin/kavu_geometry_skin.h"

#include <cstring>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Exercises skins from bone binding through bounds, copying and saving to building one out of a
// plain mesh. The fixture writes the strip's scene files before each test; tests that need live
// bones load an actor and fetch its skin with StripSkin. Bones and keys sit side by side in
// SSkinData, index for index, so a bone that is null still has a key by which RebindBones can find
// it in an actor's tree. BoxContains supports the bounds checks, which pose the bones, refresh the
// hierarchy and then look at the recomputed box.
bool BoxContains(const CAabb& outer, const CAabb& inner)
{
    const CKVector3 lo = outer.GetMin(), hi = outer.GetMax(), a = inner.GetMin(), b = inner.GetMax();
    // Slack on every side, so a box whose faces coincide with the outer one still counts as inside
    // after float rounding.
    const f32 e = 1e-4f;
    return lo.x <= a.x + e && lo.y <= a.y + e && lo.z <= a.z + e && hi.x >= b.x - e && hi.y >= b.y - e &&
           hi.z >= b.z - e;
}

class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Scene = std::make_unique<CScene>();
        WriteSceneFiles(m_Root, "skinned_strip", ReadSceneSource("skinned_strip.xml"));
    }
    void TearDown() override { m_Scene.reset(); }

    // Gives null when the node, its geometry or the skin tag is missing, so callers assert on the
    // result. The tag check is what makes the final static_cast valid; the actor itself must not
    // be null.
    CGeometrySkin* StripSkin(CActor* actor)
    {
        CNode* node = actor->FindSkin("strip");
        CGeometryMesh* mesh = node != nullptr ? static_cast<CEntity*>(node)->GetGeometry() : nullptr;
        return mesh != nullptr && mesh->IsKindOf(CLASS_TAG_GEOMETRY_SKIN) ? static_cast<CGeometrySkin*>(mesh) : nullptr;
    }

    CSceneManagers m_Managers;
    texturetest::CDataRoot m_Root;
    std::unique_ptr<CScene> m_Scene;
};

TEST_F(SkinTest, TheStripsBonesAreBoundAndItsBoundsHoldTheReferenceBox)
{
    CActor* actor = LoadActorWithResources("skinned_strip.dae");
    CGeometrySkin* skin = StripSkin(actor);
    ASSERT_NE(nullptr, skin);
    SSkinData& data = skin->GetSkinData();
    ASSERT_EQ(2u, data.m_Bones.GetCount());
    CNode* a = actor->GetRoot()->FindChild("bone_a");
    CNode* b = actor->GetRoot()->FindChild("bone_b");
    EXPECT_EQ(a, data.m_Bones[0]);
    EXPECT_EQ(b, data.m_Bones[1]);
    // Keys are the CRC32 of the bone's name, in the same order as the bones.
    EXPECT_EQ(KCRC32String("bone_a"), data.m_Keys[0]);
    ASSERT_EQ(2u, data.m_Influences.size());
    EXPECT_TRUE(data.m_Influences[0].m_Values.empty()); // channel 0xFF: no floats
    EXPECT_EQ(2u, data.m_Influences[1].m_Values.size());

    // The offset of bone_a undoes its world transform: identity.
    ASSERT_TRUE(a->IsKindOf(CLASS_TAG_BONE));
    EXPECT_TRUE(NearMatrix(CKMatrix4x3(), static_cast<CBone*>(a)->GetSkinMatrix()));
    EXPECT_FALSE(static_cast<CBone*>(a)->IsSkinMatrixStale());

    EXPECT_FLOAT_EQ(0.2f, skin->GetBoundsMargin());
    // Runs before the box comparison so that the bounds are read for the current pose.
    actor->PrepareRender(0);
    EXPECT_TRUE(BoxContains(skin->GetBounds(), skin->GetReferenceBox()));
    // Centred on the bones; twice the rest pose's half extents (margin in).
    EXPECT_TRUE(Near(CKVector3(-0.4f, 0, 0), skin->GetBounds().m_Centre));
    // Half extents of 1.0, 0.4 and 0.2 in the rest pose double to 2.0, 0.8 and 0.4.
    EXPECT_TRUE(Near(CKVector3(2.0f, 0.8f, 0.4f), skin->GetReferenceBox().m_HalfSize));
    // Bones moved away: the bounds follow them.
    a->SetPosition(CKVector3(-10, 0, 0));
    // SetPosition changes the bone's local placement; the hierarchy pass carries it into the world
    // transforms before ComputeAabb reads the bones.
    actor->GetRoot()->UpdateHierarchy(0);
    skin->ComputeAabb();
    EXPECT_TRUE(BoxContains(skin->GetBounds(), skin->GetReferenceBox()));
    // Strictly below -10: the box has to reach past the moved bone, not just touch it.
    EXPECT_LT(skin->GetBounds().GetMin().x, -10.0f);
}

TEST_F(SkinTest, ASkinsWorldMatrixIgnoresItsParent)
{
    CNode parent;
    parent.SetPosition(CKVector3(4, 5, 6));
    CSkin* skin = new CSkin();
    skin->SetPosition(CKVector3(1, 0, 0));
    ASSERT_TRUE(skin->SetParent(&parent, false));
    parent.UpdateHierarchy(0);
    // With inheritance the world position would be (5, 5, 6); the skin has to stay at its own (1,
    // 0, 0).
    EXPECT_TRUE(NearMatrix(skin->GetLocalMatrix(), skin->GetWorldMatrix()));
    // The parent lives on the stack and outlasts the skin, so the link is cut before the skin is
    // deleted.
    skin->Detach(false);
    skin->Reset();
    // Reset must leave the mode at INHERIT_NONE, or a reused skin would start following its
    // parent.
    EXPECT_EQ(CNode::INHERIT_NONE, skin->GetInheritMode());
    delete skin;
}

TEST_F(SkinTest, ABoneNotFoundIsNullWithItsKeyUntilRebound)
{
    CResourceBank bank;
    // Loads the geometry without an actor, so there is no node tree in which the bones could be
    // found.
    ASSERT_TRUE(LoadGeometryResources("skinned_strip.dae", nullptr, &bank));
    CGeometrySkin* skin = static_cast<CGeometrySkin*>(m_Managers.Mesh("skinned_strip"));
    ASSERT_NE(nullptr, skin);
    SSkinData& data = skin->GetSkinData();
    ASSERT_EQ(2u, data.m_Bones.GetCount());
    EXPECT_EQ(nullptr, data.m_Bones[0]);
    EXPECT_EQ(KCRC32String("bone_b"), data.m_Keys[1]);
    // Missing bones: identity palette entries, bounds left as they were.
    const CAabb before = skin->GetBounds();
    skin->ComputeAabb();
    EXPECT_TRUE(Near(before.m_Centre, skin->GetBounds().m_Centre));
    std::vector<CKMatrix4x3> palette;
    skin->BuildPalette(palette);
    // A missing bone still takes up a palette entry, which keeps bone indices lined up with the
    // palette.
    ASSERT_EQ(2u, palette.size());
    EXPECT_TRUE(NearMatrix(CKMatrix4x3(), palette[1]));
    skin->Update(16); // queues nothing it cannot build

    CActor* actor = LoadActor("skinned_strip.dae");
    // The keys kept from the load are enough to find the bones once a tree exists; the skin is not
    // loaded again.
    RebindBones(data, actor->GetRoot());
    EXPECT_EQ(actor->GetRoot()->FindChild("bone_a"), data.m_Bones[0]);
    EXPECT_EQ(actor->GetRoot()->FindChild("bone_b"), data.m_Bones[1]);
    bank.ReleaseAll();
}

TEST_F(SkinTest, RemappedCopiesFindEveryCloneAndNeverKeepTheSourcesNodes)
{
    // A tree deeper than 256 nodes, its bone near the end, and its clone.
    CNode* root = new CNode();
    CNode* last = root;
    for (u32 i = 0; i < 300; ++i)
    {
        // Only the last node is a bone. It has to be found among 301 nodes, counting the root.
        CNode* node = i == 299 ? new CBone() : new CNode();
        node->SetFileName(("n" + std::to_string(i)).c_str());
        // Even nodes hang from the root and odd ones from the node before them, so the bone n299
        // is the child of n298, which is a child of the root.
        ASSERT_TRUE(node->SetParent(i % 2 == 0 ? root : last, false));
        last = node;
    }
    CNode* clone = root->Clone(nullptr, nullptr, 0, nullptr);
    // Clone makes the top node; this second call adds copies of the descendants, including the
    // bone the remapping looks for.
    clone->CloneChildren(root, nullptr, nullptr, 0);
    CNode outside;
    SSkinData source;
    source.m_Bones.PushBack(last);
    source.m_Keys.PushBack(KCRC32String("n299"));
    // This node is not in the cloned tree, so no clone names it as its source. Its copied entry
    // must be null rather than the original pointer, while key 1234 is carried over.
    source.m_Bones.PushBack(&outside);
    source.m_Keys.PushBack(1234u);
    SSkinData copy;
    CopySkinDataRemapped(source, copy, clone);
    ASSERT_EQ(2u, copy.m_Bones.GetCount());
    ASSERT_NE(nullptr, copy.m_Bones[0]);
    EXPECT_NE(last, copy.m_Bones[0]);
    // The remapped bone is recognised by its source node: a different object from last, but cloned
    // from it.
    EXPECT_EQ(last, copy.m_Bones[0]->GetSourceNode());
    EXPECT_EQ(KCRC32String(copy.m_Bones[0]->GetFileName()), copy.m_Keys[0]);
    EXPECT_EQ(nullptr, copy.m_Bones[1]);
    EXPECT_EQ(1234u, copy.m_Keys[1]);
    auto destroy = [](CNode* top)
    {
        std::vector<CNode*> all;
        // A std::function held by name, because the lambda has to call itself to walk down the
        // tree.
        std::function<void(CNode*)> collect = [&](CNode* n)
        {
            all.push_back(n);
            for (u32 i = 0; i < n->GetChildCount(); ++i)
                collect(n->GetChild(i));
        };
        collect(top);
        // The nodes are gathered first because detaching removes the links the walk uses. All
        // links are then cut before the first delete, so no node is destroyed while still tied to
        // another.
        for (CNode* n : all)
            n->DetachAllChildren();
        for (CNode* n : all)
            delete n;
    };
    destroy(root);
    destroy(clone);
}

TEST_F(SkinTest, TheSkinRecordRoundTripsAndDamagedCountsAreRefused)
{
    CActor* actor = LoadActorWithResources("skinned_strip.dae");
    CGeometrySkin* skin = StripSkin(actor);
    ASSERT_NE(nullptr, skin);
    const std::vector<u8> whole = SaveObject(*skin);
    CKMemoryFile meshOnly;
    meshOnly.Create(1u << 16, eReadWrite, KFILE_FLAG_NATIVE, "mesh");
    // The qualified call bypasses the skin's override and writes just the mesh part. Its length is
    // therefore the offset in the whole stream at which the skin record starts.
    ASSERT_TRUE(skin->CGeometryMesh::Save(&meshOnly));
    const size_t skinAt = meshOnly.GetFileSize();
    ASSERT_LT(skinAt, whole.size());

    CGeometrySkin* copy =
        static_cast<CGeometrySkin*>(m_Managers.Geometry().CreateMesh("strip_copy", CLASS_TAG_GEOMETRY_SKIN));
    ASSERT_NE(nullptr, copy);
    {
        std::vector<u8> bytes = whole;
        SReadStream stream(bytes);
        ASSERT_TRUE(copy->Load(&stream.m_File));
        EXPECT_EQ(skin->GetSkinData().m_Keys[1], copy->GetSkinData().m_Keys[1]);
        // The actor is still loaded, so the copy resolves its keys to the very same bone nodes.
        EXPECT_EQ(skin->GetSkinData().m_Bones[1], copy->GetSkinData().m_Bones[1]);
        EXPECT_TRUE(copy->GetSkinData().m_Influences[0].m_Values.empty());
        // Saving the loaded copy must give identical bytes, which also covers fields not compared
        // one by one.
        EXPECT_EQ(SaveObject(*copy), whole);
    }
    auto put = [](std::vector<u8>& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); };
    // Offsets follow the record: a 4-byte bone count, then 8 bytes and a six-letter name for each
    // of two bones, ending at 32. The 48-byte bind matrix ends at 80, where the influence count
    // sits. After its 4 bytes come two 10-byte influence headers, so the last cut, at 106, falls 2
    // bytes into the floats.
    const struct
    {
        const char* m_What;
        size_t m_Offset; // from the skin record's start; SIZE_MAX: truncate
        u32 m_Value;
        // Bytes of the skin record left in place when truncating; unused by the cases that patch a
        // value.
        size_t m_Keep;
    } cases[] = {
        {"bone count beyond the stream", 0, 0x10000000u, 0},
        {"bone name beyond the stream", 8, 0x7FFFFFFFu, 0},
        {"influence count beyond the stream", 4 + 2 * 8 + 2 * 6 + 48, 0x40000000u, 0},
        {"cut in the names", SIZE_MAX, 0, 12},
        {"cut in the bind matrix", SIZE_MAX, 0, 4 + 2 * 8 + 2 * 6 + 20},
        {"cut in the floats", SIZE_MAX, 0, 4 + 2 * 8 + 2 * 6 + 48 + 4 + 10 + 10 + 2},
    };
    for (const auto& c : cases)
    {
        std::vector<u8> bytes = whole;
        if (c.m_Offset == SIZE_MAX)
            bytes.resize(skinAt + c.m_Keep);
        else
            put(bytes, skinAt + c.m_Offset, c.m_Value);
        SReadStream stream(bytes);
        EXPECT_FALSE(copy->Load(&stream.m_File)) << c.m_What;
        // The copy holds two bones from the good load when the first case runs, so a refused load
        // has to clear old data and not merely add nothing.
        EXPECT_EQ(0u, copy->GetSkinData().m_Bones.GetCount()) << c.m_What;
        EXPECT_TRUE(copy->GetSkinData().m_Influences.empty()) << c.m_What;
    }
}

TEST_F(SkinTest, ASkinMadeFromAMeshConvertsItsVerticesAndSharesItsFaces)
{
    CGeometryMesh* mesh = m_Managers.Geometry().CreateMesh("plain", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_TRUE(mesh->CreateBuffers(3, 1, 1));
    for (u32 i = 0; i < 3; ++i)
    {
        CGenericVertex v;
        v.m_Position = CKVector3(f32(i), 2, 3);
        v.m_Colour0 = 0xFF102030u;
        mesh->GetVertexBuffer()->SetVertex(i, v);
    }
    std::unique_ptr<CGeometrySkin> skin(CreateSkinFromMesh(mesh));
    ASSERT_NE(nullptr, skin);
    ASSERT_NE(nullptr, skin->GetVertexBuffer());
    EXPECT_EQ(0x1817u, skin->GetVertexBuffer()->GetFormat());
    CGenericVertex v;
    skin->GetVertexBuffer()->GetVertex(2, v);
    // Vertex 2 was written with x equal to its index, so a conversion that mixed up vertices or
    // strides would show here.
    EXPECT_TRUE(Near(CKVector3(2, 2, 3), v.m_Position));
    EXPECT_EQ(0xFF102030u, v.m_Colour0);
    // Both buffer sets point to the same face buffer, so a change to the mesh's faces is seen by
    // the skin too; the sequences are separate objects.
    EXPECT_EQ(mesh->GetBufferSet().m_Faces, skin->GetBufferSet().m_Faces);
    EXPECT_NE(mesh->GetBufferSet().m_Sequences, skin->GetBufferSet().m_Sequences);
    EXPECT_NE(nullptr, skin->GetRenderData());
    EXPECT_STREQ("plain", skin->GetName());
    skin->ReleaseBuffers();
}

} // namespace
