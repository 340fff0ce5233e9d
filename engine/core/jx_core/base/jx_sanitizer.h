// JX_SANITIZED is 1 in builds under the address or thread sanitizer, with
// either compiler: code that reads whole words past a text's end (safe within
// a page, but not byte-exact) reads byte by byte there, and the heap keeps
// its lock.
//
// JX_ADDRESS_SANITIZED is 1 under the address sanitizer alone. Allocators
// that carve blocks out of bigger ones mark what no caller may touch (gaps
// between blocks, freed blocks) with KPoisonMemory, so that the sanitizer
// reports an access there as it would for a block of its own heap;
// KUnpoisonMemory makes a range usable again. Both do nothing elsewhere.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define JX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define JX_SANITIZED 1
#endif
#endif
#ifndef JX_SANITIZED
#define JX_SANITIZED 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define JX_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JX_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef JX_ADDRESS_SANITIZED
#define JX_ADDRESS_SANITIZED 0
#endif

#if JX_ADDRESS_SANITIZED
extern "C" void __asan_poison_memory_region(void const volatile* address, std::size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* address, std::size_t size);
extern "C" int __asan_address_is_poisoned(void const volatile* address);
#endif

inline void KPoisonMemory(const void* address, std::size_t size)
{
#if JX_ADDRESS_SANITIZED
    __asan_poison_memory_region(address, size);
#else
    (void)address;
    (void)size;
#endif
}

inline void KUnpoisonMemory(const void* address, std::size_t size)
{
#if JX_ADDRESS_SANITIZED
    __asan_unpoison_memory_region(address, size);
#else
    (void)address;
    (void)size;
#endif
}

// True when the sanitizer would report an access to the byte (never without
// the address sanitizer).
inline bool KIsMemoryPoisoned(const void* address)
{
#if JX_ADDRESS_SANITIZED
    return __asan_address_is_poisoned(address) != 0;
#else
    (void)address;
    return false;
#endif
}
