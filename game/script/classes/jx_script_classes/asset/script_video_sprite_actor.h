// game.CAssetVideoSpriteActor (Lua parent game.CAsset): a video-sprite actor
// as game.CVideoSpriteActorManager hands it out. "StartAnimation" plays a
// named frame range of its video, once or looping; "StopAnimation" stops
// the video; the placeholder "__dummy" is its only property.
//
// The binding keys on a class of its own and reaches the actor through its
// level role: naming the object class here would tie the level objects into
// every program that links the script classes.
#pragma once

#include "jx_script_classes/asset/script_asset_guard.h"

namespace KScript
{

// Never made: instances hold the actor's address.
struct SVideoSpriteActorBinding
{
};

} // namespace KScript

template <> struct KScript::LuaClass<KScript::SVideoSpriteActorBinding>
{
    static constexpr const char* kNamespace = "game";
    static constexpr const char* kName = "CAssetVideoSpriteActor";
    static constexpr const char* kParent = "game::CAsset";
    static void Declare(LuaDeclarer<SVideoSpriteActorBinding>& d);
};
