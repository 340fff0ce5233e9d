/*
 * Lends depth textures, grouped in classes of one size, to shadow contexts for the length of a
 * frame. Create builds the classes and an index from size to class; Acquire hands out a class's
 * maps in order, turning to another size when the wanted one is used up. Maps are not given back
 * singly: ResetFrame makes them all available again, so it belongs before a frame's first Acquire.
 */
#include "kavu/light/kavu_shadow_map_pool.h"

#include "kavu/texture/kavu_texture.h"

#include <cstdio>

namespace Kavu
{

void CShadowMapPool::Create(const SShadowMapPoolEntry* entries, u32 count)
{
    Destroy();
    // The index holds plain pointers to the classes. They stay valid while m_Classes grows because
    // each class is allocated on its own.
    m_Index.Init(count * 2 + 1, 0);
    CTextureManager* textures = CTextureManager::GetInstance();
    for (u32 e = 0; e < count; ++e)
    {
        const SShadowMapPoolEntry& entry = entries[e];
        auto pool = std::make_unique<SSizePool>();
        pool->m_Width = entry.m_Width;
        pool->m_Height = entry.m_Height;
        // Sized once here and not resized later, so a map pointer from Acquire holds until Destroy
        // or the next Create.
        pool->m_Maps.resize(entry.m_Count);
        for (u32 i = 0; i < entry.m_Count; ++i)
        {
            SMap& map = pool->m_Maps[i];
            map.m_Width = entry.m_Width;
            map.m_Height = entry.m_Height;
            if (textures != nullptr)
            {
                char name[64];
                std::snprintf(name, sizeof name, "__ShadowMapPool_%u_%u_%u", entry.m_Width, entry.m_Height, i);
                textures->CreateRenderTargetTexture(name, false, entry.m_Width, entry.m_Height,
                                                    CTexture::eFormatDepth24, false, false, &map.m_Texture);
            }
            map.m_Created = true;
        }
        if (SSizePool** slot = m_Index.Insert(KeyOf(entry.m_Width, entry.m_Height)))
        {
            *slot = pool.get();
        }
        m_Classes.push_back(std::move(pool));
    }
    m_Lending = true;
}

// Only the counters go back; m_Borrower still names the last borrower until the map is taken
// again.
void CShadowMapPool::ResetFrame()
{
    for (auto& pool : m_Classes)
    {
        pool->m_Used = 0;
    }
}

CShadowMapPool::SSizePool* CShadowMapPool::Lookup(u32 width, u32 height) const
{
    SSizePool* const* found = m_Index.FindValue(KeyOf(width, height));
    return found != nullptr ? *found : nullptr;
}

const CShadowMapPool::SSizePool* CShadowMapPool::FindClass(u32 width, u32 height) const
{
    return Lookup(width, height);
}

// Does not check for room: the caller must have seen HasFree answer true.
CShadowMapPool::SMap* CShadowMapPool::Take(SSizePool& pool, CShadowContext* borrower)
{
    SMap& map = pool.m_Maps[pool.m_Used++];
    map.m_Borrower = borrower;
    return &map;
}

// Tries half the size, then twice, then the largest free class of no greater area, and last the
// smallest larger one under MAX_FALLBACK_AREA. That limit does not bind the doubled size. For
// 512x512 with only 256x512 and 1024x512 free, the result is 256x512.
CShadowMapPool::SSizePool* CShadowMapPool::Fallback(u32 width, u32 height) const
{
    SSizePool* half = Lookup(width / 2, height / 2);
    if (half != nullptr && half->HasFree())
    {
        return half;
    }
    SSizePool* twice = Lookup(width * 2, height * 2);
    if (twice != nullptr && twice->HasFree())
    {
        return twice;
    }
    // Taken in 64 bits, as 65536 x 65536 would wrap to 0 in 32.
    const u64 area = u64(width) * height;
    SSizePool* below = nullptr;
    SSizePool* above = nullptr;
    for (const auto& pool : m_Classes)
    {
        // Only the class the index answers for its size takes part.
        if (!pool->HasFree() || Lookup(pool->m_Width, pool->m_Height) != pool.get())
        {
            continue;
        }
        const u64 a = u64(pool->m_Width) * pool->m_Height;
        if (a <= area && (below == nullptr || a > u64(below->m_Width) * below->m_Height))
        {
            below = pool.get();
        }
        if (a >= area && a < MAX_FALLBACK_AREA && (above == nullptr || a < u64(above->m_Width) * above->m_Height))
        {
            above = pool.get();
        }
    }
    return below != nullptr ? below : above;
}

// The map may differ in size from the request, so the borrower must go by the map's own width and
// height. Null means that lending is off or that no suitable class has a free map.
CShadowMapPool::SMap* CShadowMapPool::Acquire(u32 width, u32 height, CShadowContext* borrower)
{
    if (!m_Lending)
    {
        return nullptr;
    }
    SSizePool* pool = Lookup(width, height);
    if (pool == nullptr || !pool->HasFree())
    {
        pool = Fallback(width, height);
    }
    return pool != nullptr && pool->HasFree() ? Take(*pool, borrower) : nullptr;
}

// Width and height maxima are found separately: classes of 2048x512 and 512x1024 give 2048 and
// 1024, a size no class has. Without classes the result is 0.
u32 CShadowMapPool::GetMaxWidth() const
{
    u32 best = 0;
    for (const auto& pool : m_Classes)
    {
        best = std::max(best, pool->m_Width);
    }
    return best;
}

u32 CShadowMapPool::GetMaxHeight() const
{
    u32 best = 0;
    for (const auto& pool : m_Classes)
    {
        best = std::max(best, pool->m_Height);
    }
    return best;
}

// The classes and their sizes stay, but Acquire returns null until Create runs again.
void CShadowMapPool::ReleaseTextures()
{
    for (auto& pool : m_Classes)
    {
        for (SMap& map : pool->m_Maps)
        {
            map.m_Texture.Release();
            map.m_Borrower = nullptr;
        }
    }
    m_Lending = false;
}

void CShadowMapPool::Destroy()
{
    ReleaseTextures();
    m_Classes.clear();
    // Emptied together with the classes, as its entries point into them.
    m_Index.Init(0, 0);
}

} // namespace Kavu
