// CKHashMap: the engine's chained hash map whose nodes come from one pool.
//
// The bucket count always equals the pool size; a key lives in bucket
// key modulo size, and the newest node of a bucket is found first. Insert
// always adds a node (no look-up); FindOrInsert keeps keys unique. When no
// node is free the map grows by the engine's rule (size + size / 4 + 16,
// capped at the maximum) and every node is re-linked.
//
// A map must be given its size and maximum with Init before it can take keys:
// a map that was never initialised, or that is full at its maximum, refuses
// the insertion (null) and stays as it was.
//
// Values are constructed in place when their node is taken (value-initialised:
// zero for plain types) and destroyed when it is removed or cleared.
#pragma once

#include "jx_core/collection/jx_collection_storage.h"

#include <iterator>

template <class K, class V> class CKHashMap
{
public:
    struct Node
    {
        K m_Key;
        V m_Value;
        Node* m_Next;
    };

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Node;
        using difference_type = sptr;
        using pointer = Node*;
        using reference = Node&;

        Iterator(const CKHashMap* map, u32 bucket, Node* node) : m_Map(map), m_Bucket(bucket), m_Node(node) {}
        Node& operator*() const { return *m_Node; }
        Node* operator->() const { return m_Node; }
        Iterator& operator++()
        {
            m_Node = m_Node->m_Next;
            if (m_Node == nullptr)
            {
                m_Bucket = m_Map->NextBucket(m_Bucket + 1, &m_Node);
            }
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_Node == o.m_Node; }
        bool operator!=(const Iterator& o) const { return m_Node != o.m_Node; }

    private:
        const CKHashMap* m_Map;
        u32 m_Bucket;
        Node* m_Node;
    };

    // Empty: size 0, maximum 0, no storage.
    CKHashMap()
        : m_Size(0), m_Maximum(0), m_Count(0), m_CursorBucket(-1), m_CursorNode(-1), m_FreeList(nullptr),
          m_Pool(nullptr), m_Buckets(nullptr)
    {
    }
    CKHashMap(u32 size, u32 maximum) : CKHashMap() { Init(size, maximum); }
    ~CKHashMap() { Release(); }

    CKHashMap(const CKHashMap&) = delete;
    CKHashMap& operator=(const CKHashMap&) = delete;

    // Clears and frees the storage, then a zeroed pool of n nodes and n
    // buckets with every node on the free list. The maximum is m (at least n).
    void Init(u32 size, u32 maximum)
    {
        Release();
        m_Maximum = maximum < size ? size : maximum;
        m_Count = 0;
        if (size == 0)
        {
            return;
        }
        m_Pool = static_cast<Node*>(KCollection::AllocZeroed(u64(size) * sizeof(Node), PoolAlignment()));
        m_Buckets = static_cast<Node**>(KCollection::AllocZeroed(u64(size) * sizeof(Node*), 16));
        m_Size = size;
        ChainFree(0, size);
    }
    // Same as Init; the name some callers use.
    void AllocateStorage(u32 size, u32 maximum) { Init(size, maximum); }

    Node* Find(const K& key) const
    {
        if (m_Buckets == nullptr || m_Size == 0)
        {
            return nullptr;
        }
        for (Node* n = m_Buckets[BucketOf(key, m_Size)]; n != nullptr; n = n->m_Next)
        {
            if (n->m_Key == key)
            {
                return n;
            }
        }
        return nullptr;
    }
    V* FindValue(const K& key) const
    {
        Node* n = Find(key);
        return n != nullptr ? &n->m_Value : nullptr;
    }
    bool Contains(const K& key) const { return Find(key) != nullptr; }

    // Adds a node for key (even when the key is present) and answers its value
    // slot; null when the map cannot take another node.
    V* Insert(const K& key)
    {
        // The key may be one of this map's own (a node's m_Key), and growing
        // moves the pool: hold a copy (keys are integers or pointers).
        const K k = key;
        if (m_FreeList == nullptr && !Grow())
        {
            return nullptr;
        }
        Node* n = m_FreeList;
        m_FreeList = n->m_Next;
        u32 b = BucketOf(k, m_Size);
        new (&n->m_Key) K(k);
        new (&n->m_Value) V();
        n->m_Next = m_Buckets[b];
        m_Buckets[b] = n;
        ++m_Count;
        return &n->m_Value;
    }
    V* Insert(const K& key, const V& value)
    {
        if (m_FreeList == nullptr && InPool(&value))
        {
            V copy(value); // the value lives in the pool about to move
            return Insert(key, copy);
        }
        V* slot = Insert(key);
        if (slot != nullptr)
        {
            *slot = value;
        }
        return slot;
    }
    // The value slot of key, added when absent; null when it had to be added
    // and the map is full.
    V* FindOrInsert(const K& key)
    {
        Node* n = Find(key);
        return n != nullptr ? &n->m_Value : Insert(key);
    }

    // Unlinks the newest node of key and puts it on the free list. Answers the
    // node (its value is destroyed first unless it is plain data, so read the
    // value before removing when it owns anything), or null when absent.
    Node* Remove(const K& key)
    {
        Node* n = Unlink(key);
        if (n != nullptr)
        {
            Recycle(n);
        }
        return n;
    }
    // Removes key and moves its value out. False when absent.
    bool Remove(const K& key, V& out)
    {
        Node* n = Unlink(key);
        if (n == nullptr)
        {
            return false;
        }
        out = std::move(n->m_Value);
        Recycle(n);
        return true;
    }

    // Every node goes back to the free list; count 0.
    void Clear()
    {
        for (u32 b = 0; b < m_Size && m_Buckets != nullptr; ++b)
        {
            Node* n = m_Buckets[b];
            while (n != nullptr)
            {
                Node* next = n->m_Next;
                Recycle(n);
                n = next;
            }
            m_Buckets[b] = nullptr;
        }
        m_Count = 0;
        m_CursorBucket = -1;
        m_CursorNode = -1;
    }
    // Clear, then free the pool and the buckets; size and count 0.
    void Release()
    {
        Clear();
        KCollection::FreeBytes(m_Pool);
        KCollection::FreeBytes(m_Buckets);
        m_Pool = nullptr;
        m_Buckets = nullptr;
        m_FreeList = nullptr;
        m_Size = 0;
        m_Count = 0;
    }
    void Reset() { Release(); }
    void FreeStorage() { Release(); }

    u32 GetSize() const { return m_Size; }
    u32 GetMaximum() const { return m_Maximum; }
    u32 GetCount() const { return u32(m_Count); }
    bool IsEmpty() const { return m_Count == 0; }

    Iterator begin() const
    {
        Node* n = nullptr;
        u32 b = NextBucket(0, &n);
        return Iterator(this, b, n);
    }
    Iterator end() const { return Iterator(this, m_Size, nullptr); }

    // Calls f (key, value) for every node.
    template <class F> void ForEach(F&& f) const
    {
        for (u32 b = 0; b < m_Size && m_Buckets != nullptr; ++b)
        {
            for (Node* n = m_Buckets[b]; n != nullptr; n = n->m_Next)
            {
                f(n->m_Key, n->m_Value);
            }
        }
    }

private:
    bool InPool(const void* p) const
    {
        uptr a = reinterpret_cast<uptr>(p);
        uptr pool = reinterpret_cast<uptr>(m_Pool);
        return m_Pool != nullptr && a >= pool && a - pool < uptr(m_Size) * sizeof(Node);
    }

    static u32 PoolAlignment() { return alignof(Node) > 16 ? u32(alignof(Node)) : 16u; }

    static u32 BucketOf(const K& key, u32 size)
    {
        u64 k;
        if constexpr (std::is_pointer<K>::value)
        {
            k = u64(reinterpret_cast<uptr>(key));
        }
        else if constexpr (std::is_enum<K>::value)
        {
            k = u64(static_cast<std::make_unsigned_t<std::underlying_type_t<K>>>(key));
        }
        else
        {
            static_assert(std::is_integral<K>::value, "hash map keys are integers or pointers");
            k = u64(static_cast<std::make_unsigned_t<K>>(key));
        }
        return u32(k % size);
    }

    u32 NextBucket(u32 from, Node** node) const
    {
        for (u32 b = from; b < m_Size && m_Buckets != nullptr; ++b)
        {
            if (m_Buckets[b] != nullptr)
            {
                *node = m_Buckets[b];
                return b;
            }
        }
        *node = nullptr;
        return m_Size;
    }

    void ChainFree(u32 from, u32 to)
    {
        for (u32 i = from; i < to; ++i)
        {
            m_Pool[i].m_Next = i + 1 < to ? &m_Pool[i + 1] : nullptr;
        }
        m_FreeList = from < to ? &m_Pool[from] : nullptr;
    }

    Node* Unlink(const K& key)
    {
        if (m_Buckets == nullptr || m_Size == 0)
        {
            return nullptr;
        }
        Node** link = &m_Buckets[BucketOf(key, m_Size)];
        for (Node* n = *link; n != nullptr; link = &n->m_Next, n = n->m_Next)
        {
            if (n->m_Key == key)
            {
                *link = n->m_Next;
                --m_Count;
                return n;
            }
        }
        return nullptr;
    }

    void Recycle(Node* n)
    {
        if constexpr (!std::is_trivially_destructible<V>::value)
        {
            n->m_Value.~V();
        }
        if constexpr (!std::is_trivially_destructible<K>::value)
        {
            n->m_Key.~K();
        }
        n->m_Next = m_FreeList;
        m_FreeList = n;
    }

    // Called with every node in use.
    bool Grow()
    {
        u32 grown = KCollection::GrowCapacity(m_Size, m_Maximum);
        if (grown <= m_Size)
        {
            return false;
        }
        u32 old = m_Size;
        Node* pool;
        if constexpr (std::is_trivially_copyable<V>::value && std::is_trivially_copyable<K>::value)
        {
            pool = static_cast<Node*>(KMemory::Realloc(m_Pool, uptr(u64(grown) * sizeof(Node)), PoolAlignment()));
            if (pool == nullptr)
            {
                KMemory::OutOfMemory(uptr(u64(grown) * sizeof(Node)));
            }
        }
        else
        {
            KMemory::CAllocator* owner =
                m_Pool != nullptr ? KMemory::GetAllocatorOfPointer(m_Pool) : KMemory::GetCurrentAllocator();
            pool = static_cast<Node*>(owner->Alloc(uptr(u64(grown) * sizeof(Node)), PoolAlignment()));
            if (pool == nullptr)
            {
                KMemory::OutOfMemory(uptr(u64(grown) * sizeof(Node)));
            }
            for (u32 i = 0; i < old; ++i)
            {
                new (&pool[i].m_Key) K(std::move(m_Pool[i].m_Key));
                new (&pool[i].m_Value) V(std::move(m_Pool[i].m_Value));
                m_Pool[i].m_Value.~V();
                m_Pool[i].m_Key.~K();
            }
            if (m_Pool != nullptr)
            {
                owner->Free(m_Pool);
            }
        }
        std::memset(static_cast<void*>(pool + old), 0, uptr(grown - old) * sizeof(Node));
        m_Pool = pool;
        KCollection::FreeBytes(m_Buckets);
        m_Buckets = static_cast<Node**>(KCollection::AllocZeroed(u64(grown) * sizeof(Node*), 16));
        m_Size = grown;
        for (u32 i = 0; i < old; ++i)
        {
            Node* n = &m_Pool[i];
            u32 b = BucketOf(n->m_Key, grown);
            n->m_Next = m_Buckets[b];
            m_Buckets[b] = n;
        }
        ChainFree(old, grown);
        return true;
    }

    u32 m_Size;
    u32 m_Maximum;
    s32 m_Count;
    s32 m_CursorBucket;
    s32 m_CursorNode;
    Node* m_FreeList;
    Node* m_Pool;
    Node** m_Buckets;

    friend class Iterator;
};
