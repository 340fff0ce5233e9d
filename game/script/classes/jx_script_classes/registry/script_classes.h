// The table of every class the game shows to Lua, in its fixed order: the
// program installs it once, before the game data loading sorts it.
#pragma once

#include "jx_core/base/jx_types.h"

namespace KScript
{

struct LuaClassRegistrar;

// The registrars in table order; count receives their number.
LuaClassRegistrar* const* GetGameClassRegistrars(u32* count);
// Hands the table to SetClassRegistrars.
void InstallGameClasses();

} // namespace KScript
