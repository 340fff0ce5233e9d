#include "jx_script_classes/asset/script_metronome.h"

#include "jx_assets/level/game_level_hooks.h"
#include "jx_assets/manager/game_asset_queries.h"

namespace KScript
{

namespace
{

// A call with arguments fails the check and, having no other overload, runs
// this thunk all the same: the arguments are never read. An address that is
// no live metronome answers false.
int MetronomeIsActivated(lua_State* L, void* object)
{
    game::CAsset* asset = FindLiveAsset(object, game::AssetClass::kMetronome);
    const game::ILevelMetronome* metronome = game::LevelRoleOf<game::ILevelMetronome>(asset);
    lua_pushboolean(L, metronome != nullptr && metronome->IsActivated() ? 1 : 0);
    return 1;
}

} // namespace

void LuaClass<SMetronomeBinding>::Declare(LuaDeclarer<SMetronomeBinding>& d)
{
    d.RawMethod("IsActivated", &MetronomeIsActivated, &NoArgument);
    d.Placeholder("__dummy");
}

} // namespace KScript
