// The display with a render thread: debug lines batched on the game thread
// and drawn on the render thread, 2-D polylines and text queued, every
// buffer freed behind the commands that read it, frames paced by the frame
// events. Also run under ThreadSanitizer.
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/display/kavu_display_view.h"
#include "kavu/render/kavu_render_thread.h"
#include "kavu/scene/kavu_camera.h"
#include "tests/support/display_test_support.h"
#include "tests/support/render_test_watchdog.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace Kavu;

namespace
{

// Records on which thread the line and sprite draws ran.
class CThreadCheckingRenderInterface : public displaytest::CLineRecordingRenderInterface
{
public:
    void DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind) override
    {
        m_OffRenderThread += IsInRenderThread() ? 0 : 1;
        CLineRecordingRenderInterface::DrawLines3D(points, count, colour, close, depthTest, kind);
    }
    void DrawSprites(const SSpriteVertex* vertices, u32 spriteCount, CTextureHandle* texture, bool hasAlpha,
                     s32 blendingMode) override
    {
        m_OffRenderThread += IsInRenderThread() ? 0 : 1;
        CLineRecordingRenderInterface::DrawSprites(vertices, spriteCount, texture, hasAlpha, blendingMode);
    }
    u32 m_OffRenderThread = 0; // render thread only
};

TEST(DisplayThreads, GameThreadBatchesAndTheRenderThreadDraws)
{
    CTestWatchdog watchdog("GameThreadBatchesAndTheRenderThreadDraws");
    texturetest::CRecordingFactory factory;
    CThreadCheckingRenderInterface ri;
    ri.m_BackBufferWidth = 640;
    ri.m_BackBufferHeight = 480;
    constexpr u32 FRAMES = 20;
    constexpr u32 LINES_PER_FRAME = 3000; // more than one line buffer
    std::thread game(
        [&]
        {
            KavuDx9::CTextureManager textures;
            {
                CDisplay display;
                ASSERT_TRUE(display.Init(CDisplay::INIT_RENDER_THREAD));
                ASSERT_TRUE(ri.HasRenderThread());
                const u32 green = 0xFF00FF00u;
                for (u32 frame = 0; frame < FRAMES; ++frame)
                {
                    display.BeginFrame();
                    for (u32 i = 0; i < LINES_PER_FRAME; ++i)
                    {
                        display.DrawLine(CKVector3(f32(i), 0, 0), CKVector3(f32(i), 1, 0), &green, true);
                    }
                    display.DrawWireSphere(CKVector3(0, 0, 0), 1.0f, &green, false);
                    display.Begin2D();
                    display.DrawRect2D(CKVector2(10, 10), 4, 4, 0xFFFFFFFFu);
                    display.Printf(0, 0, 0xFFFFFFFFu, "frame %u", frame);
                    display.End2D();
                    display.EndFrame();
                }
                display.SyncGPU();
                EXPECT_TRUE(display.IsRenderRingEmpty());
            }
            ri.StopRenderThread();
        });
    game.join();
    ri.FlushGPU(true); // the texture manager's last deferred deletions

    EXPECT_EQ(ri.m_OffRenderThread, 0u);
    u32 segments = 0;
    u32 sphereStrips = 0;
    for (const auto& lines : ri.m_Lines)
    {
        if (lines.m_Kind == LINE_KIND_LIST)
        {
            segments += u32(lines.m_Points.size()) / 2;
        }
        else
        {
            sphereStrips += 1;
        }
    }
    EXPECT_EQ(segments, FRAMES * LINES_PER_FRAME);
    EXPECT_EQ(sphereStrips, FRAMES * 2);
    EXPECT_EQ(ri.CountRecords("DrawPolyLine2D(4,FFFFFFFF,1)"), FRAMES);
    EXPECT_EQ(ri.CountRecords("DrawSprites("), FRAMES);
    EXPECT_EQ(ri.CountRecords("BeginScene"), FRAMES);
    EXPECT_EQ(ri.CountRecords("Present"), FRAMES);
}

// A state's entry and exit on the loading thread make its camera current
// and, before destroying it, forget it, while the game thread re-sends the
// current camera at each frame's start.
TEST(DisplayThreads, ACameraForgottenOnTheLoadingThreadIsNotResentByTheGameThread)
{
    CTestWatchdog watchdog("ACameraForgottenOnTheLoadingThreadIsNotResentByTheGameThread");
    texturetest::CRecordingFactory factory;
    displaytest::CLineRecordingRenderInterface ri;
    constexpr u32 ROUNDS = 200;
    std::thread game(
        [&]
        {
            KavuDx9::CTextureManager textures;
            {
                CDisplay display;
                ASSERT_TRUE(display.Init(CDisplay::INIT_RENDER_THREAD));
                std::atomic<u32> frames{0};
                std::atomic<bool> loaded{false};
                std::thread loading(
                    [&]
                    {
                        display.BindLoadingRing();
                        for (u32 round = 1; round <= ROUNDS; ++round)
                        {
                            auto camera = std::make_unique<CCamera>();
                            camera->SetPosition(CKVector3(f32(round), 0, 0));
                            display.SetCamera(camera.get());
                            EXPECT_EQ(GetDisplayView().m_Camera.load(), camera.get());
                            const u32 seen = frames.load();
                            EXPECT_TRUE(WaitUntil([&] { return frames.load() >= seen + 2; }));
                            EXPECT_TRUE(display.ForgetCamera(camera.get()));
                            EXPECT_FALSE(display.ForgetCamera(camera.get()));
                            EXPECT_EQ(GetDisplayView().m_Camera.load(), nullptr);
                        }
                        ri.UnbindLoadingRing();
                        loaded.store(true);
                    });
                while (!loaded.load())
                {
                    display.BeginFrame();
                    frames.fetch_add(1);
                    display.EndFrame();
                }
                loading.join();
                EXPECT_EQ(display.GetCamera(), nullptr);
                display.SyncGPU();
            }
            ri.StopRenderThread();
        });
    game.join();
    ri.FlushGPU(true);
    // The last camera's copy is the render side's: nothing was sent after it.
    EXPECT_EQ(ri.m_Camera.GetWorldPosition(), CKVector3(f32(ROUNDS), 0, 0));
}

} // namespace
