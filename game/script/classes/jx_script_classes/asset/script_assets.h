// game.CAsset (GetAssetID), game.CAssetActivable (Activate, Deactivate,
// IsActive), game.CAssetRhythmic and game.CAssetPulse: the bases of the level
// objects as the scripts see them. The subclasses carry the placeholder
// "__dummy" only; every method runs behind the asset guard.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

#include "jx_assets/beat/game_asset_rhythmic.h"

template <> struct KScript::LuaClass<game::CAsset>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAsset";
    static constexpr const char* kParent = "";
    static void Declare(LuaDeclarer<game::CAsset>& d);
};

template <> struct KScript::LuaClass<game::CAssetActivable>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetActivable";
    static constexpr const char* kParent = "game::CAsset";
    static void Declare(LuaDeclarer<game::CAssetActivable>& d);
};

template <> struct KScript::LuaClass<game::CAssetRhythmic>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetRhythmic";
    static constexpr const char* kParent = "game::CAsset";
    static void Declare(LuaDeclarer<game::CAssetRhythmic>& d);
};

template <> struct KScript::LuaClass<game::CAssetPulse>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetPulse";
    static constexpr const char* kParent = "game::CAssetRhythmic";
    static void Declare(LuaDeclarer<game::CAssetPulse>& d);
};
