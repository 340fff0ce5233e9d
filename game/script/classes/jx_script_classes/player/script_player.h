// game.CAssetPlayer (Lua parent game.CAsset): the level's player as level
// scripts, Lua-script objects and the tutorial movies see it, obtained
// through game.CLevel's "GetAssetPlayer". 19 instance methods in their fixed
// order and the placeholder "__dummy". Every call runs behind the asset
// guard (a live CAssetPlayer of the running level only); numbers reach
// integers through the checked conversion, and a missing text refuses the
// call without a change.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

#include "jx_player/record/game_asset_player.h"

template <> struct KScript::LuaClass<game::CAssetPlayer>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetPlayer";
    static constexpr const char* kParent = "game::CAsset";
    static void Declare(LuaDeclarer<game::CAssetPlayer>& d);
};
