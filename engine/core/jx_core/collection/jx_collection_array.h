// CKArray: the engine's growable array.
//
// Elements are stored contiguously from index 0. The array grows by a quarter
// plus 16 elements (16, 36, 61, 92, ... from empty), never beyond the maximum
// fixed at initialisation (KCollection::NO_MAXIMUM = no limit). Adding to a
// full array (count = maximum) fails: PushBack/AddNew answer null and change
// nothing. A default-constructed array has no maximum.
//
// New storage comes from the calling thread's current allocator; resizing and
// freeing go through the allocator that owns the block, so an array may be
// destroyed on another thread than the one that filled it.
#pragma once

#include "jx_core/collection/jx_collection_storage.h"

#include <initializer_list>

template <class T> class CKArray
{
public:
    CKArray() : m_Capacity(0), m_Maximum(KCollection::NO_MAXIMUM), m_Alignment(16), m_Count(0), m_Items(nullptr) {}
    // Capacity n, maximum m (n when m is 0).
    CKArray(u32 capacity, u32 maximum) : CKArray() { Init(capacity, maximum); }
    CKArray(std::initializer_list<T> values) : CKArray()
    {
        for (const T& v : values)
        {
            PushBack(v);
        }
    }
    CKArray(const CKArray& other) : CKArray() { CopyFrom(other); }
    CKArray(CKArray&& other) noexcept
        : m_Capacity(other.m_Capacity), m_Maximum(other.m_Maximum), m_Alignment(other.m_Alignment),
          m_Count(other.m_Count), m_Items(other.m_Items)
    {
        other.m_Capacity = 0;
        other.m_Count = 0;
        other.m_Items = nullptr;
    }
    ~CKArray() { Free(); }

    CKArray& operator=(const CKArray& other)
    {
        if (this != &other)
        {
            Clear();
            CopyFrom(other);
        }
        return *this;
    }
    CKArray& operator=(CKArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            m_Capacity = other.m_Capacity;
            m_Maximum = other.m_Maximum;
            m_Alignment = other.m_Alignment;
            m_Count = other.m_Count;
            m_Items = other.m_Items;
            other.m_Capacity = 0;
            other.m_Count = 0;
            other.m_Items = nullptr;
        }
        return *this;
    }

    // Destroys the elements and frees the storage; then capacity n, maximum m
    // (n when m is 0), alignment 16, count 0, room for n elements.
    void Init(u32 capacity, u32 maximum = 0) { Reset(capacity, maximum); }
    void Reset(u32 capacity, u32 maximum)
    {
        Free();
        m_Capacity = capacity;
        m_Maximum = maximum != 0 ? maximum : capacity;
        m_Alignment = 16;
        m_Count = 0;
        m_Items = static_cast<T*>(KCollection::AllocBytes(u64(capacity) * sizeof(T), StorageAlignment()));
    }
    // Capacity 16, no maximum.
    void Reset() { Reset(16, KCollection::NO_MAXIMUM); }
    // As Reset (capacity, maximum), then count elements in use, each
    // default-constructed (zero for plain types). count is capped at capacity.
    void ResetWithCount(u32 capacity, u32 count, u32 maximum)
    {
        Reset(capacity, maximum);
        if (count > m_Capacity)
        {
            count = m_Capacity;
        }
        for (u32 i = 0; i < count; ++i)
        {
            new (&m_Items[i]) T();
        }
        m_Count = count;
    }
    // As Init (n), with count n and every element zeroed.
    void AllocateZeroed(u32 n)
    {
        static_assert(std::is_trivially_copyable<T>::value, "zeroed elements must be plain data");
        Reset(n, 0);
        if (n != 0)
        {
            std::memset(static_cast<void*>(m_Items), 0, uptr(n) * sizeof(T));
        }
        m_Count = n;
    }

    // Destroys the elements; the storage is kept.
    void Clear()
    {
        KCollection::DestroyRange(m_Items, m_Count);
        m_Count = 0;
    }
    // Count 0, storage freed; capacity, maximum and alignment 0.
    void Free()
    {
        Clear();
        KCollection::FreeBytes(m_Items);
        m_Items = nullptr;
        m_Capacity = 0;
        m_Maximum = 0;
        m_Alignment = 0;
    }
    void FreeStorage() { Free(); }

    // Grows the storage by the engine's rule. False when the array is at its
    // maximum.
    bool Grow()
    {
        u32 grown = KCollection::GrowCapacity(m_Capacity, m_Maximum);
        if (grown <= m_Capacity)
        {
            return false;
        }
        m_Items = KCollection::Relocate(m_Items, m_Count, grown, StorageAlignment());
        m_Capacity = grown;
        return true;
    }
    // Makes room for at least n elements (not beyond the maximum). False when
    // the maximum does not allow it.
    bool Reserve(u32 n)
    {
        if (n <= m_Capacity)
        {
            return true;
        }
        if (n > m_Maximum)
        {
            return false;
        }
        m_Items = KCollection::Relocate(m_Items, m_Count, n, StorageAlignment());
        m_Capacity = n;
        return true;
    }

    // Appends a default-constructed element; null when the array is full.
    T* AddNew()
    {
        if (!MakeRoom())
        {
            return nullptr;
        }
        T* slot = new (&m_Items[m_Count]) T();
        ++m_Count;
        return slot;
    }
    T* PushBack() { return AddNew(); }
    T* PushBack(const T& value)
    {
        if (m_Count == m_Capacity && m_Items != nullptr && &value >= m_Items && &value < m_Items + m_Count)
        {
            T copy(value); // the value lives in the block about to move
            return PushBack(std::move(copy));
        }
        if (!MakeRoom())
        {
            return nullptr;
        }
        T* slot = new (&m_Items[m_Count]) T(value);
        ++m_Count;
        return slot;
    }
    T* PushBack(T&& value)
    {
        if (m_Count == m_Capacity && m_Items != nullptr && &value >= m_Items && &value < m_Items + m_Count)
        {
            T moved(std::move(value));
            return PushBack(std::move(moved));
        }
        if (!MakeRoom())
        {
            return nullptr;
        }
        T* slot = new (&m_Items[m_Count]) T(std::move(value));
        ++m_Count;
        return slot;
    }

    // Removes the first element equal to value by moving the last element into
    // its place. Answers its former index, or the count when absent.
    u32 RemoveSwap(const T& value)
    {
        u32 index = Find(value);
        if (index < m_Count)
        {
            RemoveAtSwap(index);
        }
        return index;
    }
    // Removes the element at index by moving the last one into its place.
    void RemoveAtSwap(u32 index)
    {
        if (index >= m_Count)
        {
            return;
        }
        u32 last = m_Count - 1;
        if (index != last)
        {
            m_Items[index] = std::move(m_Items[last]);
        }
        m_Items[last].~T();
        m_Count = last;
    }
    // Removes the element at index, keeping the order of the others.
    void RemoveAt(u32 index)
    {
        if (index >= m_Count)
        {
            return;
        }
        for (u32 i = index; i + 1 < m_Count; ++i)
        {
            m_Items[i] = std::move(m_Items[i + 1]);
        }
        m_Items[m_Count - 1].~T();
        --m_Count;
    }
    // Inserts before index (index = count appends); null when full or index is
    // past the end.
    T* InsertAt(u32 index, const T& value)
    {
        if (index > m_Count)
        {
            return nullptr;
        }
        if (index == m_Count)
        {
            return PushBack(value);
        }
        T copy(value);
        if (!MakeRoom())
        {
            return nullptr;
        }
        new (&m_Items[m_Count]) T(std::move(m_Items[m_Count - 1]));
        for (u32 i = m_Count - 1; i > index; --i)
        {
            m_Items[i] = std::move(m_Items[i - 1]);
        }
        m_Items[index] = std::move(copy);
        ++m_Count;
        return &m_Items[index];
    }
    void PopBack()
    {
        if (m_Count != 0)
        {
            m_Items[--m_Count].~T();
        }
    }

    // Index of the first element equal to value, or the count.
    u32 Find(const T& value) const
    {
        for (u32 i = 0; i < m_Count; ++i)
        {
            if (m_Items[i] == value)
            {
                return i;
            }
        }
        return m_Count;
    }
    bool Contains(const T& value) const { return Find(value) < m_Count; }

    u32 GetCount() const { return m_Count; }
    u32 GetCapacity() const { return m_Capacity; }
    u32 GetMaximum() const { return m_Maximum; }
    s32 GetAlignment() const { return m_Alignment; }
    bool IsEmpty() const { return m_Count == 0; }
    // No room left and no growth allowed.
    bool IsFull() const { return m_Count >= m_Capacity && m_Capacity >= m_Maximum; }
    T* GetData() { return m_Items; }
    const T* GetData() const { return m_Items; }
    // Address of an element; null outside 0 .. count - 1.
    T* ElementAt(u32 index) { return index < m_Count ? &m_Items[index] : nullptr; }
    const T* ElementAt(u32 index) const { return index < m_Count ? &m_Items[index] : nullptr; }
    T& operator[](u32 index) { return m_Items[index]; }
    const T& operator[](u32 index) const { return m_Items[index]; }
    T& Back() { return m_Items[m_Count - 1]; }
    const T& Back() const { return m_Items[m_Count - 1]; }

    T* begin() { return m_Items; }
    T* end() { return m_Items + m_Count; }
    const T* begin() const { return m_Items; }
    const T* end() const { return m_Items + m_Count; }

private:
    u32 StorageAlignment() const
    {
        u32 a = m_Alignment > 0 ? u32(m_Alignment) : 16u;
        return a < alignof(T) ? u32(alignof(T)) : a;
    }
    bool MakeRoom()
    {
        if (m_Count < m_Capacity)
        {
            return true;
        }
        if (m_Alignment == 0)
        {
            m_Alignment = 16; // freed arrays keep working with the usual alignment
        }
        return Grow();
    }
    void CopyFrom(const CKArray& other)
    {
        if (other.m_Count > m_Capacity)
        {
            if (m_Maximum < other.m_Count)
            {
                m_Maximum = other.m_Maximum;
            }
            Reserve(other.m_Count);
        }
        for (u32 i = 0; i < other.m_Count; ++i)
        {
            PushBack(other.m_Items[i]);
        }
    }

    u32 m_Capacity;
    u32 m_Maximum;
    s32 m_Alignment;
    u32 m_Count;
    T* m_Items;
};
