// Texts drawn on the headless device through the display: ink where the
// glyph records put it, outlined glyphs, the drop shadow and tinted bitmap
// fonts, read back from the front buffer.
#include "font/font_tool.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/display/kavu_sprite_2d.h"
#include "tests/support/render_device_test_support.h"
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>

namespace
{
using rdtest::SImage;

// Draws short texts on a hidden 160 x 80 display and checks the pixels that come back. A test
// loads a font through the fixture's text manager, calls Draw inside the callback given to Frame,
// and samples the returned image. What it samples is compared with FreeType's own bitmap, with a
// second frame, or with fixed colours. The fixture puts the font files into a fresh data root
// before it creates the manager. A failed read-back leaves the image empty, so the image width is
// asserted before any sampling.
constexpr u32 W = 160, H = 80;
constexpr u32 BLACK = 0xFF000000u, GREY = 0xFF808080u;

// Gives 0 to 255; GREY, 0xFF808080, gives 0x80 = 128.
u32 Level(u32 pixel)
{
    return (pixel >> 8) & 0xFF; // green carries every colour these tests draw
}

class TextPixels : public uitest::CHiddenDisplayTest<W, H>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_Ready);
        m_Root.reset(new uitest::CDataRoot());
        m_Root->Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
        // A bitmap font of two glyphs: 'A' white, 'B' half-grey, 8 x 8 each.
        std::vector<u32> sheet(16 * 8);
        // The sheet is stored row by row, 16 pixels wide, so the remainder is the column: i = 23
        // is column 7 and white, i = 24 starts the next row's grey half.
        for (u32 i = 0; i < sheet.size(); ++i)
        {
            sheet[i] = i % 16 < 8 ? 0xFFFFFFFFu : 0xFF808080u;
        }
        m_Root->Write("common/fonts/caps.tga", JxFont::WriteTga(16, 8, sheet));
        // Code 65 is 'A' and has no x, so it takes the sheet's left half; code 66 is 'B' and
        // starts at x = 8, where the grey half begins.
        m_Root->Write(
            "common/fonts/caps.xml",
            std::string("<f><settings name=\"caps\" size=\"8\" offset_y=\"8\" texture_name=\"caps\"/>"
                        "<char code=\"65\" w=\"8\" h=\"8\"/><char code=\"66\" w=\"8\" h=\"8\" x=\"8\"/></f>"));
        m_Manager.reset(new CKTextManager());
    }
    void TearDown() override
    {
        // The manager goes before the data root that holds its font files. The sync comes last so
        // that it also covers render commands queued by the teardown.
        m_Manager.reset();
        m_Root.reset();
        s_Display->SyncGPU();
    }
    SImage Frame(u32 clear, const std::function<void()>& draw)
    {
        s_Display->SetClearColor(clear);
        s_Display->BeginFrame();
        s_Display->Begin2D();
        draw();
        s_Display->End2D();
        s_Display->EndFrame();
        SImage front;
        // The command writes to front by reference, so the SyncGPU below must finish it before the
        // function returns.
        Kavu::SubmitRenderCommand<rdtest::CRunRenderCommand>(
            [&]
            {
                rdtest::Gfx::Device* device = s_Display->GetRenderInterface()->GetDevice();
                rdtest::Gfx::Ref<rdtest::Gfx::Surface> plain;
                // The surface has the size and format that the front buffer copy needs. If either
                // call fails, front keeps its default state.
                if (device->CreateOffscreenPlainSurface(W, H, rdtest::Gfx::Format::A8R8G8B8, &plain) ==
                        rdtest::Gfx::Ok &&
                    device->GetFrontBufferData(plain.Get()) == rdtest::Gfx::Ok)
                {
                    front = rdtest::ReadPlain(plain.Get(), W, H);
                }
            });
        s_Display->SyncGPU();
        return front;
    }
    // Call it from Frame's callback, between Begin2D and End2D. The rectangle is the one DrawText
    // fills in, in screen pixels; tests use it to find the glyph again.
    CKTextRect Draw(const char* text, const CKTextStyle& style, f32 x, f32 y)
    {
        CKTextRect rect;
        m_Manager->DrawText(&rect, text, &style, x, y);
        return rect;
    }

    std::unique_ptr<uitest::CDataRoot> m_Root;
    std::unique_ptr<CKTextManager> m_Manager;
};

TEST_F(TextPixels, InkLandsWhereTheGlyphRecordPutsIt)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 2;
    CKTextStyle text;
    text.m_FontId = m_Manager->LoadFont("DejaVu Sans", 40, &style);
    ASSERT_NE(0u, text.m_FontId);
    CKTextRect rect{};
    const SImage image = Frame(BLACK, [&] { rect = Draw("R", text, 20, 10); });
    ASSERT_EQ(W, image.m_Width);
    // FreeType's own bitmap of the glyph, placed at the quad's corner.
    std::ifstream in(uitest::DejaVu("DejaVuSans.ttf"), std::ios::binary);
    // FT_New_Memory_Face does not copy the data, so these bytes must live until FT_Done_Face.
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    ASSERT_EQ(0, FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face));
    // The same 40 pixels as in LoadFont, so the two bitmaps can be compared pixel by pixel.
    FT_Set_Pixel_Sizes(face, 40, 40);
    ASSERT_EQ(0, FT_Load_Char(face, 'R', FT_LOAD_RENDER));
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const CKTextFont* font = m_Manager->GetFont(text.m_FontId);
    const CKTextGlyph* glyph = font->GetGlyph('R');
    ASSERT_NE(nullptr, glyph);
    // The baseline lies one ascent below the y given to Draw, and the glyph's top is measured
    // upwards from it. With an ascent of 37 and a top of 29, the first row would be 10 + 37 - 29 =
    // 18.
    const s32 left = 20 + glyph->GetLeft(), top = 10 + s32(font->GetAscent()) - glyph->GetTop();
    EXPECT_EQ(f32(left + s32(bitmap.width)), rect.m_MaxX);
    EXPECT_EQ(f32(top + s32(bitmap.rows)), rect.m_MaxY);
    u32 inked = 0;
    for (u32 y = 0; y < H; ++y)
    {
        for (u32 x = 0; x < W; ++x)
        {
            const s32 gx = s32(x) - left, gy = s32(y) - top;
            const bool inside = gx >= 0 && gy >= 0 && gx < s32(bitmap.width) && gy < s32(bitmap.rows);
            // Rows are pitch bytes apart, which can be more than the width. Outside the bitmap the
            // expected coverage is 0, so stray ink anywhere in the frame fails too.
            const u32 coverage = inside ? bitmap.buffer[gy * bitmap.pitch + gx] : 0;
            inked += coverage > 128;
            // White text on black makes the green level equal to the coverage; 6 levels are left
            // for rounding.
            ASSERT_NEAR(int(coverage), int(Level(image.At(x, y))), 6) << x << "," << y;
        }
    }
    // Without this, an empty bitmap and a black frame would agree and pass.
    EXPECT_GT(inked, 100u);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(TextPixels, OutlinedGlyphsShowADarkBorderAroundAWhiteBody)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 2;
    style.m_Outline = 1;
    style.m_OutlineWidth = 2.0f;
    CKTextStyle text;
    text.m_FontId = m_Manager->LoadFont("DejaVu Sans", 40, &style);
    ASSERT_NE(0u, text.m_FontId);
    CKTextRect rect{};
    const SImage image = Frame(GREY, [&] { rect = Draw("I", text, 40, 10); });
    ASSERT_EQ(W, image.m_Width);
    // Across the middle row of the stem: grey, dark border, white body,
    // dark border, grey.
    const u32 row = u32((rect.m_MinY + rect.m_MaxY) / 2);
    std::string runs;
    // Three extra columns on each side bring the grey background into the scan.
    for (u32 x = u32(rect.m_MinX) - 3; x < u32(rect.m_MaxX) + 3; ++x)
    {
        const u32 level = Level(image.At(x, row));
        // GREY's 128 falls between 121 and 135. The '~' stands for blended edge pixels that belong
        // to none of the three colours.
        const char kind = level > 230 ? 'w' : level < 40 ? 'd' : (level > 120 && level < 136) ? 'g' : '~';
        if (runs.empty() || runs.back() != kind)
        {
            runs.push_back(kind);
        }
    }
    std::string kinds;
    for (char c : runs)
    {
        // Runs are merged before '~' is dropped, so "g~d~w~d~g" becomes "gdwdg", while a body
        // split by a soft pixel, "w~w", stays "ww" and fails.
        if (c != '~')
        {
            kinds.push_back(c);
        }
    }
    EXPECT_EQ("gdwdg", kinds);
    // Away from the glyph the background stays.
    EXPECT_TRUE(rdtest::SameColour(image.At(5, 5), GREY));
    EXPECT_TRUE(rdtest::SameColour(image.At(u32(rect.m_MaxX) + 8, row), GREY));
}

TEST_F(TextPixels, TheDropShadowSitsOffsetByATenthOfTheFontSize)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 2;
    CKTextStyle text;
    text.m_FontId = m_Manager->LoadFont("DejaVu Sans", 30, &style);
    ASSERT_NE(0u, text.m_FontId);
    const SImage plain = Frame(BLACK, [&] { Draw("L", text, 30, 10); });
    // The offsets are fractions of the font size: 0.1 x 30 = 3 pixels, the 3 used in the
    // comparisons below.
    text.m_ShadowOffsetX = 0.1f;
    text.m_ShadowOffsetY = 0.1f;
    text.m_ShadowColour = 0xFFFF0000u;
    const SImage shadowed = Frame(BLACK, [&] { Draw("L", text, 30, 10); });
    ASSERT_EQ(W, plain.m_Width);
    ASSERT_EQ(W, shadowed.m_Width);
    // Only fully covered pixels count as ink. The coordinates are signed because x - 3 can be
    // negative, and the range tests must come before At.
    const auto ink = [&](s32 x, s32 y)
    { return x >= 0 && y >= 0 && x < s32(W) && y < s32(H) && Level(plain.At(u32(x), u32(y))) > 250; };
    u32 red = 0, white = 0;
    for (s32 y = 0; y < s32(H); ++y)
    {
        for (s32 x = 0; x < s32(W); ++x)
        {
            const u32 p = shadowed.At(u32(x), u32(y));
            // The plain frame serves as the mask. Ink must stay white even where the shadow of
            // another part of the glyph falls, so the glyph lies over its shadow.
            if (ink(x, y))
            {
                ++white;
                ASSERT_TRUE(rdtest::SameColour(p, 0xFFFFFFFFu, 6)) << x << "," << y;
            }
            else if (ink(x - 3, y - 3) && !ink(x, y) && Level(plain.At(u32(x), u32(y))) == 0)
            {
                // Ink at (35, 20) demands full red at (38, 23), provided the plain frame is black
                // there.
                ++red;
                ASSERT_TRUE(rdtest::SameColour(p, 0xFFFF0000u, 6)) << x << "," << y;
            }
            else if (!ink(x - 3, y - 3) && Level(plain.At(u32(x), u32(y))) == 0 && x > 0 && y > 0 &&
                     Level(plain.At(u32(x - 1), u32(y))) == 0)
            {
                // Neither ink nor its shadow (nor their soft edges) here.
                const bool nearShadow = ((p >> 16) & 0xFF) > 8;
                // The eight positions tested are the neighbours of (x - 3, y - 3), the point whose
                // shadow would land here.
                if (nearShadow)
                {
                    // Soft edge of the shadow: only right next to its ink.
                    ASSERT_TRUE(ink(x - 3, y - 4) || ink(x - 4, y - 3) || ink(x - 2, y - 3) || ink(x - 3, y - 2) ||
                                ink(x - 4, y - 4) || ink(x - 2, y - 2) || ink(x - 4, y - 2) || ink(x - 2, y - 4))
                        << x << "," << y;
                }
            }
        }
    }
    // The minimum counts prove that both kinds of pixel were really met in the loop.
    EXPECT_GT(white, 40u);
    EXPECT_GT(red, 20u);
}

TEST_F(TextPixels, GlyphsBlendOverASpriteDrawnBeforeThem)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 2;
    CKTextStyle text;
    text.m_FontId = m_Manager->LoadFont("DejaVu Sans", 40, &style);
    ASSERT_NE(0u, text.m_FontId);
    // A picture blended by alpha leaves that blending mode current when the
    // text starts.
    CKTextRect rect{};
    const SImage image = Frame(BLACK,
                               [&]
                               {
                                   Kavu::CSprite2D picture;
                                   picture.SetSize(f32(W), f32(H));
                                   // The position is the sprite's centre, so (80, 40) with a size
                                   // of 160 x 80 fills the whole target.
                                   picture.SetPosition(CKVector2(W / 2.0f, H / 2.0f));
                                   picture.SetColour(GREY);
                                   picture.SetBlendingMode(4);
                                   s_Display->DrawSprite(picture);
                                   rect = Draw("L", text, 20, 10);
                               });
    ASSERT_EQ(W, image.m_Width);
    // Across the L above its foot: picture, the white stem, then the picture
    // again inside the glyph's quad up to its right edge.
    const u32 row = u32(rect.m_MaxY) - 12;
    std::string kinds;
    for (u32 x = u32(rect.m_MinX); x < u32(rect.m_MaxX); ++x)
    {
        const u32 p = image.At(x, row);
        const char kind = rdtest::SameColour(p, 0xFFFFFFFFu, 6) ? 'w' : rdtest::SameColour(p, GREY, 6) ? 'g' : '~';
        // Soft pixels are skipped before merging, so they never split a run. The last 'g' shows
        // that the quad's empty part lets the picture through.
        if (kind != '~' && (kinds.empty() || kinds.back() != kind))
        {
            kinds.push_back(kind);
        }
    }
    EXPECT_EQ("gwg", kinds);
}

TEST_F(TextPixels, BitmapFontsAreTintedByTheStyleColour)
{
    CKTextStyle text;
    text.m_FontId = m_Manager->LoadFont("caps", 8, nullptr);
    ASSERT_NE(0u, text.m_FontId);
    text.m_Colour = 0xFF00FF00u;
    // The sheet loads through the display's commands: a frame runs them
    // before the page's size is known.
    Frame(BLACK, [] {});
    ASSERT_TRUE(m_Manager->GetFont(text.m_FontId)->GetPage().GetDescriptor()->IsLoaded());
    const SImage image = Frame(BLACK, [&] { Draw("AB", text, 10, 20); });
    ASSERT_EQ(W, image.m_Width);
    // 'A' covers (10..17, 20..27), 'B' the next eight columns.
    EXPECT_TRUE(rdtest::SameColour(image.At(13, 23), 0xFF00FF00u, 3));
    // The tint multiplies the sheet's colour: half-grey 0x80 times green 0xFF leaves 0x80 in green
    // and nothing in red and blue. Column 21 lies in 'B', which covers 18 to 25.
    EXPECT_TRUE(rdtest::SameColour(image.At(21, 23), 0xFF008000u, 3));
    // Row 30 is below the glyphs' last row, 27, and column 30 is right of their last column, 25.
    EXPECT_TRUE(rdtest::SameColour(image.At(13, 30), BLACK));
    EXPECT_TRUE(rdtest::SameColour(image.At(30, 23), BLACK));
}

} // namespace
