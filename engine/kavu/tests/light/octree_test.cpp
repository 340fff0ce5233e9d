// The light octree: where elements are filed, the split at the fifth
// element, the fold of a subtree below twelve, leaf deletion, and the depth
// bound that keeps coincident bounds from splitting without end.
#include "kavu/light/kavu_octree.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Kavu;

namespace
{

class COctreeTest : public ::testing::Test
{
protected:
    // A tree over [-16, 16] on every axis.
    COctreeTest() : m_Elements(), m_Tree(CKVector3(), CKVector3(16.0f, 16.0f, 16.0f)) {}

    CLightOctreeElement* Element(const CKVector3& centre, f32 half)
    {
        m_Elements.push_back(std::make_unique<CLightOctreeElement>());
        CLightOctreeElement* e = m_Elements.back().get();
        e->m_Bound.m_Centre = centre;
        e->m_Bound.m_HalfSize = CKVector3(half, half, half);
        return e;
    }

    // The sum of the elements stored in the subtree, checked against every
    // node's total on the way.
    static s32 CheckTotals(const COctreeNode* node)
    {
        s32 sum = s32(node->GetElements().GetCount());
        for (u32 i = 0; i < 8; ++i)
        {
            if (node->GetChild(i) != nullptr)
            {
                EXPECT_FALSE(node->IsLeaf());
                sum += CheckTotals(node->GetChild(i));
            }
        }
        EXPECT_EQ(node->GetTotal(), sum);
        for (const CLightOctreeElement* e : node->GetElements())
        {
            EXPECT_EQ(e->m_Node, node);
        }
        return sum;
    }

    // The elements outlive the tree, which detaches them when it goes.
    std::vector<std::unique_ptr<CLightOctreeElement>> m_Elements;
    COctree m_Tree;
};

TEST_F(COctreeTest, FifthElementSplitsTheLeafAndLargeBoundsStayAtTheSplitNode)
{
    COctreeNode* root = m_Tree.GetRoot();
    // Three small ones in the +x+y+z octant, one in -x-y-z, one straddling.
    CLightOctreeElement* a = Element(CKVector3(8, 8, 8), 1);
    CLightOctreeElement* b = Element(CKVector3(9, 8, 8), 1);
    CLightOctreeElement* c = Element(CKVector3(8, 9, 8), 1);
    CLightOctreeElement* d = Element(CKVector3(-8, -8, -8), 1);
    CLightOctreeElement* wide = Element(CKVector3(0, 0, 0), 4);
    for (CLightOctreeElement* e : {a, b, c, d})
    {
        m_Tree.Insert(e);
    }
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->GetElements().GetCount(), 4u);

    m_Tree.Insert(wide);
    EXPECT_FALSE(root->IsLeaf());
    EXPECT_EQ(wide->m_Node, root);
    ASSERT_NE(root->GetChild(7), nullptr);
    ASSERT_NE(root->GetChild(0), nullptr);
    EXPECT_EQ(a->m_Node, root->GetChild(7));
    EXPECT_EQ(d->m_Node, root->GetChild(0));
    EXPECT_EQ(root->GetChild(7)->GetElements().GetCount(), 3u);
    EXPECT_EQ(CheckTotals(root), 5);
}

TEST_F(COctreeTest, ElementOnAChildFaceFitsAndOneAcrossItDoesNot)
{
    for (int i = 0; i < 4; ++i)
    {
        m_Tree.Insert(Element(CKVector3(-8, -8, -8), 1));
    }
    // Child 7 is [0, 16]: a box touching 0 fits, one crossing it does not.
    CLightOctreeElement* touching = Element(CKVector3(1, 1, 1), 1);
    CLightOctreeElement* crossing = Element(CKVector3(0.99f, 1, 1), 1);
    m_Tree.Insert(touching);
    m_Tree.Insert(crossing);
    EXPECT_EQ(touching->m_Node, m_Tree.GetRoot()->GetChild(7));
    EXPECT_EQ(crossing->m_Node, m_Tree.GetRoot());
    CheckTotals(m_Tree.GetRoot());
}

TEST_F(COctreeTest, SubtreeBelowTwelveFoldsIntoItsTopNode)
{
    COctreeNode* root = m_Tree.GetRoot();
    std::vector<CLightOctreeElement*> all;
    // Twelve elements spread over the octants and deeper levels.
    for (int i = 0; i < 12; ++i)
    {
        const f32 s = (i & 1) ? 1.0f : -1.0f;
        CLightOctreeElement* e = Element(CKVector3(s * (2.0f + f32(i)), s * 3.0f, 5.0f + f32(i % 3)), 0.25f);
        m_Tree.Insert(e);
        all.push_back(e);
    }
    ASSERT_EQ(CheckTotals(root), 12);
    ASSERT_FALSE(root->IsLeaf());

    m_Tree.Remove(all[0]);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_FALSE(root->HasChildren());
    EXPECT_EQ(root->GetElements().GetCount(), 11u);
    EXPECT_EQ(all[0]->m_Node, nullptr);
    for (u32 i = 1; i < all.size(); ++i)
    {
        EXPECT_EQ(all[i]->m_Node, root);
    }
    EXPECT_EQ(CheckTotals(root), 11);
}

TEST_F(COctreeTest, LastElementOfALeafDeletesItAndTheParentKeepsItsOtherChild)
{
    COctreeNode* root = m_Tree.GetRoot();
    // Twelve in the -x-y-z octant keep the root above the fold threshold.
    std::vector<CLightOctreeElement*> low;
    for (int i = 0; i < 12; ++i)
    {
        CLightOctreeElement* e = Element(CKVector3(-8.0f + f32(i) * 0.5f, -8, -8), 0.1f);
        m_Tree.Insert(e);
        low.push_back(e);
    }
    CLightOctreeElement* lone = Element(CKVector3(8, 8, 8), 1);
    m_Tree.Insert(lone);
    ASSERT_EQ(lone->m_Node, root->GetChild(7));
    ASSERT_NE(root->GetChild(0), nullptr);

    m_Tree.Remove(lone);
    EXPECT_EQ(root->GetChild(7), nullptr);
    EXPECT_NE(root->GetChild(0), nullptr);
    EXPECT_FALSE(root->IsLeaf());
    EXPECT_EQ(CheckTotals(root), 12);

    // Removing an element twice, or one never filed, changes nothing.
    m_Tree.Remove(lone);
    m_Tree.Remove(Element(CKVector3(), 1));
    EXPECT_EQ(CheckTotals(root), 12);
}

TEST_F(COctreeTest, CoincidentBoundsStopSplittingAtTheDepthBound)
{
    std::vector<CLightOctreeElement*> same;
    for (int i = 0; i < 200; ++i)
    {
        CLightOctreeElement* e = Element(CKVector3(3, 3, 3), 0.0f);
        m_Tree.Insert(e);
        same.push_back(e);
    }
    const COctreeNode* node = same[0]->m_Node;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetDepth(), COctree::MAX_DEPTH);
    EXPECT_TRUE(node->IsLeaf());
    EXPECT_EQ(node->GetElements().GetCount(), 200u);
    EXPECT_EQ(CheckTotals(m_Tree.GetRoot()), 200);
    for (CLightOctreeElement* e : same)
    {
        m_Tree.Remove(e);
    }
    EXPECT_EQ(CheckTotals(m_Tree.GetRoot()), 0);
    EXPECT_TRUE(m_Tree.GetRoot()->IsLeaf());
}

TEST_F(COctreeTest, ClearDetachesEveryElement)
{
    std::vector<CLightOctreeElement*> all;
    for (int i = 0; i < 9; ++i)
    {
        CLightOctreeElement* e = Element(CKVector3(f32(i) - 4.0f, 5, 5), 0.2f);
        m_Tree.Insert(e);
        all.push_back(e);
    }
    m_Tree.Clear();
    EXPECT_EQ(m_Tree.GetRoot(), nullptr);
    for (CLightOctreeElement* e : all)
    {
        EXPECT_EQ(e->m_Node, nullptr);
    }
    m_Tree.Insert(all[0]); // no root: ignored
    EXPECT_EQ(all[0]->m_Node, nullptr);
}

} // namespace
