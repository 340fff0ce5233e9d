// The asset data of the game: the global settings and the descriptions
// under "common/assets/descriptions". InstallAssetDataLoader lets the
// game-data loading call LoadAssetData.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

constexpr const char* ASSET_DESCRIPTION_FOLDER = "common/assets/descriptions";

// Creates the global settings when there are none, then reads the
// description folder; answers the number of documents read.
u32 LoadAssetData();
void InstallAssetDataLoader();

} // namespace game
