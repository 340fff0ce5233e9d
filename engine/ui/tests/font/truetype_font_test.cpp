// TrueType fonts: the character sets, glyph records against FreeType's own
// metrics, kerning, outlined glyphs, the page and its limits.
#include "font/font_tool.h"
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace
{

// FreeType on the same file, opened by the test itself.
class CReference
{
public:
    // Reads the whole file into m_Bytes and opens the face on that memory. FT_New_Memory_Face does
    // not copy the buffer, so m_Bytes has to stay alive and unmoved for as long as the face is in
    // use.
    explicit CReference(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        m_Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        FT_Init_FreeType(&m_Library);
        FT_New_Memory_Face(m_Library, m_Bytes.data(), FT_Long(m_Bytes.size()), 0, &m_Face);
    }
    ~CReference()
    {
        // The face goes before its library: FT_Done_FreeType also destroys the faces still open in
        // it, so the reverse order would free this one twice.
        FT_Done_Face(m_Face);
        FT_Done_FreeType(m_Library);
    }
    // Hands out the one face after setting its pixel size. A second call with another size also
    // changes the face returned earlier, so metrics have to be read before the size moves on.
    FT_Face Face(u32 size)
    {
        FT_Set_Pixel_Sizes(m_Face, size, size);
        return m_Face;
    }

private:
    // Backs m_Face. The destructor body runs before members are destroyed, so the buffer outlives
    // the face that points into it.
    std::vector<u8> m_Bytes;
    FT_Library m_Library = nullptr;
    FT_Face m_Face = nullptr;
};

class TrueTypeFont : public uitest::CTextFixture
{
protected:
    void SetUp() override
    {
        uitest::CTextFixture::SetUp();
        // The copy has to come before the first Manager() call: the manager is made on demand and
        // scans "common/fonts" as it is created, so a file added later would miss that scan.
        m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    }
    // Goes by family name, not file name. A failed load shows up as a null font, which the tests
    // assert on before use.
    CKTextFont* Load(s32 size, const CKTextFontStyle* style)
    {
        return Manager().GetFont(Manager().LoadFont("DejaVu Sans", size, style));
    }
    // Builds only the code point list for the given flags and extras, with no font involved, and
    // returns it as a set for easy lookups.
    std::set<u32> Charset(u32 flags, const u32* extras = nullptr, u32 extraCount = 0)
    {
        // Makes sure the manager exists first. BuildCharset is static and is handed no manager,
        // yet its result depends on the manager's replacement character and collected code points.
        Manager();
        CKTextFontStyle style;
        style.m_CharsetFlags = flags;
        style.m_ExtraCodePoints = extras;
        style.m_ExtraCount = extraCount;
        CKArray<u32> list;
        CKTextTrueTypeFont::BuildCharset(&style, list);
        // The set swallows duplicates, so a list that names a code point twice comes out longer
        // than the set and fails the size check below. Taking &list[0] needs a list with at least
        // one entry.
        std::set<u32> set(&list[0], &list[0] + list.GetCount());
        EXPECT_EQ(set.size(), list.GetCount()) << "each code point once";
        return set;
    }
};

TEST_F(TrueTypeFont, CharsetFlagsSelectTheSets)
{
    const std::set<u32> capitals = Charset(2);
    EXPECT_EQ(27u, capitals.size()); // 26 letters and the replacement '_'
    EXPECT_TRUE(capitals.count('A') && capitals.count('Z') && capitals.count('_'));

    // Nothing selected: the default set.
    const std::set<u32> defaults = Charset(0);
    // Zero flags must not mean an empty set. The samples mix ASCII with values above it, up to
    // 0x20AC.
    for (u32 c : {u32('A'), u32('z'), u32('7'), u32('#'), 0x40u, 0xB5u, 0xC3u, 0xE3u, 0x20ACu, 0x8Cu})
    {
        EXPECT_TRUE(defaults.count(c)) << std::hex << c;
    }
    // 0x8C is in the default set while 0x8E is not, so the default does not take in that whole
    // range; flag 0x20 is what brings 0x8E in.
    EXPECT_FALSE(defaults.count(0x8E) || defaults.count(0x9E) || defaults.count(0x416));
    EXPECT_TRUE(Charset(0x20).count(0x8E));

    const std::set<u32> cyrillic = Charset(0x40);
    EXPECT_TRUE(cyrillic.count(0x400) && cyrillic.count(0x481) && cyrillic.count(0xAB) && cyrillic.count(0xBB));
    const std::set<u32> greek = Charset(0x80);
    // U+038D is an unassigned hole in the Greek block, so a set built as one plain range would
    // wrongly contain it.
    EXPECT_TRUE(greek.count(0x3CE) && !greek.count(0x38D));

    // Extra code points keep their full value.
    const u32 extras[] = {0x416, 0x2190};
    const std::set<u32> extra = Charset(2, extras, 2);
    EXPECT_TRUE(extra.count(0x416) && extra.count(0x2190));
    // Cut to one byte, 0x416 would become 0x16 and 0x2190 would become 0x90. Neither may turn up.
    EXPECT_FALSE(extra.count(0x16) || extra.count(0x90));

    // Bit 0: what the loaded localisation files declare.
    Manager().AddCodePoint(0x416);
    // The code point was added just before this call: the manager's collection is read when the
    // charset is built, so additions made after a font is loaded are not in its list.
    EXPECT_TRUE(Charset(1).count(0x416));
}

TEST_F(TrueTypeFont, GlyphRecordsMatchFreeTypeMetrics)
{
    CKTextFontStyle style;
    // 0x3E sets bits 1 to 5. Bit 0 (localisation) and 0x40 (Cyrillic) stay off, which is why 0x416
    // has no glyph further down.
    style.m_CharsetFlags = 0x3E;
    CKTextFont* font = Load(24, &style);
    ASSERT_NE(nullptr, font);
    CReference reference(uitest::DejaVu("DejaVuSans.ttf"));
    FT_Face face = reference.Face(24);
    // The mix covers a descender, a wide letter, a tiny mark, a space without ink and an accented
    // capital that rises above the others.
    for (u32 c : {u32('A'), u32('g'), u32('j'), u32('W'), u32('.'), u32(' '), 0xC9u})
    {
        // FT_LOAD_RENDER is needed for the bitmap size to be filled in. The face has a single
        // glyph slot that the next load overwrites, so each comparison is made within its own
        // pass.
        ASSERT_EQ(0, FT_Load_Char(face, c, FT_LOAD_RENDER));
        const CKTextGlyph* glyph = font->GetGlyph(c);
        ASSERT_NE(nullptr, glyph) << c;
        EXPECT_EQ(face->glyph->bitmap.width, glyph->GetWidth()) << c;
        EXPECT_EQ(face->glyph->bitmap.rows, glyph->GetHeight()) << c;
        // FreeType metrics are in 26.6 fixed point, 64 units to the pixel: 640 >> 6 gives 10. The
        // bitmap sizes above are whole pixels already and take no shift.
        EXPECT_EQ(face->glyph->metrics.horiBearingX >> 6, glyph->GetLeft()) << c;
        EXPECT_EQ(face->glyph->metrics.horiBearingY >> 6, glyph->GetTop()) << c;
        EXPECT_EQ(face->glyph->metrics.horiAdvance >> 6, glyph->GetAdvance()) << c;
    }
    // Extents over all glyphs; the replacement stands in for what is missing.
    EXPECT_GE(font->GetAscent(), u32(font->GetGlyph(0xC9)->GetTop()));
    EXPECT_GT(font->GetDescent(), 0u);
    EXPECT_EQ(nullptr, font->GetGlyph(0x416));
    // GetGlyph is the exact lookup and returns null; FindGlyph falls back to the replacement. That
    // fallback is looked up at call time, so setting it to 0 below takes effect on a font already
    // loaded.
    EXPECT_EQ(font->GetGlyph('_'), font->FindGlyph(0x416));
    Manager().m_ReplacementCodePoint = 0;
    EXPECT_EQ(nullptr, font->FindGlyph(0x416));
}

TEST_F(TrueTypeFont, GlyphsArePackedInsideAPowerOfTwoPageWithoutOverlap)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 0x3E;
    CKTextTrueTypeFont* font = static_cast<CKTextTrueTypeFont*>(Load(30, &style));
    ASSERT_NE(nullptr, font);
    const u32 w = font->GetPageWidth(), h = font->GetPageHeight();
    // A power of two has one bit set, so 256 & 255 is 0, while 384 & 383 leaves 256.
    EXPECT_EQ(0u, w & (w - 1));
    EXPECT_EQ(0u, h & (h - 1));
    ASSERT_NE(nullptr, font->GetPage().GetTexture());
    EXPECT_EQ(Kavu::CTexture::eFormatL8, font->GetPage().GetTexture()->GetFormat());
    EXPECT_EQ(w, font->GetPage().GetTexture()->GetWidth());
    struct SRect
    {
        u32 x, y, w, h;
    };
    std::vector<SRect> rects;
    font->GetGlyphs().ForEach(
        [&](u32, const CKTextGlyph& g)
        {
            // Glyphs without ink, such as the space, take no room on the page and have no place in
            // the overlap check.
            if (g.GetWidth() != 0 && g.GetHeight() != 0)
            {
                rects.push_back({g.GetPageX(), g.GetPageY(), g.GetWidth(), g.GetHeight()});
            }
        });
    // Guards the loops below: with few or no rectangles they would pass without proving anything.
    ASSERT_GT(rects.size(), 100u);
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const SRect& a = rects[i];
        EXPECT_LE(a.x + a.w, w);
        EXPECT_LE(a.y + a.h, h);
        for (size_t j = i + 1; j < rects.size(); ++j)
        {
            const SRect& b = rects[j];
            // Two rectangles are apart when one ends before the other begins on either axis.
            // Touching is allowed: one at x 0 with width 10 and one at x 10 share no pixel.
            const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    }
}

TEST_F(TrueTypeFont, KerningComesFromTheFacesKernTable)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 6;
    CKTextFont* font = Load(40, &style);
    ASSERT_NE(nullptr, font);
    CReference reference(uitest::DejaVu("DejaVuSans.ttf"));
    FT_Face face = reference.Face(40);
    ASSERT_TRUE(FT_HAS_KERNING(face));
    FT_Vector av;
    // FT_Get_Kerning takes glyph indices, not characters. FT_KERNING_DEFAULT scales to the current
    // pixel size, so the reference has to be at 40 like the font.
    FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'V'), FT_KERNING_DEFAULT, &av);
    // Checked first so that the equality below compares a real kern and cannot pass on two zeros.
    EXPECT_LT(av.x >> 6, 0);
    EXPECT_EQ(av.x >> 6, font->GetKerning('A', 'V'));
    EXPECT_EQ(0, font->GetKerning('o', 'o'));
    // A code point without a glyph kerns by 0 and is no error.
    EXPECT_EQ(0, font->GetKerning(0x10FFFF, 'A'));
}

TEST_F(TrueTypeFont, OurOwnSmallFaceKernsItsOnePair)
{
    JxFont::SNames names;
    names.m_Family = "Tiny";
    // Written before the first Manager() call for the same reason as the copy in SetUp: the scan
    // has to find it.
    m_Root.Write("common/fonts/tiny.ttf", JxFont::BuildTinyFont(names));
    CKTextFontStyle style;
    style.m_CharsetFlags = 0x12;
    CKTextFont* font = Manager().GetFont(Manager().LoadFont("Tiny", 40, &style));
    ASSERT_NE(nullptr, font);
    // A: a 500-unit square from x 100 (40 pixels: 20 wide from 4), B: a
    // triangle; the pair A-B is kerned by -100 units.
    ASSERT_NE(nullptr, font->GetGlyph('A'));
    EXPECT_EQ(20u, font->GetGlyph('A')->GetWidth());
    EXPECT_EQ(4, font->GetGlyph('A')->GetLeft());
    // 500 units give 20 pixels, so a pixel is 25 units: the advance of 28 stands for 700 units and
    // the kern of -4 for -100.
    EXPECT_EQ(28, font->GetGlyph('A')->GetAdvance());
    EXPECT_EQ(-4, font->GetKerning('A', 'B'));
    // A pair is ordered: A before B is kerned, B before A is not.
    EXPECT_EQ(0, font->GetKerning('B', 'A'));
    EXPECT_EQ(3u, font->GetGlyphCount()); // A, B, space: the face has no '_'
}

TEST_F(TrueTypeFont, OutlinedGlyphsHaveABlackBorderUnderAWhiteBody)
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 0x12; // capitals and punctuation (with the space)
    style.m_Outline = 1;
    style.m_OutlineWidth = 2.0f;
    CKTextFont* font = Load(32, &style);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(Kavu::CTexture::eFormatARGB32, font->GetPage().GetTexture()->GetFormat());
    EXPECT_EQ(CKTextTrueTypeFont::GetTextEffectKey(), font->GetEffect());
    const CKTextGlyph* space = font->GetGlyph(' ');
    ASSERT_NE(nullptr, space);
    // The space has no contour to stroke, so the outline must not give it a border, only leave its
    // advance.
    EXPECT_EQ(0u, space->GetWidth());
    EXPECT_EQ(0u, space->GetHeight());
    EXPECT_GT(space->GetAdvance(), 0);
    // The border widens the ink by about the stroke on each side, and the top
    // bearing grows by the width.
    CReference reference(uitest::DejaVu("DejaVuSans.ttf"));
    FT_Face face = reference.Face(32);
    ASSERT_EQ(0, FT_Load_Char(face, 'H', FT_LOAD_RENDER));
    const CKTextGlyph* h = font->GetGlyph('H');
    ASSERT_NE(nullptr, h);
    // The reference 'H' has no outline. A stroke of 2 on both sides adds 4 pixels in principle;
    // the range of 3 to 6 leaves room for edges that fall between pixels.
    EXPECT_GE(h->GetWidth(), face->glyph->bitmap.width + 3);
    EXPECT_LE(h->GetWidth(), face->glyph->bitmap.width + 6);
    EXPECT_EQ((face->glyph->metrics.horiBearingY >> 6) + 2, h->GetTop());
}

TEST_F(TrueTypeFont, PagesOfOneFaceAndSizeGetTheirOwnTextureNames)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/LongFileName.ttf");
    CKTextFontStyle a, b;
    // Same face and size, different character sets: the two pages hold different glyphs, so
    // sharing one texture name would mix them up.
    a.m_CharsetFlags = 2;
    b.m_CharsetFlags = 4;
    CKTextFont* first = Load(20, &a);
    CKTextFont* second = Load(20, &b);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    const std::string one = first->GetPage().GetDescriptor()->GetName();
    const std::string two = second->GetPage().GetDescriptor()->GetName();
    EXPECT_NE(one, two);
    // The first 13 characters of the face name, the size, the running number.
    for (const std::string& name : {one, two})
    {
        // The family name is lower-cased and, at 11 characters, stays below the cut. A find result
        // of 0 means the name starts with this text; what follows tells the two pages apart.
        EXPECT_EQ(0u, name.find("__font_dejavu sans_20_")) << name;
    }
}

TEST_F(TrueTypeFont, LargeGlyphsGetAWideEnoughPageOrAreLeftOut)
{
    const u32 wide = 'W';
    CKTextFontStyle style;
    // A non-zero value keeps the default set out, so the extra code point is the only one asked
    // for.
    style.m_CharsetFlags = 0x100;
    style.m_ExtraCodePoints = &wide;
    style.m_ExtraCount = 1;
    // Without this '_' would join the charset, and the fonts below meant to have no glyph would
    // have one.
    Manager().m_ReplacementCodePoint = 0;
    // One glyph wider than the narrowest page.
    CKTextTrueTypeFont* big = static_cast<CKTextTrueTypeFont*>(Load(300, &style));
    ASSERT_NE(nullptr, big);
    const CKTextGlyph* w = big->GetGlyph('W');
    ASSERT_NE(nullptr, w);
    EXPECT_GT(w->GetWidth(), 256u);
    EXPECT_GE(big->GetPageWidth(), w->GetWidth());
    // Its advance no longer fits the record: left out, and with no glyph at
    // all the page is the smallest one.
    CKTextTrueTypeFont* huge = static_cast<CKTextTrueTypeFont*>(Load(700, &style));
    // Losing its only glyph does not make the load fail: the font exists and has a page.
    ASSERT_NE(nullptr, huge);
    EXPECT_EQ(nullptr, huge->GetGlyph('W'));
    EXPECT_EQ(64u, huge->GetPageWidth());
    EXPECT_EQ(1u, huge->GetPageHeight());
    // A face without the code point likewise.
    const u32 missing = 0x10FFFD;
    // Only the pointer changes; the count of 1 still fits. The style holds a raw pointer, so the
    // variable has to live through the load.
    style.m_ExtraCodePoints = &missing;
    CKTextTrueTypeFont* none = static_cast<CKTextTrueTypeFont*>(Load(20, &style));
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(0u, none->GetGlyphCount());
}

} // namespace
