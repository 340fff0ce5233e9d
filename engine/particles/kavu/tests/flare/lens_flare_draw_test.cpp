// Drawing placed flares: the fade, where each element lands, its size,
// rotation and colour, the renderer's table, and one flare drawn through
// "lens_flare" on the headless device.
#include "tests/support/flare_test_support.h"
#include "tests/support/render_device_test_support.h"

#include "kavu/effect/kavu_effect_manager.h"
#include "kavu_particles/flare/kavu_lens_flare.h"
#include "kavu_particles/flare/kavu_lens_flare_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Kavu;
using flaretest::CRecordingFlare;
using flaretest::SDrawnSprite;
namespace Gfx = JxHost::Gfx;

namespace
{

TEST(LensFlareFade, MovesAboutSixPercentPerFrameAtSpeed200)
{
    // 1 - 0.98^3.2 of the way per 16 ms frame.
    EXPECT_NEAR(0.0626f, StepLensFlareFade(0.0f, 1.0f, 16, 200.0f), 0.0005f);
    EXPECT_NEAR(1.0f - 0.0626f, StepLensFlareFade(1.0f, 0.0f, 16, 200.0f), 0.0005f);
    EXPECT_EQ(0.5f, StepLensFlareFade(0.5f, 1.0f, 0, 200.0f));
    f32 fade = 0.0f;
    for (int frame = 0; frame < 60; ++frame)
    {
        fade = StepLensFlareFade(fade, 1.0f, 16, 200.0f);
    }
    EXPECT_NEAR(1.0f - std::pow(1.0f - 0.0626f, 60.0f), fade, 0.01f);
}

TEST(LensFlarePlacement, ElementsSitOnTheLineThroughTheCentre)
{
    SLensFlareView view;
    view.m_Screen = CKVector3(50.0f, 20.0f, 0.5f);
    view.m_Width = 200.0f;
    view.m_Height = 100.0f;
    struct Case
    {
        f32 m_Position;
        CKVector2 m_Expected;
    };
    const Case cases[] = {{0.0f, {50, 20}}, {0.5f, {100, 50}}, {1.0f, {150, 80}}, {0.25f, {75, 35}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Position);
        SLensFlareElement e;
        e.m_Position = c.m_Position;
        CSprite2D sprite;
        BuildLensFlareSprite(e, view, 1.0f, 0xFFFFFFFFu, &sprite);
        EXPECT_NEAR(c.m_Expected.x, sprite.GetPosition().x, 1e-4f);
        EXPECT_NEAR(c.m_Expected.y, sprite.GetPosition().y, 1e-4f);
        EXPECT_EQ(8, sprite.GetBlendingMode());
    }
}

TEST(LensFlarePlacement, SizeRotationAndColourFollowTheElement)
{
    SLensFlareView view;
    view.m_Width = 200.0f;
    view.m_Height = 100.0f;
    view.m_Screen = CKVector3(200.0f, 50.0f, 0.5f); // r = 1, straight right of the centre
    SLensFlareElement e;
    e.m_Size = 0.5f;
    e.m_ScaleIn = 3.0f;
    e.m_ScaleOut = 2.0f;
    e.m_ScaleX = 1.0f;
    e.m_ScaleY = -0.5f;
    e.m_Oriented = 1;
    e.m_Angle = 0.25f;
    e.m_Colour = 0x80FF4010u;
    CSprite2D sprite;
    BuildLensFlareSprite(e, view, 0.5f, 0xFF808080u, &sprite);
    // k = scale out at the edge: 100 x 0.5 x 2.
    EXPECT_NEAR(100.0f, sprite.GetWidth(), 1e-3f);
    EXPECT_NEAR(-50.0f, sprite.GetHeight(), 1e-3f);
    // The line points along +x: -acos(0), plus the element's own angle.
    EXPECT_NEAR(-3.14159265f / 2.0f + 0.25f, sprite.GetRotation(), 1e-5f);
    // Per byte a x b / 255, then alpha x fade: 0x80 x 0.5 = 0x40.
    EXPECT_EQ(0x40802008u, sprite.GetColour());

    // At the centre r = 0: scale in, and the camera scale over the
    // distance (halfway between 2 and 4 at 5 of a span of 10).
    view.m_Screen = CKVector3(100.0f, 50.0f, 0.5f);
    view.m_Distance = 5.0f;
    e.m_CameraStartDistance = 1.0f;
    e.m_CameraEndDistance = 11.0f;
    e.m_CameraStartScale = 2.0f;
    e.m_CameraEndScale = 4.0f;
    BuildLensFlareSprite(e, view, 1.0f, 0xFFFFFFFFu, &sprite);
    EXPECT_NEAR(100.0f * 0.5f * 3.0f * 3.0f, sprite.GetWidth(), 1e-3f);
    // A light exactly at the centre has no line direction: the rotation is
    // the element's angle alone, never NaN.
    EXPECT_FALSE(std::isnan(sprite.GetRotation()));
    EXPECT_EQ(0.25f, sprite.GetRotation());
}

class LensFlareRendererTest : public ::testing::Test
{
protected:
    void SetUp() override { flaretest::SetFlareCamera(m_Ri, 200, 100); }
    CRecordingFlare* Place(const CKVector3& centre, bool local, u32 elements = 1)
    {
        SLensFlareValues values;
        values.m_Local = local;
        auto* flare = new CRecordingFlare(values);
        for (u32 i = 0; i < elements; ++i)
        {
            SLensFlareElement e;
            e.m_Position = f32(i) / 2.0f;
            flare->AddElement(e);
        }
        flare->m_Box.m_Centre = centre;
        EXPECT_TRUE(m_Renderer.Add(flare));
        return flare;
    }

    CRenderInterface m_Ri;
    CLensFlareManagerRenderer m_Renderer;
};

TEST_F(LensFlareRendererTest, AVisibleFlareIsDrawnAtItsProjectedPixel)
{
    // Straight ahead and 2.5 up at depth 10: a quarter of the way to the
    // top of a 90-degree view.
    CRecordingFlare* flare = Place(CKVector3(0.0f, 2.5f, 10.0f), true, 3);
    flare->m_Visibility = 1.0f;
    flare->m_CurrentFade = 0.5f;
    flare->m_TargetFade = 0.5f;
    m_Renderer.SetTimeIncrement(16);
    m_Renderer.Render();
    ASSERT_EQ(1u, flare->m_Begins);
    ASSERT_EQ(1u, flare->m_Ends);
    ASSERT_EQ(3u, flare->m_Sprites.size());
    const SDrawnSprite& first = flare->m_Sprites[0];
    EXPECT_NEAR(100.0f, first.m_Position.x, 0.01f);
    EXPECT_NEAR(37.5f, first.m_Position.y, 0.01f);
    EXPECT_NEAR(50.0f, flare->m_Sprites[1].m_Position.y, 0.01f);
    EXPECT_NEAR(62.5f, flare->m_Sprites[2].m_Position.y, 0.01f);
    // The fade moved towards the old target and the target became the
    // visibility; alpha is 255 x the fade.
    const f32 fade = StepLensFlareFade(0.5f, 0.5f, 16, 200.0f);
    EXPECT_EQ(fade, flare->m_CurrentFade);
    EXPECT_EQ(1.0f, flare->m_TargetFade);
    EXPECT_EQ(u32(255.0f * fade), first.m_Colour >> 24);
    EXPECT_EQ(0x00FFFFFFu, first.m_Colour & 0x00FFFFFFu);
}

TEST_F(LensFlareRendererTest, AFlareOffScreenFadesOutAtItsSpeed)
{
    struct Case
    {
        const char* m_What;
        CKVector3 m_Centre;
    };
    const Case cases[] = {{"behind the camera", {0, 0, -10}}, {"far left", {500, 0, 10}}, {"far up", {0, 500, 10}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        m_Renderer.DeleteAll();
        CRecordingFlare* flare = Place(c.m_Centre, true);
        flare->m_Visibility = 1.0f;
        flare->m_CurrentFade = 1.0f;
        flare->m_TargetFade = 1.0f;
        m_Renderer.DrawFlare(flare, 16); // still fully faded in: drawn, target now 0
        EXPECT_EQ(0.0f, flare->m_TargetFade);
        EXPECT_EQ(1u, flare->m_Sprites.size());
        m_Renderer.DrawFlare(flare, 16);
        EXPECT_NEAR(1.0f - 0.0626f, flare->m_CurrentFade, 0.0005f);
        EXPECT_EQ(2u, flare->m_Sprites.size());
    }
}

TEST_F(LensFlareRendererTest, WithoutVisibilityNothingIsDrawn)
{
    CRecordingFlare* flare = Place(CKVector3(0, 0, 10), true);
    for (int i = 0; i < 10; ++i)
    {
        m_Renderer.DrawFlare(flare, 16);
    }
    EXPECT_EQ(0u, flare->m_Begins);
    EXPECT_EQ(0.0f, flare->m_TargetFade);
}

TEST_F(LensFlareRendererTest, AFlareThatIsNotLocalIsAnOffsetFromTheCamera)
{
    m_Ri.m_Camera.SetPosition(CKVector3(0, 0, 100));
    m_Ri.m_Camera.UpdateWorldMatrix();
    flaretest::SetFlareCamera(m_Ri, 200, 100);
    CRecordingFlare* flare = Place(CKVector3(0.0f, 2.5f, 10.0f), false);
    flare->m_Visibility = 1.0f;
    flare->m_CurrentFade = flare->m_TargetFade = 1.0f;
    m_Renderer.DrawFlare(flare, 0);
    ASSERT_EQ(1u, flare->m_Sprites.size());
    EXPECT_NEAR(37.5f, flare->m_Sprites[0].m_Position.y, 0.01f);
}

TEST_F(LensFlareRendererTest, TheTableRemovesChangesAndRefuses)
{
    CRecordingFlare* a = Place(CKVector3(), true);
    CRecordingFlare* b = Place(CKVector3(), true);
    CRecordingFlare* c = Place(CKVector3(), true);
    EXPECT_NE(a->GetId(), b->GetId());
    m_Renderer.Change(b->GetId(), 0x11223344u);
    EXPECT_EQ(0x11223344u, b->m_Colour);
    m_Renderer.Change(0xFFFFFFF0u, 0); // unknown: ignored
    const u32 idA = a->GetId();
    m_Renderer.Remove(idA); // the last moves into its place
    ASSERT_EQ(2u, m_Renderer.GetCount());
    EXPECT_EQ(c, m_Renderer.GetRenderData(0));
    EXPECT_EQ(b, m_Renderer.GetRenderData(1));
    m_Renderer.Remove(idA);
    EXPECT_EQ(2u, m_Renderer.GetCount());
    m_Renderer.SetVisibility(b->GetId(), 0.75f);
    EXPECT_EQ(0.75f, b->m_Visibility);
    m_Renderer.ResetVisibility();
    EXPECT_EQ(0.0f, b->m_Visibility);
    while (m_Renderer.GetCount() < CLensFlareManagerRenderer::MAX_RENDER_DATA)
    {
        Place(CKVector3(), true);
    }
    EXPECT_FALSE(m_Renderer.Add(new CRecordingFlare(SLensFlareValues()))); // refused and deleted
    EXPECT_EQ(CLensFlareManagerRenderer::MAX_RENDER_DATA, m_Renderer.GetCount());
    m_Renderer.DeleteAll();
    EXPECT_EQ(0u, m_Renderer.GetCount());
}

TEST_F(LensFlareRendererTest, TheFilterTextureReachesFlaresThatUseIt)
{
    CRecordingFlare* flare = Place(CKVector3(0, 0, 10), true);
    flare->m_Visibility = flare->m_CurrentFade = flare->m_TargetFade = 1.0f;
    m_Renderer.DrawFlare(flare, 0);
    EXPECT_EQ(nullptr, flare->m_State.m_FilterTexture);
    m_Renderer.SetFilterTexture(true, TTextureHandle(), 0.25f, 3.0f);
    m_Renderer.DrawFlare(flare, 0);
    EXPECT_NE(nullptr, flare->m_State.m_FilterTexture);
    EXPECT_EQ(0.25f, flare->m_State.m_Coeffs[0]);
    EXPECT_EQ(3.0f, flare->m_State.m_Coeffs[1]);
}

// ---- the headless device ---------------------------------------------------------------

class LensFlarePixels : public rdtest::RenderDeviceTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Start(64, 64));
        m_Effects = std::make_unique<CMaterialEffectManager>(256, GetBuiltInEffects(), GetNamedEffects());
        m_Effects->InitializeResources();
    }
    void TearDown() override
    {
        // The manager hands its renderer (and the flares' texture handles)
        // to deferred deletion: free it before the textures go.
        m_Flares.reset();
        if (m_Ri != nullptr)
        {
            m_Ri->FlushGPU(true);
        }
        m_Effects.reset();
        RenderDeviceTest::TearDown();
    }
    std::unique_ptr<CMaterialEffectManager> m_Effects;
    std::unique_ptr<CLensFlareManager> m_Flares;
};

TEST_F(LensFlarePixels, OneFlareIsDrawnAtItsPixelWithAlphaTimesFade)
{
    flaretest::SFixtureRoot root;
    ASSERT_TRUE(root.m_Found);
    // The sprite the flare type names, opaque white, made under its own
    // name before the types are read.
    m_Handles.emplace_back();
    m_Manager->CreateEmptyTexture("flare_sprite", false, 8, 8, CTexture::eFormatARGB32, &m_Handles.back());
    Gfx::Texture* device = KavuDx9::DeviceTextureOf(m_Handles.back().GetTexture());
    ASSERT_NE(nullptr, device);
    Gfx::LockedRect locked{};
    ASSERT_EQ(Gfx::Ok, device->LockRect(0, &locked, Gfx::LockWriteOnly));
    for (u32 y = 0; y < 8; ++y)
    {
        std::memset(static_cast<u8*>(locked.m_Bits) + size_t(y) * locked.m_Pitch, 0xFF, 32);
    }
    device->UnlockRect(0);
    m_Flares = std::make_unique<CLensFlareManager>();
    m_Flares->LoadFlaresFile("flares.xmc");
    CAabb box;
    box.m_Centre = CKVector3(0.0f, 2.5f, 10.0f); // projects to (32, 24)
    const u32 id = m_Flares->AddFlare(KCRC32StringNoCase("SUN"), box, nullptr);
    ASSERT_NE(0u, id);
    CLensFlareManagerRenderer* renderer = m_Flares->GetRenderer();
    CLensFlareRenderData* flare = renderer->Find(id);
    ASSERT_NE(nullptr, flare);
    ASSERT_NE(nullptr, dynamic_cast<KavuHD::CLensFlareRenderData*>(flare));
    flare->m_Visibility = 0.5f;
    flare->m_CurrentFade = flare->m_TargetFade = 0.5f;
    flaretest::SetFlareCamera(*m_Ri, 64, 64);
    m_Ri->m_ClearColour = 0xFF000000u;
    m_Ri->BeginFrame();
    renderer->SetTimeIncrement(16);
    renderer->Render();
    m_Ri->EndFrame();
    const rdtest::SImage image = ReadFront();
    ASSERT_EQ(64u, image.m_Width);
    // The first sprite (white, 16 pixels, on the light) adds 255 x alpha,
    // alpha = 255 x 0.5; the third (pos 1, blue 64) sits opposite at y 40.
    EXPECT_TRUE(rdtest::SameColour(image.At(32, 20), 0xFF7F7F7Fu, 3));
    EXPECT_TRUE(rdtest::SameColour(image.At(26, 18), 0xFF7F7F7Fu, 3));
    EXPECT_TRUE(rdtest::SameColour(image.At(39, 28), 0xFF7F7F7Fu, 3)); // the whole quad, its lower right too
    EXPECT_TRUE(rdtest::SameColour(image.At(32, 41), 0xFF7F7F20u, 3));
    EXPECT_TRUE(rdtest::SameColour(image.At(32, 12), 0xFF000000u, 3));
    EXPECT_TRUE(rdtest::SameColour(image.At(5, 5), 0xFF000000u, 3));
    EXPECT_TRUE(rdtest::SameColour(image.At(45, 20), 0xFF000000u, 3));
}

} // namespace
