/*
 * Detects the encoding of a byte block and decodes 16-bit text one code point at a time. Detection
 * looks for a byte-order mark first and validates the bytes as UTF-8 only where no UTF-16 mark
 * stands. Latin-1 is the fallback for unmarked blocks that fail that check.
 */
#include "jx_core/string/jx_text_encoding.h"

#include "jx_core/string/jx_utf8.h"

EKTextEncoding KDetectTextEncoding(const void* bytes, u32 length, u32* textStart, u32* textLength)
{
    const u8* p = static_cast<const u8*>(bytes);
    u32 start = 0;
    EKTextEncoding encoding;
    if (p == nullptr)
    {
        // A null block counts as empty, which passes the UTF-8 check, so the answer is UTF-8 with
        // start and length 0.
        length = 0;
    }
    if (length >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
    {
        if ((length & 1) != 0)
        {
            encoding = eTextEncodingInvalid;
        }
        else
        {
            encoding = p[0] == 0xFF ? eTextEncodingUTF16LE : eTextEncodingUTF16BE;
            start = 2;
        }
    }
    else if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
    {
        if (KUTF8IsValid(p + 3, length - 3))
        {
            encoding = eTextEncodingUTF8;
            start = 3;
        }
        else
        {
            encoding = eTextEncodingInvalid;
        }
    }
    else
    {
        encoding = KUTF8IsValid(p, length) ? eTextEncodingUTF8 : eTextEncodingLatin1;
    }
    if (textStart != nullptr)
    {
        *textStart = start;
    }
    if (textLength != nullptr)
    {
        *textLength = length - start;
    }
    return encoding;
}

u32 KUTF16Decode(const char16_t* units, u32 available, u32* unitsTaken)
{
    u32 dummy;
    if (unitsTaken == nullptr)
    {
        unitsTaken = &dummy;
    }
    if (units == nullptr || available == 0)
    {
        *unitsTaken = 0;
        return 0;
    }
    u32 u = units[0];
    *unitsTaken = 1;
    if (u >= 0xD800 && u <= 0xDBFF)
    {
        if (available >= 2 && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
        {
            *unitsTaken = 2;
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (u32(units[1]) - 0xDC00);
        }
        // Only the high surrogate is taken, so the unit after it is decoded by itself on the next
        // call.
        return KUTF8_REPLACEMENT_CHAR;
    }
    if (u >= 0xDC00 && u <= 0xDFFF)
    {
        return KUTF8_REPLACEMENT_CHAR;
    }
    return u;
}

u32 KUTF16Length(const char16_t* text)
{
    u32 n = 0;
    if (text != nullptr)
    {
        while (text[n] != 0)
        {
            ++n;
        }
    }
    return n;
}
