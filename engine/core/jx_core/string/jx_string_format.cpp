#include "jx_core/string/jx_string_format.h"

#include "jx_core/string/jx_str_locale.h"
#include "jx_core/string/jx_string_digits_private.h"
#include "jx_core/string/jx_string_text_private.h"

#include <cerrno>
#include <charconv>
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

bool KStrEqualsNoCase(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (JxStrText::LowerASCII(*a) != JxStrText::LowerASCII(*b))
            return false;
    }
    return *a == *b;
}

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
            if (JxStrText::LowerASCII(p[i]) != JxStrText::LowerASCII(pattern[i]))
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
    for (; *text != 0; ++text)
    {
        if (*text == from)
        {
            *text = to;
        }
    }
}

namespace
{

bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr f64 kPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal of at most 2^53 in its digits and a power of ten within 10^22
// is one exact value times or divided by another exact one: a single IEEE
// operation, rounded as strtod rounds. Answers false for anything else.
bool ParseShortDecimal(const char* p, bool negative, f64& value)
{
    constexpr u64 kExactLimit = u64(1) << 53;
    u64 digits = 0;
    s32 exponent = 0;
    for (; IsDigitChar(*p); ++p)
    {
        digits = digits * 10 + u64(*p - '0');
        if (digits > kExactLimit)
        {
            return false;
        }
    }
    if (*p == '.')
    {
        for (++p; IsDigitChar(*p); ++p)
        {
            digits = digits * 10 + u64(*p - '0');
            --exponent;
            if (digits > kExactLimit)
            {
                return false;
            }
        }
    }
    if (*p == 'e' || *p == 'E')
    {
        const char* e = p + 1;
        bool negativeExponent = *e == '-';
        if (*e == '-' || *e == '+')
        {
            ++e;
        }
        if (IsDigitChar(*e))
        {
            s32 given = 0;
            for (; IsDigitChar(*e); ++e)
            {
                given = given < 1000 ? given * 10 + (*e - '0') : given;
            }
            exponent += negativeExponent ? -given : given;
        }
    }
    if (exponent < -22 || exponent > 22)
    {
        return false;
    }
    f64 v = f64(digits);
    v = exponent < 0 ? v / kPowersOf10[-exponent] : v * kPowersOf10[exponent];
    value = negative ? -v : v;
    return true;
}

// Plain decimal numbers (what data files hold) are read without the C
// library: short ones exactly as above, others with from_chars, which follows
// the C locale's notation and rounds as strtod does. Anything else
// (hexadecimal, infinities, NaN, doubled signs, values out of range) answers
// false and is left to strtod.
bool ParseDecimal(const char* text, f64& value)
{
    const char* p = text;
    while (IsCSpace(*p))
    {
        ++p;
    }
    const char* start = p;
    bool negative = false;
    if (*p == '+')
    {
        start = ++p;
    }
    else if (*p == '-')
    {
        negative = true;
        ++p;
    }
    if (!(IsDigitChar(*p) || (*p == '.' && IsDigitChar(p[1]))) || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')))
    {
        return false;
    }
    if (ParseShortDecimal(p, negative, value))
    {
        return true;
    }
    const char* end = p + std::strlen(p);
    std::from_chars_result r = std::from_chars(start, end, value, std::chars_format::general);
    return r.ec == std::errc();
}

using JxStrDigits::DigitsValue;
using JxStrDigits::kWordReads;
using JxStrDigits::NonDigitBytes;
using JxStrDigits::ShortDigitRun;

constexpr f32 kSigns[2] = {1.0f, -1.0f};
constexpr f64 kInversePowersOf10[8] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
constexpr u64 kScale[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The fast paths below divide a whole number of at most 2^53 by an exact
// power of ten of at most 10^22: one IEEE operation on two exact values, so
// the double is the correctly rounded one strtod gives, and narrowing it gives
// exactly what narrowing strtod's result gives.
__attribute__((always_inline)) inline f32 ExactQuotientNarrowed(u64 digits, u32 decimals, bool negative)
{
    const f32 single = f32(f64(digits) / kPowersOf10[decimals]);
    return negative ? -single : single;
}

// Digits with at most one '.', optionally after a '-', all of them and the
// character after them within one eight-byte read ("1234.56" and its
// terminator; seven bytes after a '-'): the '.' is squeezed out and the
// digits converted at once. False for anything else, an exponent or
// hexadecimal mark after the digits included.
__attribute__((always_inline)) inline bool ParseWordDecimalForFloat(const char* p, f32& value)
{
    if (!kWordReads || (uptr(p) & 4095) > 4096 - 8)
    {
        return false;
    }
    // The read starts at the text whatever its first byte, so that its place
    // never waits on that byte. After a '-' the rest moves down one byte and
    // an 'e' comes in at the top: a number reaching it falls to the full
    // rules, as it would at an exponent.
    u64 word;
    std::memcpy(&word, p, sizeof(word));
    const bool negative = u8(word) == '-';
    word = negative ? (word >> 8) | (u64('e') << 56) : word;
    // Only bytes of 0xFA and up carry into the next byte: the first non-digit
    // is found exactly, and so is the first after a '.'.
    const u64 others = NonDigitBytes(word);
    if (others == 0)
    {
        return false;
    }
    const u32 first = u32(__builtin_ctzll(others)) / 8;
    u64 digits = word;
    u32 count = first;
    u32 decimals = 0;
    u32 end = first;
    if (u8(word >> (8 * first)) == '.')
    {
        const u64 after = first == 7 ? 0 : others & (~u64(0) << (8 * first + 8));
        if (after == 0)
        {
            return false;
        }
        end = u32(__builtin_ctzll(after)) / 8;
        decimals = end - first - 1;
        count = end - 1;
        const u64 below = (u64(1) << (8 * first)) - 1;
        digits = (word & below) | ((word >> 8) & ~below);
    }
    const char stop = char(u8(word >> (8 * end)) | 0x20);
    if (count == 0 || stop == 'e' || stop == 'x')
    {
        return false;
    }
    // Under 10^7 over at most 10^6: such a quotient is never the midpoint
    // between two floats, and lies at least 2^28 / 10^6 units of a double
    // from every midpoint, while the product by the rounded inverse is within
    // two units of the quotient. Rounding the product to float therefore
    // gives the float nearest the quotient, which is also what narrowing
    // strtod's double gives.
    const f32 single = f32(f64(DigitsValue(digits, count)) * kInversePowersOf10[decimals]);
    // Signs vary from value to value: multiplied in rather than branched on.
    value = single * kSigns[negative ? 1 : 0];
    return true;
}

// An optional '-', up to seven digits, optionally '.' and up to seven more,
// read with word reads; false for anything else.
__attribute__((always_inline)) inline bool ParseShortDecimalForFloat(const char* p, f32& value)
{
    const bool negative = *p == '-';
    p += negative ? 1 : 0;
    u32 wholeCount = 0;
    u32 decimals = 0;
    u64 whole = 0;
    u64 part = 0;
    if (!ShortDigitRun(p, wholeCount, whole))
    {
        return false;
    }
    p += wholeCount;
    if (*p == '.')
    {
        if (!ShortDigitRun(p + 1, decimals, part))
        {
            return false;
        }
        p += 1 + decimals;
    }
    if (wholeCount + decimals == 0 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')
    {
        return false;
    }
    value = ExactQuotientNarrowed(whole * kScale[decimals] + part, decimals, negative);
    return true;
}

// A decimal of at most 2^53 in its digits and 22 decimals, no exponent, read
// byte by byte; false for anything else.
bool ParseDecimalForFloat(const char* text, f32& value)
{
    const char* p = text;
    while (IsCSpace(*p))
    {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
    {
        ++p;
    }
    u64 digits = 0;
    u32 count = 0;
    for (; IsDigitChar(*p); ++p, ++count)
    {
        digits = digits * 10 + u64(*p - '0');
    }
    u32 decimals = 0;
    if (*p == '.')
    {
        for (++p; IsDigitChar(*p); ++p, ++decimals)
        {
            digits = digits * 10 + u64(*p - '0');
        }
    }
    count += decimals;
    // No digits, an exponent or a hexadecimal number: the full rules.
    if (count == 0 || count > 19 || decimals > 22 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X' ||
        digits > (u64(1) << 53))
    {
        return false;
    }
    value = ExactQuotientNarrowed(digits, decimals, negative);
    return true;
}

} // namespace

f64 KStrToF64(const char* text)
{
    if (text == nullptr)
    {
        return 0.0;
    }
    f64 value = 0.0;
    if (ParseDecimal(text, value))
    {
        return value;
    }
    KStrCLocaleScope cLocale;
    return strtod(text, nullptr);
}

namespace
{
// Everything but a number of one eight-byte read, kept out of line so that
// reading such a number saves no registers.
__attribute__((noinline)) f32 LongerTextToF32(const char* text)
{
    f32 value = 0.0f;
    if (text != nullptr && (((IsDigitChar(*text) || *text == '-') && ParseShortDecimalForFloat(text, value)) ||
                            ParseDecimalForFloat(text, value)))
    {
        return value;
    }
    return f32(KStrToF64(text));
}
} // namespace

f32 KStrToF32(const char* text)
{
    f32 value;
    if (text != nullptr && ParseWordDecimalForFloat(text, value))
    {
        return value;
    }
    return LongerTextToF32(text);
}

s32 KStrToS32(const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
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
