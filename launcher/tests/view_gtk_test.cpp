/*
 * Checks the GTK dialog against a real X server by running this test program twice. The outer
 * process starts itself again under xvfb-run with a marker in the environment, then judges the
 * child by its exit status and output. In the child, each GtkViewInX test opens a view with an
 * idle hook that plays the user, and compares what the hook saw or what was saved. The hook must
 * click a button, since nothing else in the tests ends the dialog.
 */
#include "tests/support/launcher_fixture.h"

#include "stargle/stargle_app.h"
#include "stargle/stargle_view_gtk.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

bool InsideXvfb()
{
    return std::getenv("STARGLE_VIEW_IN_X") != nullptr;
}

bool HaveXvfbRun()
{
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}

// The view tests need an X server: this test runs them again in a fresh
// process under xvfb-run.
TEST(GtkView, RunsUnderXvfb)
{
    if (InsideXvfb())
        GTEST_SKIP() << "already inside xvfb-run";
    if (!HaveXvfbRun())
        GTEST_SKIP() << "xvfb-run is missing (install xvfb and xauth): the GTK view is not tested";
    char self[4096];
    // readlink adds no terminating zero: one byte is held back, so n is at most 4095 and self[n]
    // stays in the array.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string command = std::string("env -u SDL_VIDEODRIVER -u KAVU_NO_DIALOGS STARGLE_VIEW_IN_X=1 ") +
                          "xvfb-run -a -s '-screen 0 1280x1024x24' '" + self + "' --gtest_filter='GtkViewInX.*' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t got;
    // Read to the end before pclose, so that the child does not block on a full pipe or lose its
    // output.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << output;
    // Skipped tests still exit with 0, so the text is checked as well as the status. The count
    // must follow the number of GtkViewInX tests.
    EXPECT_NE(output.find("[  PASSED  ] 2 tests."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

class GtkViewInX : public LauncherTest::ConfigFolder
{
protected:
    void SetUp() override
    {
        if (!InsideXvfb())
            GTEST_SKIP() << "runs inside xvfb-run, started by GtkView.RunsUnderXvfb";
        LauncherTest::ConfigFolder::SetUp();
        // GTK is started once for the process, whichever test comes first; after a failed start
        // the next test tries again.
        static bool s_Started = false;
        if (!s_Started)
        {
            int argc = 0;
            char** argv = nullptr;
            s_Started = Stargle::StartGtk(&argc, &argv);
        }
        ASSERT_TRUE(s_Started);
    }
};

struct SSeen
{
    std::string caption, launch, quit, group, labels[4], resolution;
    // -1 is no valid index, so a hook that never ran cannot pass for a selection of 0.
    s32 selected[4] = {-1, -1, -1, -1};
    s32 resolutionCount = 0;
    s32 logoWidth = 0, logoHeight = 0;
};

// Takes the whole snapshot before it changes anything: the resolution must be read while the
// initial 1920x1080 is still selected. The click comes last, as it ends the dialog with the new
// selections in place.
void LookAndLaunch(Stargle::CGtkDialogView& view, void* user)
{
    SSeen& seen = *static_cast<SSeen*>(user);
    seen.caption = view.GetText(Stargle::CONTROL_CAPTION);
    seen.launch = view.GetText(Stargle::CONTROL_LAUNCH);
    seen.quit = view.GetText(Stargle::CONTROL_QUIT);
    seen.group = view.GetText(Stargle::CONTROL_GROUP);
    const s32 labels[4] = {Stargle::CONTROL_RESOLUTION_LABEL, Stargle::CONTROL_WINDOWED_LABEL,
                           Stargle::CONTROL_VSYNC_LABEL, Stargle::CONTROL_LANGUAGE_LABEL};
    const s32 lists[4] = {Stargle::CONTROL_RESOLUTION, Stargle::CONTROL_WINDOWED, Stargle::CONTROL_VSYNC,
                          Stargle::CONTROL_LANGUAGE};
    for (s32 i = 0; i < 4; ++i)
    {
        seen.labels[i] = view.GetText(labels[i]);
        seen.selected[i] = view.GetSelected(lists[i]);
    }
    seen.resolution = view.GetText(Stargle::CONTROL_RESOLUTION);
    seen.resolutionCount = view.GetItemCount(Stargle::CONTROL_RESOLUTION);
    view.GetLogoSize(&seen.logoWidth, &seen.logoHeight);
    view.Select(Stargle::CONTROL_RESOLUTION, 1);
    view.Select(Stargle::CONTROL_WINDOWED, 1);
    view.Click(Stargle::CONTROL_LAUNCH);
}

TEST_F(GtkViewInX, ShowsTextsAndSelectionsAndLaunchesOnClick)
{
    Stargle::SLauncherSettings settings;
    settings.m_Width = 1920;
    settings.m_Height = 1080;
    settings.m_VSync = true;
    const Stargle::SStringTable& french = Stargle::SelectStringTable(1036);
    Stargle::SDialogState state = Stargle::BuildDialogState(settings, LauncherTest::DesktopModes(), french, 1036);
    Stargle::CGtkDialogView view;
    SSeen seen;
    view.SetIdleHook(&LookAndLaunch, &seen);
    EXPECT_EQ(view.Run(state), Stargle::EDialogEnd::Launch);
    EXPECT_EQ(seen.caption, "Sonderwave - Configuration");
    EXPECT_EQ(seen.launch, "Lancer le jeu");
    EXPECT_EQ(seen.quit, "Quitter");
    EXPECT_EQ(seen.group, "Options d'affichage");
    // UTF-8 bytes as escapes. A hex escape runs on through following hex digits, so a letter from
    // a to f right after one would need a split literal.
    EXPECT_EQ(seen.labels[0], "R\xC3\xA9solution :");
    EXPECT_EQ(seen.labels[1], "Mode fen\xC3\xAAtr\xC3\xA9 :");
    EXPECT_EQ(seen.labels[2], "VSync :");
    EXPECT_EQ(seen.labels[3], "Langue :");
    EXPECT_EQ(seen.resolution, "1920x1080");
    // Seven modes go in; five are no larger than the 1920x1200 desktop. Among these 1920x1080
    // stands at index 3, after 640x480, 800x600 and 1280x720.
    EXPECT_EQ(seen.resolutionCount, 5);
    const s32 expected[4] = {3, 0, 1, 1}; // 1920x1080, full screen, vsync on, French
    for (s32 i = 0; i < 4; ++i)
        EXPECT_EQ(seen.selected[i], expected[i]) << i;
    EXPECT_EQ(seen.logoWidth, 200);
    EXPECT_EQ(seen.logoHeight, 100);
    // The click's selections are left in the state.
    EXPECT_EQ(state.m_Resolution.m_Selected, 1);
    EXPECT_EQ(state.m_Windowed.m_Selected, 1);
}

s32 g_ViewStarts = 0;
JxHost::StartResult CountStart(const char*, const char*, const char*, int*, int*)
{
    ++g_ViewStarts;
    return JxHost::StartResult::Started;
}

void ClickQuit(Stargle::CGtkDialogView& view, void*)
{
    view.Select(Stargle::CONTROL_VSYNC, 0);
    view.Click(Stargle::CONTROL_QUIT);
}

TEST_F(GtkViewInX, QuitSavesAndStartsNothing)
{
    Stargle::SLauncherContext context;
    context.m_ConfigPath = m_Path;
    context.m_Modes = LauncherTest::DesktopModes();
    context.m_LocaleNumber = 1033;
    context.m_Start = &CountStart;
    Stargle::CGtkDialogView view;
    view.SetIdleHook(&ClickQuit, nullptr);
    Stargle::SLauncherRun run = Stargle::RunLauncher(context, &view);
    EXPECT_EQ(run.m_End, Stargle::EDialogEnd::Quit);
    EXPECT_TRUE(run.m_Written);
    EXPECT_EQ(g_ViewStarts, 0);
    CKXmlNodeRaw written;
    ASSERT_TRUE(Written(written));
    // No file was stored, so the size is that of the desktop mode, 1920x1200. vsync=false comes
    // from the hook's selection of index 0; the order of the attributes counts.
    EXPECT_EQ(LauncherTest::Attributes(written.GetChild("video")),
              (std::vector<std::string>{"width=1920", "height=1200", "vsync=false", "fullscreen=true"}));
}

} // namespace
