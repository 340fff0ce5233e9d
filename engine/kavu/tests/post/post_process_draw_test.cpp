// The post-process chain and the reflection converter on the headless
// device: pictures drawn into the scene, run through bloom and FXAA (and
// the reflection blur) with the built-in effects, read back.
#include "jx_core/names/jx_crc32.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_display.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_effect_gfx.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/post/kavu_post_process_hd.h"
#include "kavu/post/kavu_reflection_converter.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/scene/kavu_node.h"
#include "tests/support/render_device_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
namespace Gfx = JxHost::Gfx;
using rdtest::SImage;

constexpr u32 SIZE = 64;
constexpr u32 HASH_DIFFUSE_TEXTURE = KCRC32::Hash("DiffuseTexture");

u32 PostGrey(u32 v)
{
    return 0xFF000000u | v << 16 | v << 8 | v;
}

u32 Green(u32 argb)
{
    return (argb >> 8) & 0xFF;
}

// Texture parameters hold texture keys; the device texture is the
// descriptor's.
class CKeySeam final : public Kavu::ITextureSeam
{
public:
    void AddRef(u32) override {}
    void Release(u32) override {}
    void* GetDeviceTexture(u32 key) override
    {
        Kavu::TTextureHandle handle;
        Kavu::CTextureManager::GetInstance()->FindHandle(key, &handle);
        return KavuDx9::DeviceTextureOf(handle.GetTexture());
    }
};

// Sprites with an effect are drawn through that effect: the sprite's
// texture is its "DiffuseTexture", the viewport its screen size.
class CEffectRi final : public KavuDx9::CRenderInterface
{
public:
    void DrawSpritesWithEffect(const Kavu::SSpriteVertex* vertices, u32 spriteCount, Kavu::CTextureHandle* texture,
                               bool hasAlpha, s32 blendingMode, u32 effectId) override
    {
        auto* effects = static_cast<Kavu::CMaterialEffectManager*>(Kavu::SResourceManagerOf<Kavu::CEffect>::s_Manager);
        Kavu::CEffect* effect = effects != nullptr && effectId != 0 ? effects->Get(effectId) : nullptr;
        if (effect == nullptr || effect->GetBinding() == nullptr || effect->GetPassCount() == 0)
        {
            DrawSprites(vertices, spriteCount, texture, hasAlpha, blendingMode);
            return;
        }
        ++m_EffectDraws;
        effect->SetTexture(HASH_DIFFUSE_TEXTURE, texture);

        const f32 size[4] = {f32(m_CurrentViewport.m_Width), f32(m_CurrentViewport.m_Height), 0, 0};
        SetVertexShaderConstants(KavuDx9::VS_SCREEN_SIZE, size, 1);
        Kavu::GetEffectStateCache() = Kavu::SEffectStateCache();
        m_Adapter->Invalidate();
        effect->ApplyPass(*effect->GetBinding(), 0, 0, Kavu::SEffectDrawContext());
        ASSERT_TRUE(effect->IsDrawable()) << effect->GetName();
        for (u32 i = 0; i < spriteCount; ++i)
        {
            const Kavu::SSpriteVertex* q = vertices + i * 4;
            const Kavu::SSpriteVertex triangles[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
            DrawPrimitive2D(0, triangles, 6);
        }
        // The sprite programs come back with the next plain sprite.
        m_BlendingMode = 0;
    }

    Kavu::CEffectGfxDevice* m_Adapter = nullptr;
    u32 m_EffectDraws = 0;
};

class PostProcessDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Gfx::Ok, JxHost::Headless::CreateHeadlessDevice(DeviceSize(), DeviceSize(), &m_Device));
        m_Textures = new KavuDx9::CTextureManager();
        m_Ri = new CEffectRi();
        m_Ri->m_VSync = false;
        m_Ri->m_ClearColour = PostGrey(0);
        bool ready = false;
        Kavu::SubmitRenderCommand<KavuDx9::CDisplayRenderCommandInit>(m_Device.Get(), KavuDx9::SDeviceSettings(),
                                                                      &ready);
        ASSERT_TRUE(ready);
        m_Adapter = std::make_unique<Kavu::CEffectGfxDevice>(m_Device.Get());
        m_Ri->m_Adapter = m_Adapter.get();
        Kavu::SetEffectDevice(m_Adapter.get());
        Kavu::SetTextureSeam(&m_Seam);
        m_Effects = std::make_unique<Kavu::CMaterialEffectManager>(64, Kavu::GetBuiltInEffects());
        m_Effects->InitializeResources();
        m_Manager = std::make_unique<KavuHD::CPostProcessManager>();
        m_Manager->CreateResources();
    }
    // After the textures are gone, before the render interface's device is.
    virtual void BeforeTheDeviceGoes() {}
    void TearDown() override
    {
        if (m_Manager)
        {
            m_Manager->DeleteAll();
            m_Manager.reset();
        }
        m_Effects.reset();
        Kavu::SetEffectDevice(nullptr);
        Kavu::SetTextureSeam(nullptr);
        m_Adapter.reset();
        m_Picture.Release();
        if (m_Ri != nullptr)
        {
            m_Ri->ReleaseRenderTargets();
        }
        delete m_Textures;
        BeforeTheDeviceGoes();
        if (m_Ri != nullptr)
        {
            m_Ri->DeleteDevice();
            delete m_Ri;
        }
        m_Device = nullptr;
    }

    // The back buffer's side; its depth surface bounds what render-to-texture
    // draws.
    virtual u32 DeviceSize() const { return SIZE; }

    // A SIZE x SIZE picture to draw as the scene.
    void MakePicture(const std::function<u32(u32, u32)>& texel)
    {
        m_Picture.Release();
        m_Textures->CreateEmptyTexture("picture", true, SIZE, SIZE, Kavu::CTexture::eFormatARGB32, &m_Picture);
        Gfx::Texture* device = KavuDx9::DeviceTextureOf(m_Picture.GetTexture());
        ASSERT_NE(nullptr, device);
        Gfx::LockedRect locked{};
        ASSERT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockWriteOnly));
        for (u32 y = 0; y < SIZE; ++y)
        {
            for (u32 x = 0; x < SIZE; ++x)
            {
                const u32 c = texel(x, y);
                std::memcpy(static_cast<u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch + x * 4, &c, 4);
            }
        }
        device->UnlockRect(0);
    }

    // One frame: the picture as the scene, then the chain; what was shown.
    SImage Frame()
    {
        m_Ri->BeginFrame();
        m_Ri->Enter2D();
        Kavu::CTextureHandle picture(m_Picture.GetTexture());
        m_Ri->DrawRect(&picture, 0, 0, SIZE, SIZE, 0xFFFFFFFFu, 1);
        m_Ri->Leave2D();
        m_Manager->Render();
        m_Ri->EndFrame();
        return ReadFront();
    }

    SImage ReadFront()
    {
        Gfx::Ref<Gfx::Surface> plain;
        if (m_Device->CreateOffscreenPlainSurface(SIZE, SIZE, Gfx::Format::A8R8G8B8, &plain) != Gfx::Ok ||
            m_Device->GetFrontBufferData(plain.Get()) != Gfx::Ok)
        {
            return {};
        }
        return rdtest::ReadPlain(plain.Get(), SIZE, SIZE);
    }

    KavuDx9::CRenderDataFactory m_Factory;
    Gfx::Ref<Gfx::Device> m_Device;
    KavuDx9::CTextureManager* m_Textures = nullptr;
    CEffectRi* m_Ri = nullptr;
    CKeySeam m_Seam;
    std::unique_ptr<Kavu::CEffectGfxDevice> m_Adapter;
    std::unique_ptr<Kavu::CMaterialEffectManager> m_Effects;
    std::unique_ptr<KavuHD::CPostProcessManager> m_Manager;
    Kavu::TTextureHandle m_Picture;
};

// A white 4 x 4 spot in the middle of a dark grey picture.
u32 Spot(u32 x, u32 y)
{
    return x >= 30 && x < 34 && y >= 30 && y < 34 ? PostGrey(255) : PostGrey(24);
}

TEST_F(PostProcessDraw, WithoutPostProcessesTheSceneReachesTheBackBuffer)
{
    MakePicture(Spot);
    SImage shown = Frame();
    ASSERT_EQ(SIZE, shown.m_Width);
    for (u32 y = 0; y < SIZE; y += 3)
    {
        for (u32 x = 0; x < SIZE; x += 3)
        {
            ASSERT_TRUE(rdtest::SameColour(shown.At(x, y), Spot(x, y))) << x << "," << y;
        }
    }
    EXPECT_EQ(0u, m_Ri->m_EffectDraws);
}

TEST_F(PostProcessDraw, BloomBrightensAroundABrightSpotAndLeavesADarkImageDark)
{
    ASSERT_TRUE(m_Manager->Register(new KavuHD::CPostProcessBloom()));
    MakePicture(Spot);
    SImage shown = Frame();
    ASSERT_EQ(SIZE, shown.m_Width);
    EXPECT_EQ(5u, m_Ri->m_EffectDraws);
    // The spot stays white; its surroundings glow, less with distance; the
    // corners keep the picture.
    EXPECT_TRUE(rdtest::SameColour(shown.At(31, 31), PostGrey(255)));
    const u32 near = Green(shown.At(36, 32)), farther = Green(shown.At(39, 32));
    EXPECT_GT(near, 24u + 40u);
    EXPECT_GT(near, farther);
    EXPECT_GT(farther, 24u);

    EXPECT_TRUE(rdtest::SameColour(shown.At(1, 1), PostGrey(24)));
    EXPECT_TRUE(rdtest::SameColour(shown.At(62, 62), PostGrey(24)));

    // Below the threshold nothing blooms.
    MakePicture([](u32 x, u32) { return PostGrey(40 + x); });
    shown = Frame();
    for (u32 y = 0; y < SIZE; y += 5)
    {
        for (u32 x = 0; x < SIZE; x += 5)
        {
            ASSERT_TRUE(rdtest::SameColour(shown.At(x, y), PostGrey(40 + x))) << x << "," << y;
        }
    }
}

u32 Diagonal(u32 x, u32 y)
{
    return x > y ? PostGrey(255) : PostGrey(0);
}

// Pixels along the diagonal that took an in-between value.
u32 SoftenedEdgePixels(const SImage& image)
{
    u32 softened = 0;
    for (u32 i = 2; i + 2 < SIZE; ++i)
    {
        const u32 g = Green(image.At(i + 1, i));
        softened += g > 10 && g < 245 ? 1 : 0;
    }
    return softened;
}

TEST_F(PostProcessDraw, FxaaThroughTheChainSoftensAnEdge)
{
    MakePicture(Diagonal);
    EXPECT_EQ(0u, SoftenedEdgePixels(Frame()));

    auto* fxaa = new KavuHD::CPostProcessFXAA();
    auto* bloom = new KavuHD::CPostProcessBloom();
    ASSERT_TRUE(m_Manager->Register(bloom));
    ASSERT_TRUE(m_Manager->Register(fxaa));
    bloom->SetEnabled(false);
    SImage shown = Frame();
    EXPECT_GT(SoftenedEdgePixels(shown), SIZE / 2);
    EXPECT_TRUE(rdtest::SameColour(shown.At(60, 2), PostGrey(255)));
    EXPECT_TRUE(rdtest::SameColour(shown.At(2, 60), PostGrey(0)));

    // Bloom first, through a ping-pong target, then FXAA to the back buffer:
    // the white side is above the threshold, so the dark side glows.
    bloom->SetEnabled(true);
    shown = Frame();
    EXPECT_GT(Green(shown.At(20, 24)), 8u);
    EXPECT_TRUE(rdtest::SameColour(shown.At(60, 2), PostGrey(255)));
}

// The overdraw debug mode at the end of the chain, with a display holding
// the debug state.
class OverdrawDraw : public PostProcessDraw
{
protected:
    void SetUp() override
    {
        PostProcessDraw::SetUp();
        m_Display = std::make_unique<Kavu::CDisplay>();
    }
    // The display deletes the render interface's device on its way out: it
    // goes once the textures have given their objects back, so that none is
    // left waiting for a frame that never comes.
    void BeforeTheDeviceGoes() override { m_Display.reset(); }
    std::unique_ptr<Kavu::CDisplay> m_Display;
};

// Bands of overdraw counts in the red channel: 0, 1/5, 2/5, 1 of the ramp.
u32 OverdrawBands(u32 x, u32)
{
    static const u32 reds[4] = {0, 51, 102, 255};
    return 0xFF000000u | reds[x / 16] << 16 | 0x40;
}

// Switches the display's debug mode off while the chain runs, as the main
// thread may do in mid-frame.
class CSwitchingPass final : public Kavu::CPostProcess
{
public:
    CSwitchingPass() : Kavu::CPostProcess("switching") {}
    void Render(Kavu::CTextureHandle* source, Kavu::CTextureHandle* destination) override
    {
        Kavu::CDisplay::GetInstance()->SetDebugMode(Kavu::CDisplay::eDebugModeNone);
        KavuHD::CRenderInterface* ri = static_cast<KavuHD::CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
        if (destination != nullptr)
        {
            ri->BeginRenderToTexture(destination, true);
        }
        KavuHD::BeginFullScreenPass(*ri);
        ri->DrawFullScreenQuad(source, 0, 0);
        KavuHD::EndFullScreenPass(*ri, destination != nullptr);
    }
};

TEST_F(OverdrawDraw, OverdrawModeColoursTheCountsByTheHeatRampUnlessPostProcessesAreHidden)
{
    MakePicture(OverdrawBands);
    SImage plain = Frame();
    ASSERT_EQ(SIZE, plain.m_Width);
    EXPECT_TRUE(rdtest::SameColour(plain.At(24, 8), OverdrawBands(24, 8))) << "mode off: the scene as drawn";

    m_Display->SetDebugMode(Kavu::CDisplay::eDebugModeOverDraw);
    SImage heat = Frame();
    EXPECT_EQ(1u, m_Ri->m_EffectDraws) << "the overdraw pass alone";
    const u32 expected[4] = {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFFFFFFu};
    for (u32 band = 0; band < 4; ++band)
    {
        const u32 x = band * 16 + 8;
        EXPECT_TRUE(rdtest::SameColour(heat.At(x, 32), expected[band], 8)) << band << std::hex << " " << heat.At(x, 32);
    }

    m_Display->SetShowFlag(Kavu::CDisplay::eShowPostProcesses, false);
    SImage hidden = Frame();
    EXPECT_TRUE(rdtest::SameColour(hidden.At(24, 8), OverdrawBands(24, 8))) << "hidden: no overdraw colouring";
    EXPECT_EQ(1u, m_Ri->m_EffectDraws);
}

TEST_F(OverdrawDraw, ASwitchInMidChainEndsThatChainWithThePassAndTheNextWithout)
{
    ASSERT_TRUE(m_Manager->Register(new CSwitchingPass()));
    MakePicture(OverdrawBands);
    m_Display->SetDebugMode(Kavu::CDisplay::eDebugModeOverDraw);
    SImage heat = Frame();
    EXPECT_FALSE(m_Display->IsDebugModeActivated(Kavu::CDisplay::eDebugModeOverDraw));
    EXPECT_EQ(1u, m_Ri->m_EffectDraws) << "the mode latched at the chain's start";
    EXPECT_TRUE(rdtest::SameColour(heat.At(56, 32), 0xFFFFFFFFu, 8)) << std::hex << heat.At(56, 32);
    SImage plain = Frame();
    EXPECT_EQ(1u, m_Ri->m_EffectDraws) << "no overdraw pass in the next frame";
    EXPECT_TRUE(rdtest::SameColour(plain.At(56, 32), OverdrawBands(56, 32), 8)) << std::hex << plain.At(56, 32);
}

class ReflectionDraw : public PostProcessDraw
{
protected:
    u32 DeviceSize() const override { return KavuHD::CReflectionNodeConverter::SIZE; }
};

TEST_F(ReflectionDraw, ConverterBlursWhatWasRenderedIntoItsTemporaryTexture)
{
    // Without a display asking for float targets: XRGB32.
    Kavu::CNode node;
    node.SetName("pond");
    KavuHD::CReflectionNodeConverter converter(&node);
    converter.Init();
    m_Ri->BeginFrame();
    ASSERT_TRUE(converter.BeginRender());
    // Left half black, right half white: a hard vertical edge at x = 256.
    m_Ri->Enter2D();
    m_Ri->DrawRect(nullptr, 256, 0, 256, 512, PostGrey(255), 1);
    m_Ri->Leave2D();
    ASSERT_TRUE(converter.EndRender());
    m_Ri->EndFrame();
    EXPECT_EQ(1u, m_Ri->m_EffectDraws);

    const SImage temp = rdtest::ReadTexture(*m_Device, converter.GetTemporaryTexture().GetTexture());
    const SImage blurred = rdtest::ReadTexture(*m_Device, converter.GetReflectionTexture().GetTexture());
    ASSERT_EQ(512u, temp.m_Width);
    EXPECT_EQ(u32(Kavu::CTexture::eFormatXRGB32), converter.GetTemporaryTexture().GetTexture()->GetFormat());
    ASSERT_EQ(512u, blurred.m_Width);
    EXPECT_TRUE(rdtest::SameColour(temp.At(255, 100), PostGrey(0)));
    EXPECT_TRUE(rdtest::SameColour(temp.At(256, 100), PostGrey(255)));
    const u32 left = Green(blurred.At(255, 100)), right = Green(blurred.At(256, 100));
    EXPECT_GT(left, 10u);
    EXPECT_LT(right, 245u);
    EXPECT_TRUE(rdtest::SameColour(blurred.At(100, 100), PostGrey(0)));
    EXPECT_TRUE(rdtest::SameColour(blurred.At(400, 100), PostGrey(255)));
}

} // namespace
