// CKCountedArray: a fixed-capacity array, a count followed by the element
// slots, for the engine's own bookkeeping (tables that must not allocate).
// A full array refuses another element.
#pragma once

#include "jx_core/base/jx_types.h"

#include <utility>

template <class T, u32 N> class CKCountedArray
{
public:
    constexpr CKCountedArray() : m_Count(0), m_Items{} {}

    // Appends; false (nothing changes) when full.
    bool PushBack(const T& value)
    {
        if (m_Count >= N)
        {
            return false;
        }
        m_Items[m_Count++] = value;
        return true;
    }
    // Removes the first element equal to value by moving the last into its
    // place. Answers its former index, or the count when absent.
    u32 RemoveSwap(const T& value)
    {
        u32 index = Find(value);
        if (index < m_Count)
        {
            RemoveAtSwap(index);
        }
        return index;
    }
    void RemoveAtSwap(u32 index)
    {
        if (index >= m_Count)
        {
            return;
        }
        --m_Count;
        if (index != m_Count)
        {
            m_Items[index] = std::move(m_Items[m_Count]);
        }
        m_Items[m_Count] = T{};
    }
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
    void Clear()
    {
        for (u32 i = 0; i < m_Count; ++i)
        {
            m_Items[i] = T{};
        }
        m_Count = 0;
    }

    u32 GetCount() const { return m_Count; }
    static constexpr u32 GetCapacity() { return N; }
    bool IsFull() const { return m_Count >= N; }
    bool IsEmpty() const { return m_Count == 0; }
    T& operator[](u32 index) { return m_Items[index]; }
    const T& operator[](u32 index) const { return m_Items[index]; }
    T* begin() { return m_Items; }
    T* end() { return m_Items + m_Count; }
    const T* begin() const { return m_Items; }
    const T* end() const { return m_Items + m_Count; }

private:
    u32 m_Count;
    T m_Items[N];
};
