#include "jx_script_classes/asset/script_tunable.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"

namespace KScript
{

namespace
{

game::ILevelTunable* LiveTunable(void* object)
{
    return game::LevelRoleOf<game::ILevelTunable>(FindLiveAsset(object, game::AssetClass::kTunable));
}

bool OneNumber(lua_State* L)
{
    return lua_gettop(L) == 1 && lua_isnumber(L, 1) != 0;
}

// A call that fails the check runs this thunk all the same (there is no
// other overload): the level becomes lua_tonumber of argument 1, 0 when it
// is absent or no number. It pushes nothing, so the caller gets the top of
// the stack back. An address that is no live tunable object changes nothing.
int TunableChangeLevel(lua_State* L, void* object)
{
    if (game::ILevelTunable* tunable = LiveTunable(object))
    {
        tunable->ChangeLevel(f32(lua_tonumber(L, 1)));
    }
    return 1;
}

// Arguments are not looked at; nil for an address that is no live tunable.
int TunableGetCurrentLevel(lua_State* L, void* object)
{
    const game::ILevelTunable* tunable = LiveTunable(object);
    if (tunable == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, lua_Number(tunable->GetCurrentLevel()));
    return 1;
}

} // namespace

void LuaClass<STunableBinding>::Declare(LuaDeclarer<STunableBinding>& d)
{
    d.RawMethod("ChangeLevel", &TunableChangeLevel, &OneNumber);
    d.RawMethod("GetCurrentLevel", &TunableGetCurrentLevel, &NoArgument);
    d.Placeholder("__dummy");
}

} // namespace KScript
