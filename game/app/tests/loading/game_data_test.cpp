// What the game data loading decides by table: the language index of a
// code ("pl" read as "po"), the key-glyph markup of action names, and the
// particle library's folders for the selection.
#include "jx_app/game/game.h"
#include "jx_app/loading/game_data.h"
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace
{

// Checks three table-driven choices through their text results, each test standing alone. The
// language and markup tests run rows of input and expected output through one function, including
// inputs that must fall back to index 0 or to empty text. The particle test builds its selection
// from small XML lists compiled in memory, then compares the folder paths that come out.
TEST(Localization, LanguageIndexOfACode)
{
    struct SCase
    {
        const char* m_Code;
        s32 m_Index;
        const char* m_After;
    } cases[] = {{"en", 0, "en"},  {"fr", 1, "fr"}, {"cz", 12, "cz"}, {"po", 13, "po"}, {"pl", 13, "po"},
                 {"br", 16, "br"}, {"ar", 0, "ar"}, {"tu", 0, "tu"},  {"EN", 0, "EN"},  {"xx", 0, "xx"}};
    for (const SCase& c : cases)
    {
        // The buffer has to be writable, because the call rewrites an alias in place: "pl" gives
        // 13 and leaves "po". Codes without an index of their own, and upper case ones, give 0 and
        // stay as they were.
        char code[3];
        std::snprintf(code, sizeof code, "%s", c.m_Code);
        EXPECT_EQ(c.m_Index, game::LanguageIndexOfCode(code)) << c.m_Code;
        EXPECT_STREQ(c.m_After, code);
    }
    char path[64];
    game::LocalizationPathOf("po", path, sizeof path);
    EXPECT_STREQ("common/localization/po.lng", path);
}

TEST(ButtonMarkup, ActionNamesBecomeTheirKeyGlyph)
{
    game::SetKeyGlyphSource([](s32 action, char* out, u32 size) { std::snprintf(out, size, "<%d>", action); });
    struct SCase
    {
        const char* m_Tag;
        const char* m_Text;
    } cases[] = {
        {"JUMP", "<font face=\"buttons_pc\" size=\"30\"><7></font>"},
        {"TUNE_UP", "<font face=\"buttons_pc\" size=\"30\"><16></font>"},
        {"TUNE_UP_SMALL", "<font face=\"buttons_pc\" size=\"15\"><16></font>"},
        {"ABS_SMALL", "<font face=\"buttons_pc\" size=\"15\"><14></font>"},
        {"tune_up", ""},
        {"JUMPY", ""},
        {"JUMP_SMALLER", ""},
        {"", ""},
    };
    for (const SCase& c : cases)
    {
        char text[256];
        game::ButtonGlyphMarkup(c.m_Tag, text, sizeof text);
        EXPECT_STREQ(c.m_Text, text) << c.m_Tag;
    }
    // The source is shared state that outlives the test, so it is cleared here. Without one, a
    // known name still gets its font tags, with nothing between them.
    game::SetKeyGlyphSource(nullptr);
    char text[256];
    game::ButtonGlyphMarkup("DASH", text, sizeof text);
    EXPECT_STREQ("<font face=\"buttons_pc\" size=\"30\"></font>", text);
}

TEST(ParticleLibrary, FoldersOfTheSelection)
{
    game::CGame game;
    // The folder call takes no settings argument yet reflects this object, so it must stay alive
    // until then.
    game::CGameSettings settings;
    std::vector<u8> bytes;
    std::string error;
    const std::string themes = "<t><theme id='B'/></t>", levels = "<l><level name='b_zero'/><level name='b_one'/></l>";
    CKXmlNodeLite themeList, levelList;
    for (auto doc : {std::make_pair(&themes, &themeList), std::make_pair(&levels, &levelList)})
    {
        ASSERT_TRUE(XmlcCompile(doc.first->data(), doc.first->size(), bytes, error)) << error;
        CKMemoryFile file;
        ASSERT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "list.xmc"));
        ASSERT_TRUE(doc.second->Load(&file));
    }
    settings.ReadThemes(&themeList);
    // Levels are read into an existing theme entry, so ReadThemes has to run first. GetTheme
    // returns a const reference, hence the cast.
    settings.ReadLevels(const_cast<game::SThemeInfo&>(settings.GetTheme(0)), &levelList);
    settings.SetThemeLetter('B');
    // The level index counts from zero, so 1 selects b_one, the second level in the list.
    settings.m_CurrentLevel = 1;
    char folders[game::CGame::PARTICLE_FOLDERS][260];
    game.GetParticleLibraryFolders(folders);
    EXPECT_STREQ("common/vfx/pyro", folders[0]);
    EXPECT_STREQ("themes/theme_B/vfx", folders[1]);
    EXPECT_STREQ("themes/theme_B/maps/b_one/vfx", folders[2]);
}

} // namespace
