// The 2-D lights with a render thread: a light deleted while the command
// that copies its vertices is still queued, and lights made, switched and
// deleted on the game thread while the render thread draws their manager.
#include "jx_app/lights/game_shadow_light_manager.h"

#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using game::CShadow2DLightManager;

const f32 WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A wall at x = 1 for every ray that crosses it.
class CWallWorld final : public game::IShadowRayWorld
{
public:
    void RayCast(game::IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) override
    {
        if ((from.x - 1.0f) * (to.x - 1.0f) >= 0.0f)
            return;
        game::SShadowRayHit hit;
        hit.m_Fraction = (1.0f - from.x) / (to.x - from.x);
        hit.m_Point = CKVector2(1.0f, from.y + (to.y - from.y) * hit.m_Fraction);
        callback.ReportHit(hit);
    }
};

class CCountingPainter final : public game::IShadowLightPainter
{
public:
    void BeginLightBuffer() override {}
    void DrawFan(const game::SLightVertex* v, u32 count) override
    {
        for (u32 i = 0; i < count; ++i)
            m_Sum += v[i].m_X;
    }
    void EndLightBuffer() override {}
    void DownScale() override {}
    void Composite() override {}
    void DrawBeam(const Kavu::TTextureHandle&, const game::STexturedLightVertex* v, u32 count) override
    {
        for (u32 i = 0; i < count; ++i)
            m_Sum += v[i].m_U;
    }
    f32 m_Sum = 0.0f;
};

class CDrawLightsCommand final : public Kavu::CRenderCommand
{
public:
    CDrawLightsCommand(CShadow2DLightManager* manager, std::atomic<u32>* passes)
        : CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Manager(manager), m_Passes(passes)
    {
    }
    void Execute() override
    {
        m_Manager->Render();
        m_Passes->fetch_add(1, std::memory_order_acq_rel);
    }
    const char* GetName() const override { return "CDrawLightsCommand"; }

private:
    CShadow2DLightManager* m_Manager;
    std::atomic<u32>* m_Passes;
};

// Holds the render thread until released, so that the commands queued
// after it are still in flight.
class CGateCommand final : public Kavu::CRenderCommand
{
public:
    explicit CGateCommand(std::atomic<bool>* open) : CRenderCommand(Kavu::RENDER_COMMAND_DISPLAY), m_Open(open) {}
    void Execute() override
    {
        while (!m_Open->load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    const char* GetName() const override { return "CGateCommand"; }

private:
    std::atomic<bool>* m_Open;
};

TEST(ShadowLightThreads, LightDeletedWhileItsCommandIsInFlight)
{
    Kavu::CRenderInterface ri;
    CWallWorld world;
    {
        CShadow2DLightManager manager;
        manager.SetRayWorld(&world);
        ri.StartRenderThread();
        std::atomic<bool> open{false};
        Kavu::SubmitRenderCommand<CGateCommand>(&open);
        auto* point = new game::CShadow2DPointLight(&manager, 32, WHITE, 2.0f, 0.0f, 0.0f);
        auto* beam = new game::CShadow2DBeamLight(&manager, WHITE, 2.0f, 0.0f, 0.0f, 0.5f, 0.0f);
        manager.UpdateLights(16);
        point->RemoveFromManager(); // its command still has to copy into the render side
        delete point;
        beam->Destroy();
        open.store(true, std::memory_order_release);
        ri.SyncGPU();
        EXPECT_EQ(0u, manager.GetCount(CShadow2DLightManager::eUntextured));
        ri.StopRenderThread();
    }
    ri.FlushGPU(true); // the destroyed beam goes after its manager: it no longer needs it
    EXPECT_EQ(0u, ri.GetPendingFreeCount());
}

TEST(ShadowLightThreads, GameThreadChangesLightsWhileTheRenderThreadDrawsThem)
{
    Kavu::CRenderInterface ri;
    CWallWorld world;
    CCountingPainter painter;
    std::atomic<u32> passes{0};
    {
        CShadow2DLightManager manager;
        manager.SetRayWorld(&world);
        manager.SetPainter(&painter);
        ri.StartRenderThread();
        struct SDestroy
        {
            void operator()(game::CShadow2DLight* light) const { light->Destroy(); }
        };
        std::vector<std::unique_ptr<game::CShadow2DLight, SDestroy>> lights;
        for (u32 frame = 0; frame < 200; ++frame)
        {
            if (frame % 3 == 0)
                lights.emplace_back(new game::CShadow2DPointLight(&manager, 16, WHITE, 2.0f, 0.0f, 0.0f));
            if (frame % 5 == 0)
                lights.emplace_back(new game::CShadow2DBeamLight(&manager, WHITE, 3.0f, 0.0f, 0.0f, 0.5f, 0.0f));
            if (frame % 7 == 0 && !lights.empty())
                lights.erase(lights.begin());
            if (!lights.empty())
                lights[frame % lights.size()]->SetEnabled(frame % 2 == 0);
            manager.UpdateLights(16);
            Kavu::SubmitRenderCommand<CDrawLightsCommand>(&manager, &passes);
        }
        ri.SyncGPU();
        EXPECT_EQ(200u, passes.load());
        lights.clear();
        ri.SyncGPU();
        ri.StopRenderThread();
        ri.FlushGPU(true); // the destroyed lights go before their manager
    }
    EXPECT_EQ(0u, ri.GetPendingFreeCount());
}

} // namespace
