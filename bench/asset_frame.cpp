// The asset manager's frame against a plain loop, measured in the same run.
//
// BM_ManagerFrameVsPlainLoop: 2000 assets, each with a plain component and a
// behaviour, 500 of them with a physic body. Ours: CAssetManager::Update and
// PostUpdate (their passes, snapshots, behaviour flags, body and node
// synchronisation; the physics world's stepper does nothing, so the step
// itself is not timed). Peer: a C++ loop over the same objects making the
// same virtual calls in the same order (component Update, PreUpdate,
// Update, Tick, behaviour Update, the body synchronisation twice, then
// component PostUpdate, PostUpdate, behaviour PostUpdate). "x_plain" = our
// time / the peer's (above 1: the cost of the manager's bookkeeping).
//
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_side_by_side.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_box2d.h"
#include "jx_app/physics/game_physic_manager.h"

#include <memory>
#include <vector>

namespace
{

constexpr u32 kAssets = 2000;
constexpr u32 kWithBodies = 500;
constexpr u32 kFrameMs = 16;

class CBenchPart final : public game::CComponent
{
    JX_COMPONENT_CLASS(CBenchPart, game::CComponent)

public:
    using CComponent::CComponent;
    void Update(u32 dtMs) override { m_Sum += dtMs; }
    void PostUpdate(u32 dtMs) override { m_Sum -= dtMs / 2; }
    u32 m_Sum = 0;
};

class CBenchBehaviour final : public game::CComponentBehavior
{
public:
    using CComponentBehavior::CComponentBehavior;
    void Tick(u32 dtMs) override { m_Ticks += dtMs; }
    void Update(u32 dtMs) override { m_Ticks ^= dtMs; }
    void PostUpdate(u32 dtMs) override { m_Ticks += dtMs & 3; }
    u32 m_Ticks = 0;
};

class CAssetBench : public game::CAsset
{
    JX_ASSET_CLASS(CAssetBench, game::CAsset)

public:
    CAssetBench()
    {
        m_Part = AddComponent<CBenchPart>();
        m_Behaviour = AddComponent<CBenchBehaviour>();
    }
    void PreUpdate(u32 dtMs) override { m_Value += f32(dtMs); }
    void Update(u32 dtMs) override { m_Value *= dtMs != 0 ? 0.5f : 1.0f; }
    void PostUpdate(u32 dtMs) override { m_Value += f32(dtMs & 1); }
    CBenchPart* m_Part;
    CBenchBehaviour* m_Behaviour;
    f32 m_Value = 0.0f;
};
JX_REGISTER_ASSET_CLASS(CAssetBench);

class CAssetBenchBody final : public CAssetBench
{
    JX_ASSET_CLASS(CAssetBenchBody, CAssetBench)

public:
    CAssetBenchBody() { SetPhysic(AddComponent<game::CComponentPhysic>()); }
};
JX_REGISTER_ASSET_CLASS(CAssetBenchBody);

class CStillStepper final : public game::IPhysicWorldStepper
{
public:
    void StepWorld(b2World&, f32, s32, s32) override {}
    void ClearForces(b2World&) override {}
};

struct SLevel
{
    SLevel()
    {
        m_Physics.Init();
        m_Physics.SetWorldStepper(&m_Stepper);
        for (u32 i = 0; i < kAssets; ++i)
        {
            const bool withBody = i % (kAssets / kWithBodies) == 0;
            auto* asset = static_cast<CAssetBench*>(m_Manager.CreateAsset(
                withBody ? "CAssetBenchBody" : "CAssetBench", CKVector3(f32(i), 0.0f, 0.0f), CKQuaternion(), true));
            m_Assets.push_back(asset);
            if (!withBody)
                continue;
            b2BodyDef definition;
            definition.type = b2_dynamicBody;
            definition.position = b2Vec2(f32(i), 0.0f);
            b2Body* body = m_Physics.GetWorld()->CreateBody(&definition);
            b2PolygonShape box;
            box.SetAsBox(0.4f, 0.4f);
            body->CreateFixture(&box, 1.0f);
            asset->GetPhysic()->AddBody(body);
            m_WithBodies.push_back(asset);
        }
    }
    ~SLevel() { m_Physics.SetWorldStepper(nullptr); }

    void Ours()
    {
        m_Manager.Update(kFrameMs);
        m_Manager.PostUpdate(kFrameMs);
    }
    void Peer()
    {
        for (CAssetBench* a : m_Assets)
        {
            static_cast<game::CComponent*>(a->m_Part)->Update(kFrameMs);
            static_cast<game::CAsset*>(a)->PreUpdate(kFrameMs);
        }
        for (CAssetBench* a : m_Assets)
        {
            static_cast<game::CAsset*>(a)->Update(kFrameMs);
            static_cast<game::CComponentBehavior*>(a->m_Behaviour)->Tick(kFrameMs);
            static_cast<game::CComponent*>(a->m_Behaviour)->Update(kFrameMs);
        }
        for (CAssetBench* a : m_WithBodies)
            a->SyncPhysicBody();
        for (CAssetBench* a : m_WithBodies)
            a->SyncPhysicBody();
        for (CAssetBench* a : m_Assets)
        {
            static_cast<game::CComponent*>(a->m_Part)->PostUpdate(kFrameMs);
            static_cast<game::CAsset*>(a)->PostUpdate(kFrameMs);
            static_cast<game::CComponent*>(a->m_Behaviour)->PostUpdate(kFrameMs);
        }
    }

    game::CPhysicManager m_Physics;
    CStillStepper m_Stepper;
    game::CAssetManager m_Manager;
    std::vector<CAssetBench*> m_Assets;
    std::vector<CAssetBench*> m_WithBodies;
};

void BM_ManagerFrameVsPlainLoop(benchmark::State& state)
{
    std::unique_ptr<SLevel> level(new SLevel());
    JxBench::SSideBySide times;
    for (auto _ : state)
    {
        times.Run([&]() { level->Ours(); }, [&]() { level->Peer(); });
        benchmark::DoNotOptimize(level->m_Assets.back()->m_Value);
    }
    times.ReportTime(state, "x_plain");
}

} // namespace

BENCHMARK(BM_ManagerFrameVsPlainLoop)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
