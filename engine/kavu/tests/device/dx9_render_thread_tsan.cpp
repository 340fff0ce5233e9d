// The device render interface behind the render thread: the display's init
// command hands the device over, frames and draws arrive as commands from
// the game thread, and the GL context is touched on the render thread only
// (the device reports every call from another thread) until the device is
// deleted and the game thread takes the context back. Also run under
// ThreadSanitizer.
#include "kavu/render/kavu_render_frame.h"
#include "kavu/render/kavu_render_thread.h"
#include "tests/support/render_device_test_support.h"

#include <atomic>
#include <cstring>
#include <functional>

using namespace rdtest;

namespace
{

std::atomic<u32> g_RenderWrongThreadCalls{0};

void CountRenderWrongThread(const char* message)
{
    if (std::strstr(message, "outside the context's thread") != nullptr)
    {
        g_RenderWrongThreadCalls.fetch_add(1);
    }
}

TEST(Dx9RenderThread, DeviceIsUsedOnTheRenderThreadOnly)
{
    Gfx::SetLogHandler(&CountRenderWrongThread);
    KavuDx9::CRenderDataFactory factory;
    Gfx::Ref<Gfx::Device> device;
    ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(32, 32, &device));
    ASSERT_EQ(Gfx::Ok, device->ReleaseCurrent());
    auto* manager = new KavuDx9::CTextureManager();
    auto* ri = new KavuDx9::CRenderInterface();
    ri->m_VSync = false;
    ri->StartRenderThread();

    bool ready = false;
    Kavu::SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(device.Get(), KavuDx9::SDeviceSettings{}, &ready);
    ri->DrainRing(ri->GetRenderRing());
    ASSERT_TRUE(ready);

    std::atomic<u32> drawThread{0};
    u32 shown = 0;
    for (u32 frame = 0; frame < 3; ++frame)
    {
        Kavu::SubmitRenderCommand<Kavu::CDisplayRenderCommandBegin>();
        Kavu::SubmitRenderCommand<CRunRenderCommand>(
            [ri, &drawThread, frame]
            {
                drawThread.store(KSystem::CThread::GetCurrentThreadId());
                ri->Enter2D();
                Kavu::SSpriteVertex quad[4];
                Quad(quad, 0, 0, 16, 16, 0xFF00FF00u | (frame << 16));
                ri->DrawSprites(quad, 1, nullptr, false, 1);
                ri->Leave2D();
            });
        Kavu::SubmitRenderCommand<Kavu::CDisplayRenderCommandEnd>();
    }
    Kavu::SubmitRenderCommand<CRunRenderCommand>(
        [ri, &shown]
        {
            Gfx::Ref<Gfx::Surface> plain;
            ri->GetDevice()->CreateOffscreenPlainSurface(32, 32, Gfx::Format::A8R8G8B8, &plain);
            ri->GetDevice()->GetFrontBufferData(plain.Get());
            shown = ReadPlain(plain.Get(), 32, 32).At(4, 4);
        });
    ri->DrainRing(ri->GetRenderRing());
    EXPECT_NE(0u, drawThread.load());
    EXPECT_NE(KSystem::CThread::GetCurrentThreadId(), drawThread.load());
    EXPECT_TRUE(SameColour(shown, 0xFF02FF00u));

    ri->ReleaseRenderTargets();
    delete manager;
    ri->DeleteDevice();
    EXPECT_FALSE(ri->HasRenderThread());
    delete ri;
    device = nullptr;
    EXPECT_EQ(0u, g_RenderWrongThreadCalls.load());
    Gfx::SetLogHandler(nullptr);
}

} // namespace
