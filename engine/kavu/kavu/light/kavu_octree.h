// Kavu::COctree: the light manager's octree over the scene bounds, in which
// every light and ambient box is filed by its bound. An element goes to the
// deepest node whose box holds it wholly; a leaf holding SPLIT_COUNT elements
// splits before it takes another, and a subtree whose total falls below
// COLLAPSE_COUNT folds back into one leaf. Below MAX_DEPTH a leaf never
// splits and keeps any number of elements, so coincident bounds cannot
// recurse without end. Render thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

struct SAmbientBoxRecord;
class CLightRenderData;
class COctree;
class COctreeNode;

struct CLightOctreeElement
{
    CLightRenderData* m_Light = nullptr;
    SAmbientBoxRecord* m_AmbientBox = nullptr;
    CAabb m_Bound;
    COctreeNode* m_Node = nullptr;
};

class COctreeNode
{
public:
    COctreeNode(COctree* tree, COctreeNode* parent, const CKVector3& centre, const CKVector3& halfSize, u32 depth);
    ~COctreeNode();

    COctreeNode(const COctreeNode&) = delete;
    COctreeNode& operator=(const COctreeNode&) = delete;

    // Child i: half the half size, offset by it, positive on x for bit 0,
    // y for bit 1, z for bit 2.
    CAabb GetChildBox(u32 index) const;
    CAabb GetBox() const;
    COctreeNode* GetChild(u32 index) const { return m_Children[index]; }
    COctreeNode* GetParent() const { return m_Parent; }
    const CKArray<CLightOctreeElement*>& GetElements() const { return m_Elements; }
    s32 GetTotal() const { return m_Total; }
    bool IsLeaf() const { return m_Leaf != 0; }
    u32 GetDepth() const { return m_Depth; }
    bool HasChildren() const;

    // What the last camera walk stored (0 outside, 1 inside, 2 crossing).
    u8 m_VisibilityClass = 2;

private:
    friend class COctree;

    COctree* m_Tree;
    COctreeNode* m_Parent;
    COctreeNode* m_Children[8] = {};
    CKArray<CLightOctreeElement*> m_Elements;
    CKVector3 m_Centre;
    CKVector3 m_HalfSize;
    s32 m_Total = 0;
    u32 m_Depth;
    u8 m_Leaf = 1;
};

class COctree
{
public:
    static constexpr u32 SPLIT_COUNT = 4;
    static constexpr s32 COLLAPSE_COUNT = 12;
    static constexpr u32 MAX_DEPTH = 10;

    COctree(const CKVector3& centre, const CKVector3& halfSize);
    ~COctree();

    COctree(const COctree&) = delete;
    COctree& operator=(const COctree&) = delete;

    COctreeNode* GetRoot() const { return m_Root; }
    // From node (the root when null).
    void Insert(CLightOctreeElement* element, COctreeNode* node = nullptr);
    // From the node the element records (the root when none); an element
    // the tree does not hold changes nothing.
    void Remove(CLightOctreeElement* element);
    // Every node goes; each element loses its node.
    void Clear();

private:
    void InsertAt(COctreeNode* node, CLightOctreeElement* element);
    void Collapse(COctreeNode* node);
    void GatherBelow(COctreeNode* node, COctreeNode* into);
    void DetachElements(COctreeNode* node);

    COctreeNode* m_Root;
};

} // namespace Kavu
