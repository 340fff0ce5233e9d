// Texts of movies in engine fonts: the glyph provider's fonts (loaded,
// substituted, kept while texts use them, released after), the glyph
// metrics it hands the kit, the records drawn as quads of the fonts' pages,
// HTML wrapping and face mapping.
#include "host/swf/swf_text.h"
#include "tests/support/flash_test_support.h"
#include "ui/flash_text/jx_flash_text.h"
#include "ui/font/jx_text_font_manager.h"
#include "ui/font/jx_text_truetype_font.h"

#include <algorithm>
#include <cmath>

namespace Swf = JxHost::Swf;

namespace
{

class FlashText : public flashtest::CFlashFixture
{
protected:
    void SetUp() override
    {
        flashtest::CFlashFixture::SetUp();
        m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
        TextManager();
    }
    // A player with texts.swf; its root clip stands for the texts' character.
    CKFlashPlayer& Texts()
    {
        CKFlashPlayer& player = Player("texts.swf");
        EXPECT_NE(nullptr, player.GetRoot());
        return player;
    }
    CKFlashGlyphProvider& Provider() { return *CKFlashPlayer::GetGlyphProvider(); }
    u32 FontId(s32 size, f32 outline = 0.0f)
    {
        CKTextFontStyle style;
        style.m_Outline = outline != 0.0f ? 1 : 0;
        style.m_OutlineWidth = outline != 0.0f ? outline : 1.0f;
        return m_Manager->GetFontManager()->MakeFontId("DejaVu Sans", &style, size);
    }
    bool Loaded(u32 fontId) { return m_Manager->GetFont(fontId) != nullptr; }
    Swf::Bitmap* Glyph(const void* text, u16 code, s32 size, Swf::Rect* bounds = nullptr, float* advance = nullptr)
    {
        Swf::Rect b;
        float a = 0;
        Provider().OnBeginText(text, *m_Players.back()->GetRoot()->RootClip());
        Swf::Bitmap* image =
            Provider().GetGlyph(code, "DejaVu Sans", false, false, size, bounds ? bounds : &b, advance ? advance : &a);
        Provider().OnEndText();
        return image;
    }
    void Upkeep()
    {
        Provider().ReleaseUnusedFonts();
        Provider().ForgetReleasedTexts();
    }
};

TEST_F(FlashText, TheNearestLoadedSizeStandsInWhenLoadingIsOff)
{
    Texts();
    CKTextFontStyle style;
    const u32 loaded = m_Manager->LoadFont("DejaVu Sans", 20, &style);
    ASSERT_NE(0u, loaded);
    Provider().SetLoadFonts(false);
    Swf::Rect bounds;
    float advance = 0;
    Swf::Ref<Swf::Bitmap> image(Glyph(this, 'A', 40, &bounds, &advance));
    ASSERT_TRUE(image);
    EXPECT_FALSE(Loaded(FontId(40)));
    // Metrics of the 20-pixel glyph, scaled by 40 / 20.
    const CKTextGlyph* glyph = m_Manager->GetFont(loaded)->FindGlyph('A');
    const f32 w = f32(glyph->GetWidth()), h = f32(glyph->GetHeight());
    EXPECT_EQ(s32(w), image->Width());
    EXPECT_FLOAT_EQ(-2.0f * f32(glyph->GetLeft()) / w, bounds.m_XMin);
    EXPECT_FLOAT_EQ(2.0f, bounds.m_XMax);
    EXPECT_FLOAT_EQ(2.0f * f32(glyph->GetTop()) / h, bounds.m_YMin);
    EXPECT_FLOAT_EQ(2.0f, bounds.m_YMax);
    EXPECT_FLOAT_EQ(2.0f * f32(glyph->GetAdvance()) * 1024.0f / 40.0f, advance);
    // The stand-in belongs to the game: the provider never releases it.
    Upkeep();
    Upkeep();
    EXPECT_TRUE(Loaded(loaded));
    m_Manager->ReleaseFont(loaded);
}

TEST_F(FlashText, AFontLoadedForATextLivesUntilTheUpdateAfterItsRelease)
{
    Texts();
    const int text = 0;
    ASSERT_TRUE(Swf::Ref<Swf::Bitmap>(Glyph(&text, 'A', 30)));
    const u32 id = FontId(30);
    ASSERT_TRUE(Loaded(id));
    ASSERT_NE(nullptr, Provider().FindFontUse(id));
    EXPECT_EQ(1, Provider().FindFontUse(id)->m_Uses);
    // More glyphs of the same text count once.
    Swf::Ref<Swf::Bitmap> more(Glyph(&text, 'B', 30));
    EXPECT_EQ(1, Provider().FindFontUse(id)->m_Uses);
    Upkeep();
    EXPECT_TRUE(Loaded(id));
    Provider().OnReleaseText(&text);
    EXPECT_TRUE(Loaded(id));
    Upkeep(); // the text is forgotten: its font has no use left
    EXPECT_TRUE(Loaded(id));
    Upkeep(); // and goes
    EXPECT_FALSE(Loaded(id));
    EXPECT_EQ(nullptr, Provider().FindFontUse(id));
}

TEST_F(FlashText, ATextReleasedAndAskedForAgainBeforeTheUpdateKeepsItsFont)
{
    Texts();
    const int text = 0;
    Swf::Ref<Swf::Bitmap> first(Glyph(&text, 'A', 30));
    const u32 id = FontId(30);
    Provider().OnReleaseText(&text);
    EXPECT_EQ(1u, Provider().GetQueuedTextCount());
    // The same text begins again (a definition at the same address): the
    // queue is emptied first, then its glyphs count anew.
    Swf::Ref<Swf::Bitmap> again(Glyph(&text, 'A', 30));
    EXPECT_EQ(0u, Provider().GetQueuedTextCount());
    EXPECT_EQ(1, Provider().FindFontUse(id)->m_Uses);
    Upkeep();
    Upkeep();
    EXPECT_TRUE(Loaded(id));
}

TEST_F(FlashText, ABlankGlyphHasNoQuadButItsAdvance)
{
    Texts();
    Swf::Rect bounds;
    bounds.m_XMax = 99;
    float advance = 0;
    Swf::Ref<Swf::Bitmap> space(Glyph(this, ' ', 30, &bounds, &advance));
    ASSERT_TRUE(space);
    EXPECT_EQ(0, space->Width() * space->Height());
    EXPECT_EQ(0.0f, bounds.m_XMin);
    EXPECT_EQ(0.0f, bounds.m_XMax);
    EXPECT_EQ(0.0f, bounds.m_YMin);
    EXPECT_EQ(0.0f, bounds.m_YMax);
    EXPECT_GT(advance, 0.0f);
    EXPECT_TRUE(std::isfinite(advance));
    // No font, no size: no glyph.
    EXPECT_EQ(nullptr, Provider().GetGlyph('A', "Nothing Like It", false, false, 30, &bounds, &advance));
    EXPECT_EQ(nullptr, Provider().GetGlyph('A', "DejaVu Sans", false, false, 0, &bounds, &advance));
}

TEST_F(FlashText, FourHundredAndOneTextsAreAllCountedAndAllLetGo)
{
    Texts();
    std::vector<int> texts(401);
    std::vector<Swf::Ref<Swf::Bitmap>> glyphs;
    for (int& text : texts)
    {
        glyphs.emplace_back(Glyph(&text, 'A', 30));
        ASSERT_TRUE(glyphs.back());
    }
    const u32 id = FontId(30);
    EXPECT_EQ(401u, Provider().GetTextCount());
    EXPECT_EQ(401, Provider().FindFontUse(id)->m_Uses);
    for (int& text : texts)
    {
        Provider().OnReleaseText(&text);
    }
    Upkeep();
    EXPECT_EQ(0u, Provider().GetTextCount());
    EXPECT_TRUE(Loaded(id));
    Upkeep();
    EXPECT_FALSE(Loaded(id));
}

// The font uses start small and grow: every font of many keeps its count
// and its reference when the map moves, and each goes after its text.
TEST_F(FlashText, FontsOfManySizesKeepTheirUsesAsTheMapGrows)
{
    Texts();
    const u32 fonts = 2 * CKFlashGlyphProvider::MAP_SIZE + 3;
    std::vector<int> texts(fonts);
    std::vector<Swf::Ref<Swf::Bitmap>> glyphs;
    for (u32 i = 0; i < fonts; ++i)
    {
        glyphs.emplace_back(Glyph(&texts[i], 'A', s32(8 + i)));
        ASSERT_TRUE(glyphs.back());
    }
    for (u32 i = 0; i < fonts; ++i)
    {
        const CKFlashGlyphProvider::SFontUse* use = Provider().FindFontUse(FontId(s32(8 + i)));
        ASSERT_NE(nullptr, use) << "size " << 8 + i;
        EXPECT_EQ(1, use->m_Uses) << "size " << 8 + i;
        EXPECT_NE(0, use->m_Owned) << "size " << 8 + i;
    }
    for (u32 i = 0; i < fonts; i += 2)
    {
        Provider().OnReleaseText(&texts[i]);
    }
    Upkeep();
    Upkeep();
    for (u32 i = 0; i < fonts; ++i)
    {
        EXPECT_EQ(i % 2 != 0, Loaded(FontId(s32(8 + i)))) << "size " << 8 + i;
    }
}

TEST_F(FlashText, TheProviderLetsItsFontsGoWithTheLastPlayer)
{
    Texts();
    const int text = 0;
    Swf::Ref<Swf::Bitmap> glyph(Glyph(&text, 'A', 30));
    ASSERT_TRUE(Loaded(FontId(30)));
    glyph.Reset();
    m_Players.clear();
    EXPECT_EQ(nullptr, CKFlashPlayer::GetGlyphProvider());
    EXPECT_FALSE(Loaded(FontId(30)));
}

// ---- drawing ------------------------------------------------------------------------------

std::vector<uitest::SRecordedQuad> QuadsOfColour(const std::vector<uitest::SRecordedQuad>& quads, u32 colour)
{
    std::vector<uitest::SRecordedQuad> out;
    std::copy_if(quads.begin(), quads.end(), std::back_inserter(out),
                 [&](const uitest::SRecordedQuad& q) { return q.m_Colour == colour; });
    return out;
}

TEST_F(FlashText, RecordsBecomeQuadsOfTheirFontsPages)
{
    CKFlashPlayer& player = Texts();
    player.Update(0);
    m_Canvas.m_Quads.clear();
    m_Canvas.m_Calls.clear();
    player.Render();
    const auto& quads = m_Canvas.m_Quads;
    const u32 effect = CKTextTrueTypeFont::GetTextEffectKey();
    ASSERT_FALSE(quads.empty());
    EXPECT_EQ("Begin(" + std::to_string(effect) + ")", m_Canvas.m_Calls.front());

    // The plain text: "AB" in red at 20 pixels, upright, from the 20-pixel
    // font's page, glyphs 11 movie pixels apart, each corner scaled by the
    // player's 1280 / 400 and 720 / 200.
    const auto plain = QuadsOfColour(quads, 0xFFFF0000u);
    ASSERT_EQ(2u, plain.size());
    const CKTextFont* font20 = m_Manager->GetFont(FontId(20));
    ASSERT_NE(nullptr, font20);
    EXPECT_EQ(font20->GetPage().GetDescriptor(), plain[0].m_Page);
    EXPECT_EQ(plain[0].m_Quad.m_Corners[0].m_Y, plain[0].m_Quad.m_Corners[1].m_Y);
    EXPECT_NEAR(11.0f * 3.2f, plain[1].m_Quad.m_Corners[0].m_X - plain[0].m_Quad.m_Corners[0].m_X, 3.3f);
    const CKTextGlyph* a = font20->FindGlyph('A');
    EXPECT_NEAR(f32(a->GetWidth()) * 3.2f, plain[0].m_Quad.m_Corners[1].m_X - plain[0].m_Quad.m_Corners[0].m_X, 3.3f);
    EXPECT_NEAR(f32(a->GetHeight()) * 3.6f, plain[0].m_Quad.m_Corners[2].m_Y - plain[0].m_Quad.m_Corners[0].m_Y, 3.7f);
    // Baseline at 10 + 30 movie pixels: the glyph's top is its top bearing above.
    EXPECT_NEAR((40.0f - f32(a->GetTop())) * 3.6f, plain[0].m_Quad.m_Corners[0].m_Y, 3.7f);

    // m_Outline of the clip: the outlined font of width 2, and its effect
    // switch on.
    const auto outlined = QuadsOfColour(quads, 0xFF0000FFu);
    ASSERT_EQ(2u, outlined.size());
    const CKTextFont* font20o = m_Manager->GetFont(FontId(20, 2.0f));
    ASSERT_NE(nullptr, font20o);
    EXPECT_TRUE(font20o->IsOutlined());
    EXPECT_EQ(font20o->GetPage().GetDescriptor(), outlined[0].m_Page);
    EXPECT_NE(m_Canvas.m_Calls.end(), std::find(m_Canvas.m_Calls.begin(), m_Canvas.m_Calls.end(), "UseOutline(1)"));
    for (const CKVector4& c : m_Canvas.m_OutlineColours)
    {
        EXPECT_EQ(CKVector4(0, 0, 0, 1), c);
    }

    // In the turned clip the static text turns (its x axis runs down the
    // screen), the edit text stays upright.
    const auto turned = QuadsOfColour(quads, 0xFF00FF00u);
    ASSERT_EQ(2u, turned.size());
    const Kavu::SSpriteCorner* t = turned[0].m_Quad.m_Corners;
    EXPECT_NEAR(t[0].m_X, t[1].m_X, 3.3f);
    EXPECT_GT(t[1].m_Y, t[0].m_Y + 5.0f);
    EXPECT_NEAR(t[3].m_X, t[1].m_X + t[2].m_X - t[0].m_X, 0.01f);
    const auto field = QuadsOfColour(quads, 0xFFFFFFFFu);
    ASSERT_EQ(2u, field.size());
    const Kavu::SSpriteCorner* f = field[0].m_Quad.m_Corners;
    EXPECT_EQ(f[0].m_Y, f[1].m_Y);
    EXPECT_EQ(f[0].m_X, f[2].m_X);
    EXPECT_GT(f[1].m_X, f[0].m_X);

    EXPECT_EQ(1u, QuadsOfColour(quads, 0xFFFFFF00u).size());
    EXPECT_EQ("End", m_Canvas.m_Calls.back());
}

TEST_F(FlashText, HtmlWithAFontTagButNoParagraphIsWrappedInTheFieldsFont)
{
    CKFlashPlayer& player = Texts();
    player.Update(0);
    Swf::Value value;
    ASSERT_TRUE(player.GetRoot()->RootClip()->GetMember("html", value));
    auto* field = dynamic_cast<Swf::EditText*>(value.ToObject());
    ASSERT_NE(nullptr, field);
    EXPECT_EQ("<p><font face=\"DejaVu Sans\" size=\"20.000000\" color=\"#ffff00\" letterSpacing=\"0.0000\" "
              "kerning=\"1\"><font face=\"DejaVu Sans\">A</font></font></p>",
              field->ShownText());
    struct SCase
    {
        const char* m_Text;
        bool m_Wrapped;
    };
    for (const SCase& c : {SCase{"<p align=\"left\"><font face=\"x\">a</font></p>", false}, SCase{"plain", false},
                           SCase{"<b><font face=\"x\">a</font></b>", true}})
    {
        const std::string out = FlashWrapHtmlText(c.m_Text, *field);
        EXPECT_EQ(c.m_Wrapped, out != c.m_Text) << c.m_Text;
    }
}

TEST_F(FlashText, AnUnknownFaceMapsToTheFaceRegisteredForItsFile)
{
    EXPECT_EQ("DejaVu Sans", FlashMapFontName("DejaVuSans"));
    EXPECT_EQ("Unknown", FlashMapFontName("Unknown"));
}

} // namespace
