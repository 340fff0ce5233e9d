// Objects that only set something up at load and then stay passive: a
// model shown as it is, the level's bloom look, a piece of static ground.
#pragma once

#include "jx_assets/asset/game_asset.h"

namespace game
{

class CAssetDummyActor : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetDummyActor, CAsset)

public:
    CAssetDummyActor();

    void PostLoad() override;
};

class CAssetFxBloom : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetFxBloom, CAsset)

public:
    // Writes the settings into the game's bloom (skipped without one).
    void Init() override;
};

// Static ground of the asset's shapes; the player's and the hunters'
// contact rules know it by its class.
class CAssetGroundTile : public CAsset
{
public:
    JX_ASSET_CLASS(CAssetGroundTile, CAsset)

public:
    CAssetGroundTile();
};

u32 LinkLevelConfiguratorClasses();

} // namespace game
