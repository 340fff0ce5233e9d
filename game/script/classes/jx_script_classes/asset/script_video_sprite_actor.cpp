#include "jx_script_classes/asset/script_video_sprite_actor.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"

namespace KScript
{

namespace
{

game::ILevelVideoSpriteActor* LiveVideoSpriteActor(void* object)
{
    return game::LevelRoleOf<game::ILevelVideoSpriteActor>(FindLiveAsset(object, game::AssetClass::kVideoSpriteActor));
}

// A range name (a string, or a number read as its text) and a boolean.
bool NameAndLoop(lua_State* L)
{
    return lua_gettop(L) == 2 && lua_isstring(L, 1) != 0 && lua_type(L, 2) == LUA_TBOOLEAN;
}

// A call that fails the check runs this thunk all the same (there is no
// other overload): loop is lua_toboolean of argument 2 whatever it is, and
// a first argument that gives no text names no range, so nothing plays.
// Nothing is pushed: the caller gets the top of the stack back. An address
// that is no live actor changes nothing.
int VideoSpriteActorStartAnimation(lua_State* L, void* object)
{
    game::ILevelVideoSpriteActor* actor = LiveVideoSpriteActor(object);
    const bool loop = lua_toboolean(L, 2) != 0;
    const char* name = lua_gettop(L) >= 1 ? lua_tolstring(L, 1, nullptr) : nullptr;
    if (actor != nullptr && name != nullptr)
    {
        actor->StartAnimation(name, loop);
    }
    return 1;
}

// Arguments are not looked at.
int VideoSpriteActorStopAnimation(lua_State*, void* object)
{
    if (game::ILevelVideoSpriteActor* actor = LiveVideoSpriteActor(object))
    {
        actor->StopAnimation();
    }
    return 1;
}

} // namespace

void LuaClass<SVideoSpriteActorBinding>::Declare(LuaDeclarer<SVideoSpriteActorBinding>& d)
{
    d.RawMethod("StartAnimation", &VideoSpriteActorStartAnimation, &NameAndLoop);
    d.RawMethod("StopAnimation", &VideoSpriteActorStopAnimation, &NoArgument);
    d.Placeholder("__dummy");
}

} // namespace KScript
