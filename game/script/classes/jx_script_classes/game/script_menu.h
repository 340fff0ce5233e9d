// game.CMenuState (the Flash main menu's world, level and mode choice, the
// game start, the background animation and music, the menu flags) and
// game.CDefaultLuaInterface (the menu services: sounds, volumes and options,
// records, display modes, game variables, achievements, web links). Both are
// backed by their one live object: the running menu state and the
// menu-services singleton.
#pragma once

#include "jx_app/menu/game_lua_interface.h"
#include "jx_app/menu/game_menu_state.h"
#include "jx_script/binding/jx_script_binding.h"

template <> struct KScript::LuaClass<game::CMenuState>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CMenuState";
    static constexpr const char* kParent = "";
    static game::CMenuState* LiveObject() { return game::CMenuState::GetInstance(); }
    static void Declare(LuaDeclarer<game::CMenuState>& d);
};

template <> struct KScript::LuaClass<game::CDefaultLuaInterface>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CDefaultLuaInterface";
    static constexpr const char* kParent = "";
    static game::CDefaultLuaInterface* LiveObject() { return game::CDefaultLuaInterface::GetInstance(); }
    static void Declare(LuaDeclarer<game::CDefaultLuaInterface>& d);
};
