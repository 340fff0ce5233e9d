// game.CGame: the game object as the menus' scripts see it (saves, key
// bindings, achievements, credits, the state of the game, the platform
// account). Every method works on the live game object.
#pragma once

#include "jx_app/game/game.h"
#include "jx_script/binding/jx_script_binding.h"

template <> struct KScript::LuaClass<game::CGame>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CGame";
    static constexpr const char* kParent = "";
    static game::CGame* LiveObject() { return game::CGame::GetInstance(); }
    static void Declare(LuaDeclarer<game::CGame>& d);
};
