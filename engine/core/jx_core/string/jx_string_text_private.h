#pragma once

// Byte-level text helpers shared by the string classes (CKStr, CKStrUTF8).
// Internal to jx_core: not part of the public string interface.

#include "jx_core/base/jx_types.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/string/jx_string_format.h"

#include <cstring>

namespace JxStrText
{

inline char LowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline char UpperASCII(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Value of a hexadecimal digit, or -1 for any other character.
inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// One to eight hexadecimal digits and nothing else.
inline bool IsHexText(const char* text, u32 length)
{
    if (length == 0 || length > 8)
    {
        return false;
    }
    for (u32 i = 0; i < length; ++i)
    {
        if (HexValue(text[i]) < 0)
        {
            return false;
        }
    }
    return true;
}

// An optional '-' then digits; with allowSeparator one '.' or ',' may stand
// among them. At least one digit is needed.
inline bool IsNumberText(const char* text, u32 length, bool allowSeparator)
{
    u32 i = 0;
    if (length > 0 && text[0] == '-')
    {
        i = 1;
    }
    bool separator = false;
    bool digit = false;
    for (; i < length; ++i)
    {
        char c = text[i];
        if (IsDigit(c))
        {
            digit = true;
        }
        else if (allowSeparator && !separator && (c == '.' || c == ','))
        {
            separator = true;
        }
        else
        {
            return false;
        }
    }
    return digit;
}

// Parses the first length bytes of text as a float, reading ',' as '.'. The
// text need not be terminated: a terminated copy is parsed.
inline f64 ParseFloatCopy(const char* text, u32 length)
{
    char local[128];
    char* copy = local;
    if (length >= sizeof(local))
    {
        copy = static_cast<char*>(KMemory::Alloc(length + 1, 16));
        if (copy == nullptr)
        {
            KMemory::OutOfMemory(length + 1);
        }
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    KStrReplaceChar(copy, ',', '.');
    f64 value = KStrToF64(copy);
    if (copy != local)
    {
        KMemory::Free(copy);
    }
    return value;
}

// "%f" for negative decimals, otherwise that many decimals.
inline u32 FormatFloat(char (&text)[128], f32 value, s32 decimals)
{
    char format[64];
    if (decimals < 0)
    {
        strcpy(format, "%f");
    }
    else
    {
        KStrFormat64(format, "%%.%df", decimals);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return KStrFormatN(text, sizeof(text), format, f64(value));
#pragma GCC diagnostic pop
}

// Byte offset of the first pattern at or after from, or -1. An empty pattern
// is found at from. ignoreCase folds ASCII letters only.
inline s32 FindBytes(const char* text, u32 length, u32 from, const char* pattern, u32 patternLength, bool ignoreCase)
{
    if (from > length || patternLength > length - from)
    {
        return -1;
    }
    if (patternLength == 0)
    {
        return s32(from);
    }
    for (u32 i = from; i + patternLength <= length; ++i)
    {
        u32 j = 0;
        if (ignoreCase)
        {
            while (j < patternLength && LowerASCII(text[i + j]) == LowerASCII(pattern[j]))
            {
                ++j;
            }
        }
        else
        {
            while (j < patternLength && text[i + j] == pattern[j])
            {
                ++j;
            }
        }
        if (j == patternLength)
        {
            return s32(i);
        }
    }
    return -1;
}

// Index of the first byte the ASCII case change would alter, or length.
inline u32 FirstCaseChange(const char* text, u32 length, bool toUpper)
{
    const char first = toUpper ? 'a' : 'A';
    const char last = toUpper ? 'z' : 'Z';
    for (u32 i = 0; i < length; ++i)
    {
        if (text[i] >= first && text[i] <= last)
        {
            return i;
        }
    }
    return length;
}

inline void ChangeCaseASCII(char* text, u32 length, bool toUpper)
{
    for (u32 i = 0; i < length; ++i)
    {
        text[i] = toUpper ? UpperASCII(text[i]) : LowerASCII(text[i]);
    }
}

} // namespace JxStrText
