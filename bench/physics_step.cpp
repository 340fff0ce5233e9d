// The physics manager's frame against bare Box2D, measured in the same run.
//
// BM_StepVsBareWorld: 200 boxes dropped on a floor mesh of 200 triangles,
// 60 frames of 33 ms each. Ours: CPhysicManager::Step (its sub-steps, the
// contact report with its rules and dispatch, the forces cleared). Peer: a
// bare b2World with the same bodies, the same sub-steps and an empty
// contact listener. "x_bare" = our time / the peer's (above 1: the cost of
// the contact report).
//
// BM_RayFanVsBareRayCast: a fan of 256 rays from the middle of the scene,
// each to its nearest hit: CPhysicManager::RayCastNearest against
// b2World::RayCast with a closest-hit callback ("x_bare" as above).
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/physic/game_component_physic.h"
#include "jx_assets/physic/game_contact_rules.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The floor is written as COLLADA text, compiled in memory, loaded as an XML tree and given to the
// physics manager. The bare world then copies the floor fixtures the manager made, so SOurs must
// be built before SPeer. Stepping changes a scene, so the step benchmark builds both worlds anew
// in each iteration, outside the timed lambdas. The ray benchmark lets one scene run first and
// then casts both kinds of ray into that same world.
constexpr u32 kBodies = 200;
constexpr u32 kFloorQuads = 100;
constexpr u32 kFrames = 60;
constexpr u32 kFrameMs = 33;
constexpr u32 kRays = 256;
constexpr f32 kInch = 0.0254f;

// The floor: a strip of quads of 1 m, in inches, counter-clockwise in (x, z).
std::string FloorText()
{
    std::string positions;
    std::string indices;
    // One more column than quads is needed: 101 columns of two vertices bound 100 quads. In metres
    // x runs from -50 to 50, and dividing by kInch turns -50 into about -1968.5.
    for (u32 i = 0; i <= kFloorQuads; ++i)
    {
        const f32 x = (f32(i) - kFloorQuads / 2.0f) / kInch;
        // Only the second vertex of each column is moved, by at most 0.2 m, which makes the
        // surface uneven.
        const f32 bump = std::sin(f32(i)) * 0.2f / kInch;
        positions += std::to_string(x) + " 0 " + std::to_string(-1.0f / kInch) + " " + std::to_string(x) + " 0 " +
                     std::to_string(bump) + " ";
    }
    positions.pop_back();
    for (u32 i = 0; i < kFloorQuads; ++i)
    {
        // Column i owns vertices 2i and 2i + 1. Quad 0 has a=0, b=2, c=3, d=1 and gives the
        // triangles 0 2 3 and 0 3 1, both with the same winding.
        const u32 a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
        indices += std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(a) +
                   " " + std::to_string(c) + " " + std::to_string(d) + " ";
    }
    indices.pop_back();
    return "<COLLADA><library_geometries><geometry><mesh><source><float_array>" + positions +
           "</float_array></source><triangles><p>" + indices +
           "</p></triangles></mesh></geometry></library_geometries></COLLADA>";
}

// Rows of 40 boxes, five rows for 200: box 0 starts at (-40, 2), box 39 at (38, 2) and box 199 at
// (38, 8). The boxes are 0.8 wide and high, so none overlap at the start.
b2Vec2 BodyStart(u32 i)
{
    return b2Vec2(-40.0f + f32(i % 40) * 2.0f, 2.0f + f32(i / 40) * 1.5f);
}

void AddBox(b2World& world, const b2Vec2& position)
{
    b2BodyDef definition;
    definition.type = b2_dynamicBody;
    definition.position = position;
    b2Body* body = world.CreateBody(&definition);
    b2PolygonShape box;
    box.SetAsBox(0.4f, 0.4f);
    // Box2D clones the shape, so the local polygon may go out of scope.
    body->CreateFixture(&box, 1.0f);
}

struct SOurs
{
    std::unique_ptr<game::CPhysicManager> m_Physics{new game::CPhysicManager()};
    std::vector<std::unique_ptr<game::CAsset>> m_Assets;
    std::vector<std::unique_ptr<game::CComponentPhysicBase>> m_Components;
    game::CAssetContactRules m_Rules;
    // This initialiser installs our rules and keeps the former ones for the destructor. It must
    // stay below m_Rules, whose address it passes.
    game::CPhysicContactRules* m_PreviousRules = game::CPhysicContactRules::SetCurrent(&m_Rules);

    explicit SOurs(const CKXmlNodeLite& floor)
    {
        m_Physics->Init();
        m_Physics->LoadCollisionMesh(&floor);
        b2World& world = *m_Physics->GetWorld();
        for (u32 i = 0; i < kBodies; ++i)
        {
            AddBox(world, BodyStart(i));
            m_Assets.emplace_back(new game::CAsset());
            m_Components.emplace_back(new game::CComponentPhysicBase(m_Assets.back().get()));
            // Box2D puts a new body at the head of its list, so GetBodyList is the box just added.
            // Creating another body in between would attach the wrong one.
            m_Components.back()->AddBody(world.GetBodyList());
            // Every fourth asset is told from the queue.
            m_Assets.back()->m_ImmediateContact = i % 4 != 0;
        }
    }
    ~SOurs()
    {
        // The components were built on raw asset pointers, so they go before the assets. The
        // former rules are put back while m_Rules still exists, and m_Physics, declared first, is
        // destroyed last.
        m_Components.clear();
        game::CPhysicContactRules::SetCurrent(m_PreviousRules);
    }
};

// The same scene on a bare world: the floor's kept triangles and the boxes.
struct SPeer
{
    // Declared before the world, which keeps a pointer to it, so that it is destroyed after the
    // world.
    b2ContactListener m_Listener;
    b2World m_World{b2Vec2(0.0f, -10.0f)};

    explicit SPeer(const b2Body& floor)
    {
        // Forces have to last through all sub-steps of a frame, so Step clears them itself at the
        // end.
        m_World.SetAutoClearForces(false);
        m_World.SetContactListener(&m_Listener);
        b2BodyDef definition;
        b2Body* body = m_World.CreateBody(&definition);
        for (const b2Fixture* f = floor.GetFixtureList(); f != nullptr; f = f->GetNext())
        {
            // CreateFixture clones the shape, so the two worlds share no geometry. A default body
            // definition is static, and density 0 is enough for it.
            body->CreateFixture(f->GetShape(), 0.0f)->SetFriction(1.0f);
        }
        for (u32 i = 0; i < kBodies; ++i)
        {
            AddBox(m_World, BodyStart(i));
        }
    }

    // The manager's sub-steps of one frame.
    void Step(u32 ms)
    {
        // A frame of 33 ms gives two sub-steps, of about 16.67 and 16.33 ms. The count limit stops
        // a very long frame after ten, and the remaining time is dropped.
        f32 rest = f32(ms) / 1000.0f;
        for (u32 n = 0; rest > 0.00001f && n < 10; ++n)
        {
            f32 h = rest - 1.0f / 60.0f < 0.0f ? rest : 1.0f / 60.0f;
            rest -= h;
            // A remainder under half a sub-step is joined to the current one. For 40 ms the second
            // sub-step would leave 6.67 ms, so it becomes 23.33 ms long and the loop ends.
            if (rest < 1.0f / 120.0f)
            {
                h += rest;
                rest = 0.0f;
            }
            m_World.Step(h, 8, 3);
        }
        m_World.ClearForces();
    }
};

std::unique_ptr<CKXmlNodeLite> CompiledFloor()
{
    const std::string text = FloorText();
    // Static, so the compiled bytes stay in place after the function returns. Each call compiles
    // into this same vector.
    static std::vector<u8> bytes;
    std::string error;
    if (!XmlcCompile(text.data(), text.size(), bytes, error))
        return nullptr;
    CKMemoryFile file;
    file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "floor.xmc");
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    return root->Load(&file) ? std::move(root) : nullptr;
}

void BM_StepVsBareWorld(benchmark::State& state)
{
    const std::unique_ptr<CKXmlNodeLite> floor = CompiledFloor();
    if (floor == nullptr)
    {
        state.SkipWithError("the floor does not compile");
        return;
    }
    JxBench::SSideBySide times;
    for (auto _ : state)
    {
        SOurs ours(*floor);
        SPeer peer(*ours.m_Physics->GetLevelBody());
        times.Run(
            [&]()
            {
                for (u32 f = 0; f < kFrames; ++f)
                    ours.m_Physics->Step(kFrameMs);
            },
            [&]()
            {
                for (u32 f = 0; f < kFrames; ++f)
                    peer.Step(kFrameMs);
            });
        benchmark::DoNotOptimize(ours.m_Physics->GetWorld()->GetBodyList()->GetPosition());
        benchmark::DoNotOptimize(peer.m_World.GetBodyList()->GetPosition());
    }
    times.ReportTime(state, "x_bare");
}

class CClosestHit final : public b2RayCastCallback
{
public:
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2&, float fraction) override
    {
        // Returning -1 tells Box2D to ignore this fixture and go on. Returning the fraction cuts
        // the ray at the hit, so the last point stored is the nearest: after hits at 0.6 and then
        // 0.3, one at 0.5 is no longer reported.
        if (fixture->IsSensor())
            return -1.0f;
        m_Point = point;
        return fraction;
    }
    b2Vec2 m_Point;
};

void BM_RayFanVsBareRayCast(benchmark::State& state)
{
    const std::unique_ptr<CKXmlNodeLite> floor = CompiledFloor();
    if (floor == nullptr)
    {
        state.SkipWithError("the floor does not compile");
        return;
    }
    SOurs ours(*floor);
    // 60 frames of 33 ms give the boxes almost two seconds to fall before the rays are cast.
    for (u32 f = 0; f < kFrames; ++f)
        ours.m_Physics->Step(kFrameMs);
    const b2World& world = *ours.m_Physics->GetWorld();
    const CKVector2 centre(0.0f, 3.0f);
    std::vector<CKVector2> ends;
    for (u32 i = 0; i < kRays; ++i)
    {
        // The ends lie on a circle of radius 30 round (0, 3): ray 64 is a quarter turn and ends
        // near (0, 33). They are worked out before timing.
        const f32 angle = 6.2831853f * f32(i) / f32(kRays);
        ends.emplace_back(centre.x + 30.0f * std::cos(angle), centre.y + 30.0f * std::sin(angle));
    }
    JxBench::SSideBySide times;
    // The sum only keeps the casts from being optimised away. One side adds fractions and the
    // other x positions, so it does not compare the results.
    f32 sum = 0.0f;
    for (auto _ : state)
    {
        times.Run(
            [&]()
            {
                game::SPhysicRayHit hit;
                for (const CKVector2& end : ends)
                    if (ours.m_Physics->RayCastNearest(centre, end, hit))
                        sum += hit.m_Fraction;
            },
            [&]()
            {
                for (const CKVector2& end : ends)
                {
                    CClosestHit hit;
                    world.RayCast(&hit, b2Vec2(centre.x, centre.y), b2Vec2(end.x, end.y));
                    sum += hit.m_Point.x;
                }
            });
    }
    benchmark::DoNotOptimize(sum);
    times.ReportTime(state, "x_bare");
}

} // namespace

BENCHMARK(BM_StepVsBareWorld)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK(BM_RayFanVsBareRayCast)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
