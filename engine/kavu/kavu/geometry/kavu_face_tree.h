// Kavu::CFaceTree ('GMFT'): a bounding-volume hierarchy over the triangles
// of one mesh, in the mesh's object space, for ray, segment and frustum
// queries at triangle precision. A resource of the face-tree manager
// (Kavu::CFaceTreeManager), saved and loaded with the meshes of a "geo"
// bank. The tree keeps its own copy of the positions and faces.
//
// Record (values in the stream's byte order): u32 node count N, N nodes of
// 32 bytes (box centre and half size as six floats, u8 leaf flag, three
// bytes kept as they are, u16 first child or first face, u16 second child
// or face count); u32 vertex count V, V positions of three floats; u32
// face count F, F faces of four u16 (vertex A, B, C, face number).
//
// Load checks every count against the stream and the 16-bit limits, every
// inner node's children (after their parent, inside the array, no deeper
// than MAX_DEPTH) and every leaf's face range and face's vertices, and
// leaves the tree empty (false) when any fails.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/resource/kavu_resource.h"
#include "kavu/resource/kavu_resource_manager.h"
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

class CFrustum;

enum : u32
{
    CLASS_TAG_FACE_TREE = 'GMFT',
};

// Query flags.
enum : u32
{
    FACE_QUERY_FIRST_HIT = 0x1,
    FACE_QUERY_SEGMENT = 0x2,
    FACE_QUERY_FRONT_ONLY = 0x4,
};

struct SFaceTreeNode
{
    f32 m_Centre[3];
    f32 m_HalfSize[3];
    u8 m_Leaf;
    u8 m_Pad[3];
    u16 m_First;
    u16 m_Second;
};
static_assert(sizeof(SFaceTreeNode) == 32, "32-byte node");

struct SFaceTreeFace
{
    u16 m_A, m_B, m_C;
    u16 m_FaceNumber;
};
static_assert(sizeof(SFaceTreeFace) == 8, "8-byte face");

struct SCollisionHit
{
    CKVector3 m_Point;
    CKVector3 m_Normal;
    f32 m_Distance = 0.0f;
    u32 m_FaceNumber = 0;
    void* m_Entity = nullptr;
    u32 m_Material = 0;
};

// A list that stops growing at its maximum.
struct SCollisionHitList
{
    CKArray<SCollisionHit> m_Hits;
    u32 m_Maximum = 64;
};

class CFaceTree : public CResource<CFaceTree>
{
public:
    static constexpr u32 ClassType = CLASS_TAG_FACE_TREE;
    static constexpr u32 MAX_NODES = 32768;
    static constexpr u32 LEAF_FACES = 10;
    static constexpr u32 MAX_DEPTH = 64;
    static constexpr f32 WELD_DISTANCE = 0.00002f;

    CFaceTree();
    ~CFaceTree() override;

    bool IsKindOf(u32 classType) const override
    {
        return classType == ClassType || CResource<CFaceTree>::IsKindOf(classType);
    }
    u32 GetClassTag() const override { return ClassType; }
    bool Save(CKStream* stream) override;
    bool Load(CKStream* stream) override;
    const char* GetClassName() const override { return "CFaceTree"; }

    // positions: vertexCount x three floats. False (the tree empty) for
    // more than 65535 vertices or faces or a face index beyond the
    // positions.
    bool Build(const f32* positions, u32 vertexCount, const SFaceTreeFace* faces, u32 faceCount);
    bool RayQuery(const CKVector3& direction, const CKVector3& origin, SCollisionHitList& hits, u32 flags) const;
    bool FrustumQuery(u32 node, const CFrustum& frustum, CKArray<u32>& faceNumbers, u32 flags) const;
    // Adds the tree's size to the process-wide total.
    void AddMemoryStats() const;
    static u64 GetMemoryStatsTotal();
    static void ResetMemoryStats();

    const CKArray<SFaceTreeNode>& GetNodes() const { return m_Nodes; }
    const CKArray<CKVector3>& GetVertices() const { return m_Vertices; }
    const CKArray<SFaceTreeFace>& GetFaces() const { return m_Faces; }
    bool IsEmpty() const { return m_Nodes.IsEmpty(); }
    void Clear();

private:
    void BuildNode(u32 node, CKArray<SFaceTreeFace>& faces, u32 depth);
    void MakeLeaf(u32 node, const CKArray<SFaceTreeFace>& faces);
    void Weld();
    bool Validate() const;
    bool RayNode(u32 node, f32 entry, const CKVector3& direction, const CKVector3& origin, const CKVector3& inverse,
                 f32 length, SCollisionHitList& hits, u32 flags) const;

    CKArray<SFaceTreeNode> m_Nodes;
    CKArray<CKVector3> m_Vertices;
    CKArray<SFaceTreeFace> m_Faces;
};

class CFaceTreeManager : public CResourceManager<CFaceTree>
{
public:
    static constexpr u32 DEFAULT_POOL_SIZE = 4096;

    explicit CFaceTreeManager(u32 poolSize = DEFAULT_POOL_SIZE);
    ~CFaceTreeManager() override;

    // Null for keys it does not hold.
    CFaceTree* Get(u32 key) override;
    CFaceTree* Create(const char* path, u32 classTag) override;
    void InitializeResources() override {}
    static CFaceTreeManager* Instance() { return static_cast<CFaceTreeManager*>(GetInstance()); }
};

// Slab test of a box against origin + t * direction: entry and exit t.
bool SlabTest(const f32 centre[3], const f32 half[3], const CKVector3& origin, const CKVector3& inverse, f32* entry,
              f32* exit);

} // namespace Kavu
