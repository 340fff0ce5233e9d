/*
 * Keeps a tree of boxes in which an element sits at the deepest node that wholly holds its bound,
 * and reshapes the tree as elements come and go. Insertion walks down, creating children on demand
 * and splitting full leaves; removal starts at the node the element recorded, corrects the totals
 * up to the root, then folds or deletes what has become sparse. The element's m_Node and the
 * nodes' m_Total link the two paths, so code that moves elements must keep both right. A bound is
 * read only on insertion, so an element whose bound changes must be removed first and inserted
 * again.
 */
#include "kavu/light/kavu_octree.h"

#include <cmath>

#include <new>

namespace Kavu
{

namespace
{

// Touching faces count as inside; an empty bound fits no box. For a box at x = 4 with half size 4,
// a bound at x = 0.5 with half size 1 gives 3.5 + 1 = 4.5 > 4 and stays out.
bool FitsInside(const CAabb& bound, const CAabb& box)
{
    if (bound.IsEmpty())
    {
        return false;
    }
    return std::fabs(box.m_Centre.x - bound.m_Centre.x) + bound.m_HalfSize.x <= box.m_HalfSize.x &&
           std::fabs(box.m_Centre.y - bound.m_Centre.y) + bound.m_HalfSize.y <= box.m_HalfSize.y &&
           std::fabs(box.m_Centre.z - bound.m_Centre.z) + bound.m_HalfSize.z <= box.m_HalfSize.z;
}

} // namespace

// ---- nodes ---------------------------------------------------------------------------

COctreeNode::COctreeNode(COctree* tree, COctreeNode* parent, const CKVector3& centre, const CKVector3& halfSize,
                         u32 depth)
    : m_Tree(tree), m_Parent(parent), m_Elements(1, KCollection::NO_MAXIMUM), m_Centre(centre), m_HalfSize(halfSize),
      m_Depth(depth)
{
}

// Leaves the elements' m_Node untouched, which is why Clear detaches them before it deletes the
// root.
COctreeNode::~COctreeNode()
{
    for (COctreeNode*& child : m_Children)
    {
        delete child;
        child = nullptr;
    }
}

CAabb COctreeNode::GetBox() const
{
    CAabb box;
    box.m_Centre = m_Centre;
    box.m_HalfSize = m_HalfSize;
    return box;
}

// For a node at the origin with half size 8, index 5 (bits 0 and 2) gives centre (4, -4, 4) and
// half size 4.
CAabb COctreeNode::GetChildBox(u32 index) const
{
    CAabb box;
    box.m_HalfSize = m_HalfSize * 0.5f;
    box.m_Centre.x = m_Centre.x + ((index & 1) != 0 ? box.m_HalfSize.x : -box.m_HalfSize.x);
    box.m_Centre.y = m_Centre.y + ((index & 2) != 0 ? box.m_HalfSize.y : -box.m_HalfSize.y);
    box.m_Centre.z = m_Centre.z + ((index & 4) != 0 ? box.m_HalfSize.z : -box.m_HalfSize.z);
    return box;
}

bool COctreeNode::HasChildren() const
{
    for (const COctreeNode* child : m_Children)
    {
        if (child != nullptr)
        {
            return true;
        }
    }
    return false;
}

// ---- tree ----------------------------------------------------------------------------

COctree::COctree(const CKVector3& centre, const CKVector3& halfSize)
    : m_Root(new COctreeNode(this, nullptr, centre, halfSize, 0))
{
}

COctree::~COctree()
{
    Clear();
}

void COctree::Clear()
{
    if (m_Root == nullptr)
    {
        return;
    }
    DetachElements(m_Root);
    delete m_Root;
    m_Root = nullptr;
}

void COctree::DetachElements(COctreeNode* node)
{
    for (CLightOctreeElement* element : node->m_Elements)
    {
        element->m_Node = nullptr;
    }
    for (COctreeNode* child : node->m_Children)
    {
        if (child != nullptr)
        {
            DetachElements(child);
        }
    }
}

void COctree::Insert(CLightOctreeElement* element, COctreeNode* node)
{
    if (element == nullptr)
    {
        return;
    }
    if (node == nullptr)
    {
        node = m_Root;
    }
    if (node != nullptr)
    {
        InsertAt(node, element);
    }
}

void COctree::InsertAt(COctreeNode* node, CLightOctreeElement* element)
{
    for (;;)
    {
        // Counted on each node passed, so m_Total covers the node's own elements and those below
        // it.
        ++node->m_Total;
        if (node->m_Leaf != 0)
        {
            break;
        }
        // 8 stands for no fitting child: the element then stays in this inner node. The first
        // child that fits wins.
        u32 index = 8;
        CAabb childBox;
        for (u32 i = 0; i < 8 && index == 8; ++i)
        {
            childBox = node->GetChildBox(i);
            if (FitsInside(element->m_Bound, childBox))
            {
                index = i;
            }
        }
        if (index == 8)
        {
            break;
        }
        if (node->m_Children[index] == nullptr)
        {
            node->m_Children[index] =
                new COctreeNode(this, node, childBox.m_Centre, childBox.m_HalfSize, node->m_Depth + 1);
        }
        node = node->m_Children[index];
    }
    if (node->m_Leaf != 0 && node->m_Elements.GetCount() >= SPLIT_COUNT && node->m_Depth < MAX_DEPTH)
    {
        node->m_Leaf = 0;
        // The copy is needed because the node's own list is emptied before the old elements are
        // filed again.
        CKArray<CLightOctreeElement*> held(node->m_Elements);
        node->m_Elements.Clear();
        // The calls below count the old elements and the new one again. The ancestors already
        // include them all and stay as they are.
        node->m_Total = 0;
        for (CLightOctreeElement* old : held)
        {
            InsertAt(node, old);
        }
        InsertAt(node, element);
        return;
    }
    node->m_Elements.PushBack(element);
    element->m_Node = node;
}

void COctree::Remove(CLightOctreeElement* element)
{
    if (element == nullptr || m_Root == nullptr)
    {
        return;
    }
    COctreeNode* node = element->m_Node != nullptr ? element->m_Node : m_Root;
    if (node->m_Tree != this || node->m_Elements.Find(element) == node->m_Elements.GetCount())
    {
        return;
    }
    // The walk up overwrites candidate, so the highest node with fewer than 12 wins. If a parent
    // drops from 12 to 11 and its own parent from 40 to 39, the fold happens at the first.
    COctreeNode* candidate = nullptr;
    for (COctreeNode* up = node; up != nullptr; up = up->m_Parent)
    {
        --up->m_Total;
        if (up->m_Total < COLLAPSE_COUNT)
        {
            candidate = up;
        }
    }
    node->m_Elements.RemoveSwap(element);
    element->m_Node = nullptr;
    if (candidate != nullptr && candidate != node)
    {
        Collapse(candidate);
        // Collapse may have deleted node along with the other descendants, so it must not be
        // touched from here on.
        return;
    }
    COctreeNode* parent = node->m_Parent;
    if (node->m_Total != 0 || parent == nullptr)
    {
        return;
    }
    for (COctreeNode*& child : parent->m_Children)
    {
        if (child == node)
        {
            child = nullptr;
        }
    }
    delete node;
    // A parent left without children takes elements directly again and can split anew.
    if (!parent->HasChildren())
    {
        parent->m_Leaf = 1;
    }
}

// m_Total needs no change, since it already counted the elements that move up. Each child is
// emptied before its deletion, so no element is left pointing at a freed node.
void COctree::Collapse(COctreeNode* node)
{
    for (COctreeNode*& child : node->m_Children)
    {
        if (child != nullptr)
        {
            GatherBelow(child, node);
            delete child;
            child = nullptr;
        }
    }
    node->m_Leaf = 1;
}

void COctree::GatherBelow(COctreeNode* node, COctreeNode* into)
{
    for (CLightOctreeElement* element : node->m_Elements)
    {
        into->m_Elements.PushBack(element);
        element->m_Node = into;
    }
    node->m_Elements.Clear();
    for (COctreeNode* child : node->m_Children)
    {
        if (child != nullptr)
        {
            GatherBelow(child, into);
        }
    }
}

} // namespace Kavu
