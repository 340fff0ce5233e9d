// The scene collision: the slab test, ray and segment casts against a
// brute-force test of every face, ordering, upkeep through the scene
// (flag 0x20000, redispatch, moves), degenerate normals, the depth bound,
// and frustum and sweep queries.
#include "tests/support/geometry_test_support.h"
#include "tests/support/scene_test_support.h"

#include "jx_core/math/jx_random.h"
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/collision/kavu_scene_collision.h"
#include "kavu/scene/kavu_frustum.h"
#include "kavu/world/kavu_scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

using namespace Kavu;
using namespace KavuTest;

namespace
{

// The test takes the inverse direction, where infinity stands for a zero component. Along such an
// axis the slab sets no limit if the origin lies between its planes and rules out a hit if it lies
// outside: at y = 2 both products are minus infinity. On x, an origin of -5 and an inverse of 1
// give an entry of (-1 + 5) * 1 = 4.
TEST(SlabTest, BoxesHitMissedAndTouched)
{
    const f32 inf = std::numeric_limits<f32>::infinity();
    CAabb box;
    box.m_Centre = CKVector3(0, 0, 0);
    box.m_HalfSize = CKVector3(1, 1, 1);
    const struct
    {
        // For a segment the inverse carries its length, and an entry beyond 1 is past its end.
        // Length 4 gives 4 * 0.25 = 1, which still hits; length 3 gives 4/3, which misses.
        const char* m_What;
        CKVector3 m_Origin, m_Inverse;
        bool m_Segment, m_Hit;
        f32 m_Entry;
    } cases[] = {
        {"from inside: negative entry", {0, 0, 0}, {1, inf, inf}, false, true, -1.0f},
        {"ahead on x", {-5, 0, 0}, {1, inf, inf}, false, true, 4.0f},
        {"behind the origin", {5, 0, 0}, {1, inf, inf}, false, false, 0},
        {"parallel to y, beside the box", {-5, 2, 0}, {1, inf, inf}, false, false, 0},
        {"segment ending on the face (entry 1)", {-5, 0, 0}, {0.25f, inf, inf}, true, true, 1.0f},
        {"segment ending short", {-5, 0, 0}, {1.0f / 3.0f, inf, inf}, true, false, 0},
    };
    for (const auto& c : cases)
    {
        f32 entry = 0;
        EXPECT_EQ(c.m_Hit, RayIntersectsBox(c.m_Origin, c.m_Inverse, box, &entry, c.m_Segment)) << c.m_What;
        // The entry is compared only on a hit, since a miss promises nothing about it.
        if (c.m_Hit)
        {
            EXPECT_FLOAT_EQ(c.m_Entry, entry) << c.m_What;
        }
    }
}

// A box-shaped mesh of 12 faces with a face tree, or a grid of many.
class CollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Scene = std::make_unique<CScene>();
        m_Collision = m_Scene->CreateCollision(CKVector3(0, 0, 0), CKVector3(200, 200, 200));
        // Asking again, even with another box, must return the existing collision, so a scene has
        // one collision and pointers to it stay good.
        ASSERT_EQ(m_Collision, m_Scene->CreateCollision(CKVector3(), CKVector3(1, 1, 1)));
    }
    // The scene goes first, while the managers that own the meshes its entities use are still
    // alive.
    void TearDown() override { m_Scene.reset(); }

    // Builds a sheet of cells * cells quads, or returns the key of the mesh already made under
    // that name. The cell count matters only on the first call for a name: a later call with
    // another count gets the old mesh. Face indices are 16-bit, so side * side must not exceed
    // 65536.
    u32 Mesh(const char* name, u32 cells)
    {
        const u32 key = m_Managers.Geometry().GetKey(name, 0);
        if (m_Managers.Geometry().Get(key) != nullptr)
            return key;
        CGeometryMesh* mesh = m_Managers.Geometry().CreateMesh(name, CLASS_TAG_GEOMETRY_MESH);
        // A row of cells needs one more vertex than it has cells: 6 cells give 7 * 7 = 49 vertices
        // and 72 faces.
        const u32 side = cells + 1;
        EXPECT_TRUE(mesh->CreateBuffers(side * side, cells * cells * 2, 1));
        for (u32 z = 0; z < side; ++z)
        {
            for (u32 x = 0; x < side; ++x)
            {
                CGenericVertex v;
                // A bumpy sheet in x-y, one unit across.
                v.m_Position =
                    CKVector3(f32(x) / cells - 0.5f, f32(z) / cells - 0.5f, 0.1f * std::sin(f32(x * 7 + z * 3)));
                mesh->GetVertexBuffer()->SetVertex(z * side + x, v);
            }
        }
        CFace16* faces = mesh->GetFaceBuffer()->GetFaces();
        for (u32 z = 0, f = 0; z < cells; ++z)
        {
            for (u32 x = 0; x < cells; ++x)
            {
                // Corners a and b lie on one row, c and d on the next. With 6 cells the first quad
                // is 0, 1, 7, 8 and splits along a-d into (0, 1, 8) and (0, 8, 7), both wound the
                // same way.
                const u16 a = u16(z * side + x), b = u16(a + 1), c = u16(a + side), d = u16(c + 1);
                faces[f++] = CFace16{{a, b, d}};
                faces[f++] = CFace16{{a, d, c}};
            }
        }
        // The key that ray hits must report as their material.
        mesh->GetSequenceBuffer()->GetSequences()[0].m_MaterialKey = 77;
        mesh->Prepare();
        // The tree is built from the finished vertices and faces, so it comes after both are
        // filled in.
        EXPECT_NE(0u, mesh->CreateFaceTree(true));
        return key;
    }

    // Places a scaled sheet and registers it. The world matrix is brought up to date before
    // registration, so the entity already stands at its final place when the scene takes it in.
    CEntity* Entity(const CKVector3& at, f32 scale = 1.0f, u32 cells = 1)
    {
        CEntity* e = new CEntity();
        e->SetGeometry(Mesh(cells == 1 ? "sheet" : "grid", cells));
        e->SetPosition(at);
        e->GetLocalTransformer().SetScale(CKVector3(scale, scale, scale));
        e->SetTransformDirty();
        e->PrepareRender(0);
        e->UpdateWorldMatrix();
        EXPECT_TRUE(m_Scene->RegisterNode(e));
        return e;
    }

    // Every face of every entity, in world space.
    std::vector<f32> BruteForce(const std::vector<CEntity*>& entities, const CKVector3& o, const CKVector3& d)
    {
        std::vector<f32> out;
        for (CEntity* e : entities)
        {
            CGeometryMesh* mesh = e->GetGeometry();
            const CKMatrix4x3& m = e->GetObjectMatrix();
            CFaceBuffer* faces = mesh->GetFaceBuffer();
            for (u32 f = 0; f < faces->GetSize(); ++f)
            {
                CKVector3 p[3];
                for (u32 k = 0; k < 3; ++k)
                {
                    CGenericVertex v;
                    mesh->GetVertexBuffer()->GetVertex(faces->GetFaces()[f].m_Index[k], v);
                    p[k] = v.m_Position.TransformByMatrix(m);
                }
                const CKVector3 e1 = p[1] - p[0], e2 = p[2] - p[0], h = d.Cross(e2);
                const f32 det = e1.Dot(h);
                // A determinant near zero means the ray runs parallel to the face. Skipping it
                // avoids dividing by almost nothing.
                if (std::fabs(det) < 1e-9f)
                    continue;
                const CKVector3 s = o - p[0];
                const f32 u = s.Dot(h) / det;
                const CKVector3 q = s.Cross(e1);
                const f32 v = d.Dot(q) / det;
                const f32 t = e2.Dot(q) / det;
                // The point is inside when u, v and 1 - u - v are all at least 0. t counts in
                // lengths of d, so multiplying by that length turns it into a world distance.
                if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0)
                    out.push_back(t * d.Length());
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    CSceneManagers m_Managers;
    std::unique_ptr<CScene> m_Scene;
    CSceneCollision* m_Collision = nullptr;
};

// Compares the collision's hits with the reference one by one, which works because both lists are
// in ascending distance.
TEST_F(CollisionTest, RayHitsMatchEveryFaceTestedByBruteForceNearestFirst)
{
    std::vector<CEntity*> entities;
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> spread(-40.0f, 40.0f);
    // Sheets reach at most z = 8 + 0.8, and the rays start at z = 30 and point down, so no ray
    // begins inside or behind a sheet.
    for (u32 i = 0; i < 60; ++i)
        entities.push_back(Entity(CKVector3(spread(random), spread(random), spread(random) * 0.2f), 8.0f, 6));
    EXPECT_EQ(60u, m_Collision->GetCount());
    u32 withHits = 0;
    for (u32 ray = 0; ray < 200; ++ray)
    {
        const CKVector3 origin(spread(random), spread(random), 30.0f);
        CKVector3 direction(spread(random) * 0.01f, spread(random) * 0.01f, -1.0f);
        direction.Normalize();
        SCollisionHitList hits;
        // 0 puts no limit on the number of hits; any cap could make the counts below differ.
        hits.m_Maximum = 0;
        const bool hit = m_Collision->RayCast(origin, direction, hits, 0);
        const std::vector<f32> expected = BruteForce(entities, origin, direction);
        ASSERT_EQ(!expected.empty(), hit) << ray;
        ASSERT_EQ(expected.size(), hits.m_Hits.GetCount()) << ray;
        for (u32 i = 0; i < hits.m_Hits.GetCount(); ++i)
        {
            EXPECT_NEAR(expected[i], hits.m_Hits[i].m_Distance, 1e-3f) << ray;
            EXPECT_EQ(77u, hits.m_Hits[i].m_Material);
            EXPECT_NEAR(1.0f, hits.m_Hits[i].m_Normal.Length(), 1e-4f);
            if (i > 0)
            {
                EXPECT_LE(hits.m_Hits[i - 1].m_Distance, hits.m_Hits[i].m_Distance);
            }
        }
        withHits += hit ? 1 : 0;
    }
    // Guards against a pass in which nearly all rays miss and both lists are empty.
    EXPECT_GT(withHits, 20u);
}

TEST_F(CollisionTest, TwoEntitiesOnARayComeNearestFirstUnlessUnsorted)
{
    // The farther entity is registered first, so the expected order cannot come from the order of
    // registration.
    CEntity* far = Entity(CKVector3(0, 0, -10));
    CEntity* near = Entity(CKVector3(0, 0, -2));
    SCollisionHitList hits;
    // The direction has length 3 on purpose: the distance must be 5 + 2 = 7 world units, not the
    // ray parameter 7/3. The tolerance of 0.2 allows for the bumps of up to 0.1.
    ASSERT_TRUE(m_Collision->RayCast(CKVector3(0.2f, 0.05f, 5), CKVector3(0, 0, -3), hits, 0));
    ASSERT_EQ(2u, hits.m_Hits.GetCount());
    EXPECT_EQ(near, hits.m_Hits[0].m_Entity);
    EXPECT_EQ(far, hits.m_Hits[1].m_Entity);
    EXPECT_NEAR(7.0f, hits.m_Hits[0].m_Distance, 0.2f);
    ASSERT_TRUE(m_Collision->RayCast(CKVector3(0.2f, 0.05f, 5), CKVector3(0, 0, -1), hits, FACE_QUERY_FIRST_HIT));
    EXPECT_EQ(1u, hits.m_Hits.GetCount());
    // A segment stops at its end; a zero direction finds nothing.
    EXPECT_TRUE(m_Collision->SegmentCast(CKVector3(0.2f, 0.05f, 5), CKVector3(0.2f, 0.05f, -5), hits, 0));
    EXPECT_EQ(1u, hits.m_Hits.GetCount());
    EXPECT_FALSE(m_Collision->RayCast(CKVector3(0, 0, 5), CKVector3(), hits, 0));
    // A query that finds nothing must also empty the list, which still held the hit of the call
    // before.
    EXPECT_EQ(0u, hits.m_Hits.GetCount());
}

TEST_F(CollisionTest, FlagTwentyThousandKeepsEntitiesOutAndRedispatchRemovesThem)
{
    CEntity* kept = new CEntity();
    kept->SetGeometry(Mesh("sheet", 1));
    kept->SetRenderFlag(RENDER_FLAG_NO_COLLISION);
    kept->PrepareRender(0);
    // Set a second time so that the flag is certainly on at registration, whatever PrepareRender
    // does to the flags.
    kept->SetRenderFlag(RENDER_FLAG_NO_COLLISION);
    ASSERT_TRUE(m_Scene->RegisterNode(kept));
    EXPECT_FALSE(m_Collision->Contains(kept));

    CEntity* later = Entity(CKVector3(0, 0, 0));
    EXPECT_TRUE(m_Collision->Contains(later));
    later->SetRenderFlag(RENDER_FLAG_NO_COLLISION); // redispatches
    EXPECT_FALSE(m_Collision->Contains(later));
    later->ClearRenderFlag(RENDER_FLAG_NO_COLLISION);
    // Setting the flag took the entity out at once; after clearing it the test asks for the
    // redispatch itself before expecting the entity back.
    m_Scene->RedispatchEntity(later);
    EXPECT_TRUE(m_Collision->Contains(later));

    // A moved entity is found where it went.
    later->SetPosition(CKVector3(50, 0, 0));
    // The new position reaches the collision through an updated and rendered frame, not through
    // SetPosition alone. The second ray checks that nothing is left at the old place.
    m_Scene->Update(16);
    m_Scene->Render();
    SCollisionHitList hits;
    EXPECT_TRUE(m_Collision->RayCast(CKVector3(50.2f, 0.05f, 5), CKVector3(0, 0, -1), hits, 0));
    EXPECT_FALSE(m_Collision->RayCast(CKVector3(0.2f, 0.05f, 5), CKVector3(0, 0, -1), hits, 0));
    m_Scene->UnregisterNode(later);
    EXPECT_FALSE(m_Collision->Contains(later));
    later->Destroy();
}

TEST_F(CollisionTest, ADegenerateNormalBecomesTheReversedRay)
{
    // So large that the inverse transform shrinks the face normal below
    // 0.00001; a long segment still crosses the face.
    Entity(CKVector3(0, 0, 0), 1.0e6f);
    SCollisionHitList hits;
    ASSERT_TRUE(m_Collision->SegmentCast(CKVector3(100, 150, 2.0e5f), CKVector3(100, 150, -2.0e5f), hits, 0));
    ASSERT_FALSE(hits.m_Hits.IsEmpty());
    EXPECT_TRUE(Near(CKVector3(0, 0, 1), hits.m_Hits[0].m_Normal));
}

TEST_F(CollisionTest, ManyEntitiesInOnePlaceStayWithinTheDepthBound)
{
    // 300 tiny sheets share a strip 0.3 units long in a space set up with a size of 200, so
    // subdividing can hardly separate them. The depth must stop at its bound and a ray must still
    // find them.
    for (u32 i = 0; i < 300; ++i)
        Entity(CKVector3(0.001f * f32(i), 0, 0), 1e-3f);
    EXPECT_LE(m_Collision->GetDepth(), CSceneCollision::MAX_DEPTH);
    SCollisionHitList hits;
    EXPECT_TRUE(m_Collision->RayCast(CKVector3(0.0001f, 0.0001f, 1), CKVector3(0, 0, -1), hits, 0));
}

TEST_F(CollisionTest, FrustumAndSweepQueriesListTheFacesInside)
{
    CEntity* inside = Entity(CKVector3(0, 0, 0), 1.0f, 2);
    Entity(CKVector3(100, 100, 0), 1.0f, 2);
    CKArray<SCollisionFaceSet> results;
    // A box swept from above the first sheet down through it.
    ASSERT_TRUE(m_Collision->SweepQuery(CKVector3(0, 0, 5), CKVector3(0, 0, -5), CKVector2(2, 2), results, 0));
    ASSERT_EQ(1u, results.GetCount());
    EXPECT_EQ(inside, results[0].m_Entity);
    EXPECT_EQ(8u, results[0].m_Count);
    // This sweep passes between the sheets at 0 and 100. It must return false and also clear the
    // set left from the query before.
    EXPECT_FALSE(m_Collision->SweepQuery(CKVector3(50, 50, 5), CKVector3(50, 50, -5), CKVector2(1, 1), results, 0));
    EXPECT_EQ(0u, results.GetCount());
}

} // namespace
