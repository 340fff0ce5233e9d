// game.COutroVideoState (the final video's menu sounds, its two web links and
// the quit) and game.COutroState (its GetInstance alone): the running outro
// states as the scripts of their movies see them.
#pragma once

#include "jx_app/frontend/game_front_states.h"
#include "jx_script/binding/jx_script_binding.h"

template <> struct KScript::LuaClass<game::COutroVideoState>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "COutroVideoState";
    static constexpr const char* kParent = "";
    static game::COutroVideoState* LiveObject() { return game::COutroVideoState::GetInstance(); }
    static void Declare(LuaDeclarer<game::COutroVideoState>& d);
};

template <> struct KScript::LuaClass<game::COutroState>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "COutroState";
    static constexpr const char* kParent = "";
    static game::COutroState* LiveObject() { return game::COutroState::GetInstance(); }
    static void Declare(LuaDeclarer<game::COutroState>& d);
};
