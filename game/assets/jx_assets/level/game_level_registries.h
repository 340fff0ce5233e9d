// Level-wide lists that the level's scripts reach: every activable object,
// every metronome and every video-sprite actor of the level. The level
// creates and fills each after its objects are loaded and deletes it when it
// unloads; while one lives it is the class's instance. The registries do not
// own the assets; a deleted asset leaves them at its deletion notice.
#pragma once

#include "jx_core/base/jx_types.h"

#include <algorithm>
#include <vector>

namespace game
{

class CAsset;

template <class TSelf, u32 MAX> class CAssetRegistry
{
public:
    static constexpr u32 kMaxEntries = MAX;

    CAssetRegistry() { s_Instance = static_cast<TSelf*>(this); }
    ~CAssetRegistry()
    {
        if (s_Instance == this)
        {
            s_Instance = nullptr;
        }
    }
    CAssetRegistry(const CAssetRegistry&) = delete;
    CAssetRegistry& operator=(const CAssetRegistry&) = delete;

    static TSelf* GetInstance() { return s_Instance; }

    // False past the maximum (the asset is not listed).
    bool Add(CAsset* asset)
    {
        if (asset == nullptr || m_Assets.size() >= MAX)
        {
            return false;
        }
        m_Assets.push_back(asset);
        return true;
    }
    void Remove(CAsset* asset) { m_Assets.erase(std::remove(m_Assets.begin(), m_Assets.end(), asset), m_Assets.end()); }
    u32 GetCount() const { return u32(m_Assets.size()); }
    // Null outside 0 .. count - 1.
    CAsset* Get(s64 index) const
    {
        return index >= 0 && u64(index) < m_Assets.size() ? m_Assets[size_t(index)] : nullptr;
    }

private:
    std::vector<CAsset*> m_Assets;
    static TSelf* s_Instance;
};

template <class TSelf, u32 MAX> TSelf* CAssetRegistry<TSelf, MAX>::s_Instance = nullptr;

class CActivableManager : public CAssetRegistry<CActivableManager, 1000>
{
};
class CMetronomeManager : public CAssetRegistry<CMetronomeManager, 50>
{
};
class CVideoSpriteActorManager : public CAssetRegistry<CVideoSpriteActorManager, 50>
{
};

} // namespace game
