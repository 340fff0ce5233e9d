/*
 * Checks how the launcher treats its stored settings, from reading config.xml through filling the
 * dialog to writing the file back. The main tests store a text, run the launcher with a view that
 * edits the dialog state in place of a user, then parse the written file and compare the order of
 * elements and attributes as well as their values. Start requests go to a fake that only counts
 * them, in a global the tests share. Other tests run without a view or call the read, write and
 * path functions directly, and the last one hands sample documents to the seed corpus check.
 */
#include "tests/support/launcher_fixture.h"

#include "stargle/stargle_app.h"
#include "stargle/stargle_config.h"

#include "test_common/seed_corpus.h"

#include "jx_core/file/jx_file.h"

#include <filesystem>
#include <functional>

namespace
{

using namespace LauncherTest;
using Stargle::SDialogState;

// A view that edits the dialog like a user would and ends it.
class CScriptedView : public Stargle::IDialogView
{
public:
    CScriptedView(std::function<void(SDialogState&)> edit, Stargle::EDialogEnd end) : m_Edit(edit), m_End(end) {}
    // The edit works on the launcher's own state through the reference, and the returned end value
    // tells the launcher how the dialog was left. An empty edit leaves the lists as they were
    // filled.
    Stargle::EDialogEnd Run(SDialogState& state) override
    {
        // Copied before the edit runs, so m_Shown keeps what the dialog offered at first. The
        // user's changes are then seen only in the written file.
        m_Shown = state;
        if (m_Edit)
            m_Edit(state);
        return m_End;
    }
    void ShowError(const char* title, const char* text) override
    {
        m_Errors.push_back(std::string(title) + ": " + text);
    }

    std::function<void(SDialogState&)> m_Edit;
    Stargle::EDialogEnd m_End;
    SDialogState m_Shown;
    std::vector<std::string> m_Errors;
};

// Global because the start function's signature has no parameter for user data. A test that
// expects zero either relies on nothing having been started before it or clears the counter first.
s32 g_Starts = 0;
JxHost::StartResult NeverStart(const char*, const char*, const char*, int*, int*)
{
    ++g_Starts;
    return JxHost::StartResult::NotFound;
}

// A negative index means no selection. The upper end is not checked, so the index must be below
// the item count.
std::string Selected(const Stargle::SDialogList& list)
{
    return list.m_Selected >= 0 ? list.m_Items[size_t(list.m_Selected)] : "(none)";
}

// Attributes in file order. The size is the one picked from DesktopModes() when no stored size
// applies; the two flags are the launcher's defaults.
const std::vector<std::string> kDefaultVideo = {"width=1920", "height=1200", "vsync=true", "fullscreen=true"};

class LauncherConfig : public ConfigFolder
{
protected:
    // Runs the dialog (Quit) over the stored file and parses the result.
    CScriptedView Run(std::function<void(SDialogState&)> edit, s32 locale, CKXmlNodeRaw& written)
    {
        Stargle::SLauncherContext context;
        context.m_ConfigPath = m_Path;
        context.m_Modes = DesktopModes();
        context.m_LocaleNumber = locale;
        context.m_Start = &NeverStart;
        // Ends with Quit rather than a launch: the file has to be written even when the user does
        // not start the game, which is why m_Written is expected to be true.
        CScriptedView view(edit, Stargle::EDialogEnd::Quit);
        Stargle::SLauncherRun run = Stargle::RunLauncher(context, &view);
        EXPECT_TRUE(run.m_Written);
        // EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns the view.
        EXPECT_TRUE(Written(written));
        return view;
    }
};

TEST_F(LauncherConfig, DialogCasesFromTheStoredFileToTheWrittenFile)
{
    struct SCase
    {
        const char* what;
        const char* stored; // null: no file
        s32 locale;
        std::function<void(SDialogState&)> edit;
        // Selections before the edit, while video and lng hold what the file contains afterwards.
        // An edited row therefore differs between the two, such as 1920x1200 shown and 800x600
        // written.
        std::string resolution, language; // shown selections
        std::vector<std::string> video;
        std::string lng;
        // Missing elements are appended in this order, so it fits both a new file and one that had
        // only a video element.
        std::vector<std::string> children = {"video", "lng", "keyboard"};
    };
    // An lng element already in the file keeps its place, so the appended video and keyboard
    // follow it.
    const std::vector<std::string> lngFirst = {"lng", "video", "keyboard"};
    // The stored 1000x700 matches no item, so the selection falls back to 1920x1200 and that size
    // replaces it. Missing size attributes are read as 1280 and 720, a listed size, so that item
    // is selected instead of the desktop's. Values are rewritten in one form: vsync 0 becomes
    // false and DE becomes de. The code it is known but has no item, so nothing is selected and
    // the code survives, whereas xx gives way to the locale.
    const SCase cases[] = {
        {"no file, English", nullptr, 1033, nullptr, "1920x1200", "English", kDefaultVideo, "value=en"},
        {"no file, French (Canada)", nullptr, 3084, nullptr, "1920x1200",
         "Fran\xC3\xA7"
         "ais",
         kDefaultVideo, "value=fr"},
        {"no file, French of Monaco is not French", nullptr, 0, nullptr, "1920x1200", "English", kDefaultVideo,
         "value=en"},
        {"stored DE", "<config><lng value=\"DE\"/></config>", 1033, nullptr, "1920x1200", "Deutsch", kDefaultVideo,
         "value=de", lngFirst},
        {"stored it has no item and is kept", "<config><lng value=\"it\"/></config>", 1036, nullptr, "1920x1200",
         "(none)", kDefaultVideo, "value=it", lngFirst},
        {"unknown code takes the locale", "<config><lng value=\"xx\"/></config>", 1036, nullptr, "1920x1200",
         "Fran\xC3\xA7"
         "ais",
         kDefaultVideo, "value=fr", lngFirst},
        {"stored size in the list",
         "<config><video width=\"1920\" height=\"1080\"/></config>",
         1033,
         nullptr,
         "1920x1080",
         "English",
         {"width=1920", "height=1080", "vsync=true", "fullscreen=true"},
         "value=en"},
        {"stored size not listed",
         "<config><video width=\"1000\" height=\"700\" vsync=\"0\"/></config>",
         1033,
         nullptr,
         "1920x1200",
         "English",
         {"width=1920", "height=1200", "vsync=false", "fullscreen=true"},
         "value=en"},
        {"video without size reads 1280 x 720",
         "<config><video fullscreen=\"false\"/></config>",
         1033,
         nullptr,
         "1280x720",
         "English",
         {"fullscreen=false", "width=1280", "height=720", "vsync=true"},
         "value=en"},
        {"windowed yes and vsync no",
         nullptr,
         1033,
         [](SDialogState& s)
         {
             // Item 1 of the windowed list is yes, which is written as the opposite flag,
             // fullscreen=false.
             s.m_Windowed.m_Selected = 1;
             s.m_VSync.m_Selected = 0;
             s.m_Resolution.m_Selected = 1; // 800x600
         },
         "1920x1200",
         "English",
         {"width=800", "height=600", "vsync=false", "fullscreen=false"},
         "value=en"},
        {"language set to German", nullptr, 1033, [](SDialogState& s) { s.m_Language.m_Selected = 2; }, "1920x1200",
         "English", kDefaultVideo, "value=de"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row must start without the file of the row before, or the rows with a null stored
        // text would find one.
        std::system(("rm -rf '" + m_Folder + "/QuorlanStudio'").c_str());
        if (c.stored)
            Store(c.stored);
        CKXmlNodeRaw written;
        CScriptedView view = Run(c.edit, c.locale, written);
        EXPECT_EQ(Selected(view.m_Shown.m_Resolution), c.resolution);
        EXPECT_EQ(Selected(view.m_Shown.m_Language), c.language);
        EXPECT_EQ(ChildNames(written), c.children);
        EXPECT_EQ(Attributes(written.GetChild("video")), c.video);
        EXPECT_EQ(Attributes(written.GetChild("lng")), std::vector<std::string>{c.lng});
        EXPECT_EQ(written.GetChild("keyboard")->GetChildCount("key"), 10u);
    }
    EXPECT_EQ(g_Starts, 0);
}

TEST_F(LauncherConfig, MergeKeepsEverythingElseOfTheFile)
{
    Store("<?xml version=\"1.0\"?>\n<config version=\"3\">\n<audio music=\"0.5\"/>\n"
          "<video level_of_detail=\"2\" height=\"1080\" width=\"1920\"/>\n"
          "<keyboard><key name=\"jump\" id=\"7\" code=\"1\" sec_code=\"2\"/></keyboard>\n<!-- note -->\n"
          "</config>\n");
    // The second pass reads what the first one wrote. It shows that saving adds nothing twice: lng
    // and the two missing video attributes are appended once and found again the next time.
    for (int save = 0; save < 2; ++save)
    {
        CKXmlNodeRaw written;
        Run(nullptr, 1033, written);
        EXPECT_EQ(Attributes(&written), std::vector<std::string>{"version=3"});
        std::vector<std::string> children = ChildNames(written);
        // The four stored nodes plus the appended lng. The stored XML comment counts as a child at
        // index 3, which is why lng is expected at 4.
        ASSERT_EQ(children.size(), 5u);
        EXPECT_EQ(children[0], "audio");
        EXPECT_EQ(children[1], "video");
        EXPECT_EQ(children[2], "keyboard");
        EXPECT_EQ(children[4], "lng");
        EXPECT_EQ(Attributes(written.GetChild("audio")), std::vector<std::string>{"music=0.5"});
        // Attributes already present keep their order, height before width here, and the missing
        // vsync and fullscreen go to the end.
        EXPECT_EQ(Attributes(written.GetChild("video")),
                  (std::vector<std::string>{"level_of_detail=2", "height=1080", "width=1920", "vsync=true",
                                            "fullscreen=true"}));
        const CKXmlNode* keyboard = written.GetChild("keyboard");
        // An existing keyboard element is left alone, even with a single key: the ten default keys
        // are for a file without that element.
        ASSERT_EQ(keyboard->GetChildCount(), 1u);
        EXPECT_EQ(Attributes(keyboard->GetFirstChild()),
                  (std::vector<std::string>{"name=jump", "id=7", "code=1", "sec_code=2"}));
    }
}

TEST_F(LauncherConfig, DefaultKeyboardBlock)
{
    CKXmlNodeRaw written;
    Run(nullptr, 1033, written);
    std::vector<std::string> keys;
    const CKXmlNode* keyboard = written.GetChild("keyboard");
    for (const CKXmlNode* k = keyboard->GetFirstChild(); k; k = k->GetNextSibling())
    {
        std::string line;
        // A space follows each attribute, hence the trailing space in the expected texts.
        for (const std::string& a : Attributes(k))
            line += a + " ";
        keys.push_back(line);
    }
    // Spot checks of the order and of the shared and swapped values.
    ASSERT_EQ(keys.size(), 10u);
    EXPECT_EQ(keys[0], "name=jump id=7 code=105 sec_code=51 ");
    // Code 87 serves both dash and absorb (entry 7), and tune_up stands before tune_down although
    // its id is higher, 16 against 15. Making the codes unique or sorting by id would break this
    // block.
    EXPECT_EQ(keys[1], "name=dash id=8 code=87 sec_code=0 ");
    EXPECT_EQ(keys[7], "name=absorb id=14 code=87 sec_code=0 ");
    EXPECT_EQ(keys[8], "name=tune_up id=16 code=33 sec_code=67 ");
    EXPECT_EQ(keys[9], "name=tune_down id=15 code=45 sec_code=66 ");
}

TEST_F(LauncherConfig, UnparsableFileIsKeptAsBadAndReplacedByTheDefaults)
{
    // The text stops inside the lng tag. Nothing is salvaged from it: neither 800x600 nor de
    // reaches the new file, which takes the desktop size and the language of locale 1033.
    const std::string broken = "<config><video width=\"800\" height=\"600\"><lng value=\"de\"";
    Store(broken);
    CKXmlNodeRaw written;
    CScriptedView view = Run(nullptr, 1033, written);
    EXPECT_EQ(ReadFile(m_OsPath + ".bad"), broken);
    EXPECT_EQ(Selected(view.m_Shown.m_Resolution), "1920x1200");
    EXPECT_EQ(ChildNames(written), (std::vector<std::string>{"video", "lng", "keyboard"}));
    EXPECT_EQ(Attributes(written.GetChild("lng")), std::vector<std::string>{"value=en"});
    CKStrUTF8 name;
    written.GetName(name);
    EXPECT_STREQ(name.GetText(), "config");
}

TEST_F(LauncherConfig, DocumentThatCannotBeWrittenBackIsKeptAsBadAndReplaced)
{
    // The reader takes this root name (with a zero byte and a '/'), but
    // written back as text the element would lose its children.
    const std::string odd("<\xff@\xae\0\xff//>", 9);
    Store(odd);
    CKXmlNodeRaw written;
    Run(nullptr, 1033, written);
    // Compares all nine bytes, including those after the zero. The explicit length given to odd
    // keeps them; built from the literal alone, the string would end at the zero.
    EXPECT_EQ(ReadFile(m_OsPath + ".bad"), odd);
    EXPECT_EQ(ChildNames(written), (std::vector<std::string>{"video", "lng", "keyboard"}));
    EXPECT_EQ(Attributes(written.GetChild("video")), kDefaultVideo);
}

TEST_F(LauncherConfig, NoListedModeWritesTheDefaultSizeNotZero)
{
    Stargle::SLauncherContext context;
    context.m_ConfigPath = m_Path;
    context.m_Start = &NeverStart;
    // With no modes the resolution list is empty and there is no item to take a size from, so the
    // default 1280 x 720 has to stay in the settings.
    Stargle::SLauncherRun run = Stargle::RunLauncher(context, nullptr);
    EXPECT_TRUE(run.m_Written);
    CKXmlNodeRaw written;
    ASSERT_TRUE(Written(written));
    EXPECT_EQ(Attributes(written.GetChild("video")),
              (std::vector<std::string>{"width=1280", "height=720", "vsync=true", "fullscreen=true"}));
}

TEST_F(LauncherConfig, HeadlessRunWritesTheMergedFileAndStartsNothing)
{
    Store("<config><video width=\"1280\" height=\"720\" vsync=\"false\"/><lng value=\"fr\"/></config>");
    g_Starts = 0;
    Stargle::SLauncherContext context;
    context.m_ConfigPath = m_Path;
    context.m_Modes = DesktopModes();
    context.m_Start = &NeverStart;
    // The capture covers only the launcher's run and has to be ended by GetCapturedStderr before
    // another one can begin.
    testing::internal::CaptureStderr();
    Stargle::SLauncherRun run = Stargle::RunLauncher(context, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.m_End, Stargle::EDialogEnd::Quit);
    EXPECT_EQ(g_Starts, 0);
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    CKXmlNodeRaw written;
    ASSERT_TRUE(Written(written));
    // 1280x720 is a listed mode, so the stored size is written back, and only the missing
    // fullscreen gets its default.
    EXPECT_EQ(Attributes(written.GetChild("video")),
              (std::vector<std::string>{"width=1280", "height=720", "vsync=false", "fullscreen=true"}));
    EXPECT_EQ(Attributes(written.GetChild("lng")), std::vector<std::string>{"value=fr"});
    EXPECT_NE(written.GetChild("keyboard"), nullptr);
}

TEST_F(LauncherConfig, UnwritablePlaceIsAFailure)
{
    Stargle::SLauncherSettings settings;
    EXPECT_FALSE(Stargle::WriteLauncherConfig("", settings)); // no documents folder
    // A plain file stands where the path needs a folder, so config.xml cannot be created below it.
    // The last check makes sure the failed write left that file as it was.
    WriteFile(m_Folder + "/plain", "a file, not a folder");
    EXPECT_FALSE(Stargle::WriteLauncherConfig("Z:" + m_Folder + "/plain/config.xml", settings));
    EXPECT_EQ(ReadFile(m_Folder + "/plain"), "a file, not a folder");
}

TEST_F(LauncherConfig, PlainPathIsReadWhereItWasWritten)
{
    // A path without the drive form, relative to the working folder, with
    // the game's data root elsewhere.
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string previousRoot = KGetDataRoot();
    std::filesystem::current_path(m_Folder);
    // A root apart from the working folder: if the writer put the file below it, the Exists check
    // on m_OsPath would fail.
    KSetDataRoot("data/");
    const std::string path = "QuorlanStudio/Sonderwave/config.xml";
    Stargle::SLauncherSettings chosen;
    chosen.m_Width = 800;
    chosen.m_Height = 600;
    chosen.m_VSync = false;
    const bool written = Stargle::WriteLauncherConfig(path, chosen);
    Stargle::SLauncherSettings read;
    const Stargle::EConfigFile state = Stargle::ReadLauncherConfig(path, read);
    // The data root and the working folder belong to the whole process, so both are put back
    // before the first check.
    KSetDataRoot(previousRoot.c_str());
    std::filesystem::current_path(previous);
    EXPECT_TRUE(written);
    EXPECT_TRUE(Exists(m_OsPath));
    EXPECT_EQ(state, Stargle::EConfigFile::Loaded);
    EXPECT_EQ(read.m_Width, 800);
    EXPECT_EQ(read.m_Height, 600);
    EXPECT_FALSE(read.m_VSync);
}

TEST(LauncherConfigPath, UnderTheDocumentsFolder)
{
    // A writable array, since mkdtemp replaces the six X in place.
    char templ[] = "/tmp/jx_launcher_home_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    std::string home = templ;
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate the text that getenv returned. The old pointer is used
    // later only to tell an unset variable from an empty one.
    std::string savedHome = oldHome ? oldHome : "";
    const char* oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    std::string savedDocs = oldDocs ? oldDocs : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Docs").c_str(), 1);
    EXPECT_EQ(Stargle::GetConfigPath(), "Z:" + home + "/Docs/QuorlanStudio/Sonderwave/config.xml");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
    oldDocs ? setenv("XDG_DOCUMENTS_DIR", savedDocs.c_str(), 1) : unsetenv("XDG_DOCUMENTS_DIR");
    std::system(("rm -rf '" + home + "'").c_str());
}

TEST(LauncherConfigSeeds, CorpusIsCurrent)
{
    // File names and contents. The contents are std::string because the last one has a zero byte
    // among its nine and needs an explicit length.
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"empty_root.xml", "<config/>"},
        {"full.xml", "<?xml version=\"1.0\"?>\n<config><video width=\"1920\" height=\"1080\" vsync=\"true\" "
                     "fullscreen=\"false\" level_of_detail=\"1\"/><lng value=\"De\"/><keyboard><key name=\"jump\" "
                     "id=\"7\" code=\"105\" sec_code=\"51\"/></keyboard></config>\n"},
        {"odd_values.xml", "<config><video width=\"-5\" height=\"abc\" vsync=\"2\"/><lng value=\"\"/></config>"},
        {"other_root.xml", "<settings><video/><video width=\"1\"/><lng/><lng value=\"ar\"/></settings>"},
        {"truncated.xml", "<config><video width=\"800\""},
        {"unrepresentable_name.xml", std::string("<\xff@\xae\0\xff//>", 9)},
    };
    std::string dir = JxTest::SeedCorpusDir(JX_LAUNCHER_SOURCE_DIR "/tests/config_test.cpp", "launcher_config_corpus");
    for (const auto& seed : seeds)
        JxTest::CheckOrWriteSeed(dir, seed.first, std::vector<std::uint8_t>(seed.second.begin(), seed.second.end()),
                                 "JX_WRITE_LAUNCHER_CORPUS");
}

} // namespace
