// The device display's effect manager, made and deleted in a unit of its own.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{
class CMaterialEffectManager;
class CResourceManagerBase;
} // namespace Kavu

namespace KavuDx9
{
// Null when an effect manager exists already. Filter 3 for default samplers.
Kavu::CMaterialEffectManager* CreateEffectManager();
// The default effect and the program's effects (render thread, device made).
void InitializeEffects(Kavu::CMaterialEffectManager* manager);
void DeleteEffectManager(Kavu::CMaterialEffectManager* manager);
// The manager as a resource manager: look-ups by name and key.
Kavu::CResourceManagerBase* EffectResourcesOf(Kavu::CMaterialEffectManager* manager);
} // namespace KavuDx9
