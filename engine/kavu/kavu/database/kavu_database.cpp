/*
 * Indexes entity render data and answers two questions: which entities a camera's frustum holds,
 * and which a segment crosses. The base class does the work per entity, while the flat list and
 * the trees decide which entities reach it. In a tree the map owns one element per entity and the
 * nodes only point to elements, so an element lives as long as its map entry. Each node also
 * counts the elements of its whole subtree, and insert and remove must keep those counts right up
 * to the root. A tree files an entity by a copy of its world box, so it needs Move after that box
 * changes.
 */
#include "kavu/database/kavu_database.h"

#include "kavu/post/kavu_render_stage.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/scene/kavu_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Kavu
{

namespace
{
// The flag belongs to the caller, so a refusal repeated for many entities prints one line per
// flag. Each tree passes its own member, while all flat lists share one static.
void LogOnce(bool& logged, const char* what)
{
    if (!logged)
    {
        logged = true;
        std::fprintf(stderr, "Kavu: scene database: %s; further entities are not indexed\n", what);
    }
}
} // namespace

// A fixed box reaching 10000 each way from the origin, whatever is indexed; the trees answer with
// their root box instead.
CAabb CDatabase::GetBounds() const
{
    CAabb box;
    box.m_Centre = CKVector3();
    box.m_HalfSize = CKVector3(10000.0f, 10000.0f, 10000.0f);
    return box;
}

// A null frustum means the caller needs no box test. The result tells whether the entity passed
// the frustum, not whether it was filed: with no bucket for the stage (-1) it is still true.
bool CDatabase::CollectOne(CEntityRenderData* renderData, const CFrustum* frustum, CVisibleSet& visibleSet, u32 stage)
{
    if (frustum != nullptr)
    {
        const bool visible = frustum->IsAabbVisible(renderData->m_WorldBox);
        renderData->m_Culled = visible ? 0 : 1;
        if (!visible)
        {
            return false;
        }
    }
    renderData->UpdateSortKey();
    const s8 bucket = stage < CEntityRenderData::STAGE_COUNT ? renderData->m_Buckets[stage] : s8(-1);
    if (bucket >= 0)
    {
        renderData->m_Next = nullptr;
        visibleSet.Append(bucket, renderData);
    }
    return true;
}

// Slab test: each axis narrows the range enter..leave, which starts as 0..1, so a segment that
// starts inside the box gives 0. With origin 0, delta 10 and a box from 4 to 6 on x, that axis
// gives 0.4 to 0.6 and the fraction is 0.4 if the other axes allow it.
bool CDatabase::SegmentEntersBox(const CKVector3& origin, const CKVector3& delta, const CAabb& box, f32* fraction)
{
    f32 enter = 0.0f;
    f32 leave = 1.0f;
    for (u32 a = 0; a < 3; ++a)
    {
        const f32 lo = box.m_Centre[a] - box.m_HalfSize[a];
        const f32 hi = box.m_Centre[a] + box.m_HalfSize[a];
        // Written as a negation so that NaN bounds fail as well as negative half sizes.
        if (!(lo <= hi))
        {
            return false; // an empty or broken box
        }
        // The segment hardly moves on this axis, so dividing by the delta would blow up. It is
        // enough that the origin lies between the two faces, the faces included.
        if (std::fabs(delta[a]) < 1e-12f)
        {
            if (origin[a] < lo || origin[a] > hi)
            {
                return false;
            }
            continue;
        }
        const f32 inverse = 1.0f / delta[a];
        f32 t0 = (lo - origin[a]) * inverse;
        f32 t1 = (hi - origin[a]) * inverse;
        if (t0 > t1)
        {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (!(enter <= leave))
        {
            return false;
        }
    }
    *fraction = enter;
    return true;
}

void CDatabase::TestRayCandidate(CEntityRenderData* renderData, const CKVector3& origin, const CKVector3& delta,
                                 CKArray<SDatabaseRayHit>& hits)
{
    f32 fraction = 0.0f;
    // The cap counts hits in the order they are found, before RayCast sorts them.
    if (renderData == nullptr || !renderData->IsShown() || hits.GetCount() >= RAY_HIT_MAXIMUM ||
        !SegmentEntersBox(origin, delta, renderData->m_WorldBox, &fraction))
    {
        return;
    }
    SDatabaseRayHit hit;
    hit.m_Entity = renderData->m_Entity;
    hit.m_RenderData = renderData;
    hit.m_Fraction = fraction;
    hits.PushBack(hit);
}

u32 CDatabase::RayCast(const CKVector3& origin, const CKVector3& end, CKArray<SDatabaseRayHit>& hits, u32 flags)
{
    hits.Clear();
    const CKVector3 delta(end.x - origin.x, end.y - origin.y, end.z - origin.z);
    CollectAlongSegment(origin, delta, hits);
    if ((flags & RAY_UNSORTED) == 0)
    {
        // Stable, so hits with equal fractions, such as several boxes that hold the origin (all
        // 0), keep the order they were found in.
        std::stable_sort(hits.begin(), hits.end(),
                         [](const SDatabaseRayHit& a, const SDatabaseRayHit& b)
                         { return a.m_Fraction < b.m_Fraction; });
    }
    return hits.GetCount();
}

// ---- flat list ----------------------------------------------------------------------

CDatabaseDefault::CDatabaseDefault()
{
    m_List.Reset(0, MAXIMUM);
}

void CDatabaseDefault::Remove(CEntityRenderData* renderData)
{
    const u32 at = m_List.Find(renderData);
    if (at < m_List.GetCount())
    {
        m_List.RemoveAtSwap(at);
    }
}

void CDatabaseDefault::Release()
{
    m_List.Free();
    m_List.Reset(0, MAXIMUM);
}

// True means the entity is in the list afterwards, so a duplicate answers true without a second
// entry.
bool CDatabaseDefault::Insert(CEntityRenderData* renderData)
{
    if (renderData == nullptr)
    {
        return false;
    }
    if (m_List.Contains(renderData))
    {
        return true;
    }
    if (m_List.GetCount() >= MAXIMUM || m_List.PushBack(renderData) == nullptr)
    {
        static bool logged = false;
        LogOnce(logged, "the flat list is full");
        return false;
    }
    return true;
}

// Without a camera there is no frustum and every shown entity is collected; the trees collect
// nothing in that case.
void CDatabaseDefault::CollectVisible(CVisibleSet& visibleSet, CCamera* camera, u32 stage)
{
    const CFrustum* frustum = camera != nullptr ? &camera->GetFrustum() : nullptr;
    for (CEntityRenderData* renderData : m_List)
    {
        if (renderData->IsShown())
            CollectOne(renderData, frustum, visibleSet, stage);
    }
}

void CDatabaseDefault::CollectAlongSegment(const CKVector3& origin, const CKVector3& delta,
                                           CKArray<SDatabaseRayHit>& hits)
{
    for (CEntityRenderData* renderData : m_List)
    {
        TestRayCandidate(renderData, origin, delta, hits);
    }
}

// ---- trees ------------------------------------------------------------------------

CDatabaseTree::CDatabaseTree(u32 childCount, u32 maxDepth, u32 stackSize, const CAabb& rootBox, f32 tolerance,
                             u32 mapSize)
    : m_ChildCount(childCount), m_MaxDepth(maxDepth), m_StackSize(stackSize), m_Root(nullptr), m_Tolerance(tolerance)
{
    // An odd bucket count spreads the (aligned) render data pointers.
    m_Map.Init(mapSize > 1 ? mapSize - 1 : 1, mapSize);
    m_Root = NewNode(nullptr, rootBox);
}

// Reset frees the nodes and elements but leaves a fresh empty root behind, which is deleted here.
CDatabaseTree::~CDatabaseTree()
{
    Reset();
    delete m_Root;
}

CDatabaseTree::SNode* CDatabaseTree::NewNode(SNode* parent, const CAabb& box)
{
    SNode* node = new SNode;
    node->m_Parent = parent;
    node->m_Box = box;
    node->m_Depth = u8(parent != nullptr ? parent->m_Depth + 1 : 0);
    node->m_Elements.Reset(1, NODE_MAXIMUM);
    return node;
}

// Each bit of child picks the upper or lower half on one axis: x, y, z for eight children, x and z
// for four, where y keeps the node's full extent. In an octree node centred on 0 with half size
// 100, child 5 (binary 101) is centred on (50, -50, 50) with half size 50.
CAabb CDatabaseTree::ChildBox(const SNode& node, u32 child) const
{
    CAabb box = node.m_Box;
    const u32 axes[3] = {0, m_ChildCount == 8 ? 1u : 2u, 2};
    const u32 splitAxes = m_ChildCount == 8 ? 3 : 2;
    for (u32 bit = 0; bit < splitAxes; ++bit)
    {
        const u32 a = axes[bit];
        box.m_HalfSize[a] = node.m_Box.m_HalfSize[a] * 0.5f;
        box.m_Centre[a] = node.m_Box.m_Centre[a] + ((child >> bit) & 1 ? box.m_HalfSize[a] : -box.m_HalfSize[a]);
    }
    return box;
}

// The box must lie wholly inside the child. For a child from 0 to 100 (centre 50, half 50), a box
// centred on 90 with half size 10 just fits, as 40 + 10 <= 50; with 11 it does not. Quadtree nodes
// are not divided on y, so y is not checked.
bool CDatabaseTree::Fits(const CAabb& child, const CAabb& box) const
{
    for (u32 a = 0; a < 3; ++a)
    {
        if (m_ChildCount == 4 && a == 1)
            continue;
        if (!(std::fabs(child.m_Centre[a] - box.m_Centre[a]) + box.m_HalfSize[a] <= child.m_HalfSize[a]))
            return false;
    }
    return true;
}

// Walks down from node to the deepest node that holds the whole box, adding one to the count of
// each node passed. An element that fits no child stays in the inner node.
bool CDatabaseTree::InsertFrom(SNode* node, SElement* element)
{
    for (;;)
    {
        ++node->m_TotalElementCount;
        if (node->m_Leaf != 0)
        {
            // A full leaf splits, unless it is as deep as the traversal stack allows.
            if (node->m_Elements.GetCount() >= m_SplitThreshold && node->m_Depth < m_MaxDepth)
            {
                node->m_Leaf = 0;
                CKArray<SElement*> taken = std::move(node->m_Elements);
                node->m_Elements.Reset(1, NODE_MAXIMUM);
                // Each element put back below counts itself again from this node. With 16 taken
                // the count returns to 16, and the pass for the new element makes it 17.
                node->m_TotalElementCount = 0;
                for (SElement* e : taken)
                {
                    InsertFrom(node, e);
                }
                continue; // E itself, from this node again (its count is added there)
            }
            break;
        }
        SNode* next = nullptr;
        // The first child that fits wins; a box of zero size on the shared face can fit two.
        for (u32 i = 0; i < m_ChildCount; ++i)
        {
            const CAabb box = ChildBox(*node, i);
            if (Fits(box, element->m_Box))
            {
                if (node->m_Children[i] == nullptr)
                {
                    node->m_Children[i] = NewNode(node, box);
                }
                next = node->m_Children[i];
                break;
            }
        }
        if (next == nullptr)
        {
            break;
        }
        node = next;
    }
    if (node->m_Elements.GetCount() >= NODE_MAXIMUM || node->m_Elements.PushBack(element) == nullptr)
    {
        // Takes back the counts added on the way down from the root, since the element ends up
        // nowhere.
        for (SNode* n = node; n != nullptr; n = n->m_Parent)
        {
            --n->m_TotalElementCount;
        }
        element->m_Node = nullptr;
        LogOnce(m_Logged, "a node is full");
        return false;
    }
    element->m_Node = node;
    return true;
}

// Moves the elements of all descendants into one node and deletes the descendants, deepest first.
// Each moved element must point to its new node, or a later removal would follow a deleted one.
void CDatabaseTree::GatherInto(SNode* node, SNode* into)
{
    for (u32 i = 0; i < m_ChildCount; ++i)
    {
        SNode* child = node->m_Children[i];
        if (child == nullptr)
            continue;
        GatherInto(child, into);
        for (SElement* e : child->m_Elements)
        {
            if (into->m_Elements.PushBack(e) != nullptr)
                e->m_Node = into;
        }
        child->m_Elements.Clear();
        delete child;
        node->m_Children[i] = nullptr;
    }
}

// Every ancestor loses one from its count, and the highest one left below the threshold becomes
// the collapse node. With counts 1, 2, 5 from the node upwards, they become 0, 1, 4 and the parent
// collapses, taking in the one element left.
void CDatabaseTree::RemoveFromNode(SElement* element)
{
    SNode* node = element->m_Node;
    if (node == nullptr)
    {
        return;
    }
    SNode* collapse = nullptr;
    for (SNode* n = node; n != nullptr; n = n->m_Parent)
    {
        --n->m_TotalElementCount;
        if (u32(n->m_TotalElementCount) < m_CollapseThreshold)
        {
            collapse = n;
        }
    }
    node->m_Elements.RemoveSwap(element);
    element->m_Node = nullptr;
    if (collapse != nullptr && collapse != node)
    {
        GatherInto(collapse, collapse);
        collapse->m_Leaf = 1;
        // Gathering has deleted the element's old node, so nothing below may touch it.
        return;
    }
    if (node->m_TotalElementCount != 0)
    {
        return;
    }
    SNode* parent = node->m_Parent;
    if (parent == nullptr)
    {
        return;
    }
    bool others = false;
    for (u32 i = 0; i < m_ChildCount; ++i)
    {
        if (parent->m_Children[i] == node)
            parent->m_Children[i] = nullptr;
        else if (parent->m_Children[i] != nullptr)
            others = true;
    }
    DeleteSubtree(node);
    if (!others)
    {
        parent->m_Leaf = 1;
    }
}

// Frees nodes only; the elements stay with the map, and the caller must clear or replace its own
// pointer to the node.
void CDatabaseTree::DeleteSubtree(SNode* node)
{
    for (SNode*& child : node->m_Children)
    {
        if (child != nullptr)
        {
            DeleteSubtree(child);
            child = nullptr;
        }
    }
    delete node;
}

bool CDatabaseTree::Insert(CEntityRenderData* renderData)
{
    if (renderData == nullptr)
    {
        return false;
    }
    if (m_Map.Contains(renderData))
    {
        return true;
    }
    if (m_Map.GetCount() >= m_Map.GetMaximum())
    {
        LogOnce(m_Logged, "the element map is full");
        return false;
    }
    SElement** slot = m_Map.Insert(renderData);
    if (slot == nullptr)
    {
        LogOnce(m_Logged, "the element map is full");
        return false;
    }
    SElement* element = new SElement{renderData, renderData->m_WorldBox, nullptr};
    *slot = element;
    // The map entry is made first, so a refusal by the tree has to undo both the entry and the
    // element.
    if (!InsertFrom(m_Root, element))
    {
        m_Map.Remove(renderData);
        delete element;
        return false;
    }
    return true;
}

// Files the same element again from the root, so its map entry stays valid. An entity that is not
// indexed is ignored, and one the tree now refuses leaves the index altogether.
void CDatabaseTree::Move(CEntityRenderData* renderData)
{
    SElement** found = m_Map.FindValue(renderData);
    if (found == nullptr)
    {
        return;
    }
    SElement* element = *found;
    element->m_Box = renderData->m_WorldBox;
    RemoveFromNode(element);
    if (!InsertFrom(m_Root, element))
    {
        m_Map.Remove(renderData);
        delete element;
    }
}

void CDatabaseTree::Remove(CEntityRenderData* renderData)
{
    SElement* element = nullptr;
    if (!m_Map.Remove(renderData, element))
    {
        return;
    }
    RemoveFromNode(element);
    delete element;
}

void CDatabaseTree::Reset()
{
    // Copied before the root goes, because the new root has to cover the same space.
    const CAabb box = m_Root->m_Box;
    DeleteSubtree(m_Root);
    m_Map.ForEach([](CEntityRenderData*, SElement* element) { delete element; });
    m_Map.Clear();
    m_Root = NewNode(nullptr, box);
}

const CDatabaseTree::SNode* CDatabaseTree::FindNode(CEntityRenderData* renderData) const
{
    SElement* const* found = m_Map.FindValue(renderData);
    return found != nullptr ? (*found)->m_Node : nullptr;
}

// Walks the tree with an explicit stack. A child starts with its parent's classification: below a
// node wholly inside the frustum nothing more is tested, below an intersecting one each child is
// tested again, and an outside node drops its whole subtree.
void CDatabaseTree::CollectVisible(CVisibleSet& visibleSet, CCamera* camera, u32 stage)
{
    m_Statistics = SStatistics();
    if (camera == nullptr)
    {
        return;
    }
    camera->UpdateWorldMatrix();
    const CFrustum& frustum = camera->GetFrustum();
    SNode* stack[CDatabaseOctree::STACK_SIZE];
    u32 top = 0;
    // Set on every call, as the last camera's result is still stored; the root is thus always
    // tested.
    m_Root->m_Classification = AABB_INTERSECTING;
    stack[top++] = m_Root;
    while (top != 0)
    {
        SNode* node = stack[--top];
        ++m_Statistics.m_Visited;
        u8 classification = node->m_Classification;
        if (classification != AABB_INSIDE)
        {
            ++m_Statistics.m_Tested;
            classification = u8(frustum.ClassifyAabb(node->m_Box));
            if (classification == AABB_OUTSIDE)
            {
                continue;
            }
        }
        node->m_Classification = classification;
        const bool inside = classification == AABB_INSIDE;
        for (SElement* element : node->m_Elements)
        {
            CEntityRenderData* renderData = element->m_RenderData;
            if (!renderData->IsShown())
                continue;
            if (CollectOne(renderData, inside ? nullptr : &frustum, visibleSet, stage))
                ++m_Statistics.m_Collected;
        }
        for (u32 i = 0; i < m_ChildCount; ++i)
        {
            SNode* child = node->m_Children[i];
            if (child == nullptr)
                continue;
            // The depth bound keeps the stack in its size; a full stack skips
            // the rest rather than overflow.
            if (top >= m_StackSize)
            {
                LogOnce(m_Logged, "the traversal stack is full");
                break;
            }
            child->m_Classification = classification;
            stack[top++] = child;
        }
    }
}

// ---- the two trees ------------------------------------------------------------------------

namespace
{
CAabb Box(const CKVector3& centre, const CKVector3& half)
{
    CAabb box;
    box.m_Centre = centre;
    box.m_HalfSize = half;
    return box;
}
} // namespace

CDatabaseOctree::CDatabaseOctree(const CKVector3& halfSize, const CKVector3& centre, f32 tolerance, u32 elements)
    : CDatabaseTree(8, MAX_DEPTH, STACK_SIZE, Box(centre, halfSize), tolerance, elements)
{
}

// The two-dimensional y of the arguments is the world's z.
CDatabaseQuadtree::CDatabaseQuadtree(const CKVector2& halfSize, const CKVector2& centre, f32 tolerance)
    : CDatabaseTree(4, MAX_DEPTH, STACK_SIZE,
                    Box(CKVector3(centre.x, 0.0f, centre.y), CKVector3(halfSize.x, HALF_HEIGHT, halfSize.y)), tolerance,
                    ELEMENTS)
{
}

void CDatabaseTree::CollectAlongSegment(const CKVector3& origin, const CKVector3& delta, CKArray<SDatabaseRayHit>& hits)
{
    // Elements are filed in the node that holds their whole box, so a node
    // the segment misses holds none it crosses.
    SNode* stack[CDatabaseOctree::STACK_SIZE];
    u32 top = 0;
    stack[top++] = m_Root;
    while (top != 0)
    {
        SNode* node = stack[--top];
        f32 fraction = 0.0f;
        // The root is entered untested because it also keeps elements that reach beyond its box:
        // insertion starts there without a fit check.
        if (node != m_Root && !SegmentEntersBox(origin, delta, node->m_Box, &fraction))
        {
            continue;
        }
        for (SElement* element : node->m_Elements)
        {
            TestRayCandidate(element->m_RenderData, origin, delta, hits);
        }
        for (u32 i = 0; i < m_ChildCount; ++i)
        {
            if (node->m_Children[i] != nullptr && top < m_StackSize)
            {
                stack[top++] = node->m_Children[i];
            }
        }
    }
}

} // namespace Kavu
