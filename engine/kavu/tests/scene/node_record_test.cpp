// Node records and node trees: round trips in both byte orders, and the
// reader's refusals of damaged trees.
#include "tests/support/scene_test_support.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

using Bytes = std::vector<u8>;

// A memory file that a test writes and then reads back; the flag given at creation sets the byte
// order for both directions.
struct SStream
{
    explicit SStream(bool swapped = false, u32 capacity = 1 << 20)
    {
        EXPECT_TRUE(m_File.Create(capacity, eReadWrite, swapped ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE, "mem"));
    }
    // Copies the bytes written so far, not the whole capacity, so a test can alter them without
    // touching the file.
    Bytes GetBytes() { return Bytes(m_File.GetData(), m_File.GetData() + m_File.GetFileSize()); }
    // Reading goes on from the current position, so the file must return to its start after a
    // save. The pointer stays owned by the stream object.
    CKMemoryFile* Rewind()
    {
        EXPECT_TRUE(m_File.Seek(0));
        return &m_File;
    }
    CKMemoryFile m_File;
};

// Deleting a node only makes its children parentless, so a tree on the heap has to be taken apart
// and freed node by node.
void DestroyNodeTree(CNode* node)
{
    if (node == nullptr)
        return;
    // Taking the last child shortens the list by one each round and shifts no other child.
    while (node->GetChildCount() != 0)
    {
        CNode* child = node->GetChild(node->GetChildCount() - 1);
        child->Detach(false);
        DestroyNodeTree(child);
    }
    delete node;
}
using TreePtr = std::unique_ptr<CNode, void (*)(CNode*)>;
// A null tree is fine here: unique_ptr does not call its deleter for null, and the result can be
// compared with nullptr.
TreePtr Tree(CNode* node)
{
    return TreePtr(node, DestroyNodeTree);
}

CKQuaternion Turn(f32 angle)
{
    CKQuaternion q;
    q.SetAxisAngle(CKVector3(0, 0, 1), angle);
    return q;
}

// Moves the recorded fields away from their defaults, so that a field lost on the way shows up as
// a difference. The base, the local transformer and the position offset are all set, which makes
// Save compose them.
void FillNode(CNode& node)
{
    node.SetName("Bumper_01");
    node.SetFileName("Levels/Disco/Bumper.DAE");
    node.GetBaseTransformer().Set(Turn(0.5f), CKVector3(2, 2, 2), CKVector3(1, 2, 3));
    node.GetLocalTransformer().SetRotation(Turn(0.25f));
    node.SetPosition(CKVector3(10, 0, 0));
    CKMatrix4x3 offset;
    offset.SetTranslation(CKVector3(0.5f, 0, 0));
    node.SetObjectOffset(offset);
    node.SetPropertyString("NoShadows CastShadows lens_flare=big");
    node.SetFaceCamera(true);
    node.SetInheritMode(2);
}

TEST(NodeRecord, RoundTripsInBothByteOrders)
{
    for (bool swapped : {false, true})
    {
        CNode target, node;
        FillNode(node);
        node.SetLookAtTarget(&target, 1);
        SStream out(swapped);
        // This record takes 193 bytes: 44 for the named part, 40 for a transform of ten floats, 48
        // for the offset matrix of twelve, 4 + 36 for the length and text of the properties, and
        // 21 for the remaining fields.
        ASSERT_TRUE(node.Save(&out.m_File));
        // Named record of 4 + 4 + 9 + 4 + 23 bytes, then the fixed part.
        EXPECT_EQ(out.m_File.GetFileSize(), 44u + 40 + 48 + 4 + 36 + 4 * 3 + 1 + 4 * 2);
        CNode back;
        ASSERT_TRUE(back.Load(out.Rewind()));
        EXPECT_STREQ(back.GetName(), "Bumper_01");
        EXPECT_STREQ(back.GetFileName(), "levels/disco/bumper.dae");
        EXPECT_STREQ(back.GetPropertyString(), node.GetPropertyString());
        // The saved ids arrive in fields of their own. The loaded node keeps the id it drew
        // itself, and its target is known by id while the pointer stays null.
        EXPECT_EQ(back.GetFileNodeId(), u32(node.GetNodeId()));
        EXPECT_EQ(back.GetFileTargetId(), u32(target.GetNodeId()));
        EXPECT_EQ(back.GetLookAtTarget(), nullptr);
        EXPECT_EQ(back.GetLookAtAxis(), 1u);
        EXPECT_TRUE(back.IsFaceCamera());
        EXPECT_EQ(back.GetInheritMode(), 2u);
        EXPECT_TRUE(NearMatrix(back.GetObjectOffset(), node.GetObjectOffset()));
        // The loaded transform is the former composition, in the base.
        EXPECT_TRUE(back.GetLocalTransformer().IsIdentity());
        EXPECT_TRUE(Near(back.GetPosition(), CKVector3()));
        // Base position (1, 2, 3) plus position offset (10, 0, 0).
        EXPECT_TRUE(Near(back.GetBaseTransformer().Position(), CKVector3(11, 2, 3)));
        // One node spreads its transform over three parts and the other has it all in the base, so
        // the comparison is made on the resulting matrices, after both are updated.
        node.UpdateWorldMatrix();
        back.UpdateWorldMatrix();
        CKMatrix4x3 a = node.GetLocalMatrix(), b = back.GetLocalMatrix();
        EXPECT_TRUE(NearMatrix(a, b));
        EXPECT_TRUE(back.IsWorldDirty() || back.MustUpdateChildren());

        // Saving the loaded node gives the same bytes but the node id.
        SStream again(swapped);
        ASSERT_TRUE(back.Save(&again.m_File));
        Bytes first = out.GetBytes(), second = again.GetBytes();
        ASSERT_EQ(first.size(), second.size());
        // The ids begin at byte 172. Eight bytes are skipped: the node's own id, which is fresh
        // after loading, and the target id, since the loaded node has no target pointer.
        const size_t idAt = 44 + 40 + 48 + 4 + 36;
        for (size_t i = 0; i < first.size(); ++i)
        {
            if (i < idAt || i >= idAt + 8)
            {
                EXPECT_EQ(first[i], second[i]) << "byte " << i << (swapped ? " swapped" : " native");
            }
        }
    }
}

TEST(NodeRecord, AnUntouchedNodeWritesItsTransformBitForBit)
{
    // NaNs of distinct payloads and a negative zero: composing them with the
    // identity would move payloads between components and drop the sign.
    const u32 rotation[4] = {0xFFFF04F4u, 0xFFFFFFFFu, 0x7FC00001u, 0x80000000u};
    const u32 position[3] = {0x80000000u, 0x7FC00002u, 0x3F800000u};
    f32 r[4], p[3];
    // Copying bytes keeps the exact bit patterns.
    std::memcpy(r, rotation, sizeof r);
    std::memcpy(p, position, sizeof p);
    CNode node;
    node.SetName("sun");
    // Only the base transformer is filled. With the local transformer and the position offset
    // untouched, Save can write the base as it stands.
    node.GetBaseTransformer().Set(CKQuaternion(r[0], r[1], r[2], r[3]), CKVector3(1, 1, 1),
                                  CKVector3(p[0], p[1], p[2]));
    SStream out;
    ASSERT_TRUE(node.Save(&out.m_File));
    // The transform follows the named record of 4 + 4 + 3 + 4 bytes.
    const size_t at = 15;
    const Bytes first = out.GetBytes();
    ASSERT_GE(first.size(), at + 40);
    // Bytes are compared because a NaN is unequal to itself and -0 equals 0 as floats. The
    // position comes first, with the rotation 12 bytes later.
    EXPECT_EQ(std::memcmp(first.data() + at, position, sizeof position), 0);
    EXPECT_EQ(std::memcmp(first.data() + at + 12, rotation, sizeof rotation), 0);

    CNode back;
    ASSERT_TRUE(back.Load(out.Rewind()));
    SStream again;
    ASSERT_TRUE(back.Save(&again.m_File));
    const Bytes second = again.GetBytes();
    ASSERT_EQ(second.size(), first.size());
    // Loading and saving again must preserve the bits as well, over all 40 bytes of the transform.
    EXPECT_EQ(std::memcmp(second.data() + at, first.data() + at, 40), 0);
}

TEST(NodeRecord, LongNamesAndPropertiesAndShortStreamsAreRefused)
{
    CNode node;
    FillNode(node);
    SStream good;
    ASSERT_TRUE(node.Save(&good.m_File));
    Bytes bytes = good.GetBytes();
    // Every cut of the record is refused.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
    {
        // Steps of 7 try 28 lengths, from 0 up to 189 of the 193 bytes, so the cuts fall into many
        // different fields.
        CKMemoryFile file;
        ASSERT_TRUE(file.OpenMemory(bytes.data(), u32(cut), u32(cut), eRead, KFILE_FLAG_NATIVE, "cut"));
        CNode back;
        EXPECT_FALSE(back.Load(&file)) << cut;
    }
    // A 256-byte name would not fit the record reader's buffer.
    for (u32 length : {255u, 256u})
    {
        CNode named;
        named.SetName(std::string(length, 'n').c_str());
        SStream out;
        // Save accepts both lengths; the limit is enforced on loading, where 255 characters still
        // leave room for a terminator in a 256-byte buffer.
        ASSERT_TRUE(named.Save(&out.m_File));
        CNode back;
        EXPECT_EQ(back.Load(out.Rewind()), length == 255) << length;
    }
    // The limit is inclusive: the setter refuses one character more and takes exactly the maximum.
    EXPECT_FALSE(node.SetPropertyString(std::string(CNode::MAX_PROPERTY_LENGTH + 1, 'p').c_str()));
    EXPECT_TRUE(node.SetPropertyString(std::string(CNode::MAX_PROPERTY_LENGTH, 'p').c_str()));
}

// root -> (a -> (c), b), with a camera as b.
CNode* BuildTree()
{
    // The nodes are raw heap objects. The caller must hand the returned root to Tree(), which
    // frees the whole tree.
    auto* root = new CRootNode;
    root->SetName("root");
    auto* a = new CNode;
    a->SetName("a");
    auto* b = new CCameraEx;
    b->SetName("b");
    // Values that a plain node record could not carry, so the round trip shows that the camera's
    // own part is saved too.
    b->GetFrustum().SetFovX(1.0f);
    b->SetFlip(true);
    auto* c = new CNode;
    c->SetName("c");
    c->SetPosition(CKVector3(0, 0, 3));
    // The order of these calls makes a child 0 and b child 1.
    EXPECT_TRUE(a->SetParent(root, false));
    EXPECT_TRUE(b->SetParent(root, false));
    EXPECT_TRUE(c->SetParent(a, false));
    return root;
}

TEST(NodeTree, RoundTripKeepsClassesOrderAndParents)
{
    CFactoryScope factory;
    TreePtr tree = Tree(BuildTree());
    for (bool swapped : {false, true})
    {
        SStream out(swapped);
        ASSERT_TRUE(tree->SaveTree(&out.m_File));
        TreePtr back = Tree(CNode::LoadTree(out.Rewind()));
        ASSERT_NE(back, nullptr);
        // A tree stream stores a class tag before each node, from which the loader recreates the
        // right class.
        EXPECT_EQ(back->GetClassTag(), u32('KROO'));
        ASSERT_EQ(back->GetChildCount(), 2u);
        CNode* a = back->GetChild(0);
        auto* b = dynamic_cast<CCameraEx*>(back->GetChild(1));
        EXPECT_STREQ(a->GetName(), "a");
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->IsFlipped());
        EXPECT_FLOAT_EQ(b->GetFrustum().GetFovX(), 1.0f);
        EXPECT_EQ(a->GetParent(), back.get());
        EXPECT_EQ(b->GetParent(), back.get());
        ASSERT_EQ(a->GetChildCount(), 1u);
        EXPECT_EQ(a->GetChild(0)->GetParent(), a);
        // Loading sets up links and transforms; the world matrices come from this walk. No
        // ancestor of c moves it, so its own offset is its world position.
        back->UpdateHierarchy(0);
        EXPECT_TRUE(Near(a->GetChild(0)->GetWorldPosition(), CKVector3(0, 0, 3)));
        // The loaded tree saves the same bytes but its node ids.
        SStream again(swapped);
        ASSERT_TRUE(back->SaveTree(&again.m_File));
        // The node ids differ between the two streams, so the sizes are compared and not the
        // bytes.
        EXPECT_EQ(again.m_File.GetFileSize(), out.m_File.GetFileSize());
    }
}

TEST(NodeTree, DamagedTreesAreRefusedWhole)
{
    CFactoryScope factory;
    TreePtr tree = Tree(BuildTree());
    SStream out;
    ASSERT_TRUE(tree->SaveTree(&out.m_File));
    Bytes bytes = out.GetBytes();
    // Loads from a private copy of the bytes. The buffer and file end with the call while the
    // returned tree lives on.
    auto load = [](Bytes b)
    {
        // An empty vector may return null from data(). Reserving one more byte guarantees real
        // storage for the cut at 0.
        b.reserve(b.size() + 1);
        CKMemoryFile file;
        EXPECT_TRUE(file.OpenMemory(b.data(), u32(b.size()), u32(b.size()), eRead, KFILE_FLAG_NATIVE, "tree"));
        return Tree(CNode::LoadTree(&file));
    };
    EXPECT_NE(load(bytes), nullptr);
    // A stream that ends early must give null, not the part of the tree read so far.
    for (size_t cut = 0; cut < bytes.size(); cut += 11)
        EXPECT_EQ(load(Bytes(bytes.begin(), bytes.begin() + cut)), nullptr) << cut;

    // An unknown class tag, a class that is no node, a child count beyond
    // the stream or the limit.
    Bytes unknown = bytes;
    // The stream opens with the root's tag, so one changed byte there names a class the factory
    // does not know.
    unknown[0] = 'Z';
    EXPECT_EQ(load(unknown), nullptr);
    Bytes notNode = bytes;
    // The factory can create this class, but the object is not a node, so a known tag is not
    // enough for the loader.
    const u32 tran = 'TRAN';
    std::memcpy(notNode.data(), &tran, 4);
    EXPECT_EQ(load(notNode), nullptr);
    CNode leaf;
    SStream one;
    ASSERT_TRUE(leaf.SaveTree(&one.m_File));
    // The record of a childless node ends with its child count, which makes the last four bytes
    // the place to patch. 1025 is one above the child limit of a plain node.
    Bytes huge = one.GetBytes();
    for (u32 count : {2u, 1025u, 0x40000000u})
    {
        std::memcpy(huge.data() + huge.size() - 4, &count, 4);
        EXPECT_EQ(load(huge), nullptr) << count;
    }
}

TEST(NodeTree, DepthIsBounded)
{
    CFactoryScope factory;
    // Writes a single chain by hand as tag, record and child count per node. The count is 1 except
    // for the last node: a depth of 3 gives 1, 1, 0. Reusing one leaf repeats its id, which the
    // loader accepts.
    auto chain = [](u32 depth)
    {
        SStream out;
        CNode leaf;
        for (u32 i = 0; i < depth; ++i)
        {
            EXPECT_TRUE(KStreamWriteU32(&out.m_File, 'KNOD'));
            EXPECT_TRUE(leaf.Save(&out.m_File));
            EXPECT_TRUE(KStreamWriteU32(&out.m_File, i + 1 < depth ? 1 : 0));
        }
        return Tree(CNode::LoadTree(out.Rewind()));
    };
    TreePtr deep = chain(CNode::MAX_TREE_DEPTH);
    ASSERT_NE(deep, nullptr);
    // The limit itself still loads, with the root counted as the first level; one level more is
    // refused.
    EXPECT_EQ(deep->GetDepth(), CNode::MAX_TREE_DEPTH);
    EXPECT_EQ(chain(CNode::MAX_TREE_DEPTH + 1), nullptr);
}

} // namespace
