// Stargle: the configuration dialog of the game. Reads and writes the user's
// "config.xml" and starts the game from this program's folder. Without a
// display it writes the merged file and ends without starting the game.
#include "stargle/stargle_app.h"
#include "stargle/stargle_config.h"
#include "stargle/stargle_display_modes.h"
#include "stargle/stargle_locale.h"
#include "stargle/stargle_view_gtk.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include "jx_core/memory/jx_memory_records.h"

#include "host/process/host_process.h"

int main(int argc, char** argv)
{
    // This build keeps a record of every allocation from here on.
    KMemory::InitMemoryManager();
    KMemory::EnableAllocationRecords(true);
    KInstallFatalHandlers();
    Stargle::SLauncherContext context;
    context.m_ConfigPath = Stargle::GetConfigPath();
    context.m_LocaleNumber = Stargle::LocaleNumber(Stargle::GetUserLocale());
    char folder[4096];
    if (JxHost::GetExecutableFolder(folder, sizeof folder))
        context.m_ProgramFolder = folder;
    bool display = Stargle::StartGtk(&argc, &argv);
    Stargle::EnumerateVideoModes(context.m_Modes);
    if (!display)
    {
        Stargle::RunLauncher(context, nullptr);
        return 0;
    }
    Stargle::CGtkDialogView view;
    Stargle::RunLauncher(context, &view);
    return 0;
}
