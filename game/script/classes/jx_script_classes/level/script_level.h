// game.CLevel: the running level as its "script.lua", its Lua-script
// objects, its cut-scenes and its Flash movies (through Menu) see it. One
// static and 65 instance registrations under 47 names, in their fixed order;
// a name's closure is its last registration. Calls reach the live level
// only; a text argument that is missing is refused, and objects the level
// lacks (camera, green-screen game, spider web, elevator) make a call a no-op.
#pragma once

#include "jx_script/binding/jx_script_binding.h"

#include "jx_assets/level/game_level.h"

template <> struct KScript::LuaClass<game::CLevel>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CLevel";
    static constexpr const char* kParent = "";
    static game::CLevel* LiveObject() { return game::CLevel::GetInstance(); }
    static void Declare(LuaDeclarer<game::CLevel>& d);
};
