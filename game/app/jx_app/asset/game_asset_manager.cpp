/*
 * Keeps asset pointers in order without owning them, refusing null and duplicates; removing one
 * preserves the order of the rest.
 */
#include "jx_app/asset/game_asset_manager.h"

#include <algorithm>

namespace game
{

void CAssetManager::AddAsset(CAsset* asset)
{
    if (asset != nullptr && std::find(m_Assets.begin(), m_Assets.end(), asset) == m_Assets.end())
    {
        m_Assets.push_back(asset);
    }
}

void CAssetManager::RemoveAsset(CAsset* asset)
{
    m_Assets.erase(std::remove(m_Assets.begin(), m_Assets.end(), asset), m_Assets.end());
}

} // namespace game
