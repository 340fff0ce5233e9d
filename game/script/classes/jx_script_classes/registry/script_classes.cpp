/*
 * Collects the registrars of the game's script classes in one ordered table and hands it to the
 * script system. InstallGameClasses is the step that makes the classes known;
 * GetGameClassRegistrars serves it and can be called alone to read the table. A class whose
 * binding isn't listed here is not passed on, even if its Declare exists.
 */
#include "jx_script_classes/registry/script_classes.h"

#include "jx_script_classes/asset/script_assets.h"
#include "jx_script_classes/asset/script_bosses.h"
#include "jx_script_classes/asset/script_lua_script.h"
#include "jx_script_classes/asset/script_metronome.h"
#include "jx_script_classes/asset/script_registries.h"
#include "jx_script_classes/asset/script_tunable.h"
#include "jx_script_classes/game/script_game.h"
#include "jx_script_classes/game/script_menu.h"
#include "jx_script_classes/game/script_outro.h"
#include "jx_script_classes/level/script_level.h"
#include "jx_script_classes/player/script_player.h"
#include "jx_script_classes/rtc/script_rtc.h"

namespace KScript
{

// Returns the table and writes its length through count, which must not be null. The table is a
// function-local static, built on the first call and the same on later ones, so callers may keep
// the pointer but don't own it.
LuaClassRegistrar* const* GetGameClassRegistrars(u32* count)
{
    // The order of the program's classes; those not built yet keep their
    // places in the comments and go in there.
    static LuaClassRegistrar* const table[] = {
        LuaBinding<game::CGame>::GetRegistrar(),
        LuaBinding<game::CAsset>::GetRegistrar(),
        LuaBinding<game::CMenuState>::GetRegistrar(),
        LuaBinding<game::CDefaultLuaInterface>::GetRegistrar(),
        LuaBinding<game::COutroVideoState>::GetRegistrar(),
        LuaBinding<game::COutroState>::GetRegistrar(),
        LuaBinding<game::CLevel>::GetRegistrar(),
        LuaBinding<game::CAssetBossDisco>::GetRegistrar(),
        LuaBinding<game::CAssetBossDub>::GetRegistrar(),
        LuaBinding<game::CAssetBossElectro>::GetRegistrar(),
        LuaBinding<SMetronomeBinding>::GetRegistrar(),
        LuaBinding<game::CRTCPlayer>::GetRegistrar(),
        LuaBinding<game::CAssetActivable>::GetRegistrar(),
        LuaBinding<game::CAssetPulse>::GetRegistrar(),
        LuaBinding<game::CAssetRhythmic>::GetRegistrar(),
        LuaBinding<STunableBinding>::GetRegistrar(),
        // game__CAssetVideoSpriteActor
        LuaBinding<game::CActivableManager>::GetRegistrar(),
        LuaBinding<SLuaScriptBinding>::GetRegistrar(),
        LuaBinding<game::CMetronomeManager>::GetRegistrar(),
        LuaBinding<game::CVideoSpriteActorManager>::GetRegistrar(),
        LuaBinding<game::CAssetPlayer>::GetRegistrar(),
    };
    *count = u32(sizeof(table) / sizeof(table[0]));
    // The length is computed from the array, so a new row needs no second edit; the commented-out
    // row takes a place in the text but isn't counted.
    return table;
}

// Passes the pointer on without copying, which works because the table outlives this call.
void InstallGameClasses()
{
    u32 count = 0;
    LuaClassRegistrar* const* table = GetGameClassRegistrars(&count);
    SetClassRegistrars(table, count);
}

} // namespace KScript
