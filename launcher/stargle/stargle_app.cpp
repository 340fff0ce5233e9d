/*
 * Carries one launcher run from the command line to the exit code. StargleMain gathers the config
 * path, locale, program folder and video modes into a context and hands it to RunLauncher, with a
 * GTK view or, when GTK does not start, with none. RunLauncher loads the settings into a dialog
 * state, lets the view change that state, copies it back and writes the file. Writing comes before
 * starting the game, so the game finds the new choices on disk.
 */
#include "stargle/stargle_app.h"

#include "stargle/stargle_config.h"
#include "stargle/stargle_display_modes.h"
#include "stargle/stargle_locale.h"
#include "stargle/stargle_strings.h"
#include "stargle/stargle_view_gtk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace Stargle
{
namespace
{
// An empty value counts as unset, so an empty DISPLAY alone does not make a display usable.
bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0;
}
} // namespace

// The two opt-outs are checked first and win over a set DISPLAY. Only the exact value "1" of
// KAVU_NO_DIALOGS counts; "0" or "yes" falls through to the driver check.
bool DisplayUsable()
{
    const char* noDialogs = std::getenv("KAVU_NO_DIALOGS");
    if (noDialogs != nullptr && std::strcmp(noDialogs, "1") == 0)
        return false;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

SLauncherRun RunLauncher(const SLauncherContext& context, IDialogView* view)
{
    SLauncherRun run;
    const std::string shown = SystemPath(context.m_ConfigPath);
    // Only an unparsable file is reported. A missing one leaves run.m_Settings at its defaults
    // without a message.
    if (ReadLauncherConfig(context.m_ConfigPath, run.m_Settings) == EConfigFile::Unparsable)
        std::fprintf(stderr, "stargle: %s could not be read; kept as %s.bad and replaced by the defaults\n",
                     shown.c_str(), shown.c_str());
    const SStringTable& strings = SelectStringTable(context.m_LocaleNumber);
    SDialogState state = BuildDialogState(run.m_Settings, context.m_Modes, strings, context.m_LocaleNumber);
    if (view != nullptr)
        run.m_End = view->Run(state);
    else
        std::fprintf(stderr, "stargle: no display; writing the configuration without starting the game\n");
    // Runs after Quit as well as Launch, and also without a view, where state is still as
    // BuildDialogState filled it.
    ReadDialogState(state, run.m_Settings);
    run.m_Written = WriteLauncherConfig(context.m_ConfigPath, run.m_Settings);
    if (!run.m_Written && context.m_ConfigPath.empty())
        std::fprintf(stderr, "stargle: the configuration could not be written: no documents folder was found\n");
    else if (!run.m_Written)
        std::fprintf(stderr, "stargle: the configuration could not be written to %s\n", shown.c_str());
    // m_End starts as Quit and only a view can change it, so past this point view is not null and
    // ShowError can be called. A failed write does not keep the game from starting.
    if (run.m_End != EDialogEnd::Launch)
        return run;
    run.m_Game = StartGame(context.m_ProgramFolder, context.m_Start);
    if (!run.m_Game.m_Started)
    {
        std::fprintf(stderr, "stargle: %s\n", run.m_Game.m_Message.c_str());
        view->ShowError("Error", run.m_Game.m_Message.c_str());
    }
    return run;
}

std::string HelpText(const std::string& configPath)
{
    std::string text = "usage: stargle [--help]\n"
                       "The configuration dialog of Sonderwave: choose the screen resolution, windowed or\n"
                       "full-screen mode, vertical sync and the language, then \"Launch game\" (which\n"
                       "starts sonderwave, else sdw, from stargle's own folder) or \"Quit\". Both save the\n"
                       "choices.\n\n";
    text += "The choices are kept in config.xml: ";
    text += configPath.empty() ? std::string("no documents folder was found, so none can be written.")
                               : SystemPath(configPath);
    text += "\nOther elements and attributes of an existing config.xml are kept; one that cannot\n"
            "be read is kept as config.xml.bad and replaced by the defaults.\n\n"
            "The dialog's labels follow the user's locale (LC_ALL, LC_MESSAGES, LANG), in 19\n"
            "languages, English when the locale has none.\n\n"
            "Without a display (no DISPLAY or WAYLAND_DISPLAY, SDL_VIDEODRIVER=offscreen or\n"
            "dummy, or KAVU_NO_DIALOGS=1) stargle writes config.xml with the stored or default\n"
            "choices and starts nothing. It exits with 1 when config.xml cannot be written.\n";
    return text;
}

int StargleMain(int argc, char** argv)
{
    const std::string configPath = GetConfigPath();
    // Handled before GTK starts, so the help works without a display and leaves config.xml alone.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            std::fputs(HelpText(configPath).c_str(), stdout);
            return 0;
        }
    }
    SLauncherContext context;
    context.m_ConfigPath = configPath;
    context.m_LocaleNumber = LocaleNumber(GetUserLocale());
    char folder[4096];
    if (JxHost::GetExecutableFolder(folder, sizeof folder))
        context.m_ProgramFolder = folder;
    if (!StartGtk(&argc, &argv))
        return RunLauncher(context, nullptr).m_Written ? 0 : 1;
    // Without a display no mode is listed, so the stored size is kept.
    EnumerateVideoModes(context.m_Modes);
    CGtkDialogView view;
    // The exit code tells only whether config.xml was written; a game that failed to start still
    // gives 0.
    return RunLauncher(context, &view).m_Written ? 0 : 1;
}

} // namespace Stargle
