// The fonts folder scan, font ids and references, families and the nearest
// size, the font-file cache, and the limits of the manager's tables.
#include "font/font_tool.h"
#include "tests/support/ui_test_support.h"
#include "ui/font/jx_text_font_manager.h"

#include <fstream>
#include <iterator>

namespace
{

// Runs the font manager over a folder of font files that each test writes first, so that the scan
// behind Manager() and Fonts() can register them. LoadFont turns a name, size and style into an id
// and takes a reference, GetFont looks the id up, and ReleaseFont gives the reference back. Stock
// fonts are renamed or described in small XML strings to give the scan the names a test needs. The
// last test writes the manager's visible state into a string, to compare a reset manager with a
// new one.
std::vector<u8> ReadFontFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A descriptor with a single glyph for code 65. The name and the extra attributes go into the XML
// unescaped, so they must not break the markup; extra is written inside the settings element, as
// in bold="true".
std::string Descriptor(const std::string& name, s32 size, const std::string& extra = "")
{
    return "<font><settings name=\"" + name + "\" size=\"" + std::to_string(size) + "\" " + extra +
           " texture_name=\"sheet\"/><char code=\"65\" w=\"10\" h=\"12\"/></font>";
}

// The style for tests that load TrueType fonts without caring about the charset. FindFont without
// a style does not look for flags of 2, so tests of the nearest size set their own.
CKTextFontStyle Capitals()
{
    CKTextFontStyle style;
    style.m_CharsetFlags = 2;
    return style;
}

class FontManager : public uitest::CTextFixture
{
protected:
    // Writes a stock font under new names into the scanned folder. Call it before the first
    // Fonts() or Manager() call. A failed rename leaves only this helper, with no file written,
    // and the test then fails on the missing names.
    void Renamed(const char* stock, const char* file, const char* family, const char* style, bool mac = false)
    {
        std::vector<u8> out;
        std::string error;
        JxFont::SNames names;
        names.m_Family = family;
        names.m_Style = style;
        names.m_MacRoman = mac;
        ASSERT_TRUE(JxFont::RenameTrueType(ReadFontFile(uitest::DejaVu(stock)), names, &out, &error)) << error;
        m_Root.Write(std::string("common/fonts/") + file, out);
    }
    CKTextFontManager& Fonts() { return *Manager().GetFontManager(); }
};

TEST_F(FontManager, TheScanNamesStockAndRenamedFaces)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    Renamed("DejaVuSans-Bold.ttf", "bold_one.ttf", "Renamed Sans", "Bold");
    Renamed("DejaVuSans.ttf", "mac_named.ttf", "Mac Named", "Regular", true);
    m_Root.Write("common/fonts/broken.ttf", std::string("not a font"));
    m_Root.Write("common/fonts/notes.txt", std::string("ignored"));
    CKTextFontManager& fonts = Fonts();
    // The stock file's record 6 is its Mac PostScript name: an alias.
    ASSERT_NE(nullptr, fonts.GetAlias("DejaVu Sans"));
    EXPECT_STREQ("DejaVuSans", fonts.GetAlias("DejaVu Sans"));
    EXPECT_STREQ("DejaVu Sans", fonts.GetFaceName("DejaVuSans.ttf"));
    // Windows records only: record 6 starts with a zero byte, so the face
    // name takes the style.
    EXPECT_EQ(nullptr, fonts.GetAlias("Renamed Sans"));
    // The file may be given with its folder, as here, or by its bare name, as for the stock font
    // above.
    EXPECT_STREQ("Renamed Sans Bold", fonts.GetFaceName("common/fonts/bold_one.ttf"));
    // Family names are compared without regard to case.
    ASSERT_NE(nullptr, fonts.GetFamily("renamed sans bold"));
    EXPECT_EQ(1u, fonts.GetFamily("Renamed Sans Bold")->m_Kind);
    EXPECT_STREQ("MacNamed-Regular", fonts.GetAlias("Mac Named"));
    // Names resolve to the face's file: by face name, by file name.
    char path[KFILE_MAX_PATH];
    EXPECT_TRUE(fonts.ResolveFontName(path, sizeof path, "renamed sans BOLD", true));
    EXPECT_STREQ("common/fonts/bold_one.ttf", path);
    EXPECT_TRUE(fonts.ResolveFontName(path, sizeof path, "DejaVuSans", true));
    EXPECT_STREQ("common/fonts/DejaVuSans.ttf", path);
    EXPECT_FALSE(fonts.ResolveFontName(path, sizeof path, "Nothing", true));
    // When nothing matches, the call returns false and the buffer holds the name that was asked
    // for.
    EXPECT_STREQ("Nothing", path);
    // The scan passes over a file it cannot read as a font and still registers the others.
    EXPECT_EQ(nullptr, fonts.GetFamily("broken"));

    const CKTextFontStyle capitals = Capitals();
    const u32 id = Manager().LoadFont("Renamed Sans Bold", 20, &capitals);
    ASSERT_NE(0u, id);
    EXPECT_TRUE(Manager().GetFont(id)->IsTrueType());
    EXPECT_NE(0u, Manager().LoadFont("DejaVu Sans", 20, &capitals));
}

TEST_F(FontManager, OneIdForTwoLoadsNeedsTwoReleases)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    CKTextFontStyle outline = Capitals();
    outline.m_Outline = 1;
    outline.m_OutlineWidth = 2.0f;
    const u32 id = Manager().LoadFont("DejaVu Sans", 18, &outline);
    ASSERT_NE(0u, id);
    // Only the width differs: the same id, and the first width stays.
    CKTextFontStyle wider = outline;
    // The width is no part of the id, so a caller asking for 3 gets the loaded font of width 2.
    // The load still counts as a second reference, and needs its own release.
    wider.m_OutlineWidth = 3.0f;
    EXPECT_EQ(id, Manager().LoadFont("DejaVu Sans", 18, &wider));
    EXPECT_EQ(2.0f, Manager().GetFont(id)->GetOutlineWidth());
    EXPECT_EQ(2u, Fonts().GetReferenceCount(id));
    Manager().ReleaseFont(id);
    EXPECT_NE(nullptr, Manager().GetFont(id));
    Manager().ReleaseFont(id);
    EXPECT_EQ(nullptr, Manager().GetFont(id));
    // The variant goes with the last reference, but the family stays registered, so the font can
    // be loaded again by name.
    EXPECT_EQ(0u, Fonts().GetFamily("DejaVu Sans")->m_Variants.GetCount());
    Manager().ReleaseFont(id); // unknown: nothing
    // A different style is a different font.
    const CKTextFontStyle plain = Capitals();
    // GetFontId works from name, size and style alone: neither font is loaded at this point.
    EXPECT_NE(Manager().GetFontId("DejaVu Sans", 18, &plain), Manager().GetFontId("DejaVu Sans", 18, &outline));
}

TEST_F(FontManager, TheNearestLoadedSizeIsFoundWithoutLoading)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    struct SCase
    {
        u32 m_Flags;
    } cases[] = {{1}, {254}};
    // Runs the same lookups for both charset flag values that FindFont tries when no style is
    // given.
    for (const SCase& c : cases)
    {
        CKTextFontStyle style;
        style.m_CharsetFlags = c.m_Flags;
        const u32 small = Manager().LoadFont("DejaVu Sans", 16, &style);
        const u32 large = Manager().LoadFont("DejaVu Sans", 20, &style);
        ASSERT_NE(0u, small);
        ASSERT_NE(0u, large);
        // 17 is 1 away from 16 and 3 away from 20. The name with " Regular" or "-Regular" at its
        // end still finds the family.
        EXPECT_EQ(Manager().GetFont(small), Manager().FindFont("DejaVu Sans Regular", 17, nullptr)) << c.m_Flags;
        EXPECT_EQ(Manager().GetFont(large), Manager().FindFont("DejaVu Sans-Regular", 19, nullptr)) << c.m_Flags;
        // A tie goes to the earlier variant.
        EXPECT_EQ(Manager().GetFont(small), Manager().FindFont("DejaVu Sans", 18, nullptr)) << c.m_Flags;
        // No bold variant: the nearest of all.
        CKTextFontStyle bold;
        bold.m_Bold = 1;
        // 40 is 20 away from the large font and 24 from the small one. The bold style asked for
        // narrows nothing when no bold variant is loaded.
        EXPECT_EQ(Manager().GetFont(large), Manager().FindFont("DejaVu Sans", 40, &bold)) << c.m_Flags;
        EXPECT_EQ(nullptr, Manager().FindFont("Missing Family", 16, nullptr));
        // Both go before the next round, so that its lookups can find only fonts with its own
        // flags.
        Manager().ReleaseFont(small);
        Manager().ReleaseFont(large);
    }
    // Any other charset flags are not looked for.
    CKTextFontStyle odd;
    odd.m_CharsetFlags = 2;
    const u32 id = Manager().LoadFont("DejaVu Sans", 16, &odd);
    ASSERT_NE(0u, id);
    EXPECT_EQ(nullptr, Manager().FindFont("DejaVu Sans", 17, nullptr));
    // With the very style and size it was loaded with, the font is found whatever its flags.
    EXPECT_EQ(Manager().GetFont(id), Manager().FindFont("DejaVu Sans", 16, &odd));
}

TEST_F(FontManager, BitmapFamiliesExistOnlyAtTheirDescriptorsSizeAndStyle)
{
    m_Root.Write("common/fonts/keys.xml", Descriptor("keys", 24, "bold=\"true\""));
    CKTextFontStyle bold;
    bold.m_Bold = 1;
    // No style means not bold, and the descriptor is bold. The next load has the right style but
    // the wrong size.
    EXPECT_EQ(0u, Manager().LoadFont("keys", 24, nullptr));
    EXPECT_EQ(0u, Manager().LoadFont("keys", 30, &bold));
    const u32 id = Manager().LoadFont("keys", 24, &bold);
    ASSERT_NE(0u, id);
    EXPECT_FALSE(Manager().GetFont(id)->IsTrueType());
    // The two refused loads did not set a default; the first one that succeeded did.
    EXPECT_EQ(id, Manager().GetDefaultFontId());
}

TEST_F(FontManager, TheFirstLoadedFontIsTheDefault)
{
    m_Root.Write("common/fonts/a.xml", Descriptor("first", 12));
    m_Root.Write("common/fonts/b.xml", Descriptor("second", 12));
    // A failed load leaves the default id at 0, so the next successful load still counts as the
    // first.
    EXPECT_EQ(0u, Manager().LoadFont("unknown", 12, nullptr));
    EXPECT_EQ(0u, Manager().GetDefaultFontId());
    const u32 first = Manager().LoadFont("first", 12, nullptr);
    const u32 second = Manager().LoadFont("second", 12, nullptr);
    ASSERT_NE(0u, first);
    ASSERT_NE(0u, second);
    // Loading the second font does not move the default; only the explicit call below does.
    EXPECT_EQ(first, Manager().GetDefaultFontId());
    Manager().SetDefaultFontId(second);
    EXPECT_EQ(second, Manager().GetDefaultFontId());
}

TEST_F(FontManager, TheFontFileCacheFeedsTrueTypeFonts)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    const CKTextFontStyle capitals = Capitals();
    EXPECT_TRUE(Manager().LoadFontFile("DejaVu Sans", nullptr));
    EXPECT_FALSE(Manager().LoadFontFile("Nothing", nullptr));
    // A cached file may go while a font still uses it.
    const u32 id = Manager().LoadFont("DejaVu Sans", 22, &capitals);
    ASSERT_NE(0u, id);
    Manager().ClearFontFiles();
    // Kerning is asked for after the cache was emptied, which shows that the font does not depend
    // on the cache entry to answer.
    EXPECT_LT(Manager().GetFont(id)->GetKerning('A', 'V'), 0);
    // Released here so that the font count at the end can be 0.
    Manager().ReleaseFont(id);

    Manager().SetFontFileCacheDisabled(true);
    EXPECT_FALSE(Manager().LoadFontFile("DejaVu Sans", nullptr));
    // TrueType fonts get their data through the file cache, so with the cache disabled the load
    // fails too, and it leaves no entry in the font table.
    EXPECT_EQ(0u, Manager().LoadFont("DejaVu Sans", 22, &capitals));
    EXPECT_EQ(0u, Fonts().GetFontCount());
}

TEST_F(FontManager, LongNamesAreCutAtACharacterBoundary)
{
    // 125 ASCII bytes and then two-byte characters: byte 127 is the middle
    // of one.
    std::string name(125, 'n');
    // Makes a name of 125 + 4 x 2 = 133 bytes.
    for (int i = 0; i < 4; ++i)
    {
        name += "\xC3\xA9";
    }
    m_Root.Write("common/fonts/long.xml", Descriptor(name, 12));
    // The full name still finds the family, although a shorter one is stored: the name asked for
    // has to be cut in the same way.
    const u32 id = Manager().LoadFont(name.c_str(), 12, nullptr);
    ASSERT_NE(0u, id);
    const std::string stored = Manager().GetFont(id)->GetName();
    // 125 + 2 = 127 bytes: one whole two-byte character is kept and the other three are dropped,
    // with no half character at the end.
    EXPECT_EQ(std::string(125, 'n') + "\xC3\xA9", stored);
    EXPECT_EQ(Manager().GetFont(id), Manager().FindFont(stored.c_str(), 12, nullptr));
    Manager().ReleaseFont(id);
    EXPECT_EQ(nullptr, Manager().GetFont(id));
    // The release has to find the variant under the cut name as well, or a dead entry would stay
    // in the family.
    EXPECT_EQ(0u, Fonts().GetFamily(stored.c_str())->m_Variants.GetCount());
}

TEST_F(FontManager, AFullFontTableRefusesTheNextFont)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    // Capitals and the replacement only, a code point each: quick to build.
    CKTextFontStyle tiny;
    tiny.m_CharsetFlags = 0x100;
    // The style only points at this value, so it has to outlive the loads below.
    const u32 extra = 'A';
    tiny.m_ExtraCodePoints = &extra;
    tiny.m_ExtraCount = 1;
    std::vector<u32> ids;
    // Each size gives a different id and so takes a slot of its own. Repeating a size would only
    // add a reference, and the table would not fill.
    for (s32 size = 4; size < 4 + s32(CKTextFontManager::MAX_FONTS); ++size)
    {
        ids.push_back(Manager().LoadFont("DejaVu Sans", size, &tiny));
        ASSERT_NE(0u, ids.back()) << size;
    }
    // Size 200 must lie outside the sizes loaded above, or this call would find a loaded font
    // instead of needing a new slot.
    EXPECT_EQ(0u, Manager().LoadFont("DejaVu Sans", 200, &tiny));
    EXPECT_EQ(CKTextFontManager::MAX_FONTS, Fonts().GetFontCount());
    EXPECT_EQ(nullptr, Manager().GetFont(Manager().GetFontId("DejaVu Sans", 200, &tiny)));
    // The refused load must not have disturbed the fonts already there: ids[i] still leads to the
    // font of size 4 + i.
    for (size_t i = 0; i < ids.size(); ++i)
    {
        ASSERT_NE(nullptr, Manager().GetFont(ids[i]));
        EXPECT_EQ(u32(4 + i), Manager().GetFont(ids[i])->GetSize());
    }
    // A freed slot takes a font again.
    Manager().ReleaseFont(ids[0]);
    EXPECT_NE(0u, Manager().LoadFont("DejaVu Sans", 200, &tiny));
}

} // namespace

namespace
{

// A filter that differs from the default one, so that a reset that kept it would show in Observed.
bool RefuseEveryVariant(u32, s32, u32)
{
    return false;
}

// What callers can see of a text manager and its fonts: settings, the scan's
// names, the fonts of the probed ids and whether fonts load.
std::string Observed(CKTextManager& manager, const std::vector<u32>& ids)
{
    CKTextFontManager& fonts = *manager.GetFontManager();
    std::string out = "default " + std::to_string(manager.GetDefaultFontId()) + " fonts " +
                      std::to_string(fonts.GetFontCount()) + " charset " +
                      std::to_string(manager.GetCharset().GetCount()) + " replacement " +
                      std::to_string(manager.m_ReplacementCodePoint);
    // Filter and callback are reported only as default or set, so that the string holds no
    // addresses.
    out += manager.GetVariantFilter() == &CKTextManager::DefaultVariantFilter ? " filter default" : " filter set";
    out +=
        manager.m_VariableCallback == &CKTextManager::DefaultVariableCallback ? " variables default" : " variables set";
    // A family the scan knows is written with its count of loaded variants, as in " late=0"; an
    // unknown one gets a dash.
    for (const char* family : {"dejavu sans", "keys", "late"})
    {
        const CKTextFontManager::SFamily* found = fonts.GetFamily(family);
        out +=
            std::string(" ") + family + (found != nullptr ? "=" + std::to_string(found->m_Variants.GetCount()) : "-");
    }
    const char* alias = fonts.GetAlias("DejaVu Sans");
    out += std::string(" alias ") + (alias != nullptr ? alias : "-") + " face " + fonts.GetFaceName("DejaVuSans.ttf");
    for (u32 id : ids)
    {
        // An id loaded twice reads " id 2+", and one without a font reads " id 0-".
        out += " id " + std::to_string(fonts.GetReferenceCount(id)) + (manager.GetFont(id) != nullptr ? "+" : "-");
    }
    const CKTextFontStyle capitals = Capitals();
    // This trial load comes after the counts and the default id were written down, because it can
    // change them. Only success or failure is reported, not the id.
    const u32 loaded = manager.LoadFont("DejaVu Sans", 15, &capitals);
    out += " loads " + std::to_string(loaded != 0) + " cache " +
           std::to_string(manager.LoadFontFile("DejaVu Sans", nullptr));
    // Gives back what the trial took. If the load failed, loaded is 0 and there is no font to
    // release.
    manager.ReleaseFont(loaded);
    manager.ClearFontFiles();
    return out;
}

} // namespace

TEST_F(FontManager, AResetManagerIsANewOne)
{
    m_Root.Copy(uitest::DejaVu("DejaVuSans.ttf"), "common/fonts/DejaVuSans.ttf");
    m_Root.Write("common/fonts/keys.xml", Descriptor("keys", 24));
    CKTextManager& manager = Manager();
    const CKTextFontStyle capitals = Capitals();
    // The list is evaluated from left to right, so the DejaVu Sans font is loaded first and
    // becomes the default.
    std::vector<u32> ids = {manager.LoadFont("DejaVu Sans", 20, &capitals), manager.LoadFont("keys", 24, nullptr)};
    // The same font again: ids[2] equals ids[0], and its reference count is now 2.
    ids.push_back(manager.LoadFont("DejaVu Sans", 20, &capitals));
    ASSERT_NE(0u, ids[0]);
    ASSERT_NE(0u, ids[1]);
    ASSERT_TRUE(manager.LoadFontFile("DejaVu Sans", nullptr));
    // From here on, settings that Observed reports are moved away from their defaults, so that one
    // missed by Reset makes the strings differ. A new setting of the manager needs a line here and
    // one in Observed.
    manager.SetFontFileCacheDisabled(true);
    manager.SetVariantFilter(&RefuseEveryVariant);
    manager.m_VariableCallback = nullptr;
    manager.m_ReplacementCodePoint = 63;
    ASSERT_NE(nullptr, manager.AddCodePoint(0x416));
    // A file that appears after the first scan is found by the next one.
    m_Root.Write("common/fonts/late.xml", Descriptor("late", 10));
    const std::string filled = Observed(manager, ids);

    manager.Reset();
    EXPECT_EQ(nullptr, manager.GetFont(ids[0]));
    // Reset also lets go of the canvas that the fixture gave the manager.
    EXPECT_NE(&m_Canvas, manager.GetCanvas());
    const std::string reset = Observed(manager, ids);
    // The old manager must go first: Manager() then builds a new one over the same folder, which
    // now holds late.xml too.
    m_Manager.reset();
    const std::string fresh = Observed(Manager(), ids);
    EXPECT_EQ(fresh, reset);
    // Guards the comparison above: if Observed could not see the changes, equal strings would
    // prove nothing.
    EXPECT_NE(filled, reset);
    // The new manager found the late file and has loaded no variant of it. Since both strings are
    // equal, Reset scanned the folder again as well.
    EXPECT_NE(std::string::npos, fresh.find(" late=0"));
}
