// The player's frame against the game thread's budget and against the same
// frame's physics step, measured in the same run.
//
// BM_PlayerFrameVsPhysicsStep: an electro player running along a floor at 60
// units per second (one unit a 16 ms frame), so that its afterimage path is
// full and all 30 afterimages are placed and tinted every frame, with 30
// afterimage actors of one entity each, its two wall-slide models and the
// mirror on. Ours: the player's Update, its PostUpdate (afterimage path and
// points, the 30 actors, wall models, mirror, SPI1 loop) and its contacts of
// the frame (each touching contact of its body turned into the contact
// record and run through the ground filter and OnCollision). Peer: the
// physics manager's Step of that frame (the player's body, 40 boxes on the
// floor, the contact report). Counters: "x_step" = our time / the step's;
// "budget_share" = our median time per frame / 2 ms (the game thread's
// share the player may take).
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_player/effects/game_player_particles.h"
#include "jx_player/record/game_player_contact.h"
#include "jx_player/variants/game_player_variants.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/physics/game_physic_manager.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/entity/kavu_entity.h"

#include <memory>
#include <vector>

namespace
{

constexpr u32 kFrameMs = 16;
constexpr u32 kBoxes = 40;
constexpr double kBudgetSeconds = 0.002;

// Effects go nowhere: the frame is timed, not the particle system.
class CSilentParticles final : public game::IPlayerParticles
{
public:
    u32 SpawnAt(u32, const CKVector3&, f32) override { return 0; }
    u32 SpawnUnder(u32, Kavu::CNode*, f32) override { return 0; }
    void SetEmission(u32, f32, f32) override {}
    void SetPaused(u32, bool) override {}
    void Stop(u32) override {}
};

Kavu::CActor* GhostActor()
{
    Kavu::CActor* actor = Kavu::CreateEmptyActor("bench_ghost");
    Kavu::CEntity* entity = new Kavu::CEntity();
    entity->SetName("Player");
    entity->SetParent(actor->GetRoot(), false);
    actor->AddNode(entity);
    return actor;
}

struct SPlayerLevel
{
    SPlayerLevel()
    {
        game::SetPlayerParticles(&m_Particles);
        m_Physics.Init();
        b2World* world = m_Physics.GetWorld();
        b2BodyDef floorDef;
        b2Body* floor = world->CreateBody(&floorDef);
        b2EdgeShape edge;
        edge.SetTwoSided(b2Vec2(-100.0f, 0.0f), b2Vec2(100000.0f, 0.0f));
        floor->CreateFixture(&edge, 0.0f);
        for (u32 i = 0; i < kBoxes; ++i)
        {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position = b2Vec2(f32(i) * 2.0f - 40.0f, 0.5f);
            b2PolygonShape box;
            box.SetAsBox(0.4f, 0.4f);
            world->CreateBody(&def)->CreateFixture(&box, 1.0f);
        }

        m_Player = std::make_unique<game::CAssetPlayerElectro>();
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = b2Vec2(0.0f, 0.9f);
        def.fixedRotation = true;
        m_Body = world->CreateBody(&def);
        b2PolygonShape shape;
        shape.SetAsBox(0.4f, 0.9f);
        m_Body->CreateFixture(&shape, 1.0f);
        m_Player->GetPhysic()->AddBody(m_Body);
        m_Player->PostLoad();
        for (u32 i = 0; i < game::CAssetPlayer::AFTERIMAGE_POINTS; ++i)
        {
            m_Player->m_AfterimageActors.PushBack(GhostActor());
        }
        m_Player->m_WallModelLeft = GhostActor();
        m_Player->m_WallModelRight = GhostActor();
        m_Player->m_MirrorWallLeft = GhostActor();
        m_Player->m_MirrorWallRight = GhostActor();
        m_Player->m_State = game::PlayerState::Run;
        m_Player->m_FeverLevel = 0.9f;
        m_Player->ActivateMirror(0, 4.0f);
        // A full path before timing starts.
        for (u32 i = 0; i < 20; ++i)
        {
            Frame();
            Step();
        }
    }
    ~SPlayerLevel() { game::SetPlayerParticles(nullptr); }

    // The player's part of a frame.
    void Frame()
    {
        m_X += 1.0f;
        m_Body->SetTransform(b2Vec2(m_X, 0.9f), 0.0f);
        m_Body->SetLinearVelocity(b2Vec2(60.0f, 0.0f));
        m_Player->SetPosition(CKVector3(m_X, 0.0f, 0.9f));
        m_Player->m_Velocity = CKVector3(60.0f, 0.0f, 0.0f);
        m_Player->Update(kFrameMs);
        m_Player->PostUpdate(kFrameMs);
        Contacts();
    }
    void Contacts()
    {
        for (b2ContactEdge* edge = m_Body->GetContactList(); edge != nullptr; edge = edge->next)
        {
            b2Contact* contact = edge->contact;
            if (!contact->IsTouching())
            {
                continue;
            }
            b2WorldManifold manifold;
            contact->GetWorldManifold(&manifold);
            game::CContactInfo info{};
            info.m_PointCount = contact->GetManifold()->pointCount;
            const f32 sign = contact->GetFixtureA()->GetBody() == m_Body ? 1.0f : -1.0f;
            for (s32 i = 0; i < info.m_PointCount && i < s32(game::CContactInfo::MAX_POINTS); ++i)
            {
                info.m_Points[i].m_Position = CKVector3(manifold.points[i].x, 0.0f, manifold.points[i].y);
                info.m_Points[i].m_Normal = CKVector3(sign * manifold.normal.x, 0.0f, sign * manifold.normal.y);
            }
            m_Grounded += game::PlayerContactIsGround(info) ? 1u : 0u;
            m_Player->OnCollision(info);
        }
    }
    void Step() { m_Physics.Step(kFrameMs); }

    CSilentParticles m_Particles;
    game::CPhysicManager m_Physics;
    std::unique_ptr<game::CAssetPlayerElectro> m_Player;
    b2Body* m_Body = nullptr;
    f32 m_X = 0.0f;
    u32 m_Grounded = 0;
};

void BM_PlayerFrameVsPhysicsStep(benchmark::State& state)
{
    std::unique_ptr<SPlayerLevel> level(new SPlayerLevel());
    JxBench::SSideBySide times;
    for (auto _ : state)
    {
        times.Run([&]() { level->Frame(); }, [&]() { level->Step(); });
        benchmark::DoNotOptimize(level->m_Grounded);
    }
    times.ReportTime(state, "x_step");
    const double perFrame = times.m_Runs != 0 ? times.m_Ours / double(times.m_Runs) : 0.0;
    state.counters["budget_share"] = perFrame / kBudgetSeconds;
    state.counters["afterimages"] = double(level->m_Player->m_Look.m_AfterimageCount);
}

} // namespace

BENCHMARK(BM_PlayerFrameVsPhysicsStep)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
