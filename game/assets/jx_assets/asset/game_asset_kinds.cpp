/*
 * Answers two kinds of question about an asset's class. The Is... tests go through IsA, so each
 * class decides which ids it accepts, while the FindFirst... searches compare GetClassId for
 * equality over the manager's list. Most ids are hashes of class names, so those classes need not
 * be defined here.
 */
#include "jx_assets/asset/game_asset_kinds.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/manager/game_asset_manager.h"

namespace game
{

bool IsAssetOfClass(const CAsset* asset, u32 classId)
{
    // The null test comes first, so callers may pass a lookup result straight in.
    return asset != nullptr && asset->IsA(classId);
}

bool IsAsset(const CAsset* asset)
{
    // A derived asset passes only if its own IsA also accepts the CAsset id.
    return IsAssetOfClass(asset, CAsset::CLASS_ID);
}
bool IsActivableAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, CAssetActivable::CLASS_ID);
}
bool IsElevatorAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::Elevator);
}
bool IsVideoSpriteActorAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::VideoSpriteActor);
}
bool IsLvl12PowerStationAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::Lvl12PowerStation);
}
bool IsCursorAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::Cursor);
}
bool IsUniverseChangerAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::UniverseChanger);
}
bool IsTunerAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::Tuner);
}
bool IsActivableTunerAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::ActivableTuner);
}
bool IsBreakableWallAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::BreakableWall);
}
bool IsSoundWallAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::SoundWall);
}
bool IsTapeDashAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::TapeDash);
}
bool IsBossDiscoAsset(const CAsset* asset)
{
    return IsAssetOfClass(asset, AssetClassIds::BossDisco);
}

CAsset* FindFirstOfExactClass(const CAssetManager* manager, u32 classId)
{
    if (manager == nullptr)
    {
        return nullptr;
    }
    // The search is linear and in list order, so among several matches the earliest entry wins.
    // Entries are used without a null test, so the list must hold none.
    const CKArray<CAsset*>& assets = manager->GetAssets();
    for (u32 i = 0; i < assets.GetCount(); ++i)
    {
        // An object of a derived class that reports its own id is passed over, even if its IsA
        // would accept classId.
        if (assets[i]->GetClassId() == classId)
        {
            return assets[i];
        }
    }
    return nullptr;
}

CAsset* FindFirstGreenScreenMiniGame(const CAssetManager* manager)
{
    // The result is null when the manager is null or holds no such asset, so callers must check
    // it.
    return FindFirstOfExactClass(manager, AssetClassIds::GreenScreenMiniGame);
}
CAsset* FindFirstSpiderWeb(const CAssetManager* manager)
{
    return FindFirstOfExactClass(manager, AssetClassIds::SpiderWeb);
}
CAsset* FindFirstSpawnerPhysicBalls(const CAssetManager* manager)
{
    return FindFirstOfExactClass(manager, AssetClassIds::SpawnerPhysicBalls);
}

} // namespace game
