/*
 * Keeps entities in an octree by their world boxes and answers ray, segment, frustum and sweep
 * queries down to single faces. A map owns one element per entity, and that element points at the
 * node listing it, so removal needs no search. Queries walk the nodes with a fixed stack, cull by
 * node box and then entity box, and pass the query in object space to the entity's face tree. The
 * tree does not watch its entities: Move has to follow a change of box, and Remove has to come
 * before an entity is destroyed.
 */
#include "kavu/collision/kavu_scene_collision.h"

#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/resource/kavu_config_manager.h"
#include "kavu/scene/kavu_frustum.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Kavu
{

namespace
{
// Tested in Add alone, so setting this render flag on an entity already in the tree does not take
// it out.
constexpr u32 NO_COLLISION = 0x20000;

// Looks the tree up by key on each use instead of storing a pointer, so an entity whose face tree
// is gone is skipped by queries. An empty tree counts as none, which lets FrustumQuery read node
// 0.
CFaceTree* FaceTreeOf(CEntity* entity)
{
    CGeometryMesh* geometry = entity->GetGeometry();
    CFaceTreeManager* trees = CFaceTreeManager::Instance();
    if (geometry == nullptr || trees == nullptr || geometry->GetFaceTreeKey() == 0)
    {
        return nullptr;
    }
    CFaceTree* tree = trees->Get(geometry->GetFaceTreeKey());
    return tree != nullptr && !tree->IsEmpty() ? tree : nullptr;
}

// Material of the sequence whose faces hold face.
u32 MaterialOfFace(CGeometryMesh* geometry, u32 face)
{
    CSequenceBuffer* sequences = geometry != nullptr ? geometry->GetSequenceBuffer() : nullptr;
    for (u32 i = 0; sequences != nullptr && i < sequences->GetSize(); ++i)
    {
        const CMeshSequence& s = sequences->GetSequences()[i];
        // m_ListFirst counts indices while m_ListCount counts faces, hence the division on one
        // side: a first index of 30 with a count of 10 covers faces 10 to 19.
        if (face >= s.m_ListFirst / 3 && face < s.m_ListFirst / 3 + s.m_ListCount)
            return s.m_MaterialKey;
    }
    return 0;
}

CKVector3 TransformVector(const CKVector3& v, const CKMatrix4x3& m)
{
    CKVector3 out;
    RotateVector(v, out, m);
    return out;
}

// n by the transpose of the inverse: n' = inverse * n (column vector form).
CKVector3 TransformNormal(const CKVector3& n, const CKMatrix4x3& inverse)
{
    // Keeps normals perpendicular under uneven scale. With x doubled, inverse.m[0] is 0.5 and (1,
    // 1, 0) becomes (0.5, 1, 0), still at right angles to the stretched edge (2, -1, 0). The
    // length changes, so the caller normalises.
    return CKVector3(inverse.m[0] * n.x + inverse.m[1] * n.y + inverse.m[2] * n.z,
                     inverse.m[3] * n.x + inverse.m[4] * n.y + inverse.m[5] * n.z,
                     inverse.m[6] * n.x + inverse.m[7] * n.y + inverse.m[8] * n.z);
}

CKVector3 Inverse(const CKVector3& d)
{
    // A zero component becomes infinity, which RayIntersectsBox recognises as an axis the ray does
    // not move along.
    return CKVector3(1.0f / d.x, 1.0f / d.y, 1.0f / d.z);
}

void FreeResults(CKArray<SCollisionFaceSet>& results)
{
    results.Clear();
}
} // namespace

// Slab test: intersects the ranges of t in which the ray lies between the box's planes on each
// axis. t is in units of the direction's length, so for a segment 1 is its end point. With origin
// 0, direction 2 and a box from 4 to 6 on an axis, t runs from 2 to 3. entry is negative when the
// origin is inside the box, and stays unwritten when a parallel axis misses.
bool RayIntersectsBox(const CKVector3& origin, const CKVector3& inverse, const CAabb& box, f32* entry, bool segment)
{
    f32 nearest = -FLT_MAX, farthest = FLT_MAX;
    const f32 o[3] = {origin.x, origin.y, origin.z};
    const f32 inv[3] = {inverse.x, inverse.y, inverse.z};
    const f32 c[3] = {box.m_Centre.x, box.m_Centre.y, box.m_Centre.z};
    const f32 h[3] = {box.m_HalfSize.x, box.m_HalfSize.y, box.m_HalfSize.z};
    for (u32 a = 0; a < 3; ++a)
    {
        // Handled apart because infinity times zero is NaN when the origin lies exactly on a
        // plane.
        if (std::isinf(inv[a]))
        {
            // Parallel to the slab: inside it, or the box is missed.
            if (o[a] < c[a] - h[a] || o[a] > c[a] + h[a])
                return false;
            continue;
        }
        f32 t1 = inv[a] * ((c[a] - h[a]) - o[a]), t2 = inv[a] * ((c[a] + h[a]) - o[a]);
        nearest = std::max(nearest, std::min(t1, t2));
        farthest = std::min(farthest, std::max(t1, t2));
    }
    if (entry != nullptr)
    {
        *entry = nearest;
    }
    // A negative farthest means the box is behind the origin; farthest below nearest means the
    // axis ranges do not overlap.
    return farthest >= 0.0f && farthest >= nearest && (!segment || nearest <= 1.0f);
}

// The root box is fixed from here on and queries test it first, so it should enclose all the space
// they are meant to cover.
CSceneCollision::CSceneCollision(const CKVector3& centre, const CKVector3& halfSize)
{
    const u32 elements = GetEnginePoolSizes().m_CollisionElements;
    m_Map.Init(elements < 64 ? elements : 64, elements);
    m_Root = new SNode();
    m_Root->m_Box.m_Centre = centre;
    m_Root->m_Box.m_HalfSize = halfSize;
}

CSceneCollision::~CSceneCollision()
{
    // Nodes hold plain pointers to elements and do not free them; the map does that in the loop
    // below. The entities belong to others.
    DeleteNode(m_Root);
    for (auto& entry : m_Map)
    {
        delete entry.m_Value;
    }
    m_Map.Clear();
}

void CSceneCollision::DeleteNode(SNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    for (SNode*& child : node->m_Children)
    {
        DeleteNode(child);
        child = nullptr;
    }
    delete node;
}

// ---- tree ---------------------------------------------------------------------------

CAabb CSceneCollision::ChildBox(const SNode& node, u32 child)
{
    const CKVector3 h = node.m_Box.m_HalfSize * 0.5f;
    CAabb box;
    box.m_HalfSize = h;
    // Bits 4, 2 and 1 of the index pick the positive side in x, y and z. For a parent at the
    // origin with half size 8, child 5 is centred at (4, -4, 4) with half size 4.
    box.m_Centre = node.m_Box.m_Centre + CKVector3((child & 4) != 0 ? h.x : -h.x, (child & 2) != 0 ? h.y : -h.y,
                                                   (child & 1) != 0 ? h.z : -h.z);
    return box;
}

// True when box lies wholly inside child, touching sides included. On one axis with child centre 4
// and half size 4, a box at 6 with half size 2 fits (2 + 2 = 4), but one at 7 does not (3 + 2 =
// 5).
bool CSceneCollision::Fits(const CAabb& child, const CAabb& box)
{
    const CKVector3 d = box.m_Centre - child.m_Centre;
    return std::fabs(d.x) + box.m_HalfSize.x <= child.m_HalfSize.x &&
           std::fabs(d.y) + box.m_HalfSize.y <= child.m_HalfSize.y &&
           std::fabs(d.z) + box.m_HalfSize.z <= child.m_HalfSize.z;
}

void CSceneCollision::Split(SNode* node)
{
    node->m_Leaf = 0;
    for (u32 k = 0; k < 8; ++k)
    {
        SNode* child = new SNode();
        child->m_Parent = node;
        child->m_Box = ChildBox(*node, k);
        child->m_Depth = u8(node->m_Depth + 1);
        node->m_Children[k] = child;
    }
    // Elements that straddle a boundary between children, or that a child cannot take, stay in
    // this node.
    CKArray<SElement*> kept;
    for (SElement* element : node->m_Elements)
    {
        const CAabb box = element->m_Entity->GetAabb();
        SNode* into = nullptr;
        for (u32 k = 0; k < 8 && into == nullptr; ++k)
        {
            if (Fits(node->m_Children[k]->m_Box, box))
                into = node->m_Children[k];
        }
        if (into == nullptr || into->m_Elements.PushBack(element) == nullptr)
        {
            kept.PushBack(element);
            continue;
        }
        element->m_Node = into;
        // Totals cover a whole subtree, and this node and its ancestors already count the element,
        // so just the child's total grows.
        ++into->m_TotalElementCount;
    }
    node->m_Elements = kept;
}

// Descends to the smallest node that wholly holds the entity's box, splitting full leaves on the
// way. Returns false with no totals changed if that node cannot take the element; the caller then
// has to drop it.
bool CSceneCollision::Insert(SNode* node, SElement* element)
{
    const CAabb box = element->m_Entity->GetAabb();
    for (;;)
    {
        // The split comes before the child search, so the new children are candidates in the same
        // pass.
        if (node->m_Leaf != 0 && node->m_Elements.GetCount() >= SPLIT_THRESHOLD && node->m_Depth < MAX_DEPTH)
        {
            Split(node);
        }
        SNode* into = nullptr;
        for (u32 k = 0; node->m_Leaf == 0 && k < 8 && into == nullptr; ++k)
        {
            if (Fits(node->m_Children[k]->m_Box, box))
                into = node->m_Children[k];
        }
        if (into == nullptr)
        {
            break;
        }
        node = into;
    }
    if (node->m_Elements.GetCount() >= NODE_MAXIMUM || node->m_Elements.PushBack(element) == nullptr)
    {
        return false;
    }
    element->m_Node = node;
    // Detach undoes exactly this walk, and its collapse decision depends on the two staying in
    // step.
    for (SNode* n = node; n != nullptr; n = n->m_Parent)
    {
        ++n->m_TotalElementCount;
    }
    return true;
}

// Empties everything below node into one list and frees the nodes. Children are gathered depth
// first, so a child has no children of its own left when it is deleted. The total of into is left
// alone because it already includes these elements.
void CSceneCollision::Gather(SNode* node, SNode* into)
{
    for (SNode*& child : node->m_Children)
    {
        if (child == nullptr)
            continue;
        Gather(child, into);
        for (SElement* element : child->m_Elements)
        {
            into->m_Elements.PushBack(element);
            element->m_Node = into;
        }
        child->m_Elements.Clear();
        DeleteNode(child);
        child = nullptr;
    }
}

// Works from the stored node and not from the entity's box, so it is correct even after the box
// has changed. Elements may shift to another node here, and the node just left may be freed by the
// collapse.
void CSceneCollision::Detach(SElement* element)
{
    SNode* node = element->m_Node;
    if (node == nullptr)
    {
        return;
    }
    node->m_Elements.RemoveSwap(element);
    element->m_Node = nullptr;
    SNode* collapse = nullptr;
    for (SNode* n = node; n != nullptr; n = n->m_Parent)
    {
        --n->m_TotalElementCount;
        if (n->m_Leaf == 0 && n->m_TotalElementCount < s32(COLLAPSE_THRESHOLD))
            collapse = n;
    }
    if (collapse != nullptr)
    {
        Gather(collapse, collapse);
        collapse->m_Leaf = 1;
    }
}

// Popping a node and pushing eight children adds seven entries, so a tree three levels below the
// root needs at most 1 + 3 * 7 = 22 slots. Raising MAX_DEPTH means checking STACK_SIZE, here and
// in the queries.
u32 CSceneCollision::GetDepth() const
{
    u32 deepest = 0;
    SNode* stack[STACK_SIZE];
    u32 top = 0;
    stack[top++] = m_Root;
    while (top != 0)
    {
        SNode* node = stack[--top];
        deepest = std::max<u32>(deepest, node->m_Depth);
        for (SNode* child : node->m_Children)
        {
            if (child != nullptr && top < STACK_SIZE)
                stack[top++] = child;
        }
    }
    return deepest;
}

// ---- maintenance ---------------------------------------------------------------------

void CSceneCollision::Add(CEntity* entity)
{
    // Refusals are silent. An entity whose face tree is not available yet is among them and needs
    // another Add later.
    if (entity == nullptr || entity->GetGeometryId() == 0 || (entity->GetRenderFlag() & NO_COLLISION) != 0 ||
        m_Map.Contains(entity) || FaceTreeOf(entity) == nullptr || m_Map.GetCount() >= m_Map.GetMaximum())
    {
        return;
    }
    SElement** slot = m_Map.Insert(entity);
    if (slot == nullptr)
    {
        return;
    }
    SElement* element = new SElement{entity, nullptr};
    *slot = element;
    // On failure the map entry is undone as well, so an entity is in both the map and the tree or
    // in neither.
    if (!Insert(m_Root, element))
    {
        m_Map.Remove(entity);
        delete element;
    }
}

void CSceneCollision::Remove(CEntity* entity)
{
    SElement** found = m_Map.FindValue(entity);
    if (found == nullptr)
    {
        return;
    }
    // Copied out first, because found points into the map entry that is removed below. Detach must
    // precede the delete, as the node still lists this pointer.
    SElement* element = *found;
    Detach(element);
    m_Map.Remove(entity);
    delete element;
}

// Takes the element out and inserts it again from the root with the entity's current box. If no
// node can take it, the entity leaves the collision scene and needs a new Add.
void CSceneCollision::Move(CEntity* entity)
{
    SElement** found = m_Map.FindValue(entity);
    if (found == nullptr)
    {
        return;
    }
    SElement* element = *found;
    Detach(element);
    if (!Insert(m_Root, element))
    {
        m_Map.Remove(entity);
        delete element;
    }
}

// ---- ray queries -------------------------------------------------------------------------

bool CSceneCollision::RayCast(const CKVector3& origin, const CKVector3& direction, SCollisionHitList& hits, u32 flags)
{
    CKVector3 unit = direction;
    // Written as a negated comparison so that a NaN length is rejected along with zero.
    if (!(unit.LengthSquared() > 0.0f))
    {
        hits.m_Hits.Clear();
        return false;
    }
    unit.Normalize();
    // With a unit direction t equals world distance; the segment flag is cleared because it would
    // cut the ray off at length 1.
    return RayQuery(origin, unit, hits, flags & ~u32(FACE_QUERY_SEGMENT));
}

bool CSceneCollision::SegmentCast(const CKVector3& from, const CKVector3& to, SCollisionHitList& hits, u32 flags)
{
    const CKVector3 direction = to - from;
    if (!(direction.LengthSquared() > 0.0f))
    {
        hits.m_Hits.Clear();
        return false;
    }
    // The direction keeps its full length, so t = 1 falls on to, the limit the segment test uses.
    return RayQuery(from, direction, hits, flags | FACE_QUERY_SEGMENT);
}

bool CSceneCollision::RayQuery(const CKVector3& origin, const CKVector3& direction, SCollisionHitList& hits, u32 flags)
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_SCENE_COLLISION);
    // The default applies when the caller has set neither a maximum nor a capacity.
    if (hits.m_Maximum == 0 && hits.m_Hits.GetCapacity() == 0)
    {
        hits.m_Maximum = DEFAULT_HIT_MAXIMUM;
    }
    hits.m_Hits.Clear();
    const bool segment = (flags & FACE_QUERY_SEGMENT) != 0;
    const CKVector3 inverse = Inverse(direction);
    SNode* stack[STACK_SIZE];
    u32 top = 0;
    stack[top++] = m_Root;
    bool hit = false;
    while (top != 0)
    {
        SNode* node = stack[--top];
        if (!RayIntersectsBox(origin, inverse, node->m_Box, nullptr, segment))
            continue;
        // Inner nodes hold elements too, those crossing a child boundary, so the list is checked
        // at every level.
        for (SElement* element : node->m_Elements)
        {
            CEntity* entity = element->m_Entity;
            if (!RayIntersectsBox(origin, inverse, entity->GetAabb(), nullptr, segment))
                continue;
            CFaceTree* tree = FaceTreeOf(entity);
            if (tree == nullptr)
                continue;
            const CKMatrix4x3& object = entity->GetObjectMatrix();
            const CKMatrix4x3& inverseObject = entity->GetObjectMatrixInverse();
            const CKVector3 localOrigin = origin.TransformByMatrix(inverseObject);
            // Left unnormalised: an affine transform keeps t, so the end of a segment stays at 1
            // in object space.
            const CKVector3 localDirection = TransformVector(direction, inverseObject);
            // Hits from this index on belong to the current entity; earlier ones are already in
            // world space and must not be transformed twice.
            const u32 before = hits.m_Hits.GetCount();
            if (!tree->RayQuery(localDirection, localOrigin, hits, flags & ~u32(COLLISION_QUERY_UNSORTED)))
                continue;
            CGeometryMesh* geometry = entity->GetGeometry();
            for (u32 i = before; i < hits.m_Hits.GetCount(); ++i)
            {
                SCollisionHit& h = hits.m_Hits[i];
                h.m_Entity = entity;
                h.m_Material = MaterialOfFace(geometry, h.m_FaceNumber);
                h.m_Point = h.m_Point.TransformByMatrix(object);
                CKVector3 normal = TransformNormal(h.m_Normal, inverseObject);
                // Guards Normalize against a vanishing normal by facing back along the ray. The
                // second fallback matters for very short segments, since RayCast passes unit
                // directions.
                if (normal.Length() < 0.00001f)
                {
                    normal = direction * -1.0f;
                    if (normal.Length() < 0.00001f)
                        normal = CKVector3(1.0f, 0.0f, 0.0f);
                }
                normal.Normalize();
                h.m_Normal = normal;
                // Measured again in world space, because distances from differently scaled
                // entities would not compare in the sort.
                h.m_Distance = (h.m_Point - origin).Length();
            }
            hit = true;
            // Stops at the first entity hit in stack order, which need not be the nearest one.
            // Clearing top and leaving this loop leads to the check below, which ends the walk.
            if ((flags & FACE_QUERY_FIRST_HIT) != 0)
            {
                top = 0;
                break;
            }
        }
        if (hit && (flags & FACE_QUERY_FIRST_HIT) != 0)
            break;
        for (SNode* child : node->m_Children)
        {
            // The depth bound keeps the stack from filling.
            if (child != nullptr && top < STACK_SIZE)
                stack[top++] = child;
        }
    }
    if ((flags & COLLISION_QUERY_UNSORTED) == 0)
    {
        std::sort(hits.m_Hits.begin(), hits.m_Hits.end(),
                  [](const SCollisionHit& a, const SCollisionHit& b) { return a.m_Distance < b.m_Distance; });
    }
    return hit;
}

// ---- frustum queries ------------------------------------------------------------------------

bool CSceneCollision::FrustumQuery(const CFrustum& frustum, CKArray<SCollisionFaceSet>& results, u32 flags)
{
    FreeResults(results);
    SNode* stack[STACK_SIZE];
    u32 top = 0;
    stack[top++] = m_Root;
    CKArray<u32> faces(0, FRUSTUM_FACE_MAXIMUM);
    while (top != 0)
    {
        SNode* node = stack[--top];
        if (!frustum.IsAabbVisible(node->m_Box))
            continue;
        for (SElement* element : node->m_Elements)
        {
            CEntity* entity = element->m_Entity;
            CFaceTree* tree = FaceTreeOf(entity);
            if (tree == nullptr || !frustum.IsAabbVisible(entity->GetAabb()))
                continue;
            CFrustum local(frustum);
            CKMatrix4 object;
            object.Set(entity->GetObjectMatrix());
            // Putting the object matrix before the view brings the frustum into object space, so
            // the tree's boxes and faces are tested as stored. The planes have to be rebuilt after
            // the view is set.
            local.SetViewMatrix(CKMatrix4::Multiply(object, frustum.GetViewMatrix()));
            local.UpdatePlanes();
            const SFaceTreeNode& root = tree->GetNodes()[0];
            CAabb rootBox;
            rootBox.m_Centre = CKVector3(root.m_Centre[0], root.m_Centre[1], root.m_Centre[2]);
            rootBox.m_HalfSize = CKVector3(root.m_HalfSize[0], root.m_HalfSize[1], root.m_HalfSize[2]);
            // With the front-only flag this early rejection is skipped and the tree query alone
            // decides.
            if ((flags & FACE_QUERY_FRONT_ONLY) == 0 && !local.IsAabbVisible(rootBox))
                continue;
            faces.Clear();
            tree->FrustumQuery(0, local, faces, flags);
            if (faces.GetCount() == 0)
                continue;
            SCollisionFaceSet* set = results.PushBack();
            if (set == nullptr)
                continue;
            set->m_Entity = entity;
            set->m_Faces = faces;
            set->m_Count = faces.GetCount();
        }
        for (SNode* child : node->m_Children)
        {
            if (child != nullptr && top < STACK_SIZE)
                stack[top++] = child;
        }
    }
    return results.GetCount() != 0;
}

// Treats the sweep as an orthographic frustum as long as the path and halfExtents wide and high to
// either side. A sweep of zero length finds nothing, whatever its extents.
bool CSceneCollision::SweepQuery(const CKVector3& from, const CKVector3& to, const CKVector2& halfExtents,
                                 CKArray<SCollisionFaceSet>& results, u32 flags)
{
    CKVector3 forward = from - to;
    const f32 length = forward.Length();
    if (!(length > 0.0f))
    {
        FreeResults(results);
        return false;
    }
    forward = forward * (1.0f / length);
    CFrustum frustum;
    frustum.SetOrthoBounds(-halfExtents.x, halfExtents.y, halfExtents.x, -halfExtents.y);
    frustum.m_Near = 0.0f;
    frustum.m_Far = length;
    frustum.UpdateProjection();
    CKVector3 reference(0.0f, 0.0f, 1.0f);
    // A sweep almost along z would give a near-zero cross product, so x takes over as reference.
    // For forward (0, 0, 1) side becomes (0, 1, 0) and up (1, 0, 0), so halfExtents.x then runs
    // along world y.
    if (std::fabs(forward.Dot(reference)) > 0.99999f)
    {
        reference = CKVector3(1.0f, 0.0f, 0.0f);
    }
    CKVector3 side = forward.Cross(reference);
    side.Normalize();
    // Needs no normalising, being the cross product of two perpendicular unit vectors.
    const CKVector3 up = side.Cross(forward);
    CKMatrix4x3 world;
    world.m[0] = side.x, world.m[1] = side.y, world.m[2] = side.z;
    world.m[3] = up.x, world.m[4] = up.y, world.m[5] = up.z;
    world.m[6] = forward.x, world.m[7] = forward.y, world.m[8] = forward.z;
    // The origin sits at to and the third axis points back along the path, so from lies length
    // away on it.
    world.SetTranslation(to);
    frustum.UpdateView(world, false);
    frustum.UpdatePlanes();
    return FrustumQuery(frustum, results, flags);
}

} // namespace Kavu
