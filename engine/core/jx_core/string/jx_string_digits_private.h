#pragma once

// Decimal digit runs read eight bytes at a time, for the number readers of
// jx_core. Internal to jx_core.

#include "jx_core/base/jx_sanitizer.h"
#include "jx_core/base/jx_types.h"

#include <cstring>

namespace JxStrDigits
{

// Digit runs of up to seven are found and converted from one eight-byte
// read, without a branch per digit. A read may pass the end of the text but
// never the end of its 4 KB page; the sanitizers track bytes, not pages, so
// their builds read byte by byte.
constexpr bool kWordReads = !JX_SANITIZED;

// Bytes of a little-endian word that are not ASCII digits are non-zero. A
// carry out of a non-digit byte may mark the bytes after it, never before.
__attribute__((always_inline)) inline u64 NonDigitBytes(u64 word)
{
    const u64 high = 0xF0F0F0F0F0F0F0F0ull;
    const u64 digitHigh = 0x3030303030303030ull;
    return ((word & high) ^ digitHigh) | (((word + 0x0606060606060606ull) & high) ^ digitHigh);
}

// The value of the first n (0 to 7) digit bytes of the word: moved to the
// top, they have zeros before them, and three multiplications combine pairs,
// quadruples and the whole.
__attribute__((always_inline)) inline u64 DigitsValue(u64 word, u32 n)
{
    u64 v = n == 0 ? 0 : (word & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - n));
    v = (v * 2561) >> 8;
    v = ((v & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    return ((v & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
}

// The run of digits at p when it is shorter than eight and one read may take
// it; false otherwise.
__attribute__((always_inline)) inline bool ShortDigitRun(const char* p, u32& count, u64& value)
{
    if (!kWordReads || (uptr(p) & 4095) > 4096 - 8)
    {
        return false;
    }
    u64 word;
    std::memcpy(&word, p, sizeof(word));
    const u64 others = NonDigitBytes(word);
    if (others == 0)
    {
        return false;
    }
    count = u32(__builtin_ctzll(others)) / 8;
    value = DigitsValue(word, count);
    return true;
}

} // namespace JxStrDigits
