// The short integer names of the whole tree. The host is the lowest layer, so
// they are defined here once; jx_core's jx_types.h reuses them.
#pragma once

#include <cstdint>

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;

// Pointer-sized integers: a "32-bit address" of the original layouts is a
// pointer here.
typedef std::uintptr_t uptr;
typedef std::intptr_t sptr;
