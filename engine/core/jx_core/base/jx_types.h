// Basic types shared by every engine and game file.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int8_t s8;
typedef std::int16_t s16;
typedef std::int32_t s32;
typedef std::int64_t s64;
typedef float f32;
typedef double f64;

// Pointer-sized integers: a "32-bit address" of the original layouts is a
// pointer here.
typedef std::uintptr_t uptr;
typedef std::intptr_t sptr;

// Four-character code with the first letter in the most significant byte, as
// the multi-character constants 'KBAS' produce.
constexpr u32 JxFourCC(char a, char b, char c, char d)
{
    return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}

#define JX_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
