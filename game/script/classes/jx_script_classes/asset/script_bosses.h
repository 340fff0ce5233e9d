// game.CAssetBossElectro (Lua parent game.CAssetActivable): the level's
// electro boss as the level scripts get it from game.CLevel's
// "GetAssetBossElectro". No method of its own, the placeholder "__dummy".
// The boss is a rhythmic object, no activable one: the activable methods it
// inherits in Lua are refused by the asset guard and change nothing.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/electro/game_boss_electro.h"

template <> struct KScript::LuaClass<game::CAssetBossElectro>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetBossElectro";
    static constexpr const char* kParent = "game::CAssetActivable";
    static void Declare(LuaDeclarer<game::CAssetBossElectro>& d);
};

// game.CAssetBossDub (Lua parent game.CAssetActivable): no level method hands
// the dub boss out; scripts reach it by Cast. No method of its own; the
// activable methods it inherits are refused by the asset guard.
template <> struct KScript::LuaClass<game::CAssetBossDub>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetBossDub";
    static constexpr const char* kParent = "game::CAssetActivable";
    static void Declare(LuaDeclarer<game::CAssetBossDub>& d);
};
