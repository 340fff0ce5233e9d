// The HD display: the HDR switch and sprites drawn through an effect, on a
// shader-layer render interface that records what reaches it, and on the
// headless device through the device display.
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_hd_display.h"
#include "kavu/device/kavu_hd_render_interface.h"
#include "tests/support/display_test_support.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Names = std::vector<std::string>;

// Checks the HD display at two depths. Two tests queue into a command ring, drain it and compare
// both the command names and the calls that reached the recording render interface, which notes
// sprite draws without drawing them. The last test draws through the device display and reads the
// window's pixels instead.
class CRecordingHD final : public KavuHD::CRenderInterface
{
public:
    void DrawSprites(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture, bool hasAlpha,
                     s32 blendingMode) override
    {
        (void)vertices;
        (void)texture;
        (void)hasAlpha;
        (void)blendingMode;
        m_Calls.push_back("DrawSprites(" + std::to_string(spriteCount) + ")");
    }
    void DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture,
                               bool hasAlpha, s32 blendingMode, u32 effectId) override
    {
        (void)vertices;
        (void)texture;
        (void)hasAlpha;
        // The text puts the effect id before the blending mode, unlike the parameter order:
        // "3,7,1" is three sprites, effect 7, mode 1.
        m_Calls.push_back("DrawSpritesWithEffect(" + std::to_string(spriteCount) + "," + std::to_string(effectId) +
                          "," + std::to_string(blendingMode) + ")");
    }
    void EnableHDR(bool on) override
    {
        // Unlike the sprite calls, this one also runs the base class, so IsHDREnabled reflects the
        // switch afterwards.
        KavuHD::CRenderInterface::EnableHDR(on);
        m_Calls.push_back(std::string("EnableHDR(") + (on ? "1" : "0") + ")");
    }
    Names m_Calls;
};

void Sprite(Kavu::CDisplay& display, f32 x)
{
    display.DrawTexture(Kavu::TTextureHandle(), x, 0, 4, 4, 0xFFFFFFFFu, 1);
}

// The sprites at 10, 20 and 30 share effect 7, because the inner section neither changes nor ends
// it. They form one batch of three between two plain sprites.
TEST(HdDisplay, NestedEffectSectionsKeepTheOutermostEffect)
{
    CRecordingHD ri;
    KavuHD::CDisplay display;
    ASSERT_TRUE(display.Init(0));
    displaytest::CCommandRing ring;
    Sprite(display, 0);
    display.BeginSpriteWithEffect(7);
    Sprite(display, 10);
    display.BeginSpriteWithEffect(9); // inner: no change
    Sprite(display, 20);
    display.EndSpriteWithEffect();
    EXPECT_EQ(7u, display.GetSpriteEffect());
    Sprite(display, 30);
    display.EndSpriteWithEffect();
    EXPECT_EQ(0u, display.GetSpriteEffect());
    Sprite(display, 40);
    // Without this flush the last sprite would still wait in the batch when the ring is drained.
    display.GetSpriteBatch()->Flush();
    display.EndSpriteWithEffect(); // unbalanced: ignored
    EXPECT_EQ(0u, display.GetSpriteEffectCount());
    EXPECT_EQ(ring.Drain(),
              (Names{"CDisplayRenderCommandRenderSprite2D", "CDisplayRenderCommandRenderSprite2DWithEffect",
                     "CDisplayRenderCommandRenderSprite2D"}));
    EXPECT_EQ(ri.m_Calls, (Names{"DrawSprites(1)", "DrawSpritesWithEffect(3,7,1)", "DrawSprites(1)"}));
}

TEST(HdDisplay, HdrSwitchQueuesOnlyChanges)
{
    CRecordingHD ri;
    KavuHD::CDisplay display;
    ASSERT_TRUE(display.Init(0));
    displaytest::CCommandRing ring;
    EXPECT_TRUE(display.IsHDROn());
    display.EnableHDR(true);
    EXPECT_TRUE(ring.Drain().empty());
    // Both calls come before the drain, so the display has to compare with its own state and not
    // with what the render interface has already applied.
    display.EnableHDR(false);
    display.EnableHDR(false);
    EXPECT_EQ(ring.Drain(), (Names{"CDisplayRenderCommandEnableHDR"}));
    EXPECT_EQ(ri.m_Calls, (Names{"EnableHDR(0)"}));
    EXPECT_FALSE(ri.IsHDREnabled());
}

TEST(HdDisplay, EffectSpritesAppearThroughTheDeviceDisplay)
{
    KavuDx9::CDisplay display;
    display.SetDefaultSize(32, 32);
    display.SetVSync(false);
    display.SetClearColor(0xFF000000u);
    ASSERT_TRUE(display.Init(Kavu::CDisplay::INIT_HIDDEN));
    display.BeginFrame();
    display.Begin2D();
    display.BeginSpriteWithEffect(3);
    display.DrawTexture(Kavu::TTextureHandle(), 4, 4, 8, 8, 0xFFFF8000u, 1);
    display.EndSpriteWithEffect();
    display.End2D();
    display.EndFrame();
    // The queued work must be finished before the window's pixels are read.
    display.SyncGPU();
    rdtest::SImage window;
    display.GetDevice()->ReadWindowPixels(&window.m_Pixels, &window.m_Width, &window.m_Height);
    ASSERT_EQ(32u, window.m_Width);
    // The sprite covers 4 to 11 on both axes, so (6, 6) lies inside it and (20, 20) shows the
    // clear colour.
    EXPECT_TRUE(rdtest::SameColour(window.At(6, 6), 0xFFFF8000u));
    EXPECT_TRUE(rdtest::SameColour(window.At(20, 20), 0xFF000000u));
}

} // namespace
