// One run of the launcher: read "config.xml", fill the dialog, let the view
// run it, read the choices back, write the file, and start the game when
// asked to. Without a view (no display) the dialog ends as "Quit": the
// merged file is written and the game is not started, so a game that keeps
// failing to find its configuration cannot start the launcher in a loop.
#pragma once

#include "stargle/stargle_dialog.h"
#include "stargle/stargle_game.h"

#include <string>
#include <vector>

namespace Stargle
{

enum class EDialogEnd
{
    Launch = 1,
    Quit = 2,
};

class IDialogView
{
public:
    virtual ~IDialogView() = default;
    // Shows the dialog until one of its buttons (or closing it) ends it; the
    // selections are left in state.
    virtual EDialogEnd Run(SDialogState& state) = 0;
    virtual void ShowError(const char* title, const char* text) = 0;
};

struct SLauncherContext
{
    std::string m_ConfigPath;
    std::vector<SVideoMode> m_Modes;
    s32 m_LocaleNumber = 0;
    std::string m_ProgramFolder;
    FStartProgram m_Start = &JxHost::StartProgram;
};

struct SLauncherRun
{
    EDialogEnd m_End = EDialogEnd::Quit;
    SLauncherSettings m_Settings;
    bool m_Written = false;
    SGameStart m_Game;
};

// view null: the headless run. Messages go to standard error, each line
// starting with "stargle: ", with paths in the system's own form.
SLauncherRun RunLauncher(const SLauncherContext& context, IDialogView* view);

// What "stargle --help" prints: what the program does, where it keeps
// "config.xml" (configPath in engine form, empty without a documents
// folder) and that its labels follow the user's locale.
std::string HelpText(const std::string& configPath);

// The whole program; answers its exit code: 0, or 1 when "config.xml" could
// not be written.
int StargleMain(int argc, char** argv);

// A display the view can use: none when KAVU_NO_DIALOGS=1, when the video
// driver is "offscreen" or "dummy", or when neither DISPLAY nor
// WAYLAND_DISPLAY is set.
bool DisplayUsable();

} // namespace Stargle
