/*
 * Loads the asset description folder through the asset factory, creating the global settings first
 * when none exist, and registers that load as a callback for the application.
 */
#include "jx_assets/settings/game_asset_data.h"

#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/loading/game_data.h"

namespace game
{

namespace
{
// Drops the result of LoadAssetData, since the registered callback returns nothing.
void LoadAssetDataForGame()
{
    LoadAssetData();
}
} // namespace

u32 LoadAssetData()
{
    if (CGlobalSettings::GetInstance() == nullptr)
    {
        new CGlobalSettings();
    }
    return CAssetFactory::GetInstance()->LoadDescriptionFolder(ASSET_DESCRIPTION_FOLDER);
}

void InstallAssetDataLoader()
{
    SetAssetDataLoader(&LoadAssetDataForGame);
}

} // namespace game
