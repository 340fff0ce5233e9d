// game.CAssetMetronome (Lua parent game.CAssetPulse): a metronome as
// game.CMetronomeManager hands it out. "IsActivated" answers whether pulses
// have filled it; the placeholder "__dummy" is its only property.
#pragma once

#include "jx_script_classes/asset/script_assets.h"

#include "jx_objects/electro/game_metronome.h"

template <> struct KScript::LuaClass<game::CAssetMetronome>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetMetronome";
    static constexpr const char* kParent = "game::CAssetPulse";
    static void Declare(LuaDeclarer<game::CAssetMetronome>& d);
};
