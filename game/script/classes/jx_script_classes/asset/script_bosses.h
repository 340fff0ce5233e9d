// game.CAssetBossElectro (Lua parent game.CAssetActivable): the level's
// electro boss as the level scripts get it from game.CLevel's
// "GetAssetBossElectro". No method of its own, the placeholder "__dummy".
// The boss is a rhythmic object, no activable one: the activable methods it
// inherits in Lua are refused by the asset guard and change nothing.
// game.CAssetBossDisco is the same for the disco boss, which no level method
// hands out: scripts reach it by Cast.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/dub/game_boss_dub.h"
#include "jx_bosses/electro/game_boss_electro.h"

template <> struct KScript::LuaClass<game::CAssetBossElectro>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetBossElectro";
    static constexpr const char* kParent = "game::CAssetActivable";
    static void Declare(LuaDeclarer<game::CAssetBossElectro>& d);
};

// game.CAssetBossDisco (Lua parent game.CAssetActivable): reached by Cast
// like the dub boss; no method of its own.
template <> struct KScript::LuaClass<game::CAssetBossDisco>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetBossDisco";
    static constexpr const char* kParent = "game::CAssetActivable";
    static void Declare(LuaDeclarer<game::CAssetBossDisco>& d);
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
