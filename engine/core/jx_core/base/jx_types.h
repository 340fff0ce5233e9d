// Basic types shared by every engine and game file.
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

// u8 ... s64, uptr and sptr come from the host, the lowest layer.
typedef float f32;
typedef double f64;

// Four-character code with the first letter in the most significant byte, as
// the multi-character constants 'KBAS' produce.
constexpr u32 JxFourCC(char a, char b, char c, char d)
{
    return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}

#define JX_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
