/*
 * Checks the parts the dialog is built from without showing a window: the resolution list, the
 * query for video modes, the locale mapping, the string tables, the game start and the logo.
 * Several tests run a table of cases in a loop. The data they follow goes from a locale text to a
 * number, from the number to a string table and a language, then together with modes and settings
 * into a dialog state, and from the edited state back into settings. The game start cases use a
 * fake that records its calls in globals, which have to be cleared for each case; a separate test
 * runs a real script.
 */
#include "tests/support/launcher_fixture.h"

#include "stargle/stargle_dialog.h"
#include "stargle/stargle_display_modes.h"
#include "stargle/stargle_game.h"
#include "stargle/stargle_locale.h"
#include "stargle/stargle_logo.h"
#include "stargle/stargle_strings.h"

#include "host/gfx/types.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>

namespace
{

using Stargle::SDialogList;
using Stargle::SLauncherSettings;
using Stargle::SVideoMode;

// The other fields keep their defaults. A size that no mode has, such as 0 x 0, makes the list
// fall back to another selection.
SLauncherSettings Sized(s32 width, s32 height)
{
    SLauncherSettings s;
    s.m_Width = width;
    s.m_Height = height;
    return s;
}

TEST(ResolutionList, FilterAndSelection)
{
    struct SCase
    {
        const char* what;
        // Each mode is width, height, bits per pixel and the desktop flag.
        std::vector<SVideoMode> modes;
        SLauncherSettings settings;
        std::vector<std::string> items;
        s32 selected;
    };
    // The last item equal to the stored size is selected, else the desktop's item, else the first,
    // and -1 stands for an empty list. With 800x600, 1024x768 and 800x600 again, a stored 800x600
    // gives index 2. A desktop mode that is itself filtered out, like 2560x1080, cannot be the
    // fallback, so index 0 is taken. In the row with a 640x400 desktop, 640x480 stays listed
    // although it is higher than the desktop.
    const SCase cases[] = {
        {"16:9 kept, 2.37 and larger than the desktop dropped",
         LauncherTest::DesktopModes(),
         Sized(0, 0),
         {"640x480", "800x600", "1280x720", "1920x1080", "1920x1200"},
         4},
        {"stored size selected",
         LauncherTest::DesktopModes(),
         Sized(1920, 1080),
         {"640x480", "800x600", "1280x720", "1920x1080", "1920x1200"},
         3},
        {"24 bits per pixel are not listed",
         {{1024, 768, 24, false}, {1280, 1024, 24, true}, {800, 600, 32, false}},
         Sized(1024, 768),
         {"800x600"},
         0},
        {"below 640 x 480 never listed",
         {{320, 240, 32, false}, {640, 400, 32, true}, {640, 480, 32, false}},
         Sized(0, 0),
         {"640x480"},
         0},
        {"later equal item takes over",
         {{800, 600, 32, false}, {1024, 768, 32, true}, {800, 600, 32, false}},
         Sized(800, 600),
         {"800x600", "1024x768", "800x600"},
         2},
        {"desktop flag before a match is only the fallback",
         {{1024, 768, 32, true}, {800, 600, 32, false}},
         Sized(800, 600),
         {"1024x768", "800x600"},
         1},
        {"no desktop flag: no size limit, first item",
         {{1024, 768, 32, false}, {4096, 2304, 32, false}},
         Sized(1, 1),
         {"1024x768", "4096x2304"},
         0},
        {"desktop not listed (too wide): first item",
         {{1280, 720, 32, false}, {2560, 1080, 32, true}},
         Sized(0, 0),
         {"1280x720"},
         0},
        {"nothing listed", {{1920, 1080, 16, true}}, Sized(0, 0), {}, -1},
        {"no modes at all", {}, Sized(0, 0), {}, -1},
    };
    for (const SCase& c : cases)
    {
        SDialogList list = Stargle::BuildResolutionList(c.modes, c.settings);
        EXPECT_EQ(list.m_Items, c.items) << c.what;
        EXPECT_EQ(list.m_Selected, c.selected) << c.what;
    }
}

TEST(ResolutionList, AspectLimitSitsJustAbove16By9)
{
    // 1366 x 768 is 1.7786, 1360 x 768 is 1.7708, 854 x 480 is 1.7792.
    std::vector<SVideoMode> modes = {
        {1366, 768, 32, false}, {1360, 768, 32, false}, {854, 480, 32, false}, {1600, 900, 32, false}};
    // 1600 x 900 is exactly 16:9, about 1.7778, and has to stay, so the limit lies between that
    // and the 1.7786 of 1366 x 768. No mode here has the desktop flag, so only the aspect ratio
    // decides.
    SDialogList list = Stargle::BuildResolutionList(modes, Sized(0, 0));
    EXPECT_EQ(list.m_Items, (std::vector<std::string>{"1360x768", "1600x900"}));
}

TEST(DisplayModes, GraphicsLayerModesAreListedAs32Bits)
{
    // The pitfall: the driver may call these modes 24-bit; the layer reports
    // X8R8G8B8 and the list must not come out empty.
    EXPECT_EQ(Stargle::BitsPerPixelOfFormat(u32(JxHost::Gfx::Format::X8R8G8B8)), 32u);
    // L8 gives 0 rather than 8, so a mode in that format cannot pass for a 32-bit one.
    EXPECT_EQ(Stargle::BitsPerPixelOfFormat(u32(JxHost::Gfx::Format::L8)), 0u);
    std::vector<SVideoMode> modes;
    ASSERT_TRUE(Stargle::EnumerateVideoModes(modes)) << "the offscreen video driver should start";
    // Asserted because the loop below would check nothing on an empty list.
    ASSERT_FALSE(modes.empty());
    s32 desktops = 0;
    for (const SVideoMode& m : modes)
    {
        EXPECT_EQ(m.m_BitsPerPixel, 32u);
        EXPECT_GE(m.m_Width, 640u);
        desktops += m.m_Desktop ? 1 : 0;
    }
    // Exactly one mode may carry the flag, since the list builder takes both its size limit and
    // its fallback selection from it.
    EXPECT_EQ(desktops, 1);
    EXPECT_FALSE(Stargle::BuildResolutionList(modes, Sized(0, 0)).m_Items.empty());
}

TEST(DialogState, ListsTextsAndReadBack)
{
    SLauncherSettings settings = Sized(1280, 720);
    // With both flags false the two lists must differ: vertical sync shows item 0, no, while
    // windowed is the inverse of fullscreen and shows item 1, yes.
    settings.m_VSync = false;
    settings.m_Fullscreen = false;
    // Norwegian and Polish "No" differ by two swapped letters.
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("nb_NO")), 1016), "Nei");
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("nn_NO")), 1016), "Nei");
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("pl_PL")), 1016), "Nie");
    const Stargle::SStringTable& german = Stargle::SelectStringTable(1031);
    // settings is also an output here: the language derived from the locale number is stored in
    // it. The dialog's texts come from the table instead, so they are German while the language is
    // 0.
    Stargle::SDialogState state = Stargle::BuildDialogState(settings, LauncherTest::DesktopModes(), german, 1031);
    EXPECT_EQ(settings.m_Language, 0); // German locale: not French
    EXPECT_EQ(state.m_Caption, "Sonderwave - Konfiguration");
    EXPECT_EQ(state.m_Launch, "Start");
    EXPECT_EQ(state.m_VSyncLabel, "VSync:");
    EXPECT_EQ(state.m_VSync.m_Items, (std::vector<std::string>{"Nein", "Ja"}));
    EXPECT_EQ(state.m_VSync.m_Selected, 0);
    EXPECT_EQ(state.m_Windowed.m_Selected, 1);
    EXPECT_EQ(state.m_Language.m_Items, (std::vector<std::string>{"English",
                                                                  "Fran\xC3\xA7"
                                                                  "ais",
                                                                  "Deutsch"}));
    // The filtered desktop modes start with 640x480 and 800x600, which puts the stored 1280x720 at
    // index 2.
    EXPECT_EQ(state.m_Resolution.m_Selected, 2);

    // The height counts only after a width: 800 alone changes the width and keeps 720, while x600
    // has no width and changes neither value.
    struct SCase
    {
        const char* item;
        s32 width, height;
    } parse[] = {{"1024x768", 1024, 768}, {"800", 800, 720}, {"x600", 1280, 720}, {"", 1280, 720}};
    for (const SCase& c : parse)
    {
        SLauncherSettings back = Sized(1280, 720);
        Stargle::SDialogState edited = state;
        edited.m_Resolution.m_Items = {c.item};
        edited.m_Resolution.m_Selected = 0;
        Stargle::ReadDialogState(edited, back);
        EXPECT_EQ(back.m_Width, c.width) << c.item;
        EXPECT_EQ(back.m_Height, c.height) << c.item;
    }
    // Pairs of list item and expected language number, which are not the same thing: item 2,
    // Deutsch, is language 3, and no item leads to language 2. Without a selection the result is
    // -1.
    const s32 languageOfItem[][2] = {{0, 0}, {1, 1}, {2, 3}, {-1, -1}};
    for (const auto& pair : languageOfItem)
    {
        Stargle::SDialogState edited = state;
        edited.m_Language.m_Selected = pair[0];
        edited.m_Resolution.m_Selected = -1;
        SLauncherSettings back = Sized(5, 6);
        Stargle::ReadDialogState(edited, back);
        EXPECT_EQ(back.m_Language, pair[1]);
        EXPECT_EQ(back.m_Width, 5); // no selection: unchanged
    }
}

TEST(Locale, NumbersOfLocaleTexts)
{
    // The number is a Windows locale identifier with the language in its low ten bits: fr_CA is
    // 3084 = 3 x 1024 + 12, de_AT is 3079 = 3 x 1024 + 7. Of these rows only the numbers with 12
    // in those bits give language 1; the others give 0.
    struct SCase
    {
        const char* locale;
        s32 number;
        s32 language;
    } cases[] = {
        {"en_GB.UTF-8", 2057, 0}, {"en", 1033, 0},     {"es_ES", 3082, 0},  {"es_AR", 11274, 0},
        {"fr_FR.UTF-8", 1036, 1}, {"fr", 1036, 1},     {"fr_BE", 2060, 1},  {"fr_CA", 3084, 1},
        {"fr_CH", 4108, 1},       {"fr_LU", 5132, 1},  {"fr_MC", 0, 0},     {"de_AT", 3079, 0},
        {"ar_EG", 3073, 0},       {"ar_QA", 16385, 0}, {"nb_NO", 1044, 0},  {"nn_NO", 2068, 0},
        {"pt_BR", 1046, 0},       {"pt_PT", 2070, 0},  {"sv_FI", 2077, 0},  {"zh_TW", 0, 0},
        {"sr_RS@latin", 0, 0},    {"C", 0, 0},         {"POSIX", 0, 0},     {"", 0, 0},
        {"de_DE@euro", 1031, 0},  {"e", 0, 0},         {"es_PR", 20490, 0},
    };
    // The encoding .UTF-8 and the modifier @euro do not change the number, but sr_RS@latin gives
    // 0. So does fr_MC: it does not fall back to the 1036 of plain fr, and its language is
    // therefore 0 and not French.
    for (const SCase& c : cases)
    {
        EXPECT_EQ(Stargle::LocaleNumber(c.locale), c.number) << c.locale;
        EXPECT_EQ(Stargle::LanguageFromLocale(Stargle::LocaleNumber(c.locale)), c.language) << c.locale;
    }
}

TEST(Locale, LcAllWinsOverLang)
{
    // The environment belongs to the whole process, so the values are kept and put back at the
    // end. An empty text here stands for a variable to be unset again.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : ""});
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    // Set but empty, it has to be passed over, or the second check would not reach LANG.
    setenv("LC_MESSAGES", "", 1);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_STREQ(Stargle::GetUserLocale(), "fr_FR.UTF-8");
    unsetenv("LC_ALL");
    EXPECT_STREQ(Stargle::GetUserLocale(), "de_DE.UTF-8");
    for (const auto& s : saved)
        s.second.empty() ? unsetenv(s.first.c_str()) : setenv(s.first.c_str(), s.second.c_str(), 1);
}

TEST(StringTables, EveryLanguageHasEveryShownString)
{
    const s32 shown[] = {1, 2, 3, 4, 6, 7, 1008, 1010, 1015, 1016};
    std::vector<s32> seen;
    for (u32 i = 0; i < Stargle::STRING_TABLE_COUNT; ++i)
    {
        const Stargle::SStringTable& table = Stargle::GetStringTable(i);
        SCOPED_TRACE(table.m_Name);
        for (s32 id : shown)
        {
            const char* text = Stargle::GetString(table, id);
            // GetString answers ### for an id the table lacks, so this check finds a missing entry
            // and the next one an empty text.
            EXPECT_STRNE(text, "###") << id;
            EXPECT_GT(std::strlen(text), 0u) << id;
        }
        EXPECT_NE(std::string(Stargle::GetString(table, 3)).find("Sonderwave"), std::string::npos);
        // The tables with language id 9 (English) and 12 (French) hold 25 strings. The others hold
        // 10, and as the ten shown ids were all found above, those are their whole content. A new
        // shown string changes both counts.
        EXPECT_EQ(table.m_Count, table.m_LanguageId == 9 || table.m_LanguageId == 12 ? 25u : 10u);
        // Each table is reached from its own locale number.
        EXPECT_EQ(&Stargle::SelectStringTable(table.m_LanguageId), &table);
        seen.push_back(table.m_LanguageId);
    }
    // std::unique only removes equal neighbours, so the ids are sorted first. If it returns the
    // end, no two tables share an id.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}

TEST(StringTables, SelectionByLocale)
{
    struct SCase
    {
        const char* locale;
        const char* launch;
    } cases[] = {
        {"de_AT", "Start"},
        {"de_CH", "Start"},
        {"pt_BR", "Come\xC3\xA7"
                  "ar"},
        {"pt_PT", "Come\xC3\xA7"
                  "ar"},
        {"ja_JP", "Launch game"},
        {"fr_CA", "Lancer le jeu"},
        {"sv_FI", "Start"},
        {"es_MX", "Empezar"},
        {"cs_CZ", "Start"},
        {"ru_RU", "\xD0\x9F\xD1\x83\xD1\x81\xD0\xBA"},
        {"C", "Launch game"},
    };
    // ja_JP and C both end at the English texts. German, Swedish and Czech share the word Start,
    // so those rows prove that the English table was not taken, but not which other one was.
    for (const SCase& c : cases)
        EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber(c.locale)), 1), c.launch)
            << c.locale;
    // The two Portuguese tables differ in the windowed label.
    EXPECT_STRNE(Stargle::GetString(Stargle::SelectStringTable(1046), 7),
                 Stargle::GetString(Stargle::SelectStringTable(2070), 7));
    // Norwegian and Polish "No" differ by two swapped letters.
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("nb_NO")), 1016), "Nei");
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("nn_NO")), 1016), "Nei");
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(Stargle::LocaleNumber("pl_PL")), 1016), "Nie");
    const Stargle::SStringTable& german = Stargle::SelectStringTable(1031);
    EXPECT_STREQ(Stargle::GetString(german, 1009), "###"); // only English and French carry it
    EXPECT_STREQ(Stargle::GetString(Stargle::SelectStringTable(1033), 1009), "Antialiasing:");
}

// Game start: which program is asked for, where, and what a failure says.
struct SStartCall
{
    std::string folder, file, workdir;
};
// Global because the start function has no parameter for user data. The number of recorded calls
// also picks the answer, so the list must be empty when a case begins.
std::vector<SStartCall> g_Calls;
// One answer for each of the two program names, so a case may make no more than two calls.
JxHost::StartResult g_Answers[2];
JxHost::StartResult FakeStart(const char* folder, const char* file, const char* workdir, int*, int* error)
{
    // A null workdir is replaced by a text because a std::string cannot be built from a null
    // pointer. The folder and file names must not be null.
    g_Calls.push_back({folder, file, workdir ? workdir : "(null)"});
    // The call is already recorded, so the first one reads answer 0 and the second answer 1.
    JxHost::StartResult r = g_Answers[g_Calls.size() - 1];
    *error = r == JxHost::StartResult::Failed ? EACCES : 0;
    return r;
}

TEST(GameStart, ArgumentsAndOutcomes)
{
    using R = JxHost::StartResult;
    // The second program is asked for only when the first is not found. One that is found but
    // fails to run ends the search: that row has Started as its second answer, yet only sonderwave
    // may be asked for.
    struct SCase
    {
        const char* what;
        R first, second;
        std::vector<std::string> asked;
        bool started;
        std::string program, message;
    } cases[] = {
        {"primary present", R::Started, R::Started, {"sonderwave"}, true, "sonderwave", ""},
        {"only the short name", R::NotFound, R::Started, {"sonderwave", "sdw"}, true, "sdw", ""},
        {"both missing",
         R::NotFound,
         R::NotFound,
         {"sonderwave", "sdw"},
         false,
         "",
         "sonderwave not found in /opt/game (nor sdw)"},
        {"primary fails to run",
         R::Failed,
         R::Started,
         {"sonderwave"},
         false,
         "",
         std::string("sonderwave could not be started: ") + std::strerror(EACCES)},
        {"short name fails to run",
         R::NotFound,
         R::Failed,
         {"sonderwave", "sdw"},
         false,
         "",
         std::string("sdw could not be started: ") + std::strerror(EACCES)},
    };
    for (const SCase& c : cases)
    {
        g_Calls.clear();
        g_Answers[0] = c.first;
        g_Answers[1] = c.second;
        Stargle::SGameStart start = Stargle::StartGame("/opt/game", &FakeStart);
        std::vector<std::string> asked;
        for (const SStartCall& call : g_Calls)
        {
            asked.push_back(call.file);
            EXPECT_EQ(call.folder, "/opt/game") << c.what;
            EXPECT_EQ(call.workdir, "/opt/game") << c.what;
        }
        EXPECT_EQ(asked, c.asked) << c.what;
        EXPECT_EQ(start.m_Started, c.started) << c.what;
        EXPECT_EQ(start.m_Program, c.program) << c.what;
        EXPECT_EQ(start.m_Message, c.message) << c.what;
    }
}

using GameFolder = LauncherTest::ConfigFolder;

TEST_F(GameFolder, GameStartsFromTheProgramFolderUnderItsShortName)
{
    // Only "sdw" is present: it is started, in its own folder.
    LauncherTest::WriteFile(m_Folder + "/sdw", "#!/bin/sh\npwd > ./started\n");
    // The script must be executable to be started. It writes to a relative path, so its output
    // lands in the game folder only if that is the working folder it was given.
    chmod((m_Folder + "/sdw").c_str(), 0755);
    Stargle::SGameStart result = Stargle::StartGame(m_Folder);
    EXPECT_TRUE(result.m_Started);
    EXPECT_EQ(result.m_Program, "sdw");
    int status = 0;
    // Waits until no child process is left, so the script has finished writing before its output
    // is read.
    while (waitpid(-1, &status, 0) > 0)
    {
    }
    EXPECT_EQ(LauncherTest::ReadFile(m_Folder + "/started"), m_Folder + "\n");
}

TEST(Logo, OurOwnGeneratedImage)
{
    std::vector<u8> logo = Stargle::MakeLogo();
    // Three bytes for each pixel, row after row. Asserted because the lookups below index the
    // buffer.
    ASSERT_EQ(logo.size(), size_t(Stargle::LOGO_WIDTH * Stargle::LOGO_HEIGHT * 3));
    // The bars cross the centre line; the corners are background.
    const u8* centre = &logo[(Stargle::LOGO_HEIGHT / 2 * Stargle::LOGO_WIDTH + 4) * 3];
    const u8* corner = &logo[0];
    // centre points at column 4 of the middle row, and index 1 is the second byte of a pixel. The
    // margin of 100 asks for a clear contrast, not just any difference.
    EXPECT_GT(centre[1], corner[1] + 100);
    // A second call must give the same bytes, so the image may not depend on time or chance.
    EXPECT_EQ(Stargle::MakeLogo(), logo);
}

} // namespace
