// The catalogue read from compiled theme and level lists (downloadable
// themes by the packs present, lookups by the stored letter and 'Z'), the
// story order, and the three variable stores.
#include "jx_app/settings/game_settings.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "xmlc/xmlc.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Compiles XML text to the binary form and loads it back through a memory file, so the tests use
// compiled lists. The checks are EXPECT because the fatal ASSERT forms need a function that
// returns void. The bytes and the file are gone once it returns, and only the node tree is handed
// on.
std::unique_ptr<CKXmlNodeLite> CompileSettings(const std::string& text)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(XmlcCompile(text.data(), text.size(), bytes, error)) << error;
    CKMemoryFile file;
    EXPECT_TRUE(file.OpenMemory(bytes.data(), u32(bytes.size()), u32(bytes.size()), eRead, 0, "list.xmc"));
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    EXPECT_TRUE(root->Load(&file));
    return root;
}

// A and D are always available, B needs pack 0 and C needs pack 1. X names a pack that cannot be
// marked present here and Y names none, so neither appears in any of the results.
const char* kThemes = R"(<theme_list>
  <theme id="A" title="10"/>
  <theme id="B" title="1b" is_dlc="true" dlc_id="0"/>
  <theme id="C" title="1c" is_dlc="true" dlc_id="1"/>
  <theme id="D" title="1d"/>
  <theme id="X" is_dlc="true" dlc_id="2"/>
  <theme id="Y" is_dlc="true"/>
</theme_list>)";

// Joins the letters of the kept themes in list order, so one string comparison checks both the
// selection and the order.
std::string Letters(const game::CGameSettings& settings)
{
    std::string letters;
    for (u32 i = 0; i < settings.GetThemeCount(); ++i)
        letters += settings.GetTheme(i).m_Letter;
    return letters;
}

TEST(GameSettings, DownloadableThemesAreKeptByThePacksPresent)
{
    struct SCase
    {
        bool m_Dlc1, m_Dlc2;
        const char* m_Letters;
    } cases[] = {{false, false, "AD"}, {true, false, "ABD"}, {false, true, "ACD"}, {true, true, "ABCD"}};
    const std::unique_ptr<CKXmlNodeLite> themes = CompileSettings(kThemes);
    for (const SCase& c : cases)
    {
        game::CGameSettings settings;
        // The packs are marked before ReadThemes runs, as it is there that entries are kept or
        // dropped. Pack 1 in these setters is dlc_id 0, and pack 2 is dlc_id 1.
        if (c.m_Dlc1)
            settings.SetDlc1Present();
        if (c.m_Dlc2)
            settings.SetDlc2Present();
        settings.ReadThemes(themes.get());
        EXPECT_EQ(c.m_Letters, Letters(settings));
    }
}

TEST(GameSettings, LevelNamesAreFoundByTheStoredLetter)
{
    game::CGameSettings settings;
    settings.ReadThemes(CompileSettings(kThemes).get());
    ASSERT_EQ("AD", Letters(settings));
    // Titles are read as hexadecimal: "10" gives 0x10, not ten.
    EXPECT_EQ(0x10u, settings.GetTheme(0).m_Title);
    const std::unique_ptr<CKXmlNodeLite> levelsA =
        CompileSettings("<l><level name='demo_beat' title='a0' collectable_count='3'/><level name='a_two'/></l>");
    const std::unique_ptr<CKXmlNodeLite> levelsD = CompileSettings("<l><level name='d_zero'/></l>");
    // FindTheme gives a const pointer while ReadLevels fills the theme in, hence the cast.
    settings.ReadLevels(const_cast<game::SThemeInfo&>(*settings.FindTheme('A')), levelsA.get());
    settings.ReadLevels(const_cast<game::SThemeInfo&>(*settings.FindTheme('D')), levelsD.get());
    EXPECT_EQ(3, settings.FindTheme('A')->m_Levels[0].m_CollectableCount);
    // D is at index 1 here, so taking its letter as a position would miss it. 'Z' finds D, the
    // last theme kept. A dropped or unknown theme, a level past the end and a negative level all
    // give an empty string, not null.
    struct SCase
    {
        char m_Letter;
        s32 m_Level;
        const char* m_Name;
    } cases[] = {
        {'A', 0, "demo_beat"}, {'A', 1, "a_two"}, {'D', 0, "d_zero"}, // D keeps its letter: B and C were dropped
        {'Z', 0, "d_zero"},    {'B', 0, ""},      {'A', 2, ""},       {'A', -1, ""}, {'Q', 0, ""},
    };
    for (const SCase& c : cases)
    {
        settings.SetThemeLetter(c.m_Letter);
        settings.m_CurrentLevel = c.m_Level;
        EXPECT_STREQ(c.m_Name, settings.GetCurrentLevelName()) << c.m_Letter << c.m_Level;
    }
}

TEST(GameSettings, CatalogueLimitsRefuseWhatIsBeyondThem)
{
    std::string themes = "<t>", levels = "<l>";
    // Thirty entries, more than the alphabet holds, so the last four use the letters A to D again.
    for (int i = 0; i < 30; ++i)
        themes += std::string("<theme id='") + char('A' + i % 26) + "'/>";
    for (int i = 0; i < 120; ++i)
        levels += "<level name='l" + std::to_string(i) + "'/>";
    game::CGameSettings settings;
    settings.ReadThemes(CompileSettings(themes + "</t>").get());
    EXPECT_EQ(game::CGameSettings::MAX_THEMES, settings.GetThemeCount());
    game::SThemeInfo& first = const_cast<game::SThemeInfo&>(settings.GetTheme(0));
    settings.ReadLevels(first, CompileSettings(levels + "</l>").get());
    EXPECT_EQ(s32(game::SThemeInfo::MAX_LEVELS), first.m_LevelCount);
    // The first entries are the ones kept: index 99 holds l99, and the later names are refused.
    EXPECT_STREQ("l99", first.m_Levels[99].m_Name.GetText());
}

// No theme list is read, so the story order does not depend on which themes the catalogue holds.
TEST(GameSettings, StoryGoesOnInItsOrderAndStopsAtItsEnd)
{
    game::CGameSettings settings;
    settings.SetThemeLetter('A');
    settings.m_CurrentLevel = 0;
    std::string walk = "A0";
    // The walk needs 19 steps. The limit of 25 ends the loop should NextStoryLevel fail to report
    // the end, and any extra steps would show in the string.
    for (u32 i = 0; i < 25 && settings.NextStoryLevel(); ++i)
        walk += std::string(" ") + settings.GetThemeLetter() + std::to_string(settings.m_CurrentLevel);
    EXPECT_EQ("A0 C0 C1 C4 C3 A4 A1 B0 B1 B3 A5 A2 D3 D1 D4 D5 D2 D6 D0 D7", walk);
    EXPECT_EQ('D', settings.GetThemeLetter());
    EXPECT_EQ(7, settings.m_CurrentLevel);
    // The walk visits 20 levels, so the last one has index 19.
    EXPECT_EQ(19, settings.GetStoryLevelIndex());
}

// Selections the story order lacks, with one ordinary step, C4 to C3, for comparison. Some return
// false and stay put. B2 and C2 go where B3 and C3 would go, to A5 and A4. B4, C5 and D8 return
// true without moving, so a true result does not prove that the selection changed.
TEST(GameSettings, SelectionsOutsideTheStory)
{
    struct SCase
    {
        char m_Letter;
        s32 m_Level;
        bool m_Next;
        char m_ToLetter;
        s32 m_ToLevel;
    } cases[] = {
        {'A', 3, false, 'A', 3}, {'A', 6, false, 'A', 6}, {'E', 0, false, 'E', 0}, {'Z', 1, false, 'Z', 1},
        {'B', 2, true, 'A', 5},  {'C', 2, true, 'A', 4},  {'B', 4, true, 'B', 4},  {'C', 5, true, 'C', 5},
        {'D', 8, true, 'D', 8},  {'C', 4, true, 'C', 3},
    };
    for (const SCase& c : cases)
    {
        game::CGameSettings settings;
        settings.SetThemeLetter(c.m_Letter);
        settings.m_CurrentLevel = c.m_Level;
        EXPECT_EQ(c.m_Next, settings.NextStoryLevel()) << c.m_Letter << c.m_Level;
        EXPECT_EQ(c.m_ToLetter, settings.GetThemeLetter()) << c.m_Letter << c.m_Level;
        EXPECT_EQ(c.m_ToLevel, settings.m_CurrentLevel) << c.m_Letter << c.m_Level;
        // The story index of a selection the story does not hold stays a valid index.
        const s32 index = settings.GetStoryLevelIndex();
        EXPECT_GE(index, 0);
        EXPECT_LT(index, 20);
    }
}

// Each type has its own store: an int named "Score" is invisible to GetBool. A name that was never
// set answers with the default, which the caller may supply, and setting a name again replaces its
// value.
TEST(GameSettings, StoresAreSeparateAndAnswerTheirDefaults)
{
    game::CGameSettings settings;
    EXPECT_EQ(0, settings.GetInt("Score"));
    EXPECT_FALSE(settings.GetBool("Score"));
    EXPECT_FLOAT_EQ(0.5f, settings.GetFloat("Score", 0.5f));
    settings.SetInt("Score", 5);
    settings.SetInt("Score", 6);
    EXPECT_EQ(6, settings.GetInt("Score"));
    EXPECT_FALSE(settings.GetBool("Score"));
    EXPECT_EQ(0, settings.GetInt("score")); // names are case-sensitive
    settings.SetBool("time_attack", true);
    EXPECT_TRUE(settings.GetBool("time_attack"));
    settings.SetFloat("x", 1.25f);
    EXPECT_FLOAT_EQ(1.25f, settings.GetFloat("x", 0));
}

TEST(GameSettings, StoreGrowsToItsMaximumAndKeepsWhatItHas)
{
    game::CGameSettings settings;
    // Tries to add ten names more than the store allows. Each name comes from a temporary string
    // that dies after the call, so the store cannot rely on the pointer it was given.
    for (u32 i = 0; i < game::CGameSettings::MAX_VARIABLES + 10; ++i)
        settings.SetInt(("v" + std::to_string(i)).c_str(), s32(i));
    // Kept across every growth of the store.
    for (u32 i : {1u, 15u, 16u, 17u, 500u, 1023u})
        EXPECT_EQ(s32(i), settings.GetInt(("v" + std::to_string(i)).c_str())) << i;
    // This name came after the store was full, so it was refused and answers with the default.
    EXPECT_EQ(0, settings.GetInt("v1030"));
    settings.SetInt("v5", 50); // an existing name is still written
    EXPECT_EQ(50, settings.GetInt("v5"));
}

} // namespace
