// game.CAssetTunable (Lua parent game.CAsset, not its native base): a level
// script sets a tunable object's level with "ChangeLevel" and reads it with
// "GetCurrentLevel"; the placeholder "__dummy" is its only property.
// Scripts reach such objects through Cast with game__CAssetTunable.
//
// The binding keys on a class of its own and reaches the object through its
// level role: naming the object class here would tie the level objects into
// every program that links the script classes.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

namespace KScript
{

// Never made: instances hold the tunable object's address.
struct STunableBinding
{
};

} // namespace KScript

template <> struct KScript::LuaClass<KScript::STunableBinding>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetTunable";
    static constexpr const char* kParent = "game::CAsset";
    static void Declare(LuaDeclarer<STunableBinding>& d);
};
