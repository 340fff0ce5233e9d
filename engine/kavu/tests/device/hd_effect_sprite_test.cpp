// Sprites drawn through an effect and the effect values set between them,
// on the device display with a render thread (the values travel in its
// ring) and without one (they go straight into the effect).
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/device/kavu_hd_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace
{
using namespace rdtest;

constexpr u32 SPRITE_RED = 0xFFFF0000u, SPRITE_GREEN = 0xFF00FF00u, SPRITE_WHITE = 0xFFFFFFFFu,
              SPRITE_BLACK = 0xFF000000u;
const u32 HASH_DIFFUSE_COLOR = KCRC32String("DiffuseColor");

// The key the effect manager files an effect under.
u32 EffectKey(const char* name)
{
    Kavu::CMaterialEffectManager probe(4, Kavu::SBuiltInEffects());
    return probe.GetKey(name, Kavu::CLASS_TAG_RESOURCE);
}

class HdEffectSprites : public ::testing::TestWithParam<bool>
{
};

// Three sprites inside a section of the effect "flash" on the device
// display: each takes the DiffuseColor set just before it; the third one is
// textured (left half red, right half white), so the texture reaches the
// effect's sampler. With a render thread the values travel in the ring,
// without one they go straight into the effect.
TEST_P(HdEffectSprites, ValuesApplyToTheSpritesQueuedAfterThem)
{
    const bool renderThread = GetParam();
    const u32 flash = EffectKey("flash");
    ASSERT_EQ(nullptr, Kavu::CResourceManager<Kavu::CEffect>::GetInstance());
    KavuDx9::CDisplay display;
    display.SetDefaultSize(64, 32);
    display.SetVSync(false);
    display.SetClearColor(SPRITE_BLACK);
    ASSERT_TRUE(
        display.Init(Kavu::CDisplay::INIT_HIDDEN | (renderThread ? u32(Kavu::CDisplay::INIT_RENDER_THREAD) : 0u)));
    ASSERT_EQ(renderThread, display.GetRenderInterface()->HasRenderThread());

    Kavu::TTextureHandle texture;
    Kavu::CTextureManager::GetInstance()->CreateEmptyTexture("halves", true, 4, 2, Kavu::CTexture::eFormatARGB32,
                                                             &texture);
    ASSERT_NE(nullptr, texture.GetTexture());
    u32* texels = static_cast<u32*>(texture.GetTexture()->Lock());
    ASSERT_NE(nullptr, texels);
    const u32 pitch = texture.GetTexture()->GetRowPitch() / 4;
    for (u32 i = 0; i < 8; ++i)
    {
        texels[(i / 4) * pitch + i % 4] = i % 4 < 2 ? SPRITE_RED : SPRITE_WHITE;
    }
    texture.GetTexture()->Unlock();

    display.BeginFrame();
    display.Begin2D();
    display.DrawTexture(Kavu::TTextureHandle(), 0, 0, 64, 32, SPRITE_WHITE, 1); // plain, under everything
    display.BeginSpriteWithEffect(flash);
    display.SetSpriteWithEffectValue(HASH_DIFFUSE_COLOR, CKVector4(1, 0, 0, 1));
    display.DrawTexture(Kavu::TTextureHandle(), 0, 0, 16, 16, SPRITE_WHITE, 1);
    display.SetSpriteWithEffectValue(HASH_DIFFUSE_COLOR, CKVector4(0, 1, 0, 1));
    display.DrawTexture(Kavu::TTextureHandle(), 16, 0, 16, 16, SPRITE_WHITE, 1);
    display.SetSpriteWithEffectValue(HASH_DIFFUSE_COLOR, CKVector4(0.5f, 0.5f, 0.5f, 1));
    display.DrawTexture(texture, 32, 0, 32, 16, SPRITE_WHITE, 1);
    display.EndSpriteWithEffect();
    display.End2D();
    display.EndFrame();

    SImage front;
    Kavu::SubmitRenderCommand<CRunRenderCommand>(
        [&]
        {
            Gfx::Device* device = display.GetRenderInterface()->GetDevice();
            Gfx::Ref<Gfx::Surface> plain;
            if (device->CreateOffscreenPlainSurface(64, 32, Gfx::Format::A8R8G8B8, &plain) == Gfx::Ok &&
                device->GetFrontBufferData(plain.Get()) == Gfx::Ok)
            {
                front = ReadPlain(plain.Get(), 64, 32);
            }
        });
    display.SyncGPU();
    texture.Release();
    ASSERT_EQ(64u, front.m_Width);
    EXPECT_TRUE(SameColour(front.At(8, 8), SPRITE_RED));
    EXPECT_TRUE(SameColour(front.At(24, 8), SPRITE_GREEN));
    EXPECT_TRUE(SameColour(front.At(38, 8), 0xFF800000u, 3));
    EXPECT_TRUE(SameColour(front.At(54, 8), 0xFF808080u, 3));
    EXPECT_TRUE(SameColour(front.At(8, 24), SPRITE_WHITE));
}

INSTANTIATE_TEST_SUITE_P(RenderThread, HdEffectSprites, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "WithRing" : "WithoutRing"; });

} // namespace
