/*
 * Resolves the plain addresses Lua holds to live assets and declares the base asset classes to
 * Lua. A script call enters through AssetMethod's guard, which asks FindLiveAsset and runs the
 * thunk only on a match; the thunks therefore use their pointer without a null test.
 */
#include "jx_script_classes/asset/script_assets.h"

namespace KScript
{

game::CAsset* FindLiveAsset(const void* address, u32 classId)
{
    const game::CAssetManager* manager = game::CAssetManager::GetInstance();
    if (address == nullptr || manager == nullptr)
    {
        return nullptr;
    }
    const CKArray<game::CAsset*>& assets = manager->GetAssets();
    for (u32 i = 0; i < assets.GetCount(); ++i)
    {
        game::CAsset* asset = assets[i];
        // Only pointers from the manager's list are dereferenced; address is just compared. It is
        // not null here, so a null entry could not match.
        if (static_cast<const void*>(asset) == address)
        {
            // A match of the wrong class ends the search with null, since the address is already
            // identified.
            return asset->IsA(classId) ? asset : nullptr;
        }
    }
    return nullptr;
}

namespace
{

u32 AssetGetAssetId(game::CAsset* asset)
{
    return asset->GetAssetId();
}
void AssetActivate(game::CAssetActivable* asset)
{
    asset->Activate();
}
void AssetDeactivate(game::CAssetActivable* asset)
{
    asset->Deactivate();
}
bool AssetIsActive(game::CAssetActivable* asset)
{
    return asset->IsActive();
}

} // namespace

void LuaClass<game::CAsset>::Declare(LuaDeclarer<game::CAsset>& d)
{
    AssetMethod<game::CAsset, &AssetGetAssetId>(d, "GetAssetID");
}

void LuaClass<game::CAssetActivable>::Declare(LuaDeclarer<game::CAssetActivable>& d)
{
    AssetMethod<game::CAssetActivable, &AssetActivate>(d, "Activate");
    AssetMethod<game::CAssetActivable, &AssetDeactivate>(d, "Deactivate");
    AssetMethod<game::CAssetActivable, &AssetIsActive>(d, "IsActive");
    d.Placeholder("__dummy");
}

void LuaClass<game::CAssetRhythmic>::Declare(LuaDeclarer<game::CAssetRhythmic>& d)
{
    d.Placeholder("__dummy");
}

void LuaClass<game::CAssetPulse>::Declare(LuaDeclarer<game::CAssetPulse>& d)
{
    d.Placeholder("__dummy");
}

} // namespace KScript
