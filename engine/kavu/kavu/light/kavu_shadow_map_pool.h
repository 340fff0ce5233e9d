// Kavu::CShadowMapPool: shared depth maps grouped by size, lent to the
// visible shadow-casting spot lights for one frame at a time. Every map is
// made up front; lending is a look-up and an index increment. A request
// whose size class is used up falls back to half the size, then twice the
// size, then the free class nearest below (or, failing that, above) in
// area. After ReleaseTextures the pool lends nothing until it is created
// again. Render thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <vector>

namespace Kavu
{

class CShadowContext;

struct SShadowMapPoolEntry
{
    u32 m_Width = 0;
    u32 m_Height = 0;
    u32 m_Count = 0;
};

class CShadowMapPool
{
public:
    // Classes whose area is at or above this take no larger request.
    static constexpr u64 MAX_FALLBACK_AREA = u64(1) << 24;

    struct SMap
    {
        TTextureHandle m_Texture;
        // The class's size (the texture's once the device made it).
        u32 m_Width = 0;
        u32 m_Height = 0;
        CShadowContext* m_Borrower = nullptr;
        bool m_Created = false;
    };

    struct SSizePool
    {
        u32 m_Width = 0;
        u32 m_Height = 0;
        std::vector<SMap> m_Maps;
        u32 m_Used = 0;
        bool HasFree() const { return m_Used < m_Maps.size(); }
    };

    CShadowMapPool() = default;
    ~CShadowMapPool() { Destroy(); }
    CShadowMapPool(const CShadowMapPool&) = delete;
    CShadowMapPool& operator=(const CShadowMapPool&) = delete;

    // One class per entry, its maps "__ShadowMapPool_%d_%d_%d" (width,
    // height, index) as shadow-depth render targets; an entry of a size
    // already present hides the earlier one.
    void Create(const SShadowMapPoolEntry* entries, u32 count);
    void ResetFrame();
    // The map lent to borrower, or null when nothing fits.
    SMap* Acquire(u32 width, u32 height, CShadowContext* borrower);
    u32 GetMaxWidth() const;
    u32 GetMaxHeight() const;
    // Gives the textures back; nothing is lent until Create runs again.
    void ReleaseTextures();
    // Frees every class (textures still held are given back too).
    void Destroy();

    bool IsLending() const { return m_Lending; }
    u32 GetClassCount() const { return u32(m_Classes.size()); }
    // The class that answers width x height (null: none).
    const SSizePool* FindClass(u32 width, u32 height) const;

private:
    static u64 KeyOf(u32 width, u32 height) { return (u64(height) << 32) | width; }
    SSizePool* Lookup(u32 width, u32 height) const;
    SSizePool* Fallback(u32 width, u32 height) const;
    static SMap* Take(SSizePool& pool, CShadowContext* borrower);

    CKHashMap<u64, SSizePool*> m_Index;
    std::vector<std::unique_ptr<SSizePool>> m_Classes;
    bool m_Lending = false;
};

} // namespace Kavu
