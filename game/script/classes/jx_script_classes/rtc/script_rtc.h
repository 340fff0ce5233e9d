// game.CRTCPlayer: the level's cut-scene player as level scripts see it.
// "GetInstance" answers the live player (nil without a level), "Play"
// starts a sequence by name in any letter case, "IsComplete" polls it.
// Calls reach the live player only; a missing name is refused.
#pragma once

#include "jx_script/binding/jx_script_binding.h"

#include "jx_assets/rtc/game_rtc_player.h"

template <> struct KScript::LuaClass<game::CRTCPlayer>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CRTCPlayer";
    static constexpr const char* kParent = "";
    static game::CRTCPlayer* LiveObject() { return game::CRTCPlayer::GetInstance(); }
    static void Declare(LuaDeclarer<game::CRTCPlayer>& d);
};
