#include "jx_assets/manager/game_asset_manager.h"

namespace game
{

CAsset* CAssetManager::CreateActivableIndicator(const CKVector3& position, const CKQuaternion& rotation)
{
    return CreateAsset("CAssetActivableIndicator", position, rotation, false);
}

} // namespace game
