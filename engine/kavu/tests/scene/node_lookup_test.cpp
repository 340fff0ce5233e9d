// Look-up, walks, renaming and cloning over node subtrees.
#include "tests/support/scene_test_support.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// The node list of an actor as cloning sees it.
class CTestActor : public CNodeOwner
{
public:
    // A linear search by address, so two nodes with the same name still count as different nodes.
    bool ContainsNode(const CNode* node) const override
    {
        return std::find(m_Nodes.begin(), m_Nodes.end(), node) != m_Nodes.end();
    }
    void AddNode(CNode* node) override { m_Nodes.push_back(node); }
    // Borrowed pointers in the order of adding. The list deletes nothing, so whoever fills it must
    // free the clones.
    std::vector<CNode*> m_Nodes;
};

// root -> (hips -> (spine -> (head)), cam), with file names.
struct STree
{
    CRootNode root;
    CNode hips, spine, head;
    CCameraEx cam;
    // The rows run parent before child, and a parent's children keep the order of the SetParent
    // calls. Hips is therefore child 0 of the root and the camera child 1, which the walk and
    // clone tests rely on.
    STree()
    {
        struct
        {
            CNode* m_Node;
            const char* m_Name;
            CNode* m_Parent;
        } layout[] = {
            {&root, "Root", nullptr}, {&hips, "Hips", &root},  {&spine, "Spine", &hips},
            {&head, "Head", &spine},  {&cam, "Camera", &root},
        };
        for (const auto& l : layout)
        {
            l.m_Node->SetName(l.m_Name);
            l.m_Node->SetFileName((std::string("bones/") + l.m_Name).c_str());
            if (l.m_Parent != nullptr)
            {
                EXPECT_TRUE(l.m_Node->SetParent(l.m_Parent, false));
            }
        }
    }
    // Cuts the links from the leaf upwards while all members still exist, so no member is
    // destroyed with a neighbour still attached.
    ~STree()
    {
        // The braced list must have a single element type, hence the cast of the camera to its
        // node base.
        for (CNode* n : {static_cast<CNode*>(&head), &spine, &hips, static_cast<CNode*>(&cam)})
            n->Detach(false);
    }
};

TEST(NodeLookup, SearchesByNameHashFileNameAndKind)
{
    STree t;
    // The search begins with the node it is called on and ignores case.
    EXPECT_EQ(t.root.FindChild("ROOT"), &t.root);
    EXPECT_EQ(t.root.FindChild("head"), &t.head);
    EXPECT_EQ(t.root.FindChild("neck"), nullptr);
    EXPECT_EQ(t.root.FindByNameCrc(KCRC32StringNoCase("spine")), &t.spine);
    // SetFileName stored "bones/Head" in lower case, so the case-sensitive hash has to be taken
    // from the lower-case path.
    EXPECT_EQ(t.root.FindByFileNameCrc(KCRC32String("bones/head")), &t.head);
    // The camera is a sibling of the hips, outside the subtree searched here.
    EXPECT_EQ(t.hips.FindByNameCrc(KCRC32StringNoCase("camera")), nullptr);
    // A direct child of the kind wins over a deeper node earlier in order.
    EXPECT_EQ(t.root.FindFirstOfKind('KCAB'), &t.cam);
    EXPECT_EQ(t.root.FindFirstOfKind('KROO'), &t.root);
    // A root node does not count as 'KNOD', although its C++ class derives from CNode, so the
    // first match is its first child.
    EXPECT_EQ(t.root.FindFirstOfKind('KNOD'), &t.hips);
    EXPECT_EQ(t.root.FindFirstOfKind('KENT'), nullptr);
}

TEST(NodeLookup, WalksCountAndStop)
{
    STree t;
    CNode* nodes[8] = {};
    u32 count = 1; // appended after what the caller has
    // Returns the number of nodes added and advances the count: five nodes go into slots 1 to 5,
    // and count moves from 1 to 6. The last argument is the size of the whole array, not the room
    // left.
    EXPECT_EQ(t.root.CollectNodes(nodes, &count, 8), 5u);
    EXPECT_EQ(count, 6u);
    // Depth first, parent before children: the hips branch is finished before the camera is
    // reached.
    const CNode* order[] = {&t.root, &t.hips, &t.spine, &t.head, &t.cam};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(nodes[i + 1], order[i]);
    count = 0;
    EXPECT_EQ(t.root.CollectNodes(nodes, &count, 3), 3u); // never beyond the caller's room

    struct CStopAt : CNode::CParsingCallBack
    {
        const CNode* m_Stop;
        std::vector<const CNode*> m_Seen;
        // Returning false ends the whole walk, and Parse passes that false on to its caller.
        bool Visit(CNode* n) override
        {
            m_Seen.push_back(n);
            return n != m_Stop;
        }
    } stop;
    stop.m_Stop = &t.spine;
    EXPECT_FALSE(t.root.Parse(&stop));
    // Root, hips and spine: the node that stops the walk has itself been visited.
    EXPECT_EQ(stop.m_Seen.size(), 3u);
    stop.m_Stop = nullptr;
    stop.m_Seen.clear();
    EXPECT_TRUE(t.root.Parse(&stop));
    EXPECT_EQ(stop.m_Seen.size(), 5u);

    // Depth counts the levels of the subtree including the node itself, so a leaf has 1. Level
    // counts the ancestors, so the root has 0.
    EXPECT_EQ(t.root.GetDepth(), 4u);
    EXPECT_EQ(t.head.GetDepth(), 1u);
    EXPECT_EQ(t.head.GetLevel(), 3u);
    EXPECT_EQ(t.root.GetLevel(), 0u);
}

TEST(NodeLookup, NamePrefixKeepsTheHashes)
{
    STree t;
    // The prefix goes to the node and its whole subtree, but not to its ancestors.
    t.hips.AddNamePrefix("p1_");
    EXPECT_STREQ(t.head.GetName(), "p1_Head");
    EXPECT_STREQ(t.root.GetName(), "Root");
    // The hash still belongs to "Head" while FindChild compares the present text, so the old hash
    // and the new name both lead to the node.
    EXPECT_EQ(t.root.FindByNameCrc(KCRC32StringNoCase("head")), &t.head);
    EXPECT_EQ(t.root.FindChild("P1_HEAD"), &t.head);
    // A name that would pass 255 bytes stays.
    t.head.AddNamePrefix(std::string(250, 'x').c_str());
    // 250 + 7 = 257 bytes, so the call leaves the name whole instead of cutting it.
    EXPECT_STREQ(t.head.GetName(), "p1_Head");
}

TEST(NodeClone, ClonesCopyTransformsAndChainSources)
{
    CFactoryScope factory;
    CNode source;
    source.SetName("Lamp");
    source.SetFileName("Props/Lamp");
    source.SetPropertyString("CastShadows");
    source.GetBaseTransformer().SetPosition(CKVector3(1, 2, 3));
    source.SetPosition(CKVector3(0, 0, 1));
    source.SetFaceCamera(true);
    CTestActor dest;
    // Without a name argument the clone keeps the source's name. The caller owns the result; dest
    // merely lists it.
    std::unique_ptr<CNode> first(source.Clone(nullptr, &dest, 0, nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassTag(), u32('KNOD'));
    EXPECT_STREQ(first->GetName(), "Lamp");
    EXPECT_STREQ(first->GetPropertyString(), "CastShadows");
    EXPECT_TRUE(first->IsFaceCamera());
    EXPECT_EQ(first->GetSourceNode(), &source);
    EXPECT_EQ(source.GetClone(), first.get());
    // Searching backwards from position 0 makes rfind a prefix test, which leaves the rest of the
    // generated name open.
    EXPECT_EQ(std::string(first->GetFileName()).rfind("props/lamp_clone", 0), 0u);
    first->UpdateWorldMatrix();
    // The base position (1, 2, 3) plus the position offset (0, 0, 1) gives (1, 2, 4).
    EXPECT_TRUE(Near(first->GetWorldPosition(), CKVector3(1, 2, 4)));
    EXPECT_EQ(dest.m_Nodes, std::vector<CNode*>{first.get()});

    std::unique_ptr<CNode> second(first->Clone(nullptr, nullptr, 0, "Lamp2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetSourceNode(), &source); // a clone of a clone
    EXPECT_STREQ(second->GetName(), "Lamp2");
    EXPECT_EQ(second->GetNameHash(), KCRC32StringNoCase("Lamp2"));

    // Cameras clone as cameras.
    CCameraEx camera;
    std::unique_ptr<CNode> cameraClone(camera.Clone(nullptr, nullptr, 0, nullptr));
    EXPECT_NE(dynamic_cast<CCameraEx*>(cameraClone.get()), nullptr);
}

TEST(NodeClone, CloneChildrenSkipsNodesTheActorDoesNotList)
{
    CFactoryScope factory;
    STree t;
    CNode added; // put into the tree by code after loading
    added.SetName("Added");
    ASSERT_TRUE(added.SetParent(&t.hips, false));
    CTestActor source, dest;
    for (CNode* n : {static_cast<CNode*>(&t.root), &t.hips, &t.spine, &t.head, static_cast<CNode*>(&t.cam)})
        source.AddNode(n);

    CRootNode copy;
    // The children of the tree's root go under copy; the root itself is not cloned.
    copy.CloneChildren(&t.root, &source, &dest, 0);
    ASSERT_EQ(copy.GetChildCount(), 2u);
    CNode* hips = copy.GetChild(0);
    EXPECT_STREQ(hips->GetName(), "Hips");
    // The original hips have two children, but the one missing from the source list is left out.
    ASSERT_EQ(hips->GetChildCount(), 1u);
    EXPECT_STREQ(hips->GetChild(0)->GetName(), "Spine");
    EXPECT_STREQ(hips->GetChild(0)->GetChild(0)->GetName(), "Head");
    EXPECT_EQ(copy.FindChild("Added"), nullptr);
    EXPECT_EQ(dest.m_Nodes.size(), 4u);

    // Without a source actor every child is cloned.
    CTestActor all;
    CRootNode full;
    full.CloneChildren(&t.root, nullptr, &all, 0);
    EXPECT_NE(full.FindChild("Added"), nullptr);
    // The four nodes of before, and "Added" as the fifth.
    EXPECT_EQ(all.m_Nodes.size(), 5u);

    for (CTestActor* actor : {&dest, &all})
    {
        // Links among the clones are cut in a pass of their own, so that no delete in the next
        // pass meets a neighbour already freed. What remains is the link of the top clones to copy
        // or full, which Detach removes.
        for (CNode* n : actor->m_Nodes)
            n->DetachAllChildren();
        for (CNode* n : actor->m_Nodes)
        {
            n->Detach(false);
            delete n;
        }
    }
    added.Detach(false);
}

} // namespace
