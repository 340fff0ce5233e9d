// RayCast through the scene collision against a brute-force test of every
// face of every entity (the ray taken into each entity's object space, as
// the collision does), over 200 entities of 1,000 faces, measured in the
// same run ("x_brute": time per ray over the brute force's; below 1 is
// faster). Both find the same hits (checked before timing).
// Run with --benchmark_repetitions=9 for medians.
#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/collision/kavu_scene_collision.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/scene/kavu_factory.h"
#include "kavu/world/kavu_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace Kavu;

namespace
{
constexpr u32 kEntities = 200;
// The grid has 26 x 21 = 546 vertices and 25 x 20 x 2 = 1,000 faces, so each vertex index fits the
// u16 of a CFace16.
constexpr u32 kCellsX = 25, kCellsZ = 20; // 1,000 faces
constexpr u32 kRays = 256;
// Nanoseconds per ray of the last brute-force run. It stays 0 when that benchmark is filtered out,
// and the collision benchmark then leaves out "x_brute".
double g_BruteNs = 0.0;

struct SWorld
{
    CFactory m_Factory;
    CHardwareBufferManager m_Buffers;
    CGeometryManager m_Geometry;
    CFaceTreeManager m_Trees;
    // Declared after the managers, so they exist before the scene is made and outlive it.
    std::unique_ptr<CScene> m_Scene;
    CSceneCollision* m_Collision = nullptr;
    std::vector<CEntity*> m_Entities;
    std::vector<CKVector3> m_Triangles; // object space, three per face
    std::vector<std::pair<CKVector3, CKVector3>> m_Rays;

    SWorld() : m_Scene(std::make_unique<CScene>())
    {
        m_Collision = m_Scene->CreateCollision(CKVector3(), CKVector3(150, 150, 150));
        CGeometryMesh* mesh = m_Geometry.CreateMesh("sheet", CLASS_TAG_GEOMETRY_MESH);
        const u32 sx = kCellsX + 1, sz = kCellsZ + 1;
        mesh->CreateBuffers(sx * sz, kCellsX * kCellsZ * 2, 1);
        std::vector<CKVector3> points;
        for (u32 z = 0; z < sz; ++z)
        {
            for (u32 x = 0; x < sx; ++x)
            {
                CGenericVertex v;
                // The sheet spans -2 to 2 in x and z: x = 0 gives -2 and x = 25 gives 25 / 25 * 4
                // - 2 = 2. The sine lifts vertices by up to 0.3, so the faces don't all lie in one
                // plane.
                v.m_Position =
                    CKVector3(f32(x) / kCellsX * 4 - 2, 0.3f * std::sin(f32(x + 3 * z)), f32(z) / kCellsZ * 4 - 2);
                mesh->GetVertexBuffer()->SetVertex(z * sx + x, v);
                points.push_back(v.m_Position);
            }
        }
        CFace16* faces = mesh->GetFaceBuffer()->GetFaces();
        for (u32 z = 0, f = 0; z < kCellsZ; ++z)
        {
            for (u32 x = 0; x < kCellsX; ++x)
            {
                // The corners of one cell, with c and d one row further in z. Cell x = 0, z = 1
                // gives a = 26, b = 27, c = 52, d = 53.
                const u16 a = u16(z * sx + x), b = u16(a + 1), c = u16(a + sx), d = u16(c + 1);
                faces[f++] = CFace16{{a, b, d}};
                faces[f++] = CFace16{{a, d, c}};
                // The same corners in the same order as the two faces above. The brute force reads
                // only this copy, so a change to the faces has to be made here too, or SameHits
                // fails.
                for (u16 i : {a, b, d, a, d, c})
                    m_Triangles.push_back(points[i]);
            }
        }
        mesh->Prepare();
        // The tree is made from the mesh, so the vertices and faces have to be filled in first.
        mesh->CreateFaceTree(true);
        const u32 key = m_Geometry.GetKey("sheet", 0);
        // The fixed seed repeats the same layout and rays from run to run, which keeps timings
        // comparable.
        std::mt19937 random(11);
        std::uniform_real_distribution<f32> at(-100.0f, 100.0f), turn(0.0f, 6.28f);
        for (u32 i = 0; i < kEntities; ++i)
        {
            CEntity* e = new CEntity();
            e->SetGeometry(key);
            // Centres lie within 30 of the origin in x and z and within 10 in y, so the sheets
            // overlap when seen from above and one ray can hit several.
            e->SetPosition(CKVector3(at(random) * 0.3f, at(random) * 0.1f, at(random) * 0.3f));
            e->GetLocalTransformer().SetRotation(CKQuaternion(0, std::sin(turn(random)), 0, 1));
            e->SetTransformDirty();
            e->PrepareRender(0);
            m_Scene->RegisterNode(e);
            m_Entities.push_back(e);
        }
        m_Scene->Update(0);
        for (u32 r = 0; r < kRays; ++r)
        {
            // Before normalizing, the sideways parts are at most 0.2 against 1 downwards, so a ray
            // leans about 11 degrees at most along either axis. It starts at y = 40, above the
            // highest sheet.
            CKVector3 direction(at(random) * 0.002f, -1.0f, at(random) * 0.002f);
            direction.Normalize();
            m_Rays.emplace_back(CKVector3(at(random) * 0.3f, 40.0f, at(random) * 0.3f), direction);
        }
    }
    // The scene goes first, while the managers and the other members are still alive.
    ~SWorld() { m_Scene.reset(); }

    // Every face of every entity, sorted distances.
    u32 BruteForce(const CKVector3& origin, const CKVector3& direction, std::vector<f32>& out) const
    {
        // Clearing keeps the capacity, so a vector reused from ray to ray soon stops allocating
        // inside the timed call.
        out.clear();
        for (CEntity* e : m_Entities)
        {
            const CKMatrix4x3& inverse = e->GetObjectMatrixInverse();
            const CKVector3 o = origin.TransformByMatrix(inverse);
            CKVector3 d;
            // A direction has no position, so it gets only the rotation part of the inverse, while
            // the origin above takes the whole matrix.
            RotateVector(direction, d, inverse);
            for (size_t i = 0; i < m_Triangles.size(); i += 3)
            {
                // The Möller-Trumbore test: u and v are the hit's weights along e1 and e2, t its
                // distance along d. With p0 = (0,0,0), e1 = (1,0,0), e2 = (0,0,1), o =
                // (0.25,2,0.25) and d = (0,-1,0), det is -1, u and v are 0.25 and t is 2, a hit.
                const CKVector3 p0 = m_Triangles[i], e1 = m_Triangles[i + 1] - p0, e2 = m_Triangles[i + 2] - p0;
                const CKVector3 h = d.Cross(e2);
                const f32 det = e1.Dot(h);
                // A determinant near zero means the ray runs parallel to the face, and dividing by
                // it would be meaningless. Taking the absolute value lets faces count from both
                // sides.
                if (std::fabs(det) < 0.00001f)
                    continue;
                const CKVector3 s = o - p0;
                const f32 u = s.Dot(h) / det;
                if (u < 0 || u > 1)
                    continue;
                const CKVector3 q = s.Cross(e1);
                const f32 v = d.Dot(q) / det;
                const f32 t = e2.Dot(q) / det;
                // The bounds are inclusive, so a hit exactly on an edge can count for both faces
                // that share it. The point goes back to world space before its distance is taken,
                // as the collision's distances are compared with these.
                if (v >= 0 && u + v <= 1 && t >= 0)
                    out.push_back(((o + d * t).TransformByMatrix(e->GetObjectMatrix()) - origin).Length());
            }
        }
        // SameHits compares hit by hit, so the order has to be ascending like the one it expects
        // from the collision.
        std::sort(out.begin(), out.end());
        return u32(out.size());
    }
};

SWorld& World()
{
    // Built on the first call and shared by both benchmarks, which fetch it before their loops, so
    // the setup is not timed.
    static SWorld world;
    return world;
}

bool SameHits(SWorld& world)
{
    std::vector<f32> brute;
    for (const auto& ray : world.m_Rays)
    {
        SCollisionHitList hits;
        hits.m_Maximum = 0;
        world.m_Collision->RayCast(ray.first, ray.second, hits, 0);
        // Comparing the counts first also keeps the index below within m_Hits. The count is held
        // against the full list of hits, not just the nearest.
        if (world.BruteForce(ray.first, ray.second, brute) != hits.m_Hits.GetCount())
            return false;
        for (u32 i = 0; i < brute.size(); ++i)
        {
            // The two take different arithmetic paths, so distances may differ by up to 0.01:
            // 38.004 against 38 passes, 38.02 fails.
            if (std::fabs(brute[i] - hits.m_Hits[i].m_Distance) > 1e-2f)
                return false;
        }
    }
    return true;
}

void BM_RayCastBruteForce(benchmark::State& state)
{
    SWorld& world = World();
    std::vector<f32> hits;
    double ns = 0.0;
    u64 rays = 0, found = 0;
    for (auto _ : state)
    {
        for (const auto& ray : world.m_Rays)
        {
            // The clock is read around each ray here and in the collision benchmark, so its cost
            // falls on both sides of the ratio.
            const auto start = std::chrono::steady_clock::now();
            found += world.BruteForce(ray.first, ray.second, hits);
            ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            ++rays;
        }
    }
    g_BruteNs = ns / double(rays);
    state.counters["ns_per_ray"] = g_BruteNs;
    state.counters["hits_per_ray"] = double(found) / double(rays);
}

void BM_RayCastCollision(benchmark::State& state)
{
    SWorld& world = World();
    // Checked on each run before the loop, so a ratio is never reported for results that differ.
    if (!SameHits(world))
    {
        state.SkipWithError("the collision and the brute force disagree");
        return;
    }
    double ns = 0.0;
    u64 rays = 0, found = 0;
    for (auto _ : state)
    {
        for (const auto& ray : world.m_Rays)
        {
            SCollisionHitList hits;
            hits.m_Maximum = 0;
            // Started after the hit list is set up, so its construction is not counted.
            const auto start = std::chrono::steady_clock::now();
            world.m_Collision->RayCast(ray.first, ray.second, hits, 0);
            ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            found += hits.m_Hits.GetCount();
            ++rays;
        }
    }
    const double perRay = ns / double(rays);
    state.counters["ns_per_ray"] = perRay;
    state.counters["hits_per_ray"] = double(found) / double(rays);
    if (g_BruteNs > 0.0)
        state.counters["x_brute"] = perRay / g_BruteNs;
}
} // namespace

// Registered first so that g_BruteNs is set by the time the collision benchmark divides by it.
BENCHMARK(BM_RayCastBruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayCastCollision)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
