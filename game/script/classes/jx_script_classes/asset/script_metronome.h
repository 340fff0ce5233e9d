// game.CAssetMetronome (Lua parent game.CAssetPulse): a metronome as
// game.CMetronomeManager hands it out. "IsActivated" answers whether pulses
// have filled it; the placeholder "__dummy" is its only property.
//
// The binding keys on a class of its own and reaches the metronome through
// its level role: naming the object class here would tie the level objects
// into every program that links the script classes.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

namespace KScript
{

// Never made: instances hold the metronome's address.
struct SMetronomeBinding
{
};

} // namespace KScript

template <> struct KScript::LuaClass<KScript::SMetronomeBinding>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetMetronome";
    static constexpr const char* kParent = "game::CAssetPulse";
    static void Declare(LuaDeclarer<SMetronomeBinding>& d);
};
