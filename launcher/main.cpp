// Stargle: the configuration dialog of the game. Reads and writes the user's
// "config.xml" and starts the game from this program's folder. Without a
// display it writes the merged file and ends without starting the game.
#include "stargle/stargle_app.h"

#include "jx_diagnostics/assert/jx_assert.h"

#include "jx_core/memory/jx_memory_records.h"

int main(int argc, char** argv)
{
    // This build keeps a record of every allocation from here on.
    KMemory::InitMemoryManager();
    KMemory::EnableAllocationRecords(true);
    KInstallFatalHandlers();
    return Stargle::StargleMain(argc, argv);
}
