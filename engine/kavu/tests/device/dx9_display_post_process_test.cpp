// The post-process chain on the device display, with and without a render
// thread: a scene drawn through the display, run through bloom and FXAA with
// the built-in effects, read back from the window.
#include "host/gfx/device.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
namespace Gfx = JxHost::Gfx;
using rdtest::SImage;

std::atomic<u32> g_WrongThreadCalls{0};

void CountWrongThread(const char* message)
{
    if (std::strstr(message, "outside the context's thread") != nullptr)
    {
        g_WrongThreadCalls.fetch_add(1);
    }
}

using rdtest::CRunRenderCommand;

constexpr u32 SIZE = 64;

u32 Grey(u32 v)
{
    return 0xFF000000u | v << 16 | v << 8 | v;
}

u32 Green(u32 argb)
{
    return (argb >> 8) & 0xFF;
}

class Dx9DisplayPostProcess : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        g_WrongThreadCalls.store(0);
        Gfx::SetLogHandler(&CountWrongThread);
        m_Display = std::make_unique<KavuDx9::CDisplay>();
        m_Display->SetDefaultSize(SIZE, SIZE);
        m_Display->SetVSync(false);
        m_Display->SetClearColor(Grey(0));
        u32 flags = Kavu::CDisplay::INIT_HIDDEN;
        if (GetParam())
            flags |= Kavu::CDisplay::INIT_RENDER_THREAD;
        ASSERT_TRUE(m_Display->Init(flags));
        ASSERT_EQ(GetParam(), m_Display->GetRenderInterface()->HasRenderThread());
        m_Chain = m_Display->GetPostProcessManager();
        ASSERT_NE(nullptr, m_Chain);
    }
    void TearDown() override
    {
        if (m_Chain != nullptr)
        {
            m_Chain->DeleteAll();
        }
        m_Display.reset();
        Gfx::SetLogHandler(nullptr);
        // Targets made and freed with the chain, the passes and the reads
        // all ran where the context is.
        EXPECT_EQ(0u, g_WrongThreadCalls.load());
    }

    // One frame: what draw() puts into the scene, then the chain; what the
    // window shows.
    template <class Draw> SImage Frame(Draw draw)
    {
        m_Display->BeginFrame();
        m_Display->Begin2D();
        draw();
        m_Display->End2D();
        m_Chain->Render();
        m_Display->EndFrame();
        SImage image;
        Kavu::SubmitRenderCommand<CRunRenderCommand>(
            [this, &image]
            { m_Display->GetDevice()->ReadWindowPixels(&image.m_Pixels, &image.m_Width, &image.m_Height); });
        m_Display->SyncGPU();
        return image;
    }

    void Rect(f32 x, f32 y, f32 w, f32 h, u32 colour)
    {
        m_Display->DrawTexture(Kavu::TTextureHandle(), x, y, w, h, colour, 1);
    }

    // A white 4 x 4 spot in the middle of a dark grey scene.
    SImage SpotFrame()
    {
        return Frame(
            [this]
            {
                Rect(0, 0, SIZE, SIZE, Grey(24));
                Rect(30, 30, 4, 4, Grey(255));
            });
    }

    // A white square turned by 45 degrees on black: four diagonal edges.
    SImage DiamondFrame()
    {
        Kavu::CSprite2D diamond;
        diamond.SetSize(32, 32);
        diamond.SetPosition(CKVector2(32, 32));
        diamond.SetRotation(0.7853982f);
        diamond.SetColour(Grey(255));
        return Frame(
            [&]
            {
                Rect(0, 0, SIZE, SIZE, Grey(0));
                m_Display->DrawSprite(diamond);
            });
    }

    std::unique_ptr<KavuDx9::CDisplay> m_Display;
    KavuHD::CPostProcessManager* m_Chain = nullptr;
};

// Pixels along the diamond's upper-left edge (x + y = 32 - 16 * sqrt 2 ...
// found by scanning each row for the first lit pixel) that took an
// in-between value.
u32 SoftenedEdgePixels(const SImage& image)
{
    u32 softened = 0;
    for (u32 y = 12; y < 30; ++y)
    {
        for (u32 x = 0; x < 32; ++x)
        {
            const u32 g = Green(image.At(x, y));
            if (g > 10)
            {
                softened += g < 245 ? 1 : 0;
                break;
            }
        }
    }
    return softened;
}

TEST_P(Dx9DisplayPostProcess, BloomBrightensAroundABrightSpotAndLeavesADarkSceneDark)
{
    SImage plain = SpotFrame();
    ASSERT_EQ(SIZE, plain.m_Width);
    EXPECT_TRUE(rdtest::SameColour(plain.At(36, 32), Grey(24)));

    ASSERT_TRUE(m_Chain->Register(new KavuHD::CPostProcessBloom()));
    SImage shown = SpotFrame();
    ASSERT_EQ(SIZE, shown.m_Width);
    EXPECT_TRUE(rdtest::SameColour(shown.At(31, 31), Grey(255)));
    const u32 near = Green(shown.At(36, 32)), farther = Green(shown.At(39, 32));
    EXPECT_GT(near, 24u + 40u);
    EXPECT_GT(near, farther);
    EXPECT_GT(farther, 24u);
    EXPECT_TRUE(rdtest::SameColour(shown.At(1, 1), Grey(24)));
    EXPECT_TRUE(rdtest::SameColour(shown.At(62, 62), Grey(24)));

    // Below the threshold nothing blooms.
    shown = Frame([this] { Rect(0, 0, SIZE, SIZE, Grey(60)); });
    for (u32 y = 0; y < SIZE; y += 5)
    {
        for (u32 x = 0; x < SIZE; x += 5)
        {
            ASSERT_TRUE(rdtest::SameColour(shown.At(x, y), Grey(60))) << x << "," << y;
        }
    }
}

TEST_P(Dx9DisplayPostProcess, FxaaSoftensAnEdgeAfterBloomInTheChain)
{
    const u32 aliased = SoftenedEdgePixels(DiamondFrame());

    auto* bloom = new KavuHD::CPostProcessBloom();
    ASSERT_TRUE(m_Chain->Register(bloom));
    ASSERT_TRUE(m_Chain->Register(new KavuHD::CPostProcessFXAA()));
    bloom->SetEnabled(false);
    SImage shown = DiamondFrame();
    EXPECT_GT(SoftenedEdgePixels(shown), aliased + 6) << aliased;
    EXPECT_TRUE(rdtest::SameColour(shown.At(32, 32), Grey(255)));
    EXPECT_TRUE(rdtest::SameColour(shown.At(2, 2), Grey(0)));

    // Bloom into a ping-pong target, then FXAA to the back buffer: the black
    // around the diamond glows.
    bloom->SetEnabled(true);
    shown = DiamondFrame();
    EXPECT_GT(Green(shown.At(18, 18)), 8u);
    EXPECT_TRUE(rdtest::SameColour(shown.At(32, 32), Grey(255)));
}

// The built-in effect of that name (with or without its file extension),
// loaded on its own.
std::unique_ptr<Kavu::CEffect> LoadBuiltInEffect(const char* name)
{
    const Kavu::SBuiltInEffects table = Kavu::GetBuiltInEffects();
    for (u32 i = 0; i < table.m_Count; ++i)
    {
        std::vector<u8> bytes(table.m_Records[i], table.m_Records[i] + table.m_Sizes[i]);
        CKMemoryFile file;
        file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, KFILE_FLAG_NATIVE, "rec");
        auto effect = std::make_unique<Kavu::CEffect>();
        const size_t n = std::strlen(name);
        if (effect->Load(&file) && std::strncmp(effect->GetName(), name, n) == 0 &&
            (effect->GetName()[n] == 0 || effect->GetName()[n] == '.'))
        {
            return effect;
        }
    }
    return nullptr;
}

TEST(Dx9DisplayEffectTextures, TextureParametersHoldAReferenceUntilChangedOrTheEffectGoes)
{
    KavuDx9::CDisplay display;
    display.SetDefaultSize(SIZE, SIZE);
    display.SetVSync(false);
    ASSERT_TRUE(display.Init(Kavu::CDisplay::INIT_HIDDEN));
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    Kavu::TTextureHandle first, second;
    textures->CreateEmptyTexture("first", true, 4, 4, Kavu::CTexture::eFormatARGB32, &first);
    textures->CreateEmptyTexture("second", true, 4, 4, Kavu::CTexture::eFormatARGB32, &second);
    ASSERT_NE(nullptr, first.GetDescriptor());
    ASSERT_NE(nullptr, second.GetDescriptor());
    const u32 firstCount = first.GetDescriptor()->GetRefCount();
    const u32 secondCount = second.GetDescriptor()->GetRefCount();
    const u32 bloomTexture = KCRC32String("BloomTexture");
    {
        std::unique_ptr<Kavu::CEffect> combine = LoadBuiltInEffect("hdr_bloom_combine");
        ASSERT_NE(nullptr, combine);
        Kavu::CTextureHandle a(first.GetTexture()), b(second.GetTexture());
        ASSERT_TRUE(combine->SetTexture(bloomTexture, &a));
        EXPECT_EQ(firstCount + 1, first.GetDescriptor()->GetRefCount());
        // The settings' values copied over the block again (no texture):
        // the slot's reference goes with its value.
        combine->GetBinding()->CopyValues();
        EXPECT_EQ(firstCount, first.GetDescriptor()->GetRefCount());
        ASSERT_TRUE(combine->SetTexture(bloomTexture, &a));
        ASSERT_TRUE(combine->SetTexture(bloomTexture, &b));
        EXPECT_EQ(firstCount, first.GetDescriptor()->GetRefCount());
        EXPECT_EQ(secondCount + 1, second.GetDescriptor()->GetRefCount());
        EXPECT_FALSE(combine->SetTexture(KCRC32String("BloomIntensity"), &a)); // not a texture
        EXPECT_EQ(firstCount, first.GetDescriptor()->GetRefCount());
    }
    EXPECT_EQ(secondCount, second.GetDescriptor()->GetRefCount());
    first.Release();
    second.Release();
}

INSTANTIATE_TEST_SUITE_P(Threads, Dx9DisplayPostProcess, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "RenderThread" : "GameThread"; });

} // namespace
