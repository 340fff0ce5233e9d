// The game's own descriptions, as the build compiles them into the run
// folder, load through the game-data loader.
#include "jx_assets/settings/game_asset_data.h"
#include "jx_assets/settings/game_asset_factory.h"
#include "jx_assets/settings/game_global_settings.h"

#include "jx_app/loading/game_data.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/names/jx_crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(AssetData, TheRunFoldersDescriptionsLoadAndDescribeThePlainAsset)
{
    // The data root outlives this test, so its text is copied into a string here, before
    // KSetDataRoot replaces it, and put back at the end.
    const std::string previous = KGetDataRoot();
    KSetDataRoot((std::string("Z:") + JX_RUN_DIR + "/").c_str());
    // Emptying both singletons first keeps descriptions loaded by an earlier test from satisfying
    // the checks below.
    game::CGlobalSettings::DestroyInstance();
    game::CAssetFactory::GetInstance()->Clear();
    EXPECT_GE(game::LoadAssetData(), 1u);
    EXPECT_NE(nullptr, game::CGlobalSettings::GetInstance());
    EXPECT_NE(nullptr, game::CAssetFactory::GetInstance()->FindDescription(KCRC32String("CAsset")));
    // The fallback is -1, so a missing setting cannot pass for a stored 0.
    EXPECT_EQ(0, game::CGlobalSettings::GetInstance()->GetInt(KCRC32String("CAsset"), KCRC32String("priority"), -1));
    game::InstallAssetDataLoader();
    game::SetAssetDataLoader(nullptr);
    game::CAssetFactory::GetInstance()->Clear();
    game::CGlobalSettings::DestroyInstance();
    KSetDataRoot(previous.c_str());
}

} // namespace
