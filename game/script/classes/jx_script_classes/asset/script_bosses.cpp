/*
 * Declares the three boss classes to Lua with a placeholder each; the methods scripts see on them
 * come from the Lua parent.
 */
#include "jx_script_classes/asset/script_bosses.h"

namespace KScript
{

void LuaClass<game::CAssetBossElectro>::Declare(LuaDeclarer<game::CAssetBossElectro>& d)
{
    d.Placeholder("__dummy");
}

void LuaClass<game::CAssetBossDisco>::Declare(LuaDeclarer<game::CAssetBossDisco>& d)
{
    d.Placeholder("__dummy");
}

void LuaClass<game::CAssetBossDub>::Declare(LuaDeclarer<game::CAssetBossDub>& d)
{
    d.Placeholder("__dummy");
}

} // namespace KScript
