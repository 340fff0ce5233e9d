// Storage helpers shared by the containers: new blocks come from the calling
// thread's current allocator, resized and freed blocks go through the
// allocator that owns them. A failed allocation is the out-of-memory path.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/memory/jx_memory.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace KCollection
{

constexpr u32 NO_MAXIMUM = 0xFFFFFFFFu;

// The engine's growth rule: a quarter plus 16, capped at the maximum.
inline u32 GrowCapacity(u32 capacity, u32 maximum)
{
    u64 grown = u64(capacity) + capacity / 4 + 16;
    if (grown > maximum)
    {
        grown = maximum;
    }
    return u32(grown);
}

inline void* AllocBytes(u64 bytes, u32 alignment)
{
    if (bytes == 0)
    {
        return nullptr;
    }
    if (bytes != uptr(bytes))
    {
        KMemory::OutOfMemory(uptr(-1));
    }
    void* block = KMemory::Alloc(uptr(bytes), alignment);
    if (block == nullptr)
    {
        KMemory::OutOfMemory(uptr(bytes));
    }
    return block;
}

inline void* AllocZeroed(u64 bytes, u32 alignment)
{
    void* block = AllocBytes(bytes, alignment);
    if (block != nullptr)
    {
        std::memset(block, 0, uptr(bytes));
    }
    return block;
}

inline void FreeBytes(void* block)
{
    KMemory::Free(block);
}

// Resizes a block of count live elements to room for newCapacity elements:
// byte-wise through the owner's Realloc for trivially copyable types, by move
// construction into a block of the same owner for the others.
template <class T> T* Relocate(T* items, u32 count, u32 newCapacity, u32 alignment)
{
    u64 bytes = u64(newCapacity) * sizeof(T);
    if (bytes != uptr(bytes))
    {
        KMemory::OutOfMemory(uptr(-1));
    }
    if (alignment < alignof(T))
    {
        alignment = alignof(T);
    }
    if constexpr (std::is_trivially_copyable<T>::value)
    {
        void* block = KMemory::Realloc(items, uptr(bytes), alignment);
        if (block == nullptr && bytes != 0)
        {
            KMemory::OutOfMemory(uptr(bytes));
        }
        return static_cast<T*>(block);
    }
    else
    {
        KMemory::CAllocator* owner =
            items != nullptr ? KMemory::GetAllocatorOfPointer(items) : KMemory::GetCurrentAllocator();
        T* fresh = nullptr;
        if (bytes != 0)
        {
            fresh = static_cast<T*>(owner->Alloc(uptr(bytes), alignment));
            if (fresh == nullptr)
            {
                KMemory::OutOfMemory(uptr(bytes));
            }
        }
        u32 keep = count < newCapacity ? count : newCapacity;
        for (u32 i = 0; i < keep; ++i)
        {
            new (&fresh[i]) T(std::move(items[i]));
        }
        for (u32 i = 0; i < count; ++i)
        {
            items[i].~T();
        }
        if (items != nullptr)
        {
            owner->Free(items);
        }
        return fresh;
    }
}

template <class T> void DestroyRange(T* items, u32 count)
{
    if constexpr (!std::is_trivially_destructible<T>::value)
    {
        for (u32 i = 0; i < count; ++i)
        {
            items[i].~T();
        }
    }
    else
    {
        (void)items;
        (void)count;
    }
}

} // namespace KCollection
