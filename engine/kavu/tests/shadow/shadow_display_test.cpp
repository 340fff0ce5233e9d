// The device display's shadow side: it answers UsesFloatShadowMaps from its
// depth-texture switch (true only on a device without a depth-texture
// format, which the host device can be told to withhold), gives its depth
// materials the matching effects, and its services make the contexts of
// each kind, a depth context drawing into a float map on such a device.
#include "host/gfx/system.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/light/kavu_light.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material.h"
#include "kavu/shadow/kavu_depth_shadow_context.h"
#include "kavu/shadow/kavu_global_shadow.h"
#include "kavu/shadow/kavu_hd_shadow_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

namespace Gfx = JxHost::Gfx;

// Withholds a format from the host device for the guard's lifetime.
class CWithheldFormat
{
public:
    explicit CWithheldFormat(Gfx::Format format) { Gfx::System::WithholdFormat(format); }
    ~CWithheldFormat() { Gfx::System::WithholdFormat(Gfx::Format::Unknown); }
};

std::string DepthEffectOf(const KavuDx9::CDisplay& display, u32 index)
{
    const auto* material = static_cast<const Kavu::CMaterial*>(display.GetDefaultMaterial(index));
    return material != nullptr ? material->GetEffectName() : "";
}

TEST(ShadowDisplay, FloatShadowMapsOnlyWithoutADepthTextureFormat)
{
    for (bool withheld : {false, true})
    {
        SCOPED_TRACE(withheld);
        std::unique_ptr<CWithheldFormat> guard;
        if (withheld)
        {
            guard = std::make_unique<CWithheldFormat>(Gfx::Format::DepthTexture);
        }
        auto display = std::make_unique<KavuDx9::CDisplay>();
        display->SetDefaultSize(64, 48);
        display->SetVSync(false);
        ASSERT_TRUE(display->Init(Kavu::CDisplay::INIT_HIDDEN));
        EXPECT_EQ(display->UsesFloatShadowMaps(), withheld);
        EXPECT_EQ(Kavu::DisplayUsesFloatShadowMaps(), withheld);
        EXPECT_EQ(DepthEffectOf(*display, 0), withheld ? "render_z_f32" : "render_z");
        EXPECT_EQ(DepthEffectOf(*display, 1), withheld ? "render_z_punchthrough_f32" : "render_z_punchthrough");

        Kavu::CDisplayServices* services = Kavu::GetDisplayServices();
        Kavu::CLight light;
        std::unique_ptr<Kavu::CShadowContext> depth(services->CreateShadowContext(&light, true));
        auto* spot = dynamic_cast<KavuDx9::CDepthShadowContext*>(depth.get());
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->UsesFloatMaps(), withheld);
        std::unique_ptr<Kavu::CShadowContext> projected(services->CreateShadowContext(&light, false));
        EXPECT_NE(dynamic_cast<KavuHD::CShadowContext*>(projected.get()), nullptr);
        EXPECT_EQ(projected->GetWidth(), 512u);
        std::unique_ptr<Kavu::CShadowContext> global(services->CreateGlobalShadowContext(&light));
        auto* cascades = dynamic_cast<KavuDx9::CGlobalShadowContext*>(global.get());
        ASSERT_NE(cascades, nullptr);
        // The light manager's global map size (512 unless configured).
        EXPECT_EQ(cascades->GetTextureSize(), 512u);
        for (Kavu::CShadowContext* context : {depth.get(), projected.get(), global.get()})
        {
            context->ReleaseResources();
        }
    }
}

} // namespace
