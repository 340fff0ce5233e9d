// The device display with its render thread: the device is created on the
// game thread and handed over, frames and a mode change travel as commands,
// and the GL context is used on the render thread only (the device reports
// every call from another thread). Also run under ThreadSanitizer.
#include "host/gfx/device.h"
#include "jx_core/system/jx_thread.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/render/kavu_render_command.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
namespace Gfx = JxHost::Gfx;

// Brings up a hidden display with a render thread, draws frames holding one 8x8 quad, and reads
// presented pixels back through a command run on that thread. A log handler counts the device's
// complaints about calls from the wrong thread. It is installed before the display exists and the
// total is checked after the display is gone, so creation, drawing, the mode change and teardown
// are all covered.
std::atomic<u32> g_WrongThreadCalls{0};

void CountWrongThread(const char* message)
{
    if (std::strstr(message, "outside the context's thread") != nullptr)
    {
        g_WrongThreadCalls.fetch_add(1);
    }
}

using rdtest::CRunRenderCommand;

TEST(Dx9DisplayThreads, FramesAndModeChangeUseTheContextOnTheRenderThreadOnly)
{
    Gfx::SetLogHandler(&CountWrongThread);
    {
        KavuDx9::CDisplay display;
        display.SetDefaultSize(48, 32);
        display.SetVSync(false);
        display.SetClearColor(0xFF102030u);
        ASSERT_TRUE(display.Init(Kavu::CDisplay::INIT_HIDDEN | Kavu::CDisplay::INIT_RENDER_THREAD));
        ASSERT_TRUE(display.GetRenderInterface()->HasRenderThread());

        auto frame = [&display](u32 colour)
        {
            display.BeginFrame();
            display.Begin2D();
            display.DrawTexture(Kavu::TTextureHandle(), 0, 0, 8, 8, colour, 1);
            display.End2D();
            display.EndFrame();
        };
        auto presented = [&display](u32 x, u32 y)
        {
            // The command captures this variable and the pixel by reference, so neither may leave
            // scope before the command has run.
            std::atomic<u32> thread{0};
            u32 pixel = 0;
            Kavu::SubmitRenderCommand<CRunRenderCommand>(
                [&]
                {
                    thread.store(KSystem::CThread::GetCurrentThreadId());
                    Gfx::Device* device = display.GetRenderInterface()->GetDevice();
                    const u32 w = display.GetRenderInterface()->GetBackBufferWidth();
                    const u32 h = display.GetRenderInterface()->GetBackBufferHeight();
                    Gfx::Ref<Gfx::Surface> plain;
                    if (device->CreateOffscreenPlainSurface(w, h, Gfx::Format::A8R8G8B8, &plain) == Gfx::Ok &&
                        device->GetFrontBufferData(plain.Get()) == Gfx::Ok)
                    {
                        pixel = rdtest::ReadPlain(plain.Get(), w, h).At(x, y);
                    }
                });
            // Without this wait the lambda could read and return the pixel while the render thread
            // still writes it.
            display.SyncGPU();
            EXPECT_NE(KSystem::CThread::GetCurrentThreadId(), thread.load());
            return pixel;
        };

        for (u32 i = 0; i < 3; ++i)
        {
            // Each frame has its own red value, so a stale frame would show: i = 2 gives
            // 0xFF02FF00, the colour expected below.
            frame(0xFF00FF00u | (i << 16));
        }
        EXPECT_TRUE(rdtest::SameColour(presented(4, 4), 0xFF02FF00u));
        EXPECT_TRUE(rdtest::SameColour(presented(30, 20), 0xFF102030u));

        ASSERT_TRUE(display.SelectVideoMode(80, 40, false));
        display.ApplyCurrentVideoMode();
        EXPECT_TRUE(display.Update());
        EXPECT_EQ(80u, display.GetWidth());
        frame(0xFFFF00FFu);
        EXPECT_TRUE(rdtest::SameColour(presented(4, 4), 0xFFFF00FFu));
        // Column 76 and row 36 lie outside the old 48x32 size, so this pixel exists only if the
        // back buffer really grew.
        EXPECT_TRUE(rdtest::SameColour(presented(76, 36), 0xFF102030u));
    }
    // Read after the inner scope closes, so calls made while destroying the display count too.
    EXPECT_EQ(0u, g_WrongThreadCalls.load());
    Gfx::SetLogHandler(nullptr);
}

} // namespace
