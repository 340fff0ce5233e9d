/*
 * Declares the Lua-script object's class with a placeholder and no method.
 */
#include "jx_script_classes/asset/script_lua_script.h"

namespace KScript
{

void LuaClass<SLuaScriptBinding>::Declare(LuaDeclarer<SLuaScriptBinding>& d)
{
    d.Placeholder("__dummy");
}

} // namespace KScript
