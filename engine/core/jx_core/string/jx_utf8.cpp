/*
 * Encodes, decodes, counts and validates UTF-8 sequences of up to 6 bytes. Counting and validation
 * jump over ASCII runs in blocks and handle single sequences only where a block holds a byte with
 * its top bit set or the tail is short. Decoding is lenient and always moves on past malformed
 * bytes, while validation stops at the first error.
 */
#include "jx_core/string/jx_utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Bytes from pos on that are plain ASCII, many at a time: where the next
// byte with its top bit set may stand (pos itself when it is one).
inline u32 SkipAscii(const u8* p, u32 pos, u32 length)
{
#if defined(__SSE2__)
    // Needs pos <= length, as the difference is unsigned; written this way, no sum can overflow.
    while (length - pos >= 32)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
        {
            // The 8-byte loop below narrows down the block that holds the non-ASCII byte.
            break;
        }
        pos += 32;
    }
#endif
    while (length - pos >= 8)
    {
        u64 word;
        // The copy allows a load from an unaligned address.
        std::memcpy(&word, p + pos, 8);
        if ((word & 0x8080808080808080ull) != 0)
        {
            break;
        }
        pos += 8;
    }
    // The byte here may still be ASCII, so callers handle one character and then call again.
    return pos;
}
} // namespace

u32 KUTF8SequenceLength(u8 lead)
{
    if (lead < 0x80)
    {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0)
    {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0)
    {
        return 4;
    }
    if ((lead & 0xFC) == 0xF8)
    {
        return 5;
    }
    if ((lead & 0xFE) == 0xFC)
    {
        return 6;
    }
    return 0;
}

u32 KUTF8EncodedSize(u32 c)
{
    if (c < 0x80)
    {
        return 1;
    }
    if (c < 0x800)
    {
        return 2;
    }
    if (c < 0x10000)
    {
        return 3;
    }
    if (c < 0x200000)
    {
        return 4;
    }
    if (c <= 0x3FFFFFF)
    {
        return 5;
    }
    if (c <= 0x7FFFFFFF)
    {
        return 6;
    }
    return 0;
}

// Payload bits of the lead byte of a sequence of n bytes.
static inline u32 LeadBits(u8 lead, u32 n)
{
    // The mask for 3 bytes is 0x7F >> 3 = 0x0F; for 1 byte it would drop bit 6, hence the separate
    // case.
    return n == 1 ? lead : u32(lead) & (0x7Fu >> n);
}

u32 KUTF8Decode(const char* text, u32* length, u32 available)
{
    u32 dummy;
    if (length == nullptr)
    {
        length = &dummy;
    }
    *length = 0;
    if (text == nullptr || available == 0 || text[0] == 0)
    {
        return 0;
    }
    const u8* p = reinterpret_cast<const u8*>(text);
    u32 n = KUTF8SequenceLength(p[0]);
    if (n == 0)
    {
        *length = 1;
        return KUTF8_REPLACEMENT_CHAR;
    }
    u32 value = LeadBits(p[0], n);
    for (u32 i = 1; i < n; ++i)
    {
        // A terminator is not a continuation byte, so this never reads past it.
        if (i >= available || (p[i] & 0xC0) != 0x80)
        {
            *length = i;
            // The byte that broke the sequence is left for the next call: E2 82 41 gives U+FFFD
            // with length 2, then 'A'.
            return KUTF8_REPLACEMENT_CHAR;
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    *length = n;
    return value;
}

u32 KUTF8Encode(u32 c, char* out)
{
    u32 n = KUTF8EncodedSize(c);
    if (n == 0)
    {
        return 0;
    }
    if (n == 1)
    {
        out[0] = char(c);
        return 1;
    }
    static const u8 kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Filled from the back, 6 bits at a time, until c holds just the lead's bits: 0x20AC becomes
    // E2 82 AC.
    for (u32 i = n - 1; i > 0; --i)
    {
        out[i] = char(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = char(kLeadMarks[n] | c);
    return n;
}

u32 KUTF8CountChars(const char* text, u32 byteCount)
{
    u32 count = 0;
    u32 pos = 0;
    while (pos < byteCount)
    {
        // Each ASCII byte (a zero too) is one character.
        const u32 plain = SkipAscii(reinterpret_cast<const u8*>(text), pos, byteCount);
        count += plain - pos;
        pos = plain;
        if (pos == byteCount)
        {
            break;
        }
        u32 len;
        // KUTF8Decode answers length 0 at a zero byte, which would keep this loop from advancing.
        if (text[pos] == 0)
        {
            len = 1;
        }
        else
        {
            KUTF8Decode(text + pos, &len, byteCount - pos);
        }
        pos += len;
        ++count;
    }
    return count;
}

bool KUTF8IsValid(const void* bytes, u32 length)
{
    const u8* p = static_cast<const u8*>(bytes);
    u32 pos = 0;
    while (pos < length)
    {
        pos = SkipAscii(p, pos, length);
        if (pos == length)
        {
            break;
        }
        u32 n = KUTF8SequenceLength(p[pos]);
        // The length check also keeps the reads of p[pos + i] below inside the block.
        if (n == 0 || n > length - pos)
        {
            return false;
        }
        u32 value = LeadBits(p[pos], n);
        for (u32 i = 1; i < n; ++i)
        {
            u8 b = p[pos + i];
            if ((b & 0xC0) != 0x80)
            {
                return false;
            }
            value = (value << 6) | (b & 0x3Fu);
        }
        // Rejects overlong forms: C0 80 decodes to 0, which needs 1 byte, not 2.
        if (KUTF8EncodedSize(value) != n)
        {
            return false;
        }
        pos += n;
    }
    return true;
}
