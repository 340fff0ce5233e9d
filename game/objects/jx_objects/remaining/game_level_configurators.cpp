/*
 * Runs at load time only: the dummy actor builds its model component in the constructor and fills
 * it in PostLoad, the bloom object copies its settings into the shared post-process manager in
 * Init, and the ground tile just adds a physics component.
 */
#include "jx_objects/remaining/game_level_configurators.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/post/game_post_process_manager.h"

#include "jx_core/names/jx_crc32.h"

#include <string>

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetDummyActor);
JX_REGISTER_ASSET_CLASS(CAssetFxBloom);
JX_REGISTER_ASSET_CLASS(CAssetGroundTile);

// Reading the three registration results ties a caller of this function to this object file, so a
// static link keeps the registrations.
u32 LinkLevelConfiguratorClasses()
{
    return s_RegisteredCAssetDummyActor ^ s_RegisteredCAssetFxBloom ^ s_RegisteredCAssetGroundTile;
}

CAssetDummyActor::CAssetDummyActor()
{
    SetActor(AddComponent<CComponentActor>());
}

void CAssetDummyActor::PostLoad()
{
    const char* path = GetSettingString(KCRC32StringNoCase("dae_path"), "");
    CComponentActor* actor = GetActor();
    if (actor != nullptr && path[0] != 0)
    {
        actor->ReloadModel(path, nullptr, CComponentActor::MODEL_RENDER_FLAGS, false);
    }
}

void CAssetFxBloom::Init()
{
    CPostProcessManager* post = CPostProcessManager::GetInstance();
    if (post == nullptr)
    {
        return;
    }
    post->SetBloomIntensity(GetSettingFloat(KCRC32StringNoCase("intensity"), 6.0f));
    post->SetBloomBaseIntensity(GetSettingFloat(KCRC32StringNoCase("base_intensity"), 1.0f));
    post->SetBloomBaseSaturation(GetSettingFloat(KCRC32StringNoCase("base_saturation"), 1.0f));
    post->SetBloomSaturation(GetSettingFloat(KCRC32StringNoCase("saturation"), 1.0f));
    post->SetBloomThreshold(GetSettingFloat(KCRC32StringNoCase("threshold"), 0.6f));
    // Colour settings are integers on a 0 to 255 scale and the bloom takes fractions: 51 becomes
    // 0.2, and an absent channel counts as 255, so 1.0.
    const auto channel = [this](const char* key) { return f32(GetSettingInt(KCRC32StringNoCase(key), 255)) / 255.0f; };
    post->SetBloomColor(channel("color_r"), channel("color_g"), channel("color_b"), 1.0f);
}

CAssetGroundTile::CAssetGroundTile()
{
    SetPhysic(AddComponent<CComponentPhysic>());
}

} // namespace game
