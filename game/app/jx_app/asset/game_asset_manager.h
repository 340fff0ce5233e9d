// game::CAssetManager: the assets of the running level, in the order they
// were added. The physics world walks them to wake their bodies and to find
// the assets at a point.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/system/jx_singleton.h"

#include <vector>

namespace game
{

class CAsset;

class CAssetManager : public CKSingleton<CAssetManager>
{
public:
    CAssetManager() = default;

    void AddAsset(CAsset* asset);
    void RemoveAsset(CAsset* asset);
    u32 GetAssetCount() const { return u32(m_Assets.size()); }
    CAsset* GetAsset(u32 index) const { return index < m_Assets.size() ? m_Assets[index] : nullptr; }

private:
    std::vector<CAsset*> m_Assets;
};

} // namespace game
