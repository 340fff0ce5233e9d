#include "stargle/stargle_app.h"

#include "stargle/stargle_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace Stargle
{
namespace
{
bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0;
}
} // namespace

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
    if (ReadLauncherConfig(context.m_ConfigPath, run.m_Settings) == EConfigFile::Unparsable)
        std::fprintf(stderr, "stargle: %s could not be read; kept as %s.bad and replaced by the defaults\n",
                     context.m_ConfigPath.c_str(), context.m_ConfigPath.c_str());
    const SStringTable& strings = SelectStringTable(context.m_LocaleNumber);
    SDialogState state = BuildDialogState(run.m_Settings, context.m_Modes, strings, context.m_LocaleNumber);
    if (view != nullptr)
        run.m_End = view->Run(state);
    else
        std::fprintf(stderr, "stargle: no display; writing the configuration without starting the game\n");
    ReadDialogState(state, run.m_Settings);
    run.m_Written = WriteLauncherConfig(context.m_ConfigPath, run.m_Settings);
    if (!run.m_Written)
        std::fprintf(stderr, "stargle: the configuration could not be written to '%s'\n", context.m_ConfigPath.c_str());
    if (run.m_End != EDialogEnd::Launch)
        return run;
    run.m_Game = StartGame(context.m_ProgramFolder, context.m_Start);
    if (!run.m_Game.m_Started)
    {
        std::fprintf(stderr, "Error: %s\n", run.m_Game.m_Message.c_str());
        view->ShowError("Error", run.m_Game.m_Message.c_str());
    }
    return run;
}

} // namespace Stargle
