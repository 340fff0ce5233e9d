// Bitmap fonts from their descriptors, text and compiled.
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_bitmap_font.h"
#include "ui/font/jx_text_font_manager.h"
#include "xmlc/xmlc.h"

#include <cstring>

namespace
{

// Builds bitmap fonts from XML descriptors and checks the glyph records, metrics and texture name
// that come out. DESCRIPTOR holds good and bad char elements side by side, and the table in the
// first test gives the expected outcome code by code. A descriptor reaches a font in two ways:
// through the folder scan and Manager().LoadFont, or through a CKTextBitmapFont that is told to
// load a path itself. The tests write their files before they call Manager(), so that its scan of
// common/fonts finds them.
const char* const DESCRIPTOR = R"(<anything>
  <settings name="keys" size="30" mapping_width_factor="0.5" mapping_height_factor="2" offset_y="7"
            force_no_shadow="true" texture_name="keys_sheet"/>
  <char code="65" w="40" h="10" x="81" y="3"/>
  <char code="66"/>
  <char w="8"/>
  <char code="67" w="-4"/>
  <char code="68" w="3000"/>
  <char code="69" x="9000"/>
  <char code="70" w="10"/>
  <char code="70" w="20"/>
  <char code="1046" w="12" h="12"/>
</anything>)";

class BitmapFont : public uitest::CTextFixture
{
protected:
    // Puts the text form into the scanned folder and the compiled form into common/other, so that
    // the scan meets the name keys only once. ASSERT_TRUE leaves just this helper: if compiling
    // fails, the calling test goes on without the compiled file and stops at its own Load.
    void WriteBoth()
    {
        m_Root.Write("common/fonts/keys.xml", std::string(DESCRIPTOR));
        std::vector<u8> compiled;
        std::string error;
        ASSERT_TRUE(XmlcCompile(DESCRIPTOR, std::strlen(DESCRIPTOR), compiled, error)) << error;
        m_Root.Write("common/other/keys.xmc", compiled);
    }
};

// One row for each code point looked up. Where m_Present is false, the four numbers are not
// compared.
struct SExpected
{
    u32 m_Code;
    bool m_Present;
    u32 m_Width, m_Height, m_PageX, m_PageY;
};

TEST_F(BitmapFont, CharElementsBecomeRecordsScaledByTheFactors)
{
    WriteBoth();
    // Code 70 stands twice in the descriptor: a width of 20 x 0.5 = 10 comes from the second
    // element, where the first would give 5. Neither gives a height, so the default 16 x 2 = 32
    // applies.
    const SExpected expected[] = {
        {65, true, 20, 20, 40, 6}, // 40 x 0.5, 10 x 2, 81 x 0.5, 3 x 2
        {66, true, 8, 32, 0, 0},   // 16 x 16 by default
        {67, false, 0, 0, 0, 0},   // negative
        {68, false, 0, 0, 0, 0},   // wider than a record holds
        {69, false, 0, 0, 0, 0},   // beyond the page
        {70, true, 10, 32, 0, 0},  // the later element wins
        {1046, true, 6, 24, 0, 0},
    };
    // The descriptor twice: as text XML, and compiled read straight by the font.
    CKTextBitmapFont compiled(Manager().GetFontManager());
    ASSERT_TRUE(compiled.Load("common/other/keys.xmc"));
    const u32 id = Manager().LoadFont("keys", 30, nullptr);
    ASSERT_NE(0u, id);
    for (const CKTextFont* font :
         {static_cast<const CKTextFont*>(Manager().GetFont(id)), static_cast<const CKTextFont*>(&compiled)})
    {
        // 65, 66, 70 and 1046 remain. The repeated 70 counts once, and the element without a code
        // adds no glyph.
        EXPECT_EQ(4u, font->GetGlyphCount());
        EXPECT_TRUE(font->IsForceNoShadow());
        EXPECT_FALSE(font->IsTrueType());
        EXPECT_EQ(0u, font->GetEffect());
        for (const SExpected& e : expected)
        {
            const CKTextGlyph* g = font->GetGlyph(e.m_Code);
            // A mismatch ends the test here, so a null g below means that the row expects no
            // glyph.
            ASSERT_EQ(e.m_Present, g != nullptr) << e.m_Code;
            if (g == nullptr)
            {
                continue;
            }
            EXPECT_EQ(e.m_Width, g->GetWidth()) << e.m_Code;
            EXPECT_EQ(s32(e.m_Width), g->GetAdvance()) << e.m_Code;
            EXPECT_EQ(e.m_Height, g->GetHeight()) << e.m_Code;
            EXPECT_EQ(0, g->GetLeft()) << e.m_Code;
            // offset_y is used as written: the height factor of 2 does not turn 7 into 14.
            EXPECT_EQ(7, g->GetTop()) << e.m_Code;
            EXPECT_EQ(e.m_PageX, g->GetPageX()) << e.m_Code;
            EXPECT_EQ(e.m_PageY, g->GetPageY()) << e.m_Code;
        }
        EXPECT_EQ(7u, font->GetAscent());
        // The tallest glyphs are 16 x 2 = 32 high and 7 of that is ascent, which leaves 25.
        EXPECT_EQ(32u - 7, font->GetDescent());
    }
    // This font was loaded without the manager, so no ReleaseFont call covers it.
    compiled.Release();
}

TEST_F(BitmapFont, TheScanRegistersCompiledDescriptorsToo)
{
    std::string source(DESCRIPTOR);
    // 11 is the length of name="keys" with its quotes. The closing quote keeps the search from
    // matching texture_name="keys_sheet".
    source.replace(source.find("name=\"keys\""), 11, "name=\"keysc\"");
    std::vector<u8> compiled;
    std::string error;
    ASSERT_TRUE(XmlcCompile(source.data(), source.size(), compiled, error)) << error;
    m_Root.Write("common/fonts/keysc.xmc", compiled);
    const CKTextFont* font = Manager().GetFont(Manager().LoadFont("keysc", 30, nullptr));
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(4u, font->GetGlyphCount());
    // The descriptor says size 30, and a bitmap font is not scaled to another size.
    EXPECT_EQ(0u, Manager().LoadFont("keysc", 12, nullptr));
}

TEST_F(BitmapFont, ItsTextureIsLoadedFromTheDescriptorsFolder)
{
    m_Root.Write("common/fonts/keys.xml", std::string(DESCRIPTOR));
    CKTextFont* font = Manager().GetFont(Manager().LoadFont("keys", 30, nullptr));
    ASSERT_NE(nullptr, font);
    ASSERT_NE(nullptr, font->GetPage().GetDescriptor());
    EXPECT_STREQ("keys_sheet", font->GetPage().GetDescriptor()->GetName());
}

TEST_F(BitmapFont, BrokenFactorsAndDescriptorsLoadNothing)
{
    m_Root.Write("common/fonts/nan.xml",
                 std::string("<f><settings name=\"nan\" size=\"12\" mapping_width_factor=\"nan\"/>"
                             "<char code=\"65\"/></f>"));
    m_Root.Write("common/fonts/bare.xml", std::string("<f><char code=\"65\" w=\"4\"/></f>"));
    m_Root.Write("common/fonts/broken.xml", std::string("<f><settings name=\"broken\""));
    m_Root.Write("common/fonts/broken.xmc", std::string("not compiled"));
    CKTextFont* nan = Manager().GetFont(Manager().LoadFont("nan", 12, nullptr));
    ASSERT_NE(nullptr, nan);
    // The font itself loads, but a glyph width multiplied by NaN is no usable number, so the only
    // char element is dropped.
    EXPECT_EQ(0u, nan->GetGlyphCount());
    // Without settings: the defaults (an unnamed 12-pixel font).
    CKTextBitmapFont bare(Manager().GetFontManager());
    ASSERT_TRUE(bare.Load("common/fonts/bare.xml"));
    EXPECT_EQ(4u, bare.GetGlyph('A')->GetWidth());
    // Neither the cut-off XML nor the unreadable compiled file registers a font under this name.
    EXPECT_EQ(0u, Manager().LoadFont("broken", 12, nullptr));
    CKTextBitmapFont unreadable(Manager().GetFontManager());
    EXPECT_FALSE(unreadable.Load("common/fonts/broken.xmc"));
    EXPECT_FALSE(unreadable.Load("common/fonts/missing.xml"));
}

} // namespace
