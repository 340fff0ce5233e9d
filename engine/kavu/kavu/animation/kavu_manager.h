// Kavu::CManager: a list of object pointers with look-up by the case-folded
// CRC-32 of a name and per-frame passes over every item in order. It never
// owns its items: deleting them is the derived manager's business. One
// thread, no locking.
//
// The list holds at most its maximum: the larger of what Reserve asked for
// and the configured pool count of the element kind. Adding beyond it is
// refused (the count stays).
//
// What the items give the template, through SManagerItemOps<T> (specialise
// it for another kind of item): the name hash Find compares, the per-frame
// operation Update calls with the time step and the one Tick calls.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/names/jx_crc32.h"

class CKStream;

namespace Kavu
{

template <class T> struct SManagerItemOps
{
    static u32 NameHash(const T& item) { return item.GetNameHash(); }
    static void Update(T& item, s32 dtMs) { item.Update(dtMs); }
    static void Tick(T& item) { item.Tick(); }
};

template <class T> class CManager
{
public:
    static constexpr u32 DEFAULT_POOL_COUNT = 1024;

    explicit CManager(u32 poolCount = DEFAULT_POOL_COUNT) : m_PoolCount(poolCount) { m_Items.Reset(0, poolCount); }
    virtual ~CManager() = default;

    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // Empties the list and makes room for count items.
    virtual void Reserve(u32 count) { m_Items.Reset(count, count > m_PoolCount ? count : m_PoolCount); }
    // Answers the count afterwards (unchanged when refused).
    virtual u32 Add(T* item)
    {
        if (item != nullptr)
        {
            m_Items.PushBack(item);
        }
        return m_Items.GetCount();
    }
    virtual void Clear() { m_Items.Clear(); }
    // The first equal pointer; the last item takes its place.
    virtual void Remove(T* item) { m_Items.RemoveSwap(item); }
    T* Find(const char* name) const
    {
        const s32 index = FindIndex(name);
        return index >= 0 ? m_Items[u32(index)] : nullptr;
    }
    s32 FindIndex(const char* name) const
    {
        const u32 hash = KCRC32StringNoCase(name);
        for (u32 i = 0; i < m_Items.GetCount(); ++i)
        {
            if (SManagerItemOps<T>::NameHash(*m_Items[i]) == hash)
            {
                return s32(i);
            }
        }
        return -1;
    }
    bool Exist(const T* item) const
    {
        for (u32 i = 0; i < m_Items.GetCount(); ++i)
        {
            if (m_Items[i] == item)
            {
                return true;
            }
        }
        return false;
    }
    // Unchecked: the caller keeps index below GetCount.
    T* Get(u32 index) const { return m_Items.GetData()[index]; }
    virtual void Update(s32 dtMs)
    {
        for (u32 i = 0; i < m_Items.GetCount(); ++i)
        {
            SManagerItemOps<T>::Update(*m_Items[i], dtMs);
        }
    }
    virtual void Tick()
    {
        for (u32 i = 0; i < m_Items.GetCount(); ++i)
        {
            SManagerItemOps<T>::Tick(*m_Items[i]);
        }
    }
    // The template stores nothing.
    virtual bool Save(CKStream* stream)
    {
        (void)stream;
        return true;
    }
    virtual bool Load(CKStream* stream)
    {
        (void)stream;
        return true;
    }

    u32 GetCount() const { return m_Items.GetCount(); }
    u32 GetMaximum() const { return m_Items.GetMaximum(); }
    u32 GetPoolCount() const { return m_PoolCount; }

protected:
    CKArray<T*> m_Items;
    u32 m_PoolCount;
};

} // namespace Kavu
