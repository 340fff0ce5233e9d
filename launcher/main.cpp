// Stargle: the configuration dialog of the game. Reads and writes the user's
// "config.xml" and starts the game from this program's folder. Without a
// display it writes the merged file and ends without starting the game.
#include "stargle/stargle_app.h"

#include "jx_diagnostics/assert/jx_assert.h"

int main(int argc, char** argv)
{
    KInstallFatalHandlers();
    return Stargle::StargleMain(argc, argv);
}
