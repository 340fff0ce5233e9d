// Kavu::CSceneCollision: the game-side spatial index of the scene's
// entities that have a face tree, answering ray, segment, frustum and
// swept-box questions at triangle precision. An octree of entities (split
// at 16, collapsed below 4, no deeper than MAX_DEPTH so the 255-entry
// traversal stack cannot overflow) whose elements ask their entity for its
// current world box; the triangles are tested in each entity's object
// space. The scene keeps it up to date; nothing is locked.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

class CEntity;
class CFrustum;

enum : u32
{
    COLLISION_QUERY_UNSORTED = 0x8,
};

// The faces of one entity a frustum or sweep query found.
struct SCollisionFaceSet
{
    u8 m_User[28] = {};
    CEntity* m_Entity = nullptr;
    CKArray<u32> m_Faces;
    u32 m_Count = 0;
};

// Entry from the slab test of the ray against the box; false when missed.
bool RayIntersectsBox(const CKVector3& origin, const CKVector3& inverseDirection, const CAabb& box, f32* entry,
                      bool segment = false);

class CSceneCollision
{
public:
    static constexpr u32 SPLIT_THRESHOLD = 16;
    static constexpr u32 COLLAPSE_THRESHOLD = 4;
    static constexpr u32 STACK_SIZE = 255;
    static constexpr u32 MAX_DEPTH = 36;
    static constexpr u32 NODE_MAXIMUM = 4096;
    static constexpr u32 DEFAULT_HIT_MAXIMUM = 1024;
    static constexpr u32 FRUSTUM_FACE_MAXIMUM = 32768;

    CSceneCollision(const CKVector3& centre, const CKVector3& halfSize);
    ~CSceneCollision();
    CSceneCollision(const CSceneCollision&) = delete;
    CSceneCollision& operator=(const CSceneCollision&) = delete;

    // Nothing for an entity without geometry or face tree, with the flag
    // 0x20000, already present, or when the map is full.
    void Add(CEntity* entity);
    void Remove(CEntity* entity);
    void Move(CEntity* entity);
    bool Contains(CEntity* entity) const { return m_Map.Contains(entity); }
    u32 GetCount() const { return m_Map.GetCount(); }

    // Hits nearest first (unless flag 8); false with an empty list for a
    // zero direction.
    bool RayCast(const CKVector3& origin, const CKVector3& direction, SCollisionHitList& hits, u32 flags);
    bool SegmentCast(const CKVector3& from, const CKVector3& to, SCollisionHitList& hits, u32 flags);
    bool FrustumQuery(const CFrustum& frustum, CKArray<SCollisionFaceSet>& results, u32 flags);
    bool SweepQuery(const CKVector3& from, const CKVector3& to, const CKVector2& halfExtents,
                    CKArray<SCollisionFaceSet>& results, u32 flags);

    u32 GetDepth() const;

private:
    struct SNode;
    struct SElement
    {
        CEntity* m_Entity;
        SNode* m_Node;
    };
    struct SNode
    {
        SNode* m_Parent = nullptr;
        SNode* m_Children[8] = {};
        CKArray<SElement*> m_Elements;
        CAabb m_Box;
        s32 m_TotalElementCount = 0;
        u8 m_Leaf = 1;
        u8 m_Depth = 0;
    };

    bool RayQuery(const CKVector3& origin, const CKVector3& direction, SCollisionHitList& hits, u32 flags);
    bool Insert(SNode* node, SElement* element);
    void Split(SNode* node);
    void Detach(SElement* element);
    void Gather(SNode* node, SNode* into);
    void DeleteNode(SNode* node);
    static CAabb ChildBox(const SNode& node, u32 child);
    static bool Fits(const CAabb& child, const CAabb& box);

    CKHashMap<CEntity*, SElement*> m_Map;
    SNode* m_Root;
};

} // namespace Kavu
