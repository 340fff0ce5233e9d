// game.CAssetLuaScript (Lua parent game.CAssetActivable): a Lua-script level
// object as its own snippets see it in thisScript and as game.CLevel's
// "GetThisScript" hands it out. No method of its own, the placeholder
// "__dummy"; Activate, Deactivate, IsActive and GetAssetID come through the
// parent chain.
//
// The binding keys on a class of its own: naming the object class here
// would tie the level objects into every program that links the script
// classes. Instances hold the object's address.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

namespace KScript
{

// Never made: instances hold the Lua-script object's address.
struct SLuaScriptBinding
{
};

} // namespace KScript

template <> struct KScript::LuaClass<KScript::SLuaScriptBinding>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetLuaScript";
    static constexpr const char* kParent = "game::CAssetActivable";
    static void Declare(LuaDeclarer<SLuaScriptBinding>& d);
};
