// game::CAssetSpawnerManager: a pool of assets of one class made up front
// and kept switched off until someone takes one. The pool does not own its
// assets (the asset manager does); an asset goes back to the pool when its
// own code switches it off again (DisableAll). A pooled asset the manager
// deletes leaves the pool at its deletion notice (Forget).
#pragma once

#include "jx_assets/asset/game_asset.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"

namespace game
{

template <class T = CAsset> class CAssetSpawnerManager
{
public:
    CAssetSpawnerManager() { m_Assets.Reset(0, 0); }
    virtual ~CAssetSpawnerManager() = default;
    CAssetSpawnerManager(const CAssetSpawnerManager&) = delete;
    CAssetSpawnerManager& operator=(const CAssetSpawnerManager&) = delete;

    // Spawns count assets of the class (they join the manager's lists at its
    // next update) and switches each off at once. A class the registry does
    // not know, or one that is not a T, leaves the pool short.
    void Fill(CAssetManager& manager, const char* className, u32 count)
    {
        m_Assets.Reset(count, count);
        for (u32 i = 0; i < count; ++i)
        {
            CAsset* asset =
                manager.SpawnAsset(className, CKVector3(0.0f, 0.0f, 0.0f), CKQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
            T* typed = dynamic_cast<T*>(asset);
            if (typed == nullptr)
            {
                continue;
            }
            m_Assets.PushBack(typed);
            typed->DisableAll();
        }
    }

    // The first switched-off asset, switched on at the origin with no
    // rotation; null while every one is in use.
    T* Take() { return Take(CKVector3(0.0f, 0.0f, 0.0f)); }
    T* Take(const CKVector3& position)
    {
        for (T* asset : m_Assets)
        {
            if (asset->m_Disabled)
            {
                asset->EnableAll();
                asset->SetPosition(position);
                asset->SetRotation(CKQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
                asset->m_PhysicsPositionDirty = true;
                asset->m_PhysicsRotationDirty = true;
                return asset;
            }
        }
        return nullptr;
    }

    void Forget(CAsset* asset)
    {
        for (u32 i = 0; i < m_Assets.GetCount(); ++i)
        {
            if (static_cast<CAsset*>(m_Assets[i]) == asset)
            {
                m_Assets.RemoveAt(i);
                return;
            }
        }
    }

    u32 GetCount() const { return m_Assets.GetCount(); }
    // The assets taken and not yet switched off again.
    u32 CountActive() const
    {
        u32 active = 0;
        for (const T* asset : m_Assets)
        {
            active += asset->m_Disabled ? 0 : 1;
        }
        return active;
    }
    T* Get(u32 index) const { return index < m_Assets.GetCount() ? m_Assets[index] : nullptr; }

private:
    CKArray<T*> m_Assets;
};

} // namespace game
