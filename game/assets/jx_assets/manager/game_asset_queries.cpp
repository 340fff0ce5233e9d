/*
 * Collecting walks the manager's whole master list through one shared template that takes the
 * class test as a lambda, while finding stops its own walk at the first hit.
 */
#include "jx_assets/manager/game_asset_queries.h"

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"

namespace game
{

namespace
{

template <class FMatch> u32 AppendMatching(CKArray<CAsset*>& out, const CAssetManager& manager, FMatch match)
{
    u32 refused = 0;
    for (CAsset* asset : manager.GetAssets())
    {
        // The match is tested first, so only matching assets are pushed; a null from PushBack
        // counts as refused and the walk goes on, so five matches with room for two answer 3.
        if (match(asset) && out.PushBack(asset) == nullptr)
        {
            ++refused;
        }
    }
    return refused;
}

} // namespace

bool IsAssetA(const CAsset* asset, u32 classId)
{
    return asset != nullptr && asset->IsA(classId);
}

u32 CollectAll(CKArray<CAsset*>& out, const CAssetManager& manager, u32 classId)
{
    return AppendMatching(out, manager, [classId](const CAsset* a) { return a->IsA(classId); });
}

u32 CollectExact(CKArray<CAsset*>& out, const CAssetManager& manager, u32 classId)
{
    // Comparing ids leaves out assets of derived classes, which CollectAll's IsA takes in.
    return AppendMatching(out, manager, [classId](const CAsset* a) { return a->GetClassId() == classId; });
}

CAsset* FindFirst(const CAssetManager& manager, u32 classId)
{
    for (CAsset* asset : manager.GetAssets())
    {
        if (asset->GetClassId() == classId)
        {
            return asset;
        }
    }
    return nullptr;
}

} // namespace game
