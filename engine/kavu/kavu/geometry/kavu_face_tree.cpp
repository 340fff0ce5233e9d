/*
 * Builds a binary tree of boxes over a triangle mesh and answers ray and frustum queries on it.
 * Build copies the mesh, splits its faces recursively into leaves, then welds close vertices and
 * rewrites the faces' indices. Queries descend from node 0, testing child boxes first and single
 * faces in the leaves. Save and Load carry the same three arrays (nodes, vertices, faces), and
 * Load keeps only what Validate accepts, because the queries index those arrays without checks.
 * The manager at the end holds trees by key and deletes them when it is destroyed.
 */
#include "kavu/geometry/kavu_face_tree.h"

#include "jx_core/stream/jx_stream.h"
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "kavu/scene/kavu_frustum.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace Kavu
{

namespace
{
// Shared by all trees and atomic, so trees can add to it from several threads without losing a
// sum.
std::atomic<u64> g_MemoryTotal{0};

void ToNode(const CAabb& box, SFaceTreeNode& node)
{
    for (u32 a = 0; a < 3; ++a)
    {
        node.m_Centre[a] = box.m_Centre[a];
        node.m_HalfSize[a] = box.m_HalfSize[a];
    }
}

// Not normalised, and the operand order sets the sign: for two edges of a face the length is twice
// the face's area.
CKVector3 Cross(const CKVector3& a, const CKVector3& b)
{
    return CKVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

f32 Dot(const CKVector3& a, const CKVector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// -1, 0 or 1: the larger coordinate first, equal within the weld distance.
int CompareWeld(const CKVector3& a, const CKVector3& b)
{
    for (u32 axis = 0; axis < 3; ++axis)
    {
        // An axis decides only when the difference exceeds the weld distance; otherwise the next
        // axis is tried, so points that can be welded tend to end up next to each other.
        const f32 d = a[axis] - b[axis];
        if (d > CFaceTree::WELD_DISTANCE)
            return -1;
        if (d < -CFaceTree::WELD_DISTANCE)
            return 1;
    }
    return 0;
}

// Merge sort of indices: safe whatever the comparison answers (the weld
// comparison is not transitive).
void SortIndices(std::vector<u32>& items, const CKArray<CKVector3>& points)
{
    std::vector<u32> scratch(items.size());
    // Bottom-up: runs of 1, 2, 4 and so on are merged in pairs. Five items take passes of width 1,
    // 2 and 4; width 8 ends the loop.
    for (size_t width = 1; width < items.size(); width *= 2)
    {
        for (size_t lo = 0; lo < items.size(); lo += 2 * width)
        {
            // Clamped so that a short last run is copied through: with 5 items, width 2 and lo 4,
            // both mid and hi are 5.
            const size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
            {
                // The right-hand item goes first only when it is strictly before the left one, so
                // equal points keep their order.
                scratch[k++] = CompareWeld(points[items[j]], points[items[i]]) < 0 ? items[j++] : items[i++];
            }
            while (i < mid)
                scratch[k++] = items[i++];
            while (j < hi)
                scratch[k++] = items[j++];
        }
        // Swapped after each pass, so the newest order is in items whatever the number of passes.
        items.swap(scratch);
    }
}

bool WithinWeld(const CKVector3& a, const CKVector3& b)
{
    for (u32 axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(a[axis] - b[axis]) > CFaceTree::WELD_DISTANCE)
            return false;
    }
    return true;
}
} // namespace

bool SlabTest(const f32 centre[3], const f32 half[3], const CKVector3& origin, const CKVector3& inverse, f32* entry,
              f32* exit)
{
    // Entry and exit are multiples of the direction, not distances. For a slab from -1 to 1, an
    // origin at -3 and a direction of 2 (inverse 0.5), they are 1 and 2. A negative entry means
    // the origin is already past the near side.
    f32 lo = -FLT_MAX, hi = FLT_MAX;
    for (u32 a = 0; a < 3; ++a)
    {
        const f32 min = centre[a] - half[a], max = centre[a] + half[a];
        // A zero direction component has an infinite inverse. Multiplying it by a zero offset
        // would give NaN, so this axis is decided by position alone.
        if (std::isinf(inverse[a]))
        {
            // Parallel to the slab: inside it or missing the box.
            if (origin[a] < min || origin[a] > max)
            {
                *entry = FLT_MAX;
                *exit = -FLT_MAX;
                // Exit is left below entry here, so callers that ignore the answer and compare the
                // two values still see a miss.
                return false;
            }
            continue;
        }
        f32 t1 = (min - origin[a]) * inverse[a], t2 = (max - origin[a]) * inverse[a];
        // A negative direction component meets the max side first.
        if (t1 > t2)
        {
            const f32 t = t1;
            t1 = t2;
            t2 = t;
        }
        lo = t1 > lo ? t1 : lo;
        hi = t2 < hi ? t2 : hi;
    }
    *entry = lo;
    *exit = hi;
    // A box wholly behind the origin has a negative exit; a ray that only touches an edge still
    // counts as a hit.
    return hi >= 0.0f && hi >= lo;
}

CFaceTree::CFaceTree()
{
    m_Nodes.Reset(0, MAX_NODES);
}

CFaceTree::~CFaceTree() = default;

void CFaceTree::Clear()
{
    m_Nodes.Free();
    m_Vertices.Free();
    m_Faces.Free();
}

// The old tree is cleared before the arguments are checked, so a refused mesh leaves the tree
// empty. A mesh without faces gives a single leaf holding none.
bool CFaceTree::Build(const f32* positions, u32 vertexCount, const SFaceTreeFace* faces, u32 faceCount)
{
    Clear();
    // Vertex indices, face positions and face counts are stored in 16 bits, hence the limits.
    if (vertexCount > 0xFFFF || faceCount > 0xFFFF || (vertexCount != 0 && positions == nullptr) ||
        (faceCount != 0 && faces == nullptr))
    {
        return false;
    }
    // Checked up front because BuildNode and Weld use the indices as they are.
    for (u32 i = 0; i < faceCount; ++i)
    {
        if (faces[i].m_A >= vertexCount || faces[i].m_B >= vertexCount || faces[i].m_C >= vertexCount)
            return false;
    }
    m_Vertices.ResetWithCount(vertexCount, vertexCount, vertexCount);
    for (u32 i = 0; i < vertexCount; ++i)
    {
        m_Vertices[i] = CKVector3(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]);
    }
    m_Faces.Reset(faceCount, faceCount);
    m_Nodes.Reset(16, MAX_NODES);
    SFaceTreeNode root{};
    root.m_HalfSize[0] = root.m_HalfSize[1] = root.m_HalfSize[2] = 1.0f;
    // The root has to exist before BuildNode, which fills in a node already in the array.
    m_Nodes.PushBack(root);
    // A working copy: BuildNode frees the list it is given once it has split it.
    CKArray<SFaceTreeFace> all(faceCount, faceCount);
    for (u32 i = 0; i < faceCount; ++i)
    {
        all.PushBack(faces[i]);
    }
    BuildNode(0, all, 0);
    // Runs last, since it finds the vertices in use from the faces stored in the leaves.
    Weld();
    return true;
}

// In a leaf m_First is the position of its first face in m_Faces and m_Second the face count; in
// an inner node the same fields are the two child indices. Each face lands in exactly one leaf, so
// m_Faces ends with as many faces as the mesh.
void CFaceTree::MakeLeaf(u32 node, const CKArray<SFaceTreeFace>& faces)
{
    m_Nodes[node].m_Leaf = 1;
    m_Nodes[node].m_First = u16(m_Faces.GetCount());
    m_Nodes[node].m_Second = u16(faces.GetCount());
    for (const SFaceTreeFace& f : faces)
    {
        m_Faces.PushBack(f);
    }
}

// Splits the faces at the mean of their centroids, on the axis where the centroids spread most,
// and recurses into both halves. The box is written before the leaf decision, so both kinds of
// node have one.
void CFaceTree::BuildNode(u32 node, CKArray<SFaceTreeFace>& faces, u32 depth)
{
    CAabb box;
    for (const SFaceTreeFace& f : faces)
    {
        box.AddPoint(m_Vertices[f.m_A]);
        box.AddPoint(m_Vertices[f.m_B]);
        box.AddPoint(m_Vertices[f.m_C]);
    }
    ToNode(box, m_Nodes[node]);
    const u32 n = faces.GetCount();
    // A split adds two nodes, so room for both is needed. The root has depth 0 and the deepest
    // node depth MAX_DEPTH - 1, the same limit Validate applies.
    if (n <= LEAF_FACES || depth + 1 >= MAX_DEPTH || m_Nodes.GetCount() + 2 > MAX_NODES)
    {
        MakeLeaf(node, faces);
        return;
    }
    // Starting below zero lets the first axis win even when its spread is 0, and a tie keeps the
    // earlier axis.
    f32 best = -1.0f, split = 0.0f;
    u32 axis = 0;
    for (u32 a = 0; a < 3; ++a)
    {
        // Summed in double precision, as up to 65535 faces add three coordinates each.
        f64 sum = 0.0;
        for (const SFaceTreeFace& f : faces)
        {
            sum += f64(m_Vertices[f.m_A][a]) + m_Vertices[f.m_B][a] + m_Vertices[f.m_C][a];
        }
        const f32 mean = f32(sum / (3.0 * n));
        f64 spread = 0.0;
        for (const SFaceTreeFace& f : faces)
        {
            const f64 c = (f64(m_Vertices[f.m_A][a]) + m_Vertices[f.m_B][a] + m_Vertices[f.m_C][a]) / 3.0 - mean;
            // The sum of squares is not divided by the count, which is the same for the three
            // axes. Centroids at 0, 0 and 6 have mean 2 and spread 4 + 4 + 16 = 24; the split then
            // puts the two at 0 in first and the one at 6 in second.
            spread += c * c;
        }
        if (f32(spread) > best)
        {
            best = f32(spread);
            axis = a;
            split = mean;
        }
    }
    // Each list has room for all n faces, as the split may be very uneven. A centroid equal to the
    // split value goes to second.
    CKArray<SFaceTreeFace> first(n, n), second(n, n);
    for (const SFaceTreeFace& f : faces)
    {
        const f32 centroid = (m_Vertices[f.m_A][axis] + m_Vertices[f.m_B][axis] + m_Vertices[f.m_C][axis]) / 3.0f;
        (centroid < split ? first : second).PushBack(f);
    }
    // Every centroid on one side (identical centroids): no split helps.
    if (first.IsEmpty() || second.IsEmpty())
    {
        MakeLeaf(node, faces);
        return;
    }
    // Freed before recursing, so the parents' lists do not pile up in memory along the path down.
    faces.Free();
    SFaceTreeNode child{};
    child.m_HalfSize[0] = child.m_HalfSize[1] = child.m_HalfSize[2] = 1.0f;
    // The children are adjacent and come after their parent. RayNode and FrustumQuery reach the
    // second child as m_First + 1, and Validate demands both properties. Nodes are addressed by
    // index here because adding to the array can move its elements.
    const u32 index = m_Nodes.GetCount();
    m_Nodes.PushBack(child);
    m_Nodes.PushBack(child);
    m_Nodes[node].m_Leaf = 0;
    m_Nodes[node].m_First = u16(index);
    m_Nodes[node].m_Second = u16(index + 1);
    BuildNode(index, first, depth + 1);
    BuildNode(index + 1, second, depth + 1);
}

// Drops vertices that no face uses, merges those within the weld distance and points the faces at
// the result.
void CFaceTree::Weld()
{
    const u32 count = m_Vertices.GetCount();
    std::vector<u32> remap(count, 0xFFFFFFFFu);
    std::vector<u8> used(count, 0);
    for (const SFaceTreeFace& f : m_Faces)
    {
        used[f.m_A] = used[f.m_B] = used[f.m_C] = 1;
    }
    CKArray<CKVector3> kept(count, count);
    // First of two maps: original vertex to kept vertex. Unused vertices keep 0 here, which is
    // never looked up.
    std::vector<u32> keptIndex(count, 0);
    for (u32 i = 0; i < count; ++i)
    {
        if (used[i] != 0)
        {
            keptIndex[i] = kept.GetCount();
            kept.PushBack(m_Vertices[i]);
        }
    }
    std::vector<u32> order(kept.GetCount());
    for (u32 i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    SortIndices(order, kept);
    // Second map: kept vertex to welded vertex.
    std::vector<u32> output(kept.GetCount(), 0);
    CKArray<CKVector3> welded(kept.GetCount(), kept.GetCount());
    for (size_t i = 0; i < order.size();)
    {
        const CKVector3 first = kept[order[i]];
        const u32 out = welded.GetCount();
        welded.PushBack(first);
        // Compared with the group's first point rather than the previous one, so a chain cannot
        // creep. With a weld distance of 1, x values 1.6, 0.8 and 0 give one group of the first
        // two and a second for 0. The first point matches itself, so the outer loop advances each
        // time.
        while (i < order.size() && WithinWeld(kept[order[i]], first))
        {
            output[order[i++]] = out;
        }
    }
    // Faces are rewritten but not removed, which keeps the leaves' ranges valid. A face whose
    // corners were welded together has no area, and RayNode skips it by its determinant.
    for (SFaceTreeFace& f : m_Faces)
    {
        f.m_A = u16(output[keptIndex[f.m_A]]);
        f.m_B = u16(output[keptIndex[f.m_B]]);
        f.m_C = u16(output[keptIndex[f.m_C]]);
    }
    m_Vertices = std::move(welded);
}

// ---- queries -----------------------------------------------------------------------

bool CFaceTree::RayNode(u32 node, f32 entry, const CKVector3& direction, const CKVector3& origin,
                        const CKVector3& inverse, f32 length, SCollisionHitList& hits, u32 flags) const
{
    (void)entry;
    // Each leaf face is tested by solving for the hit's weights u and v and the ray parameter t,
    // the Möller–Trumbore method.
    const SFaceTreeNode& n = m_Nodes[node];
    if (n.m_Leaf != 0)
    {
        bool hit = false;
        for (u32 i = n.m_First; i < u32(n.m_First) + n.m_Second; ++i)
        {
            const SFaceTreeFace& f = m_Faces[i];
            const CKVector3 a = m_Vertices[f.m_A], b = m_Vertices[f.m_B], c = m_Vertices[f.m_C];
            const CKVector3 e1 = b - a, e2 = c - a;
            const CKVector3 p = Cross(direction, e2);
            const f32 det = Dot(e1, p);
            // Near zero when the ray runs parallel to the face or the face has no area. Either
            // sign is accepted, so both sides can be hit unless FACE_QUERY_FRONT_ONLY is set.
            if (std::fabs(det) < 0.00001f)
                continue;
            const CKVector3 t0 = origin - a;
            const f32 u = Dot(t0, p) / det;
            if (u < 0.0f || u > 1.0f)
                continue;
            const CKVector3 q = Cross(t0, e1);
            const f32 v = Dot(direction, q) / det;
            // u weighs corner b, v corner c and the remainder corner a, so u + v above 1 lies
            // outside the face.
            if (v < 0.0f || u + v > 1.0f)
                continue;
            const f32 t = Dot(e2, q) / det;
            if (t < 0.0f)
                continue;
            const CKVector3 normal = Cross(e1, e2);
            // A front hit needs the direction to run against the normal given by the order a, b,
            // c.
            if ((flags & FACE_QUERY_FRONT_ONLY) != 0 && !(Dot(direction, normal) < -0.00001f))
                continue;
            // For a segment the direction spans its whole length, so t = 1 is the end point.
            if ((flags & FACE_QUERY_SEGMENT) != 0 && t > 1.0f)
                continue;
            hit = true;
            // A full list stores nothing more, but the hit still counts in the answer.
            if (hits.m_Hits.GetCount() < hits.m_Maximum)
            {
                SCollisionHit h;
                h.m_Point = a * (1.0f - u - v) + b * u + c * v;
                // Stored with the length the cross product gives it; it is not a unit vector.
                h.m_Normal = normal;
                // t counts multiples of the direction: a direction of length 4 with t = 0.5 gives
                // a distance of 2.
                h.m_Distance = length * t;
                h.m_FaceNumber = f.m_FaceNumber;
                hits.m_Hits.PushBack(h);
            }
            // This is the first hit in the leaf's face order, which need not be the nearest.
            if ((flags & FACE_QUERY_FIRST_HIT) != 0)
                return true;
        }
        return hit;
    }
    struct SChild
    {
        u32 m_Index;
        f32 m_Entry;
        bool m_Hit;
    } children[2];
    for (u32 k = 0; k < 2; ++k)
    {
        const u32 index = n.m_First + k;
        f32 in, out;
        // The answer is ignored; the next line repeats its test from the two values and adds the
        // segment limit.
        SlabTest(m_Nodes[index].m_Centre, m_Nodes[index].m_HalfSize, origin, inverse, &in, &out);
        children[k] = SChild{index, in, out >= 0.0f && out >= in && ((flags & FACE_QUERY_SEGMENT) == 0 || in < 1.0f)};
    }
    // The child entered first is visited first, so a first-hit query tends to end in the nearer
    // box. The boxes can overlap, so this does not order the hits themselves.
    if (children[1].m_Hit && (!children[0].m_Hit || children[1].m_Entry < children[0].m_Entry))
    {
        const SChild t = children[0];
        children[0] = children[1];
        children[1] = t;
    }
    const f32 best = FLT_MAX;
    bool any = false;
    for (const SChild& child : children)
    {
        if (!child.m_Hit || !(child.m_Entry < best))
            continue;
        const bool hit = RayNode(child.m_Index, child.m_Entry, direction, origin, inverse, length, hits, flags);
        any = any || hit;
        if (hit && (flags & FACE_QUERY_FIRST_HIT) != 0)
            return true;
    }
    return any;
}

// The direction need not be a unit vector: its length scales the reported distances and, with
// FACE_QUERY_SEGMENT, sets where the ray ends.
bool CFaceTree::RayQuery(const CKVector3& direction, const CKVector3& origin, SCollisionHitList& hits, u32 flags) const
{
    KPROFILER_TICK(KDebug::PROFILE_KAVU_FACE_TREE_COLLISION);
    if (m_Nodes.IsEmpty())
    {
        return false;
    }
    const f32 length = std::sqrt(Dot(direction, direction));
    // A zero component gives an infinite inverse, which SlabTest treats as parallel to that axis's
    // slab.
    const CKVector3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
    f32 entry, exit;
    SlabTest(m_Nodes[0].m_Centre, m_Nodes[0].m_HalfSize, origin, inverse, &entry, &exit);
    if (exit < 0.0f || exit < entry || ((flags & FACE_QUERY_SEGMENT) != 0 && entry > 1.0f))
    {
        return false;
    }
    return RayNode(0, entry, direction, origin, inverse, length, hits, flags);
}

// Start with node 0 to search the whole tree. The box of the node passed in is not tested here,
// only those of its children.
bool CFaceTree::FrustumQuery(u32 node, const CFrustum& frustum, CKArray<u32>& faceNumbers, u32 flags) const
{
    if (node >= m_Nodes.GetCount())
    {
        return false;
    }
    const SFaceTreeNode& n = m_Nodes[node];
    if (n.m_Leaf != 0)
    {
        const CKMatrix4& view = frustum.GetViewMatrix();
        // The view's z axis as a direction in the space of the tree's vertices, for the facing
        // test below.
        const CKVector3 axis(view.m[2], view.m[6], view.m[10]);
        bool appended = false;
        for (u32 i = n.m_First; i < u32(n.m_First) + n.m_Second; ++i)
        {
            const SFaceTreeFace& f = m_Faces[i];
            const CKVector3 a = m_Vertices[f.m_A], b = m_Vertices[f.m_B], c = m_Vertices[f.m_C];
            // With this flag the facing alone decides; the frustum planes are not tested for
            // single faces.
            if ((flags & FACE_QUERY_FRONT_ONLY) != 0)
            {
                if (Dot(Cross(b - a, c - a), axis) > 0.0f)
                    faceNumbers.PushBack(f.m_FaceNumber);
                continue;
            }
            bool rejected = false;
            for (u32 p = 0; p < FRUSTUM_PLANE_COUNT && !rejected; ++p)
            {
                const CKVector4& plane = frustum.GetPlane(p);
                auto value = [&](const CKVector3& v)
                { return plane.x * v.x + plane.y * v.y + plane.z * v.z + plane.w; };
                // Rejected only when all three corners lie behind the same plane. A face outside
                // the frustum near a corner may be behind no single plane and is still reported.
                rejected = value(a) < 0.0f && value(b) < 0.0f && value(c) < 0.0f;
            }
            if (!rejected)
            {
                faceNumbers.PushBack(f.m_FaceNumber);
                appended = true;
            }
        }
        return (flags & FACE_QUERY_FRONT_ONLY) != 0 ? n.m_Second != 0 : appended;
    }
    bool any = false;
    for (u32 k = 0; k < 2; ++k)
    {
        const SFaceTreeNode& child = m_Nodes[n.m_First + k];
        CAabb box;
        box.m_Centre = CKVector3(child.m_Centre[0], child.m_Centre[1], child.m_Centre[2]);
        box.m_HalfSize = CKVector3(child.m_HalfSize[0], child.m_HalfSize[1], child.m_HalfSize[2]);
        bool visible = true;
        if (!frustum.TestAabb(box, visible))
            continue;
        const bool found = FrustumQuery(n.m_First + k, frustum, faceNumbers, flags);
        any = any || found;
        // Stops after the first child that reports something; a leaf visited before that has still
        // appended all its matching faces.
        if (found && (flags & FACE_QUERY_FIRST_HIT) != 0)
            break;
    }
    return any;
}

// ---- record ---------------------------------------------------------------------------

bool CFaceTree::Save(CKStream* stream)
{
    // Each array is written as a count followed by its elements, field by field, in the order Load
    // reads them. A failed write ends the record where it stands.
    if (!KStreamWriteU32(stream, m_Nodes.GetCount()))
    {
        return false;
    }
    for (const SFaceTreeNode& n : m_Nodes)
    {
        for (u32 a = 0; a < 3; ++a)
        {
            if (!KStreamWriteFloat(stream, n.m_Centre[a]))
                return false;
        }
        for (u32 a = 0; a < 3; ++a)
        {
            if (!KStreamWriteFloat(stream, n.m_HalfSize[a]))
                return false;
        }
        // Completes 32 bytes a node: six floats, the leaf byte, three bytes of padding and two
        // 16-bit fields.
        if (!KStreamWriteU8(stream, n.m_Leaf) || !stream->Write(n.m_Pad, 3) || !KStreamWriteU16(stream, n.m_First) ||
            !KStreamWriteU16(stream, n.m_Second))
            return false;
    }
    if (!KStreamWriteU32(stream, m_Vertices.GetCount()))
    {
        return false;
    }
    for (const CKVector3& v : m_Vertices)
    {
        if (!KStreamWriteFloat(stream, v.x) || !KStreamWriteFloat(stream, v.y) || !KStreamWriteFloat(stream, v.z))
            return false;
    }
    if (!KStreamWriteU32(stream, m_Faces.GetCount()))
    {
        return false;
    }
    for (const SFaceTreeFace& f : m_Faces)
    {
        if (!KStreamWriteU16(stream, f.m_A) || !KStreamWriteU16(stream, f.m_B) || !KStreamWriteU16(stream, f.m_C) ||
            !KStreamWriteU16(stream, f.m_FaceNumber))
            return false;
    }
    return true;
}

// Replaces the current tree; any failure leaves it empty rather than partly read.
bool CFaceTree::Load(CKStream* stream)
{
    Clear();
    u32 nodes;
    // The count is checked against the bytes left before anything is allocated: 100 nodes need
    // 3200 bytes. Vertices (12 bytes each) and faces (8) get the same check.
    if (!KStreamReadU32(stream, &nodes) || nodes > 0xFFFF || u64(nodes) * 32 > KStreamKnownRemaining(stream))
    {
        return false;
    }
    m_Nodes.ResetWithCount(nodes, nodes, nodes);
    bool ok = true;
    for (u32 i = 0; i < nodes && ok; ++i)
    {
        SFaceTreeNode& n = m_Nodes[i];
        for (u32 a = 0; a < 3 && ok; ++a)
            ok = KStreamReadFloat(stream, &n.m_Centre[a]);
        for (u32 a = 0; a < 3 && ok; ++a)
            ok = KStreamReadFloat(stream, &n.m_HalfSize[a]);
        ok = ok && KStreamReadU8(stream, &n.m_Leaf) && stream->Read(n.m_Pad, 3) && KStreamReadU16(stream, &n.m_First) &&
             KStreamReadU16(stream, &n.m_Second);
    }
    u32 vertices = 0;
    ok = ok && KStreamReadU32(stream, &vertices) && vertices <= 0xFFFF &&
         u64(vertices) * 12 <= KStreamKnownRemaining(stream);
    if (ok)
    {
        m_Vertices.ResetWithCount(vertices, vertices, vertices);
        for (u32 i = 0; i < vertices && ok; ++i)
        {
            ok = KStreamReadFloat(stream, &m_Vertices[i].x) && KStreamReadFloat(stream, &m_Vertices[i].y) &&
                 KStreamReadFloat(stream, &m_Vertices[i].z);
        }
    }
    u32 faces = 0;
    ok = ok && KStreamReadU32(stream, &faces) && faces <= 0xFFFF && u64(faces) * 8 <= KStreamKnownRemaining(stream);
    if (ok)
    {
        m_Faces.ResetWithCount(faces, faces, faces);
        for (u32 i = 0; i < faces && ok; ++i)
        {
            SFaceTreeFace& f = m_Faces[i];
            ok = KStreamReadU16(stream, &f.m_A) && KStreamReadU16(stream, &f.m_B) && KStreamReadU16(stream, &f.m_C) &&
                 KStreamReadU16(stream, &f.m_FaceNumber);
        }
    }
    // Validate has to wait until all three arrays are read, as it checks nodes against faces and
    // faces against vertices.
    if (!ok || !Validate())
    {
        Clear();
        return false;
    }
    return true;
}

// Checks what the queries rely on: leaf ranges inside m_Faces, children inside m_Nodes, bounded
// depth and vertex indices in range.
bool CFaceTree::Validate() const
{
    const u32 nodes = m_Nodes.GetCount();
    if (nodes == 0)
    {
        return m_Faces.IsEmpty();
    }
    std::vector<u8> depth(nodes, 0);
    for (u32 i = 0; i < nodes; ++i)
    {
        const SFaceTreeNode& n = m_Nodes[i];
        if (n.m_Leaf != 0)
        {
            if (u32(n.m_First) + n.m_Second > m_Faces.GetCount())
                return false;
            continue;
        }
        const u32 child = n.m_First;
        // Children must come after their parent, which rules out cycles and lets one forward pass
        // work out the depths. The depth limit bounds the recursion of the queries.
        if (child <= i || child + 1 >= nodes || n.m_Second != child + 1 || depth[i] + 1u >= MAX_DEPTH)
            return false;
        for (u32 k = 0; k < 2; ++k)
        {
            // Two parents may name the same child; the larger depth is kept, so the longest path
            // is the one checked.
            depth[child + k] = std::max<u8>(depth[child + k], u8(depth[i] + 1));
        }
    }
    for (const SFaceTreeFace& f : m_Faces)
    {
        if (f.m_A >= m_Vertices.GetCount() || f.m_B >= m_Vertices.GetCount() || f.m_C >= m_Vertices.GetCount())
            return false;
    }
    return true;
}

void CFaceTree::AddMemoryStats() const
{
    // Counts elements at their record sizes: 3 nodes, 10 faces and 12 vertices add 96 + 80 + 144 =
    // 320 bytes. Calling it again without a reset counts the tree again.
    g_MemoryTotal += u64(m_Nodes.GetCount()) * 32 + u64(m_Faces.GetCount()) * 8 + u64(m_Vertices.GetCount()) * 12;
}

u64 CFaceTree::GetMemoryStatsTotal()
{
    return g_MemoryTotal.load();
}

void CFaceTree::ResetMemoryStats()
{
    g_MemoryTotal = 0;
}

// ---- manager -------------------------------------------------------------------------

CFaceTreeManager::CFaceTreeManager(u32 poolSize) : CResourceManager<CFaceTree>(poolSize, poolSize)
{
    SetBankSectionManager(eBankSectionFaceTree, this);
}

CFaceTreeManager::~CFaceTreeManager()
{
    // The pointers are collected first and both containers emptied before any tree is deleted, so
    // neither refers to a deleted tree.
    std::vector<CFaceTree*> trees;
    m_Resources.ForEach([&](u32, CFaceTree* tree) { trees.push_back(tree); });
    m_Resources.Clear();
    m_LastLoaded.Clear();
    for (CFaceTree* tree : trees)
    {
        delete tree;
    }
}

CFaceTree* CFaceTreeManager::Get(u32 key)
{
    // Key 0 stands for no tree and is answered with null without a lookup, like an unknown key.
    CFaceTree** found = key != 0 ? m_Resources.FindValue(key) : nullptr;
    return found != nullptr ? *found : nullptr;
}

CFaceTree* CFaceTreeManager::Create(const char* path, u32 classTag)
{
    (void)path;
    (void)classTag;
    // The new tree has no nodes, so queries on it answer false until Build or Load fills it.
    return new CFaceTree;
}

} // namespace Kavu
