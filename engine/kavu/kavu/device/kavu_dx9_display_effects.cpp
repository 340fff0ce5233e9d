// The device display's effect manager. Kept apart from the display's own
// unit: the effect headers and the scene's parameter header do not mix.
#include "kavu/device/kavu_dx9_display_private.h"
#include "kavu/effect/kavu_effect_manager.h"

namespace KavuDx9
{
namespace
{
// Effects of the program, the game-named ones and the kfx files of the data.
constexpr u32 EFFECT_POOL_SIZE = 1024;
constexpr u32 EFFECT_DEFAULT_FILTER = 3;
} // namespace

Kavu::CMaterialEffectManager* CreateEffectManager()
{
    if (Kavu::SResourceManagerOf<Kavu::CEffect>::s_Manager != nullptr)
    {
        return nullptr;
    }
    auto* manager =
        new Kavu::CMaterialEffectManager(EFFECT_POOL_SIZE, Kavu::GetBuiltInEffects(), Kavu::GetNamedEffects());
    manager->SetDefaultSamplerFiltering(EFFECT_DEFAULT_FILTER);
    return manager;
}

void InitializeEffects(Kavu::CMaterialEffectManager* manager)
{
    if (manager != nullptr)
    {
        manager->InitializeResources();
    }
}

void DeleteEffectManager(Kavu::CMaterialEffectManager* manager)
{
    delete manager;
}

Kavu::CResourceManagerBase* EffectResourcesOf(Kavu::CMaterialEffectManager* manager)
{
    return manager;
}

} // namespace KavuDx9
