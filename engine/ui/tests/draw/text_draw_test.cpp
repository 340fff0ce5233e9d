// Markup, line breaking, alignment, justification, the drop shadow, the
// modifier hook and the quads of a draw, on a recording canvas.
#include "font/font_tool.h"
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

namespace
{

constexpr f32 EPS = 0.001f;

// A bitmap font whose every printable ASCII glyph is 8 x 10 with advance 8
// and top bearing 8: widths follow from character counts.
std::string GridDescriptor(const std::string& name, s32 size)
{
    std::string xml = "<font><settings name=\"" + name + "\" size=\"" + std::to_string(size) +
                      "\" offset_y=\"8\" texture_name=\"grid\"/>";
    for (u32 c = 32; c < 127; ++c)
    {
        xml += "<char code=\"" + std::to_string(c) + "\" w=\"8\" h=\"10\" x=\"" + std::to_string((c - 32) * 8) + "\"/>";
    }
    return xml + "</font>";
}

std::vector<u8> ReadOs(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TextDraw : public uitest::CTextFixture
{
protected:
    void SetUp() override
    {
        uitest::CTextFixture::SetUp();
        m_Root.Write("common/fonts/grid.xml", GridDescriptor("grid", 10));
        m_Root.Write("common/fonts/other.xml", GridDescriptor("other", 20));
        m_Canvas.m_Height = 100000;
    }
    u32 Grid() { return Manager().LoadFont("grid", 10, nullptr); }
    CKTextRect Draw(const char* text, const CKTextStyle& style, f32 x = 0, f32 y = 0)
    {
        CKTextRect rect;
        Manager().DrawText(&rect, text, &style, x, y);
        return rect;
    }
    CKTextStyle Style(u32 font)
    {
        CKTextStyle style;
        style.m_FontId = font;
        return style;
    }
    const CKTextQuad& Quad(size_t i) const { return m_Canvas.m_Quads.at(i).m_Quad; }
    f32 Left(size_t i) const { return Quad(i).m_Corners[0].m_X; }
    f32 Top(size_t i) const { return Quad(i).m_Corners[0].m_Y; }
    void InstallTestSans()
    {
        for (const char* style : {"Regular", "Bold"})
        {
            std::vector<u8> out;
            std::string error;
            JxFont::SNames names;
            names.m_Family = "Test Sans";
            names.m_Style = style;
            const char* stock = std::string(style) == "Bold" ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
            ASSERT_TRUE(JxFont::RenameTrueType(ReadOs(uitest::DejaVu(stock)), names, &out, &error)) << error;
            m_Root.Write(std::string("common/fonts/test_") + style + ".ttf", out);
        }
    }
};

TEST_F(TextDraw, QuadCornersAndTextureCoordinatesComeFromTheGlyphRecords)
{
    InstallTestSans();
    const u32 id = Manager().LoadFont("Test Sans", 30, nullptr);
    ASSERT_NE(0u, id);
    CKTextTrueTypeFont* font = static_cast<CKTextTrueTypeFont*>(Manager().GetFont(id));
    const CKTextRect rect = Draw("AV", Style(id), 100, 50);
    ASSERT_EQ(2u, m_Canvas.m_Quads.size());
    const f32 baseline = 50 + f32(font->GetAscent());
    const f32 pw = f32(font->GetPageWidth()), ph = f32(font->GetPageHeight());
    f32 pen = 100;
    for (u32 i = 0; i < 2; ++i)
    {
        const u32 c = i == 0 ? 'A' : 'V';
        const CKTextGlyph* g = font->GetGlyph(c);
        if (i == 1)
        {
            pen += f32(font->GetKerning('A', 'V'));
        }
        const Kavu::SSpriteCorner* k = Quad(i).m_Corners;
        const f32 left = pen + f32(g->GetLeft()), top = baseline - f32(g->GetTop());
        const f32 right = left + f32(g->GetWidth()), bottom = top + f32(g->GetHeight());
        const f32 uL = f32(g->GetPageX()) / pw, uR = f32(g->GetPageX() + g->GetWidth()) / pw;
        const f32 vT = f32(g->GetPageY()) / ph, vB = f32(g->GetPageY() + g->GetHeight()) / ph;
        const Kavu::SSpriteCorner expected[4] = {
            {left, top, uL, vT}, {right, top, uR, vT}, {left, bottom, uL, vB}, {right, bottom, uR, vB}};
        for (u32 n = 0; n < 4; ++n)
        {
            EXPECT_NEAR(expected[n].m_X, k[n].m_X, EPS) << c << n;
            EXPECT_NEAR(expected[n].m_Y, k[n].m_Y, EPS) << c << n;
            EXPECT_NEAR(expected[n].m_U, k[n].m_U, 1e-6) << c << n;
            EXPECT_NEAR(expected[n].m_V, k[n].m_V, 1e-6) << c << n;
        }
        EXPECT_EQ(0xFFFFFFFFu, m_Canvas.m_Quads[i].m_Colour);
        EXPECT_EQ(font->GetPage().GetDescriptor(), m_Canvas.m_Quads[i].m_Page);
        pen += f32(g->GetAdvance());
    }
    // Kerned: V moves left of where its advance alone would put it.
    EXPECT_LT(font->GetKerning('A', 'V'), 0);
    EXPECT_NEAR(100 + f32(font->GetGlyph('A')->GetLeft()), rect.m_MinX, EPS);
    EXPECT_NEAR(Quad(1).m_Corners[3].m_X, rect.m_MaxX, EPS);
    // The run goes through the text effect with the font's outline switch.
    const std::vector<std::string> calls(m_Canvas.m_Calls.begin(), m_Canvas.m_Calls.begin() + 4);
    const std::string begin = "Begin(" + std::to_string(CKTextTrueTypeFont::GetTextEffectKey()) + ")";
    EXPECT_EQ((std::vector<std::string>{begin, "Flush", "UseOutline(0)", "OutlineColor"}), calls);
    EXPECT_EQ("End", m_Canvas.m_Calls.back());
}

TEST_F(TextDraw, BoldTagsSwitchToTheBoldFaceOfTheFamily)
{
    InstallTestSans();
    CKTextFontStyle bold;
    bold.m_Bold = 1;
    const u32 regular = Manager().LoadFont("Test Sans", 30, nullptr);
    const u32 boldId = Manager().LoadFont("Test Sans", 30, &bold);
    ASSERT_NE(0u, regular);
    ASSERT_NE(0u, boldId);
    ASSERT_NE(regular, boldId);
    Draw("a<b>b</b>c", Style(regular));
    ASSERT_EQ(3u, m_Canvas.m_Quads.size());
    const Kavu::CTextureDescriptor* plainPage = Manager().GetFont(regular)->GetPage().GetDescriptor();
    EXPECT_EQ(plainPage, m_Canvas.m_Quads[0].m_Page);
    EXPECT_EQ(Manager().GetFont(boldId)->GetPage().GetDescriptor(), m_Canvas.m_Quads[1].m_Page);
    EXPECT_EQ(plainPage, m_Canvas.m_Quads[2].m_Page);
    // Without a bold face loaded the base font draws it.
    m_Canvas.m_Quads.clear();
    Manager().ReleaseFont(boldId);
    Draw("a<b>b</b>c", Style(regular));
    ASSERT_EQ(3u, m_Canvas.m_Quads.size());
    EXPECT_EQ(plainPage, m_Canvas.m_Quads[1].m_Page);
}

TEST_F(TextDraw, UnknownTagsAreDrawnButInvisibleToLineBreaking)
{
    const u32 grid = Grid();
    Draw("<u>x", Style(grid));
    EXPECT_EQ(4u, m_Canvas.m_Quads.size());
    m_Canvas.m_Quads.clear();
    // "<b " is no tag either; a lone '<' is a character.
    Draw("<b >a<", Style(grid));
    EXPECT_EQ(6u, m_Canvas.m_Quads.size());
    m_Canvas.m_Quads.clear();
    // The blank inside "<u v>" is no break: the line breaks after "aa".
    CKTextStyle boxed = Style(grid);
    boxed.m_BoxWidth = 60;
    boxed.m_BoxHeight = 100;
    Draw("aa <u v>bb", boxed, 50, 60);
    ASSERT_EQ(9u, m_Canvas.m_Quads.size()); // a a, then < u space v > b b
    EXPECT_EQ(Top(0), Top(1));
    EXPECT_EQ(Top(0) + 10, Top(2));
    EXPECT_EQ(Top(2), Top(8));
}

TEST_F(TextDraw, LinesBreakAtTheLastBlankThatFitsTheBox)
{
    CKTextStyle style = Style(Grid());
    style.m_BoxWidth = 100;
    style.m_BoxHeight = 200;
    // "aaaa bbbb" is 72 wide, "aaaa bbbb cccc" 112.
    Draw("aaaa bbbb cccc", style, 50, 100);
    ASSERT_EQ(13u, m_Canvas.m_Quads.size());
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(Top(0), Top(i)) << i;
    }
    // The blank at the break is not drawn; the box is centred on (50, 100).
    EXPECT_NEAR(Top(0) + 10, Top(9), EPS);
    EXPECT_NEAR(0.0f, Left(0), EPS);
    EXPECT_NEAR(0.0f, Left(9), EPS);
    m_Canvas.m_Quads.clear();
    // One word wider than the box stays whole.
    Draw("aaaaaaaaaaaaaaaaaaa b", style, 50, 100);
    ASSERT_EQ(20u, m_Canvas.m_Quads.size());
    EXPECT_EQ(Top(0), Top(18));
    EXPECT_EQ(Top(0) + 10, Top(19));
}

TEST_F(TextDraw, JustifiedWrappedLinesSpreadTheirGapOverTheCharacters)
{
    CKTextStyle style = Style(Grid());
    style.m_HorizontalAlign = CKTextStyle::ALIGN_JUSTIFY;
    style.m_BoxWidth = 100;
    style.m_BoxHeight = 100;
    // Line one: "aaaa bbbbb", 10 counted characters, 80 wide, wrapped.
    Draw("aaaa bbbbb ccc", style, 50, 50);
    ASSERT_EQ(13u, m_Canvas.m_Quads.size());
    const f32 gap = 20.0f / 9.0f;
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_NEAR(f32(i) * (8 + gap), Left(i), 0.01f) << i;
    }
    // The last line is not wrapped: left-aligned, no gap.
    for (size_t i = 10; i < 13; ++i)
    {
        EXPECT_NEAR(f32(i - 10) * 8, Left(i), EPS) << i;
    }
}

TEST_F(TextDraw, AlignmentMovesTheAnchorOrPlacesTheLineInItsBox)
{
    struct SCase
    {
        s32 m_H, m_V;
        f32 m_BoxW, m_BoxH;
        f32 m_Left, m_Top;
    } cases[] = {
        // No box: (100, 100) is the anchor; "abcd" is 32 wide, ascent 8.
        {0, 0, 0, 0, 100, 100},
        {1, 0, 0, 0, 84, 100},
        {2, 0, 0, 0, 68, 100},
        {3, 0, 0, 0, 84, 100},
        {0, 1, 0, 0, 100, 96},
        {0, 2, 0, 0, 100, 92},
        // A 60 x 40 box centred on (100, 100); total height 8 + 2.
        {0, 0, 60, 40, 70, 80},
        {1, 0, 60, 40, 84, 80},
        {2, 0, 60, 40, 98, 80},
        {3, 0, 60, 40, 70, 80},
        {0, 1, 60, 40, 70, 95},
        {0, 2, 60, 40, 70, 110},
    };
    const u32 grid = Grid();
    for (const SCase& c : cases)
    {
        m_Canvas.m_Quads.clear();
        CKTextStyle style = Style(grid);
        style.m_HorizontalAlign = c.m_H;
        style.m_VerticalAlign = c.m_V;
        style.m_BoxWidth = c.m_BoxW;
        style.m_BoxHeight = c.m_BoxH;
        Draw("abcd", style, 100, 100);
        ASSERT_EQ(4u, m_Canvas.m_Quads.size());
        EXPECT_NEAR(c.m_Left, Left(0), EPS) << c.m_H << c.m_V << c.m_BoxW;
        EXPECT_NEAR(c.m_Top, Top(0), EPS) << c.m_H << c.m_V << c.m_BoxW;
    }
}

TEST_F(TextDraw, TwoHundredLinesRecordOnly127Breaks)
{
    const u32 grid = Grid();
    for (u32 lines : {200u, 300u})
    {
        m_Canvas.m_Quads.clear();
        std::string text;
        for (u32 i = 0; i < lines; ++i)
        {
            text += i == 0 ? "a" : "\na";
        }
        Draw(text.c_str(), Style(grid));
        ASSERT_EQ(lines, m_Canvas.m_Quads.size());
        std::set<f32> rows;
        for (size_t i = 0; i < lines; ++i)
        {
            rows.insert(Top(i));
        }
        EXPECT_EQ(128u, rows.size());
        // From the 128th line on, the rest continues on that line.
        EXPECT_NEAR(Top(127), Top(lines - 1), EPS);
        EXPECT_NEAR(Left(127) + 8 * f32(lines - 128), Left(lines - 1), EPS);
    }
}

TEST_F(TextDraw, TheShadowPassDrawsFirstOffsetByTheFontSize)
{
    InstallTestSans();
    const u32 id = Manager().LoadFont("Test Sans", 30, nullptr);
    CKTextStyle style = Style(id);
    style.m_Colour = 0x80FFFFFF;
    style.m_ShadowOffsetX = 0.1f;
    style.m_ShadowOffsetY = 0.1f;
    style.m_ShadowColour = 0xFF102030;
    Draw("Hi<font no_shadow=\"true\">!</font>", style, 10, 10);
    // Shadow: H i (the '!' is skipped), then the text: H i !
    ASSERT_EQ(5u, m_Canvas.m_Quads.size());
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_NEAR(Left(i + 2) + 3, Left(i), EPS);
        EXPECT_NEAR(Top(i + 2) + 3, Top(i), EPS);
        EXPECT_EQ(0x80102030u, m_Canvas.m_Quads[i].m_Colour); // alpha 255 x 128 / 255
        EXPECT_EQ(0x80FFFFFFu, m_Canvas.m_Quads[i + 2].m_Colour);
    }
    // The outline of the shadow pass is the shadow colour.
    ASSERT_FALSE(m_Canvas.m_OutlineColours.empty());
    EXPECT_NEAR(0x10 / 255.0f, m_Canvas.m_OutlineColours.front().x, 1e-6);
    EXPECT_NEAR(128 / 255.0f, m_Canvas.m_OutlineColours.front().w, 1e-6);
    // Alpha 0 draws nothing, shadow included.
    m_Canvas.m_Quads.clear();
    style.m_Colour = 0x00FFFFFF;
    const CKTextRect rect = Draw("Hi", style, 10, 20);
    EXPECT_TRUE(m_Canvas.m_Quads.empty());
    EXPECT_EQ(10.0f, rect.m_MinX);
    EXPECT_EQ(20.0f, rect.m_MaxY);
}

TEST_F(TextDraw, FontTagsSetFaceSizeColourAndStayInsideTheStack)
{
    const u32 grid = Grid();
    ASSERT_NE(0u, Manager().LoadFont("other", 20, nullptr));
    Draw("a<font face=\"other\" color=\"#FF0000\">b<font size=\"5\">c</font></font>"
         "<font color=\"#12\">d</font>e",
         Style(grid));
    ASSERT_EQ(5u, m_Canvas.m_Quads.size());
    EXPECT_EQ(0xFFFFFFFFu, m_Canvas.m_Quads[0].m_Colour);
    EXPECT_EQ(0xFFFF0000u, m_Canvas.m_Quads[1].m_Colour);
    // "other" is a 20-pixel font drawn at the base size: scale 10 / 20.
    EXPECT_NEAR(4.0f, Quad(1).m_Corners[1].m_X - Left(1), EPS);
    // size="5" on it: 10 / 20 x 5 / 20.
    EXPECT_NEAR(1.0f, Quad(2).m_Corners[1].m_X - Left(2), EPS);
    // A colour shorter than 7 characters is black.
    EXPECT_EQ(0xFF000000u, m_Canvas.m_Quads[3].m_Colour);
    EXPECT_EQ(0xFFFFFFFFu, m_Canvas.m_Quads[4].m_Colour);

    // Eleven pushes on the base entry: the ten-entry stack stores nine, the
    // last two are counted and their closes only uncount; closing tags beyond
    // the opened ones do nothing harmful.
    m_Canvas.m_Quads.clear();
    std::string text;
    for (u32 level = 1; level <= 11; ++level)
    {
        char tag[40];
        std::snprintf(tag, sizeof tag, "<font color=\"#0000%02X\">", level);
        text += tag;
    }
    text += "x</font>y</font>z</font>q</font></font></font></font></font></font></font></font></font></b></i>w";
    Draw(text.c_str(), Style(grid));
    ASSERT_EQ(5u, m_Canvas.m_Quads.size());
    EXPECT_EQ(0xFF000009u, m_Canvas.m_Quads[0].m_Colour);
    EXPECT_EQ(0xFF000009u, m_Canvas.m_Quads[1].m_Colour);
    EXPECT_EQ(0xFF000009u, m_Canvas.m_Quads[2].m_Colour);
    EXPECT_EQ(0xFF000008u, m_Canvas.m_Quads[3].m_Colour);
    EXPECT_EQ(0xFFFFFFFFu, m_Canvas.m_Quads[4].m_Colour);
}

class CUpperCase : public CKTextModifier
{
public:
    const CKTextGlyph* ModifyCharacter(const CKTextFont* font, const CKTextGlyph* glyph) override
    {
        ++m_Characters;
        return glyph == font->GetGlyph('a') ? font->GetGlyph('A') : glyph;
    }
    u32 ModifyColor(u32* out, u32 colour) override
    {
        *out = colour & 0x7FFFFFFF;
        return *out;
    }
    const char* Text() const { return m_Text; }
    u32 m_Characters = 0;
};

TEST_F(TextDraw, TheModifierSeesTheTextAndChangesGlyphsAndColours)
{
    const u32 grid = Grid();
    CUpperCase modifier;
    CKTextStyle style = Style(grid);
    style.m_Modifier = &modifier;
    Draw("ab", style);
    EXPECT_STREQ("ab", modifier.Text());
    ASSERT_EQ(2u, m_Canvas.m_Quads.size());
    // 'A' sits 33 glyphs after the space in the grid page.
    EXPECT_EQ(f32(('A' - 32) * 8), Quad(0).m_Corners[0].m_U);
    EXPECT_EQ(0x7FFFFFFFu, m_Canvas.m_Quads[0].m_Colour);
    EXPECT_GE(modifier.m_Characters, 2u);
}

TEST_F(TextDraw, MissingFontsPrintAndOffScreenTextsDrawNothing)
{
    CKTextStyle style;
    style.m_FontId = 0x1234;
    const CKTextRect rect = Draw("hello", style, 5, 6);
    ASSERT_EQ(1u, m_Canvas.m_Prints.size());
    EXPECT_EQ("hello", m_Canvas.m_Prints[0]);
    EXPECT_EQ(5.0f, rect.m_MinX);
    EXPECT_EQ(6.0f, rect.m_MaxY);
    // Below the render height: nothing.
    m_Canvas.m_Height = 100;
    Draw("a", Style(Grid()), 0, 101);
    EXPECT_TRUE(m_Canvas.m_Quads.empty());
    Draw("a\na", Style(Grid()), 0, 95);
    EXPECT_EQ(1u, m_Canvas.m_Quads.size());
    // An id no file holds: nothing, the point.
    CKTextRect byId;
    Manager().DrawTextById(&byId, 0x777, nullptr, 3, 4);
    EXPECT_EQ(3.0f, byId.m_MaxX);
    EXPECT_EQ(4.0f, byId.m_MinY);
}

} // namespace
