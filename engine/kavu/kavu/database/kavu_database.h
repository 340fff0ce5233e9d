// Scene databases: the render-side spatial index of the entities shown,
// answering per camera and render stage which of them the frustum holds.
// Kavu::CDatabase is the interface, CDatabaseDefault a flat list,
// CDatabaseOctree an octree and CDatabaseQuadtree a quadtree over x and z
// (every quadtree node spans y from -25000 to 25000). Render thread only.
//
// Limits: the octree and quadtree hold at most their map's entries (8192 by
// default), 4096 per node, and grow no deeper than MAX_DEPTH levels, so the
// traversal stacks (255 and 127 nodes) cannot overflow; a leaf at the
// deepest level keeps its elements instead of splitting. The flat list
// holds 65536. A full map, node or list refuses the insert and logs once.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

class CCamera;
class CEntity;
class CEntityRenderData;
class CFrustum;
class CVisibleSet;

// One entity a ray cast crossed, at the fraction of the segment where it
// enters the entity's world box.
struct SDatabaseRayHit
{
    CEntity* m_Entity = nullptr;
    CEntityRenderData* m_RenderData = nullptr;
    f32 m_Fraction = 0.0f;
};

class CDatabase
{
public:
    static constexpr u32 RAY_HIT_MAXIMUM = 1024;
    // RayCast leaves the hits in the order they were found.
    static constexpr u32 RAY_UNSORTED = 8;

    virtual ~CDatabase() = default;
    virtual void Add(CEntityRenderData* renderData) { Insert(renderData); }
    virtual void Move(CEntityRenderData* renderData)
    {
        Remove(renderData);
        Insert(renderData);
    }
    virtual void Remove(CEntityRenderData* renderData) { (void)renderData; }
    virtual void Reset() {}
    virtual void Release() {}
    // Appends what the camera's frustum holds to the stage's buckets.
    virtual void CollectVisible(CVisibleSet& visibleSet, CCamera* camera, u32 stage)
    {
        (void)visibleSet;
        (void)camera;
        (void)stage;
    }
    virtual CAabb GetBounds() const;
    virtual bool Contains(CEntityRenderData* renderData) const
    {
        (void)renderData;
        return false;
    }
    // False when refused (full).
    virtual bool Insert(CEntityRenderData* renderData)
    {
        (void)renderData;
        return false;
    }
    // The shown entities whose world boxes the segment from origin to end
    // crosses, in hits (emptied first, at most RAY_HIT_MAXIMUM), nearest
    // first unless RAY_UNSORTED is given. Answers the hit count.
    u32 RayCast(const CKVector3& origin, const CKVector3& end, CKArray<SDatabaseRayHit>& hits, u32 flags);

    // The work of one visible entity: culled flag, sort key, bucket.
    static bool CollectOne(CEntityRenderData* renderData, const CFrustum* frustum, CVisibleSet& visibleSet, u32 stage);
    // Where the segment origin + t x delta (t in 0..1) enters the box; false
    // when it misses it.
    static bool SegmentEntersBox(const CKVector3& origin, const CKVector3& delta, const CAabb& box, f32* fraction);

protected:
    // Each candidate element the segment may cross (a superset is fine).
    virtual void CollectAlongSegment(const CKVector3& origin, const CKVector3& delta, CKArray<SDatabaseRayHit>& hits)
    {
        (void)origin;
        (void)delta;
        (void)hits;
    }
    static void TestRayCandidate(CEntityRenderData* renderData, const CKVector3& origin, const CKVector3& delta,
                                 CKArray<SDatabaseRayHit>& hits);
};

class CDatabaseDefault : public CDatabase
{
public:
    static constexpr u32 MAXIMUM = 65536;

    CDatabaseDefault();
    void Move(CEntityRenderData* renderData) override { (void)renderData; }
    void Remove(CEntityRenderData* renderData) override;
    void Reset() override { m_List.Clear(); }
    void Release() override;
    void CollectVisible(CVisibleSet& visibleSet, CCamera* camera, u32 stage) override;
    bool Contains(CEntityRenderData* renderData) const override { return m_List.Contains(renderData); }
    bool Insert(CEntityRenderData* renderData) override;
    u32 GetCount() const { return m_List.GetCount(); }

protected:
    void CollectAlongSegment(const CKVector3& origin, const CKVector3& delta, CKArray<SDatabaseRayHit>& hits) override;

private:
    CKArray<CEntityRenderData*> m_List;
};

// What the octree and the quadtree share; Axes is 3 or 2 (x and z).
class CDatabaseTree : public CDatabase
{
public:
    static constexpr u32 SPLIT_THRESHOLD = 16;
    static constexpr u32 COLLAPSE_THRESHOLD = 2;
    static constexpr u32 NODE_MAXIMUM = 4096;

    struct SNode;
    struct SElement
    {
        CEntityRenderData* m_RenderData;
        CAabb m_Box;
        SNode* m_Node;
    };
    struct SNode
    {
        SNode* m_Parent = nullptr;
        SNode* m_Children[8] = {};
        CKArray<SElement*> m_Elements;
        CAabb m_Box;
        s16 m_TotalElementCount = 0;
        u8 m_Classification = 0;
        u8 m_Leaf = 1;
        u8 m_Depth = 0;
    };
    struct SStatistics
    {
        u32 m_Collected = 0;
        u32 m_Visited = 0;
        u32 m_Tested = 0;
    };

    ~CDatabaseTree() override;
    void Move(CEntityRenderData* renderData) override;
    void Remove(CEntityRenderData* renderData) override;
    void Reset() override;
    void CollectVisible(CVisibleSet& visibleSet, CCamera* camera, u32 stage) override;
    CAabb GetBounds() const override { return m_Root->m_Box; }
    bool Contains(CEntityRenderData* renderData) const override { return m_Map.Contains(renderData); }
    bool Insert(CEntityRenderData* renderData) override;

    const SStatistics& GetStatistics() const { return m_Statistics; }
    const SNode* GetRoot() const { return m_Root; }
    // The node that holds the element of renderData (null when absent).
    const SNode* FindNode(CEntityRenderData* renderData) const;
    u32 GetCount() const { return m_Map.GetCount(); }
    u32 GetMaxDepth() const { return m_MaxDepth; }
    f32 GetTolerance() const { return m_Tolerance; }

protected:
    void CollectAlongSegment(const CKVector3& origin, const CKVector3& delta, CKArray<SDatabaseRayHit>& hits) override;

    CDatabaseTree(u32 childCount, u32 maxDepth, u32 stackSize, const CAabb& rootBox, f32 tolerance, u32 mapSize);

    CAabb ChildBox(const SNode& node, u32 child) const;
    bool Fits(const CAabb& child, const CAabb& box) const;
    bool InsertFrom(SNode* node, SElement* element);
    void RemoveFromNode(SElement* element);
    void DeleteSubtree(SNode* node);
    void GatherInto(SNode* node, SNode* into);
    SNode* NewNode(SNode* parent, const CAabb& box);

    u32 m_ChildCount;
    u32 m_MaxDepth;
    u32 m_StackSize;
    CKHashMap<CEntityRenderData*, SElement*> m_Map;
    SNode* m_Root;
    u32 m_SplitThreshold = SPLIT_THRESHOLD;
    u32 m_CollapseThreshold = COLLAPSE_THRESHOLD;
    u32 m_Unused = 12;
    f32 m_Tolerance;
    SStatistics m_Statistics;
    bool m_Logged = false;
};

class CDatabaseOctree : public CDatabaseTree
{
public:
    static constexpr u32 STACK_SIZE = 255;
    // Each level can push 7 more nodes than it pops: 1 + 7 x depth <= 255.
    static constexpr u32 MAX_DEPTH = 36;
    static constexpr u32 DEFAULT_ELEMENTS = 8192;

    CDatabaseOctree(const CKVector3& halfSize, const CKVector3& centre, f32 tolerance, u32 elements = DEFAULT_ELEMENTS);
};

class CDatabaseQuadtree : public CDatabaseTree
{
public:
    static constexpr u32 STACK_SIZE = 127;
    // 1 + 3 x depth <= 127.
    static constexpr u32 MAX_DEPTH = 42;
    static constexpr u32 ELEMENTS = 8192;
    static constexpr f32 HALF_HEIGHT = 25000.0f;

    CDatabaseQuadtree(const CKVector2& halfSize, const CKVector2& centre, f32 tolerance);
};

} // namespace Kavu
