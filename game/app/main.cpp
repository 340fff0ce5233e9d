// Sonderwave, the game. It reads its data from the folder it is started in
// (the run folder) and its settings from "config.xml" in the user's
// documents folder, starting the launcher when there is none.
#include "jx_app/entry/game_entry.h"

int main()
{
    return game::GameMain();
}
