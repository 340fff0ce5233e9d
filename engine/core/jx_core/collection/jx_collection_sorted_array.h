// CKSortedArray: (key, value) pairs kept in ascending key order, found by
// binary search. Storage grows by the engine's array rule.
#pragma once

#include "jx_core/collection/jx_collection_storage.h"

template <class K, class V> class CKSortedArray
{
public:
    struct Pair
    {
        K m_Key;
        V m_Value;
    };

    CKSortedArray() : m_Count(0), m_Capacity(0), m_Maximum(KCollection::NO_MAXIMUM), m_Items(nullptr) {}
    explicit CKSortedArray(u32 capacity, u32 maximum = 0) : CKSortedArray() { Reset(capacity, maximum); }
    ~CKSortedArray() { Free(); }
    CKSortedArray(const CKSortedArray&) = delete;
    CKSortedArray& operator=(const CKSortedArray&) = delete;

    // Empties the array and makes room for capacity pairs; maximum 0 means
    // no limit.
    void Reset(u32 capacity, u32 maximum = 0)
    {
        Free();
        m_Maximum = maximum != 0 ? maximum : KCollection::NO_MAXIMUM;
        if (capacity != 0)
        {
            m_Items = KCollection::Relocate<Pair>(nullptr, 0, capacity, 16);
            m_Capacity = capacity;
        }
    }
    void Clear()
    {
        KCollection::DestroyRange(m_Items, m_Count);
        m_Count = 0;
    }
    void Free()
    {
        Clear();
        KCollection::FreeBytes(m_Items);
        m_Items = nullptr;
        m_Capacity = 0;
    }

    // False when the array is empty or the key lies outside [first, last]
    // (without searching); otherwise a binary search for exactly that key.
    bool Find(const K& key, V& out) const
    {
        const Pair* p = FindPair(key);
        if (p == nullptr)
        {
            return false;
        }
        out = p->m_Value;
        return true;
    }
    V* FindValue(const K& key)
    {
        Pair* p = const_cast<Pair*>(FindPair(key));
        return p != nullptr ? &p->m_Value : nullptr;
    }
    bool Contains(const K& key) const { return FindPair(key) != nullptr; }

    // Inserts before the first pair whose key is not smaller. Null when the
    // array is full at its maximum.
    V* Insert(const K& key, const V& value)
    {
        if (InItems(&key) || InItems(&value))
        {
            // The key or value is one of the pairs about to move (by the
            // shift, or with the storage when it grows).
            K keyCopy(key);
            V valueCopy(value);
            return Insert(keyCopy, valueCopy);
        }
        u32 at = LowerBound(key);
        if (m_Count == m_Capacity)
        {
            u32 grown = KCollection::GrowCapacity(m_Capacity, m_Maximum);
            if (grown <= m_Capacity)
            {
                return nullptr;
            }
            m_Items = KCollection::Relocate(m_Items, m_Count, grown, 16);
            m_Capacity = grown;
        }
        if (at == m_Count)
        {
            new (&m_Items[m_Count]) Pair{key, value};
        }
        else
        {
            new (&m_Items[m_Count]) Pair(std::move(m_Items[m_Count - 1]));
            for (u32 i = m_Count - 1; i > at; --i)
            {
                m_Items[i] = std::move(m_Items[i - 1]);
            }
            m_Items[at] = Pair{key, value};
        }
        ++m_Count;
        return &m_Items[at].m_Value;
    }
    // Removes the first pair with the key; false when absent.
    bool Remove(const K& key)
    {
        const Pair* p = FindPair(key);
        if (p == nullptr)
        {
            return false;
        }
        u32 at = LowerBound(key);
        for (u32 i = at; i + 1 < m_Count; ++i)
        {
            m_Items[i] = std::move(m_Items[i + 1]);
        }
        m_Items[m_Count - 1].~Pair();
        --m_Count;
        return true;
    }

    u32 GetCount() const { return m_Count; }
    u32 GetCapacity() const { return m_Capacity; }
    bool IsEmpty() const { return m_Count == 0; }
    const Pair& operator[](u32 index) const { return m_Items[index]; }
    Pair& operator[](u32 index) { return m_Items[index]; }
    const Pair* begin() const { return m_Items; }
    const Pair* end() const { return m_Items + m_Count; }

private:
    bool InItems(const void* p) const
    {
        uptr a = reinterpret_cast<uptr>(p);
        uptr items = reinterpret_cast<uptr>(m_Items);
        return m_Items != nullptr && a >= items && a - items < uptr(m_Count) * sizeof(Pair);
    }
    u32 LowerBound(const K& key) const
    {
        u32 lo = 0;
        u32 hi = m_Count;
        while (lo < hi)
        {
            u32 mid = lo + (hi - lo) / 2;
            if (m_Items[mid].m_Key < key)
            {
                lo = mid + 1;
            }
            else
            {
                hi = mid;
            }
        }
        return lo;
    }
    const Pair* FindPair(const K& key) const
    {
        if (m_Count == 0 || key < m_Items[0].m_Key || m_Items[m_Count - 1].m_Key < key)
        {
            return nullptr;
        }
        u32 at = LowerBound(key);
        if (at < m_Count && !(key < m_Items[at].m_Key))
        {
            return &m_Items[at];
        }
        return nullptr;
    }

    u32 m_Count;
    u32 m_Capacity;
    u32 m_Maximum;
    Pair* m_Items;
};
