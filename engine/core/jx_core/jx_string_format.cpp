/*
 * Formats, compares, replaces and parses C strings for callers that supply their own buffers. The
 * formatters all end in KStrFormatNV, which bounds the output, terminates it and answers the
 * length really stored. Formatting and floating-point parsing run under the C locale, so the
 * decimal separator is a point whatever the process has selected.
 */
#include "jx_core/jx_string_format.h"

#include "jx_core/jx_str_locale.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

u32 KStrFormatNV(char* buffer, u32 size, const char* format, va_list args)
{
    if (buffer == nullptr || size == 0)
    {
        return 0;
    }
    if (format == nullptr)
    {
        buffer[0] = 0;
        return 0;
    }
    int n;
    {
        KStrCLocaleScope cLocale;
        n = vsnprintf(buffer, size, format, args);
    }
    u32 written;
    if (n < 0)
    {
        // An encoding error leaves the buffer undefined: answer an empty text.
        written = 0;
    }
    else if (u32(n) >= size)
    {
        // vsnprintf answers the length the whole text would have had. With size 64 and a text of
        // 100 characters, n is 100 but 63 were stored.
        written = size - 1;
    }
    else
    {
        written = u32(n);
    }
    buffer[written] = 0;
    return written;
}

u32 KStrFormatN(char* buffer, u32 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    u32 n = KStrFormatNV(buffer, size, format, args);
    va_end(args);
    return n;
}

// The size is fixed by the name and not checked against the buffer, so the caller must supply at
// least that many bytes.
#define JX_DEFINE_FIXED_FORMATTER(name, size)                                                                          \
    u32 name(char* buffer, const char* format, ...)                                                                    \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        u32 n = KStrFormatNV(buffer, size, format, args);                                                              \
        va_end(args);                                                                                                  \
        return n;                                                                                                      \
    }

JX_DEFINE_FIXED_FORMATTER(KStrFormat64, 64)
JX_DEFINE_FIXED_FORMATTER(FormatString128, 128)
JX_DEFINE_FIXED_FORMATTER(KStrFormat256, 256)
JX_DEFINE_FIXED_FORMATTER(KStrFormat260, 260)
JX_DEFINE_FIXED_FORMATTER(FormatString, 1024)

static inline char LowerASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool KStrEqualsNoCase(const char* a, const char* b)
{
    // Two nulls are equal, but null differs from an empty string.
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (LowerASCII(*a) != LowerASCII(*b))
            return false;
    }
    // The loop stops at the first terminator, so this holds only when both strings end together.
    return *a == *b;
}

// Works in one pass from left to right and never searches the replacement text again. Output that
// does not fit is cut: "a.TGA" with ".tga" replaced by ".png" and a destination of 4 bytes gives
// "a.p" and answers 3. An empty or null pattern copies the source; a null replacement deletes the
// matches.
u32 KStrReplaceNoCase(char* destination, u32 destinationSize, const char* source, const char* pattern,
                      const char* replacement)
{
    if (destination == nullptr || destinationSize == 0)
    {
        return 0;
    }
    if (source == nullptr)
    {
        destination[0] = 0;
        return 0;
    }
    size_t patternLength = pattern != nullptr ? strlen(pattern) : 0;
    size_t replacementLength = replacement != nullptr ? strlen(replacement) : 0;
    u32 out = 0;
    const u32 limit = destinationSize - 1;
    const char* p = source;
    while (*p != 0 && out < limit)
    {
        bool match = patternLength != 0;
        for (size_t i = 0; match && i < patternLength; ++i)
        {
            // A mismatch at the source's terminator ends the comparison there.
            if (LowerASCII(p[i]) != LowerASCII(pattern[i]))
            {
                match = false;
            }
        }
        if (match)
        {
            for (size_t i = 0; i < replacementLength && out < limit; ++i)
            {
                destination[out++] = replacement[i];
            }
            p += patternLength;
        }
        else
        {
            destination[out++] = *p++;
        }
    }
    destination[out] = 0;
    return out;
}

void KStrReplaceChar(char* text, char from, char to)
{
    if (text == nullptr || from == 0)
    {
        return;
    }
    // When to is 0, the loop still steps past the terminator it has just written and goes on to
    // the original end.
    for (; *text != 0; ++text)
    {
        if (*text == from)
        {
            *text = to;
        }
    }
}

f64 KStrToF64(const char* text)
{
    if (text == nullptr)
    {
        return 0.0;
    }
    KStrCLocaleScope cLocale;
    return strtod(text, nullptr);
}

s32 KStrToS32(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    // Parsing in 64 bits lets out-of-range values be clamped: "3000000000" gives 2147483647. Text
    // without leading digits gives 0, and "12ab" gives 12.
    long long v = strtoll(text, nullptr, 10);
    if (v > INT_MAX)
    {
        return INT_MAX;
    }
    if (v < INT_MIN)
    {
        return INT_MIN;
    }
    return s32(v);
}
