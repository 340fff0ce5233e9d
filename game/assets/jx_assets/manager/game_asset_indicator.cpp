/*
 * Creates indicator assets and ties each owned one to its owner's pointer, so that pointer becomes
 * null when the indicator goes.
 */
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_assets/asset/game_asset.h"

namespace game
{

CAsset* CAssetManager::CreateActivableIndicator(const CKVector3& position, const CKQuaternion& rotation)
{
    return CreateAsset("CAssetActivableIndicator", position, rotation, false);
}

CAsset* CAssetManager::CreateOwnedIndicator(const CKVector3& position, CAsset** slot)
{
    CAsset* indicator = CreateActivableIndicator(position, CKQuaternion(0, 0, 0, 1));
    if (indicator == nullptr || slot == nullptr)
    {
        return indicator;
    }
    indicator->FinishInit();
    *slot = indicator;
    m_OwnedIndicators.PushBack({indicator, slot});
    return indicator;
}

void CAssetManager::ReleaseOwnedIndicator(CAsset** slot)
{
    if (slot == nullptr || *slot == nullptr)
    {
        return;
    }
    // The entry goes before the destroy request: when the queued indicator is deleted later,
    // AnnounceDeletion no longer writes to a slot its owner may have reused.
    for (u32 i = 0; i < m_OwnedIndicators.GetCount(); ++i)
    {
        if (m_OwnedIndicators[i].m_Slot == slot)
        {
            m_OwnedIndicators.RemoveAt(i);
            break;
        }
    }
    RequestDestroy(*slot);
    *slot = nullptr;
}

} // namespace game
