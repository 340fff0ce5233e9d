// The device drawing of the 2-D lights on a headless device: a point light's
// fan in the light buffer is bright at its centre, black at its radius and
// dark behind the box that shadows it, and the composite brightens the
// frame.
#include "jx_app/lights/game_shadow_light_manager.h"

#include "host/gfx/device.h"
#include "host/headless/host_headless_device.h"
#include "kavu/device/kavu_dx9_render_data.h"
#include "kavu/device/kavu_dx9_render_interface.h"
#include "kavu/device/kavu_dx9_texture.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

namespace Gfx = JxHost::Gfx;

class COneBoxWorld final : public game::IShadowRayWorld
{
public:
    // The box x 2..3, y -1..1 seen from the origin along +x only.
    void RayCast(game::IShadowRayCallback& callback, const CKVector2& from, const CKVector2& to) override
    {
        const f32 dx = to.x - from.x, dy = to.y - from.y;
        if (dx <= 0.0f)
            return;
        const f32 t = (2.0f - from.x) / dx;
        const f32 y = from.y + dy * t;
        if (t < 0.0f || t > 1.0f || y < -1.0f || y > 1.0f)
            return;
        game::SShadowRayHit hit;
        hit.m_Point = CKVector2(2.0f, y);
        hit.m_Fraction = t;
        callback.ReportHit(hit);
    }
};

std::vector<u32> ReadPixels(Gfx::Device& device, const Kavu::CTexture* texture, u32* width)
{
    Gfx::Texture* t = KavuDx9::DeviceTextureOf(texture);
    Gfx::Ref<Gfx::Surface> level, plain;
    Gfx::SurfaceDesc desc{};
    if (t == nullptr || t->GetSurfaceLevel(0, &level) != Gfx::Ok || level->GetDesc(&desc) != Gfx::Ok ||
        device.CreateOffscreenPlainSurface(desc.m_Width, desc.m_Height, Gfx::Format::A8R8G8B8, &plain) != Gfx::Ok ||
        device.GetRenderTargetData(level.Get(), plain.Get()) != Gfx::Ok)
        return {};
    Gfx::LockedRect locked{};
    if (plain->LockRect(&locked, Gfx::LockReadOnly) != Gfx::Ok)
        return {};
    std::vector<u32> pixels(size_t(desc.m_Width) * desc.m_Height);
    for (u32 y = 0; y < desc.m_Height; ++y)
        std::memcpy(&pixels[size_t(y) * desc.m_Width],
                    static_cast<const u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, size_t(desc.m_Width) * 4);
    plain->UnlockRect();
    *width = desc.m_Width;
    return pixels;
}

u32 Red(u32 argb)
{
    return (argb >> 16) & 0xFF;
}

TEST(ShadowLightPixels, PointLightFanIsBrightInTheMiddleDarkAtTheRadiusAndShadowedByTheBox)
{
    KavuDx9::CRenderDataFactory factory;
    Gfx::Ref<Gfx::Device> device;
    ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(64, 64, &device));
    auto textures = std::make_unique<KavuDx9::CTextureManager>();
    auto ri = std::make_unique<KavuDx9::CRenderInterface>();
    ri->m_VSync = false;
    bool ready = false;
    Kavu::SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(device.Get(), KavuDx9::SDeviceSettings{}, &ready);
    ASSERT_TRUE(ready);
    Kavu::TTextureHandle ping;
    textures->CreateRenderTargetTexture("_PingHalfSize", true, 32, 32, Kavu::CTexture::eFormatARGB32, false, false,
                                        &ping);
    {
        KavuHD::CPostProcessManager pool;
        // The play plane (x, z) seen from above: world x to the right, z up,
        // y the depth; 20 x 20 units on the 64 x 64 target.
        Kavu::CFrustum& frustum = ri->m_Camera.GetFrustum();
        CKMatrix4 view; // identity, then y and z swapped
        view(1, 1) = 0.0f;
        view(2, 2) = 0.0f;
        view(1, 2) = 1.0f; // y -> depth
        view(2, 1) = 1.0f; // z -> up
        frustum.SetViewMatrix(view);
        frustum.SetOrthoBounds(-10.0f, 10.0f, 10.0f, -10.0f);
        frustum.UpdateProjection();
        frustum.UpdatePlanes();

        COneBoxWorld world;
        game::CShadow2DLightManager manager;
        manager.SetRayWorld(&world);
        const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        game::CShadow2DPointLight light(&manager, 129, white, 8.0f, 0.0f, 0.0f);
        manager.UpdateLights(16);
        ri->BeginFrame();
        manager.Render();
        ri->EndFrame();
        EXPECT_EQ(1, manager.GetDrawnCounter());

        ASSERT_EQ(64u, manager.GetLightBuffer()->GetWidth());
        ASSERT_NE(nullptr, manager.GetLightBuffer()->GetLightBuffer().GetTexture());
        u32 width = 0;
        const std::vector<u32> buffer =
            ReadPixels(*device, manager.GetLightBuffer()->GetLightBuffer().GetTexture(), &width);
        ASSERT_EQ(64u, width);
        auto at = [&](f32 x, f32 z)
        { return buffer[size_t(u32((10.0f - z) * 3.2f)) * width + u32((x + 10.0f) * 3.2f)]; };
        EXPECT_GT(Red(at(0.3f, 0.3f)), 200u);                  // the centre
        EXPECT_GT(Red(at(-4.0f, 0.0f)), Red(at(-7.0f, 0.0f))); // fading outwards
        EXPECT_LT(Red(at(-7.8f, 0.0f)), 24u);                  // black at the radius
        EXPECT_EQ(0u, Red(at(-9.5f, 0.0f)));                   // nothing beyond it
        EXPECT_GT(Red(at(1.5f, 0.0f)), 100u);                  // in front of the box
        EXPECT_EQ(0u, Red(at(4.0f, 0.0f)));                    // its shadow
        EXPECT_GT(Red(at(0.0f, 4.0f)), 50u);                   // the same distance, unshadowed
    }
    ping.Release();
    ri->ReleaseRenderTargets();
    textures.reset();
    ri->DeleteDevice();
}

} // namespace
