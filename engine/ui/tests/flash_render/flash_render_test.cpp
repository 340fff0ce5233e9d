// The render handler on a recording display: what each kind of fill, line,
// blend and mask of a movie becomes in the display's Flash primitives, the
// frame's viewport, camera and scales, and the handler's bitmaps (texture
// names, counts and bytes).
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture.h"
#include "tests/support/flash_test_support.h"
#include "ui/flash_render/jx_flash_render_handler.h"

namespace Swf = JxHost::Swf;

namespace
{

using Names = std::vector<std::string>;

class FlashRender : public flashtest::CFlashFixture
{
protected:
    // Frame 1 of the movie drawn once.
    CKFlashPlayer& Drawn(const char* movie)
    {
        CKFlashPlayer& player = Player(movie);
        EXPECT_NE(nullptr, player.GetRoot());
        player.Update(0);
        m_Ri.Clear();
        player.Render();
        return player;
    }
    static const char* TextureName(const Kavu::SFlashDrawState& state)
    {
        return state.m_Texture != nullptr ? state.m_Texture->GetName() : "";
    }
};

void ExpectRow(const f32* m, u32 row, f32 a, f32 b, f32 c, f32 d)
{
    SCOPED_TRACE(testing::Message() << "row " << row);
    EXPECT_NEAR(a, m[row * 4 + 0], 1e-4f);
    EXPECT_NEAR(b, m[row * 4 + 1], 1e-4f);
    EXPECT_NEAR(c, m[row * 4 + 2], 1e-4f);
    EXPECT_NEAR(d, m[row * 4 + 3], 1e-4f);
}

TEST_F(FlashRender, EachFillLineBlendAndMaskBecomesItsPrimitive)
{
    Drawn("render.swf");
    EXPECT_EQ((Names{"FlashDrawPrimitive(0,6)", "FlashDrawPrimitive(0,6)", "FlashDrawPrimitive(0,6)",
                     "FlashDrawPrimitive(0,6)", "FlashDrawPrimitive(0,6)", "FlashDrawPrimitive(0,6)",
                     "FlashDrawPrimitive(3,3)", "FlashDrawPrimitive(3,2)", "FlashBeginMask", "FlashDrawPrimitive(0,6)",
                     "FlashEndMask", "FlashDrawPrimitive(0,6)", "FlashDrawPrimitive(0,6)", "FlashDisableMask",
                     "FlashDrawPrimitive(0,6)", "FlashDisableMask"}),
              m_Ri.FlashCalls());
    const std::vector<flashtest::SPrimitive>& p = m_Ri.m_Primitives;
    ASSERT_EQ(12u, p.size());

    // Solid: the colour (255, 0, 0, 128) through red x 0.5 + 10; no texture;
    // the shape's matrix on to movie pixels, then 1280 / 200 and 720 / 100.
    EXPECT_EQ(0x80890000u, p[0].m_State.m_Colour);
    EXPECT_EQ(nullptr, p[0].m_State.m_Texture);
    EXPECT_EQ(0u, p[0].m_State.m_AdditiveColour);
    EXPECT_EQ(4, p[0].m_State.m_BlendingMode);
    ExpectRow(p[0].m_State.m_WorldMatrix, 0, 0.05f, 0, 0, 0);
    ExpectRow(p[0].m_State.m_WorldMatrix, 1, 0, 0.05f, 0, 0);
    ExpectRow(p[0].m_State.m_WorldMatrix, 3, 10, 10, 0, 1);
    EXPECT_FLOAT_EQ(6.4f, p[0].m_State.m_ViewportScale[0]);
    EXPECT_FLOAT_EQ(7.2f, p[0].m_State.m_ViewportScale[1]);
    // Vertices stay in the shape's twips.
    f32 right = 0.0f;
    for (const Kavu::SSpriteVertex& v : p[0].m_Vertices)
    {
        right = std::max(right, v.m_X);
    }
    EXPECT_EQ(400.0f, right);

    // Repeated bitmap of 4 x 4 pixels, each 2 movie pixels, at x 40: movie
    // pixels x 40-48 cover u 0-1. Its offset of 50 red is the add colour.
    const Kavu::SFlashDrawState& repeat = p[1].m_State;
    EXPECT_EQ(0xFFFFFFFFu, repeat.m_Colour);
    EXPECT_EQ(1u, repeat.m_TextureFlags);
    EXPECT_STREQ("flash", std::string(TextureName(repeat)).substr(0, 5).c_str());
    EXPECT_EQ(0x00320000u, repeat.m_AdditiveColour);
    ExpectRow(repeat.m_TextureMatrix, 0, 0.125f, 0, 0, 0);
    ExpectRow(repeat.m_TextureMatrix, 1, 0, 0.125f, 0, 0);
    ExpectRow(repeat.m_TextureMatrix, 2, 0, 0, 0, 0);
    ExpectRow(repeat.m_TextureMatrix, 3, -5, 0, 0, 1);

    // Clamped, one bitmap pixel a movie pixel, at x 60; multipliers of 0.5
    // become the colour, and an offset of 0.5 adds nothing.
    const Kavu::SFlashDrawState& clamp = p[2].m_State;
    EXPECT_EQ(0xFF7F7F7Fu, clamp.m_Colour);
    EXPECT_EQ(2u, clamp.m_TextureFlags);
    EXPECT_EQ(0u, clamp.m_AdditiveColour);
    EXPECT_STREQ(TextureName(repeat), TextureName(clamp));
    ExpectRow(clamp.m_TextureMatrix, 0, 0.25f, 0, 0, 0);
    ExpectRow(clamp.m_TextureMatrix, 3, -15, 0, 0, 1);

    // The gradient is a clamped bitmap of its own.
    EXPECT_EQ(2u, p[3].m_State.m_TextureFlags);
    EXPECT_STRNE(TextureName(repeat), TextureName(p[3].m_State));

    // Blends 2 and 7.
    EXPECT_EQ(16, p[4].m_State.m_BlendingMode);
    EXPECT_EQ(8, p[5].m_State.m_BlendingMode);

    // Lines: square and none caps draw round and plain; bevel is join 2,
    // miter draws round. Widths in the vertices' twips.
    const Kavu::SFlashDrawState& bevel = p[6].m_State;
    EXPECT_EQ(3u, p[6].m_Kind);
    EXPECT_EQ(0xFF00FF00u, bevel.m_Colour);
    EXPECT_EQ(80.0f, bevel.m_LineWidth);
    EXPECT_EQ(Kavu::SFlashDrawState::CAP_ROUND, bevel.m_StartCap);
    EXPECT_EQ(0, bevel.m_EndCap);
    EXPECT_EQ(Kavu::SFlashDrawState::JOIN_BEVEL, bevel.m_Join);
    EXPECT_EQ(nullptr, bevel.m_Texture);
    const Kavu::SFlashDrawState& miter = p[7].m_State;
    EXPECT_EQ(0, miter.m_StartCap);
    EXPECT_EQ(Kavu::SFlashDrawState::CAP_ROUND, miter.m_EndCap);
    EXPECT_EQ(Kavu::SFlashDrawState::JOIN_ROUND, miter.m_Join);
    EXPECT_EQ(800.0f, p[7].m_Vertices[1].m_X);
    // Vertices start white and whole: the display writes the rest.
    EXPECT_EQ(0xFFFFFFFFu, p[7].m_Vertices[1].m_Colour);
    EXPECT_EQ(1.0f, p[7].m_Vertices[1].m_W);
}

TEST_F(FlashRender, TheFrameGetsItsViewportCameraAndScalesAndGivesThemBack)
{
    const Kavu::SViewport before = m_Display->GetViewport();
    Kavu::CCamera own;
    m_Display->SetCamera(&own);
    CKFlashPlayer& player = Player("render.swf");
    player.SetViewport(100, 60, 640, 360);
    player.Update(0);
    m_Ri.Clear();
    player.Render();
    // 200 x 100 shown in 640 x 360: the root's viewport is the movie in
    // display proportion, the display keeps its own after the frame.
    int x, y, w, h;
    player.GetRoot()->DisplayViewport(&x, &y, &w, &h);
    EXPECT_EQ(100, x);
    EXPECT_EQ(60, y);
    EXPECT_EQ(400, w);
    EXPECT_EQ(200, h);
    EXPECT_EQ(Names{"ApplyViewport(100,60,1180,660)"}, Names{m_Ri.GetRecords("ApplyViewport")[0]});
    render_handler_kavu* handler = CKFlashPlayer::GetRenderHandler();
    ASSERT_NE(nullptr, handler);
    EXPECT_FLOAT_EQ(1280.0f / 400.0f, handler->GetScaleX());
    EXPECT_FLOAT_EQ(720.0f / 200.0f, handler->GetScaleY());
    EXPECT_FLOAT_EQ(640.0f / 200.0f, player.GetScaleX());
    EXPECT_FLOAT_EQ(360.0f / 100.0f, player.GetScaleY());
    EXPECT_TRUE(handler->GetCamera()->GetFrustum().m_Orthographic != 0);
    EXPECT_EQ(before, m_Display->GetViewport());
    EXPECT_EQ(&own, m_Display->GetCamera());
    EXPECT_EQ(12u, handler->GetPrimitiveCount());
    EXPECT_EQ(6u, handler->GetLargestPrimitive());
    m_Display->SetCamera(nullptr);
}

TEST_F(FlashRender, EndDisplayTurnsTheMaskOffEvenWithoutOne)
{
    render_handler_kavu handler;
    handler.BeginDisplay(Swf::Rgba(), 0, 0, 100, 100, Swf::Rect());
    handler.EndDisplay();
    EXPECT_EQ(Names{"FlashDisableMask"}, m_Ri.FlashCalls());
}

TEST_F(FlashRender, TextureNamesRunPastFourDigitsAndAreNeverGivenTwice)
{
    struct SCase
    {
        u32 m_Number;
        const char* m_Name;
    };
    for (const SCase& c : {SCase{1, "flash0001"}, SCase{42, "flash0042"}, SCase{9999, "flash9999"},
                           SCase{10000, "flash10000"}, SCase{123456, "flash123456"}})
    {
        char name[32];
        render_handler_kavu::MakeTextureName(c.m_Number, name, sizeof name);
        EXPECT_STREQ(c.m_Name, name);
    }
    render_handler_kavu handler;
    render_handler_kavu::SkipTextureNumbers(10000);
    const u8 pixel[4] = {1, 2, 3, 4};
    Swf::Ref<Swf::Bitmap> a(handler.CreateBitmapRgba(1, 1, pixel));
    Swf::Ref<Swf::Bitmap> b(handler.CreateBitmapRgba(1, 1, pixel));
    const auto name = [](const Swf::Ref<Swf::Bitmap>& bitmap)
    { return std::string(static_cast<bitmap_info_kavu*>(bitmap.Get())->GetTexture().GetDescriptor()->GetName()); };
    const std::string first = name(a), second = name(b);
    EXPECT_NE(first, second);
    EXPECT_GE(first.size(), 10u); // "flash10000" and on
    // Moving back gives no number twice.
    render_handler_kavu::SkipTextureNumbers(5);
    Swf::Ref<Swf::Bitmap> c(handler.CreateBitmapRgba(1, 1, pixel));
    EXPECT_NE(first, name(c));
    EXPECT_NE(second, name(c));
    // Each bitmap has a texture of its own.
    EXPECT_NE(static_cast<bitmap_info_kavu*>(a.Get())->GetTexture().GetDescriptor(),
              static_cast<bitmap_info_kavu*>(b.Get())->GetTexture().GetDescriptor());
}

TEST_F(FlashRender, BitmapsAreCountedOnceAndUncountedOnce)
{
    render_handler_kavu handler;
    Swf::Host::SetRenderer(&handler);
    std::vector<u8> rgb(4 * 2 * 3, 0x80);
    {
        Swf::Ref<Swf::Bitmap> kit(handler.CreateBitmapRgb(4, 2, rgb.data()));
        Swf::Ref<Swf::Bitmap> empty(handler.CreateBitmapEmpty());
        EXPECT_EQ(32, empty->Width());
        EXPECT_EQ(2u, handler.GetBitmapCount());
        EXPECT_EQ(4u * 2u * 4u + 32u * 32u * 4u, handler.GetBitmapBytes());
        // One of an existing texture: counted by what it has, and given back
        // the same way when it goes.
        Kavu::TTextureHandle logo;
        m_Textures->CreateEmptyTexture("menu_logo", false, 8, 8, Kavu::CTexture::eFormatARGB32, &logo);
        Swf::Ref<bitmap_info_kavu> named(handler.CreateBitmapFromTexture(8, 8, "menu_logo"));
        EXPECT_EQ(3u, handler.GetBitmapCount());
        EXPECT_EQ(4u * 2u * 4u + 32u * 32u * 4u + 8u * 8u * 4u, handler.GetBitmapBytes());
        named.Reset();
        EXPECT_EQ(2u, handler.GetBitmapCount());
        EXPECT_EQ(4u * 2u * 4u + 32u * 32u * 4u, handler.GetBitmapBytes());
        EXPECT_EQ(2u, handler.GetLiveBitmapCount());
    }
    EXPECT_EQ(0u, handler.GetBitmapCount());
    EXPECT_EQ(0u, handler.GetBitmapBytes());
    EXPECT_EQ(0u, handler.GetLiveBitmapCount());
    // The list has no upper bound.
    {
        std::vector<Swf::Ref<Swf::Bitmap>> many;
        for (u32 i = 0; i < render_handler_kavu::BITMAP_LIST_CAPACITY + 100; ++i)
        {
            many.emplace_back(handler.CreateBitmapAlpha(1, 1, rgb.data()));
        }
        EXPECT_EQ(render_handler_kavu::BITMAP_LIST_CAPACITY + 100, handler.GetLiveBitmapCount());
    }
    EXPECT_EQ(0u, handler.GetLiveBitmapCount());
    EXPECT_EQ(0u, handler.GetBitmapCount());
    Swf::Host::SetRenderer(nullptr);
}

} // namespace
