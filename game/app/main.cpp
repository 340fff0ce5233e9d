// Sonderwave, the game. It reads its data from the folder it is started in
// (the run folder) and its settings from "config.xml" in the user's
// documents folder, starting the launcher when there is none.
#include "jx_app/entry/game_entry.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/settings/game_asset_data.h"
#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/electro/game_boss_electro.h"
#include "jx_bosses/qte/game_qte_boss_links.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_script_classes/registry/script_classes.h"

int main()
{
    // The classes scripts see, before the game data loading sorts them.
    KScript::InstallGameClasses();
    game::InstallAssetDataLoader();
    game::InstallLevelState();
    // The player and the level objects register under their names.
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    game::LinkQteBossClasses();
    game::LinkDiscoBossClasses();
    game::LinkDubBossClasses();
    game::LinkElectroBossClasses();
    return game::GameMain();
}
