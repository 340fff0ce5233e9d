// Face trees: the build (leaves, splits, the one-sided split, welding), ray
// and frustum queries against a test of every face, the record round trip
// and refused records.
#include "tests/support/geometry_test_support.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/scene/kavu_frustum.h"

#include <cmath>
#include <cstring>
#include <random>
#include <set>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// Builds small triangle soups, makes face trees from them and checks structure, queries and stored
// records. A soup gathers positions and faces through Triangle and hands both arrays to a tree in
// Build, so the tree's answers can be compared with the soup it came from. Cross and HitsTriangle
// form a second ray test that visits faces without a tree. The record test starts from a
// tool-built record, bends one field at a time and expects the load to fail and leave the tree
// empty.
struct SSoup
{
    std::vector<f32> m_Positions;
    std::vector<SFaceTreeFace> m_Faces;
    // Adds three new positions even where a corner already exists, so sharing in a tree comes from
    // its welding. The third triangle gets vertices 6, 7, 8 and number 2. Indices are u16: past
    // 65536 positions they would wrap.
    void Triangle(CKVector3 a, CKVector3 b, CKVector3 c)
    {
        const u16 base = u16(m_Positions.size() / 3);
        for (const CKVector3& p : {a, b, c})
        {
            m_Positions.insert(m_Positions.end(), {p.x, p.y, p.z});
        }
        m_Faces.push_back(SFaceTreeFace{base, u16(base + 1), u16(base + 2), u16(m_Faces.size())});
    }
    bool Build(CFaceTree& tree) const
    {
        return tree.Build(m_Positions.data(), u32(m_Positions.size() / 3), m_Faces.data(), u32(m_Faces.size()));
    }
};

// Triangles in a row along x, one unit apart.
SSoup Row(u32 count)
{
    SSoup soup;
    for (u32 i = 0; i < count; ++i)
    {
        // Starts are two apart and triangles one wide: number 3 covers x from 6 to 7. The frustum
        // test counts on these positions.
        const f32 x = f32(i) * 2.0f;
        soup.Triangle(CKVector3(x, 0, 0), CKVector3(x + 1, 0, 0), CKVector3(x, 1, 0));
    }
    return soup;
}

// Operand order matters: swapping it at just one of the two calls in HitsTriangle would negate v
// and the distance.
CKVector3 Cross(const CKVector3& a, const CKVector3& b)
{
    return CKVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The ray test of one triangle, written out again for the comparison.
bool HitsTriangle(const CKVector3& o, const CKVector3& d, const CKVector3& a, const CKVector3& b, const CKVector3& c)
{
    // Solves o + t * d = a + u * e1 + v * e2; u, v and t are each a dot product over det.
    const CKVector3 e1 = b - a, e2 = c - a, p = Cross(d, e2);
    const f32 det = e1.Dot(p);
    // A ray parallel to the face gives a det near zero, unfit to divide by. The sign is ignored,
    // so hits from behind count, as in the queries with flags 0.
    if (std::fabs(det) < 0.00001f)
        return false;
    const CKVector3 t0 = o - a;
    const f32 u = t0.Dot(p) / det;
    if (u < 0 || u > 1)
        return false;
    const CKVector3 q = Cross(t0, e1);
    const f32 v = d.Dot(q) / det;
    // u = v = 0.6 pass one by one but fail as a sum, being beyond the edge from b to c. The last
    // term is t: negative means behind the origin.
    return v >= 0 && u + v <= 1 && e2.Dot(q) / det >= 0;
}

TEST(FaceTree, TenFacesMakeALeafAndElevenASplit)
{
    CFaceTree ten, eleven;
    ASSERT_TRUE(Row(10).Build(ten));
    ASSERT_EQ(1u, ten.GetNodes().GetCount());
    EXPECT_EQ(1, ten.GetNodes()[0].m_Leaf);
    EXPECT_EQ(10, ten.GetNodes()[0].m_Second);
    ASSERT_TRUE(Row(11).Build(eleven));
    // In an inner node m_First and m_Second are child indices; in a leaf m_Second is the face
    // count. The two leaves must add up to eleven, with no face lost or doubled.
    ASSERT_EQ(3u, eleven.GetNodes().GetCount());
    const SFaceTreeNode& root = eleven.GetNodes()[0];
    EXPECT_EQ(0, root.m_Leaf);
    EXPECT_EQ(1, root.m_First);
    EXPECT_EQ(2, root.m_Second);
    EXPECT_EQ(11u, u32(eleven.GetNodes()[1].m_Second) + eleven.GetNodes()[2].m_Second);
}

TEST(FaceTree, ACentroidOnTheSplitGoesToTheSecondChild)
{
    // Five faces left and five right of x = 0 and one centred on it: the
    // mean is 0 and the middle face goes to the second child.
    SSoup soup;
    for (int i = 1; i <= 5; ++i)
    {
        // Centroids at -15 to -3 and 3 to 15 cancel out. The left faces get the even numbers 0 to
        // 8, the right ones the odd numbers 1 to 9, and the centred face becomes 10.
        for (int side : {-1, 1})
        {
            const f32 x = f32(side * i * 3);
            soup.Triangle(CKVector3(x - 1, 0, 0), CKVector3(x + 1, 0, 0), CKVector3(x, 1, 0));
        }
    }
    soup.Triangle(CKVector3(-1, 5, 0), CKVector3(1, 5, 0), CKVector3(0, 6, 0));
    CFaceTree tree;
    ASSERT_TRUE(soup.Build(tree));
    ASSERT_EQ(0, tree.GetNodes()[0].m_Leaf);
    const SFaceTreeNode& second = tree.GetNodes()[2];
    std::set<u16> numbers;
    // The second child holds six faces, few enough for a leaf, so its fields are a face range:
    // numbers 1, 3, 5, 7, 9 and 10.
    for (u32 i = second.m_First; i < u32(second.m_First) + second.m_Second; ++i)
        numbers.insert(tree.GetFaces()[i].m_FaceNumber);
    EXPECT_EQ(6u, numbers.size());
    EXPECT_TRUE(numbers.count(10));
}

TEST(FaceTree, FacesOfOneCentroidEndInALeafAndLimitsRefuse)
{
    SSoup soup;
    // With every centroid at the same point no split can part the faces, so the build has to
    // accept a leaf of more than ten.
    for (u32 i = 0; i < 40; ++i)
        soup.Triangle(CKVector3(-1, 0, 0), CKVector3(1, 0, 0), CKVector3(0, 1, 0));
    CFaceTree tree;
    ASSERT_TRUE(soup.Build(tree));
    ASSERT_EQ(1u, tree.GetNodes().GetCount());
    EXPECT_EQ(40, tree.GetNodes()[0].m_Second);

    SSoup bad = Row(2);
    // Row(2) has vertices 0 to 5. The tree still holds the forty faces from above, and the failed
    // build must clear them.
    bad.m_Faces[1].m_C = 99;
    EXPECT_FALSE(bad.Build(tree));
    EXPECT_TRUE(tree.IsEmpty());

    // A mesh of more than 65535 faces gets no tree.
    CSceneManagers scene;
    CGeometryMesh* mesh = scene.Geometry().CreateMesh("huge", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_TRUE(mesh->CreateBuffers(3, 65536, 1));
    EXPECT_EQ(0u, mesh->CreateFaceTree(true));
    CGeometryMesh* small = scene.Geometry().CreateMesh("small", CLASS_TAG_GEOMETRY_MESH);
    ASSERT_TRUE(small->CreateSphere(6, 4));
    const u32 key = small->CreateFaceTree(true);
    ASSERT_NE(0u, key);
    // The tree is registered under the mesh's name plus "_facetree". The sphere gives 6 * 4 * 2 =
    // 48 faces.
    EXPECT_EQ(scene.Trees().GetKey("small_facetree", 0), key);
    EXPECT_EQ(48u, scene.Trees().Get(key)->GetFaces().GetCount());
}

TEST(FaceTree, WeldingMergesVerticesWithinItsDistance)
{
    SSoup soup;
    soup.Triangle(CKVector3(0, 0, 0), CKVector3(1, 0, 0), CKVector3(0, 1, 0));
    soup.Triangle(CKVector3(0.00001f, 0.00001f, 0.00001f), CKVector3(1, 1, 0), CKVector3(0.00003f, 1, 0));
    CFaceTree tree;
    ASSERT_TRUE(soup.Build(tree));
    // Six positions: the near-origin pair welds, the 0.00003 apart pair does not.
    EXPECT_EQ(5u, tree.GetVertices().GetCount());
    const SFaceTreeFace* faces = tree.GetFaces().GetData();
    // Welding has to rewrite the faces too: both first corners now carry one index.
    EXPECT_EQ(faces[0].m_A, faces[1].m_A);
    EXPECT_NE(faces[0].m_C, faces[1].m_C);
}

TEST(FaceTree, RaysSkipEdgeOnAndBackFacesWhenAsked)
{
    SSoup soup;
    soup.Triangle(CKVector3(-1, -1, 5), CKVector3(1, -1, 5), CKVector3(-1, 1, 5));
    CFaceTree tree;
    ASSERT_TRUE(soup.Build(tree));
    SCollisionHitList hits;
    // This point lies inside the triangle's outline, so the misses below come from flags or
    // length, not from aim.
    const CKVector3 origin(-0.5f, -0.5f, 0);
    EXPECT_TRUE(tree.RayQuery(CKVector3(0, 0, 1), origin, hits, 0));
    ASSERT_EQ(1u, hits.m_Hits.GetCount());
    EXPECT_NEAR(5.0f, hits.m_Hits[0].m_Distance, 1e-4f);
    // The normal (B - A) x (C - A) points to +z: a ray along +z meets the
    // back, which flag 4 passes through.
    EXPECT_FALSE(tree.RayQuery(CKVector3(0, 0, 1), origin, hits, FACE_QUERY_FRONT_ONLY));
    EXPECT_TRUE(tree.RayQuery(CKVector3(0, 0, -1), CKVector3(-0.5f, -0.5f, 9), hits, FACE_QUERY_FRONT_ONLY));
    // A segment too short to reach it, and a ray in the face's plane.
    EXPECT_FALSE(tree.RayQuery(CKVector3(0, 0, 4), origin, hits, FACE_QUERY_SEGMENT));
    // The line does cross the triangle, from x = -1 to 0.5, but its det is 0.
    EXPECT_FALSE(tree.RayQuery(CKVector3(1, 0, 0), CKVector3(-3, -0.5f, 5), hits, 0));
}

TEST(FaceTree, RayHitsMatchATestOfEveryFace)
{
    // The fixed seed repeats the same scene on each run of one build; the distribution's values
    // may differ between standard libraries.
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> spread(-10.0f, 10.0f), small(-1.0f, 1.0f);
    SSoup soup;
    for (u32 i = 0; i < 400; ++i)
    {
        const CKVector3 c(spread(random), spread(random), spread(random));
        soup.Triangle(c + CKVector3(small(random), small(random), small(random)),
                      c + CKVector3(small(random), small(random), small(random)),
                      c + CKVector3(small(random), small(random), small(random)));
    }
    CFaceTree tree;
    ASSERT_TRUE(soup.Build(tree));
    // A lone leaf would test every face, as the loop below does. This many nodes make the queries
    // choose between children.
    ASSERT_GT(tree.GetNodes().GetCount(), 40u);
    u32 rays = 0, hitRays = 0;
    for (; rays < 300; ++rays)
    {
        const CKVector3 origin(spread(random), spread(random), -20.0f);
        const CKVector3 direction(small(random) * 0.3f, small(random) * 0.3f, 1.0f);
        SCollisionHitList hits;
        // More than the 400 faces, so the limit can't cut the list short and the sets compare
        // whole.
        hits.m_Maximum = 1000;
        const bool hit = tree.RayQuery(direction, origin, hits, 0);
        std::set<u32> found, expected;
        for (const SCollisionHit& h : hits.m_Hits)
            found.insert(h.m_FaceNumber);
        for (const SFaceTreeFace& f : soup.m_Faces)
        {
            auto at = [&](u16 i)
            { return CKVector3(soup.m_Positions[i * 3], soup.m_Positions[i * 3 + 1], soup.m_Positions[i * 3 + 2]); };
            if (HitsTriangle(origin, direction, at(f.m_A), at(f.m_B), at(f.m_C)))
                expected.insert(f.m_FaceNumber);
        }
        EXPECT_EQ(expected, found) << "ray " << rays;
        EXPECT_EQ(!expected.empty(), hit);
        hitRays += expected.empty() ? 0 : 1;
        // Stopping early must not change the yes or no. Which face is reported is left open.
        SCollisionHitList first;
        EXPECT_EQ(hit, tree.RayQuery(direction, origin, first, FACE_QUERY_FIRST_HIT));
        EXPECT_LE(first.m_Hits.GetCount(), 1u);
    }
    // Rays that miss everything agree trivially, so enough of them have to hit.
    EXPECT_GT(hitRays, 20u);
}

TEST(FaceTree, FrustumQueryKeepsFacesNotBehindAPlane)
{
    CFaceTree tree;
    ASSERT_TRUE(Row(30).Build(tree));
    CFrustum frustum;
    CKMatrix4 projection;
    // Orthographic box x in [-1, 9], y in [-1, 1], z in [-1, 1].
    projection.m[0] = 0.2f;
    // x maps to 0.2 * x - 0.8, taking -1 to -1 and 9 to 1; z maps to 0.5 * z + 0.5, from 0 to 1.
    projection.m[12] = -0.8f;
    projection.m[10] = 0.5f;
    projection.m[14] = 0.5f;
    frustum.SetProjectionMatrix(projection);
    frustum.SetViewMatrix(CKMatrix4());
    frustum.UpdatePlanes();
    CKArray<u32> faces;
    EXPECT_TRUE(tree.FrustumQuery(0, frustum, faces, 0));
    // Triangle 4 ends at x = 9, on the plane; triangle 5 starts at 10, which maps to 1.2 and is
    // outside.
    std::set<u32> numbers(faces.begin(), faces.end());
    // Triangles at x = 0, 2, 4, 6, 8 lie inside.
    EXPECT_EQ((std::set<u32>{0, 1, 2, 3, 4}), numbers);
}

TEST(FaceTree, RecordRoundTripsByteForByteAndRefusesDamage)
{
    JxScene::SScene scene = ParseScene(R"(<scene><mesh name="s"><sphere slices="8" stacks="6"/>
        <facetree pad="25 26 27"/></mesh></scene>)");
    // Each pad value equals its byte offset in the node, after the leaf byte at 24.
    const u8 pad[3] = {25, 26, 27};
    std::vector<u8> record =
        JxScene::BuildFaceTreeRecord(scene.m_Meshes[0].m_Vertices, scene.m_Meshes[0].m_Indices, pad, false);
    {
        CFaceTree tree;
        SReadStream in(record);
        ASSERT_TRUE(tree.Load(&in.m_File));
        ASSERT_GT(tree.GetNodes().GetCount(), 3u);
        EXPECT_EQ(27, tree.GetNodes()[0].m_Pad[2]);
        EXPECT_EQ(record, SaveObject(tree));
    }
    const u32 nodes = [&]
    {
        u32 n;
        std::memcpy(&n, record.data(), 4);
        return n;
    }();
    // The record is a u32 node count, 32 bytes a node, a u32 vertex count, 12 bytes a vertex, a
    // u32 face count and the faces. In a node m_First is at 28 and m_Second at 30.
    const size_t vertexCountAt = 4 + size_t(nodes) * 32;
    auto node = [&](u32 i) { return 4 + size_t(i) * 32; };
    struct SDamage
    {
        const char* m_What;
        std::function<void(std::vector<u8>&)> m_Apply;
    };
    const SDamage damage[] = {
        {"node count beyond the stream",
         [](std::vector<u8>& r)
         {
             r[0] = 0xFF;
             r[1] = 0xFF;
             r[2] = 0;
         }},
        {"cut inside the faces", [](std::vector<u8>& r) { r.resize(r.size() - 3); }},
        {"child before its parent",
         [&](std::vector<u8>& r)
         {
             // The root becomes its own child, an endless descent if accepted. Children that must
             // come after their parent can't form a loop.
             const u16 zero = 0;
             std::memcpy(r.data() + node(0) + 28, &zero, 2);
         }},
        {"child beyond the nodes",
         [&](std::vector<u8>& r)
         {
             const u16 far = u16(nodes), next = u16(nodes + 1);
             std::memcpy(r.data() + node(0) + 28, &far, 2);
             std::memcpy(r.data() + node(0) + 30, &next, 2);
         }},
        {"leaf range beyond the faces",
         [&](std::vector<u8>& r)
         {
             for (u32 i = 0; i < nodes; ++i)
             {
                 if (r[node(i) + 24] == 1)
                 {
                     // In a leaf this field counts faces; in an inner node it is a child index, so
                     // those are passed over.
                     const u16 many = 0xFFF0;
                     std::memcpy(r.data() + node(i) + 30, &many, 2);
                     return;
                 }
             }
         }},
        {"face vertex beyond the vertices",
         [&](std::vector<u8>& r)
         {
             u32 vertices;
             std::memcpy(&vertices, r.data() + vertexCountAt, 4);
             // One past the last valid index, written to the first corner of the first face.
             const u16 index = u16(vertices);
             std::memcpy(r.data() + vertexCountAt + 4 + size_t(vertices) * 12 + 4, &index, 2);
         }},
    };
    for (const SDamage& d : damage)
    {
        std::vector<u8> bent = record;
        d.m_Apply(bent);
        CFaceTree tree;
        SReadStream in(bent);
        EXPECT_FALSE(tree.Load(&in.m_File)) << d.m_What;
        EXPECT_TRUE(tree.IsEmpty()) << d.m_What;
    }
    // A chain deeper than the bound: every node's first child follows it.
    std::vector<u8> chain;
    const u32 depth = CFaceTree::MAX_DEPTH + 2, count = depth * 2 + 1;
    // The last 8 zero bytes are a vertex count and a face count of 0.
    chain.resize(4 + size_t(count) * 32 + 8, 0);
    std::memcpy(chain.data(), &count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        u8* n = chain.data() + node(i);
        // Even nodes lead on: the first child is a leaf, the second the next even node. With a
        // depth of 3 there are 7 nodes, 0, 2 and 4 being inner. Children stay in order and in
        // range, which leaves the depth as the reason to refuse.
        const bool inner = i % 2 == 0 && i + 2 < count;
        n[24] = inner ? 0 : 1;
        const u16 first = inner ? u16(i + 1) : 0, second = inner ? u16(i + 2) : 0;
        std::memcpy(n + 28, &first, 2);
        std::memcpy(n + 30, &second, 2);
    }
    CFaceTree deep;
    SReadStream in(chain);
    EXPECT_FALSE(deep.Load(&in.m_File));
}

} // namespace
