/*
 * Converts XML text to numbers, booleans, four-character codes and other encodings, and formats
 * floats. The KXmlValue functions take zero-terminated text and make what they can of it, while
 * the KXmlText getters take a length, test the text first and answer the caller's default when it
 * does not qualify. Multi-byte text goes through DecodeUTF8 for both counting and converting, so
 * sizes worked out beforehand match what is written. Nothing is kept between calls.
 */
#include "jx_core/xml/jx_xml_value.h"

#include "jx_core/string/jx_string_digits_private.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/string/jx_string_text_private.h"

#include <cstring>

namespace
{
using JxStrText::HexValue;
using JxStrText::IsDigit;

// A fixed set, independent of the locale. Zero is not in it, so the skipping loop in KXmlValueInt
// stops at the terminator.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of every byte as a hexadecimal digit, -1 for other bytes.
struct SHexDigits
{
    constexpr SHexDigits() : m_Values()
    {
        // The letter 'f' gives 102 - 97 + 10 = 15. The element type must stay signed for the -1
        // entries.
        for (int c = 0; c < 256; ++c)
            m_Values[c] = s8(c >= '0' && c <= '9'   ? c - '0'
                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1);
    }
    s8 m_Values[256];
};
constexpr SHexDigits kHexDigits;

// Equal to a lower-case ASCII word without regard to ASCII case (what
// strcasecmp compares in the C locale).
bool EqualsWordIgnoringCase(const char* text, u32 length, const char* word)
{
    for (u32 i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        // Testing for the word's end keeps a longer text from indexing past it, even if that text
        // holds a zero byte.
        if (word[i] == 0 || c != word[i])
            return false;
    }
    // Rejects a mere beginning such as "tru".
    return word[length] == 0;
}

// One UTF-8 sequence at text[i]; answers the code point and advances i. A
// broken or truncated sequence answers -1 and advances one byte.
s32 DecodeUTF8(const char* text, u32 length, u32& i)
{
    // The lead byte's high bits give the sequence length and its low bits start the code point: C3
    // A9 begins with 3, then (3 << 6) | 0x29 makes 0xE9. Callers must keep i below length.
    const u8 lead = u8(text[i]);
    u32 n;
    u32 cp;
    if (lead < 0x80)
    {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        n = 2;
        cp = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        n = 3;
        cp = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        n = 4;
        cp = lead & 0x07;
    }
    else if ((lead & 0xFC) == 0xF8)
    {
        n = 5;
        cp = lead & 0x03;
    }
    else if ((lead & 0xFE) == 0xFC)
    {
        n = 6;
        cp = lead & 0x01;
    }
    else
    {
        // A continuation byte without a lead, or FE or FF.
        ++i;
        return -1;
    }
    if (length - i < n)
    {
        // Stepping over the lead alone lets the bytes behind it be tried again, so a cut-off E2 82
        // counts as two broken characters.
        ++i;
        return -1;
    }
    for (u32 k = 1; k < n; ++k)
    {
        const u8 c = u8(text[i + k]);
        if ((c & 0xC0) != 0x80)
        {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += n;
    // The longest form carries 31 bits, so a decoded value is never negative and cannot be taken
    // for the -1 of a broken sequence.
    return s32(cp & 0x7FFFFFFF);
}
} // namespace

// Reads leading digits and ignores what follows them: " -12px" gives -12, and text without digits
// gives 0.
s32 KXmlValueInt(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    // Accumulate as a 64-bit long would (saturating), then wrap to 32 bits.
    u64 magnitude = 0;
    // Eighteen digits never pass the limit: only longer runs are checked.
    for (u32 n = 0; n < 18 && IsDigit(*p); ++n, ++p)
        magnitude = magnitude * 10 + u64(*p - '0');
    bool saturated = false;
    while (IsDigit(*p))
    {
        if (!saturated)
        {
            magnitude = magnitude * 10 + u64(*p - '0');
            if (magnitude > u64(INT64_MAX))
                saturated = true;
        }
        ++p;
    }
    s64 v;
    if (saturated)
        v = negative ? INT64_MIN : INT64_MAX;
    else
        v = negative ? -s64(magnitude) : s64(magnitude);
    // Keeps the low 32 bits, so "4294967297" gives 1.
    return s32(u32(u64(v)));
}

// True for a leading digit run above zero or for the word "true" in any case. A sign or space in
// front makes it false, so "-1" is false here but true in KXmlTextBool.
bool KXmlValueBool(const char* text)
{
    if (!text)
        return false;
    // Values mix digits and words unpredictably: from one eight-byte read
    // both answers are found and one is picked without a branch.
    if (JxStrDigits::kWordReads && (uptr(text) & 4095) <= 4096 - 8)
    {
        // The page offset is at most 4088, so all eight bytes lie in the text's own 4096-byte page
        // and the read cannot fault, even when the text ends sooner.
        u64 word;
        std::memcpy(&word, text, sizeof(word));
        const u64 others = JxStrDigits::NonDigitBytes(word);
        // The first text byte is the lowest of the word, so the lowest marked bit divided by eight
        // is the number of leading digits: 2 for "12".
        const u32 count = others ? u32(__builtin_ctzll(others)) / 8 : 8;
        if (count < 8)
        {
            // OR-ing 0x20 folds exactly the letters of "true" and nothing
            // else onto them; the terminator must follow.
            const bool isTrue = ((word | 0x20202020u) & 0xFFFFFFFFFFull) == 0x0065757274ull;
            // A short run is positive when one of its digits is not '0'.
            const bool positive = ((word ^ 0x3030303030303030ull) & ((u64(1) << (8 * count)) - 1)) != 0;
            // "007" has three digits and one differs from '0', so it is true; "0 9" counts only
            // its first digit and is false.
            return (count != 0 && positive) | (count == 0 && isTrue);
        }
    }
    // Reached by runs of eight or more digits and by texts too near a page end; short texts must
    // get the same answer here as above.
    if (IsDigit(text[0]))
        return KXmlValueInt(text) > 0;
    // Compared up to the word's end, then its terminator: no length needed.
    static const char kTrue[] = "true";
    // A shorter text fails at its terminator, so text[4] is read only after four letters matched.
    for (u32 i = 0; i < 4; ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i]) != kTrue[i])
            return false;
    return text[4] == 0;
}

u32 KXmlValueFourCC(const char* text)
{
    u32 code = 0;
    if (!text)
        return 0;
    // The first character lands in the top byte and missing ones leave zeros: "ab" gives
    // 0x61620000. The u8 cast stops characters above 127 from spreading sign bits over the others.
    for (u32 i = 0; i < 4 && text[i]; ++i)
        code |= u32(u8(text[i])) << (24 - 8 * i);
    return code;
}

u32 KXmlValueHex(const char* text)
{
    u32 v = 0;
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
    {
        // Other characters are skipped while the value is still zero and end it afterwards: "0x1F"
        // passes over the 'x' and gives 31, "10 20" gives 16.
        const int d = kHexDigits.m_Values[u8(*p)];
        if (d >= 0)
            v = v * 16 + u32(d);
        else if (v != 0)
            break;
    }
    return v;
}

f64 KXmlStringToDouble(const char* text)
{
    return KStrToF64(text);
}

f32 KXmlValueFloat(const char* text)
{
    return KStrToF32(text);
}

bool KXmlTextIsInteger(const char* text, u32 length)
{
    return JxStrText::IsNumberText(text, length, false);
}

bool KXmlTextIsFloat(const char* text, u32 length)
{
    return JxStrText::IsNumberText(text, length, true);
}

bool KXmlTextIsHex(const char* text, u32 length)
{
    return JxStrText::IsHexText(text, length);
}

s32 KXmlTextInt(const char* text, u32 length, s32 defaultValue)
{
    if (!text || !KXmlTextIsInteger(text, length))
        return defaultValue;
    // No length is passed on, so the byte behind the text must not be a digit; the usual
    // terminator serves.
    return KXmlValueInt(text);
}

bool KXmlTextBool(const char* text, u32 length, bool defaultValue)
{
    if (!text)
        return defaultValue;
    if (KXmlTextIsInteger(text, length))
    {
        // Any non-zero number is true, "-1" included; long digit runs count
        // as non-zero as long as one digit is.
        for (u32 i = 0; i < length; ++i)
            if (text[i] >= '1' && text[i] <= '9')
                return true;
        return false;
    }
    if (EqualsWordIgnoringCase(text, length, "true"))
        return true;
    if (EqualsWordIgnoringCase(text, length, "false"))
        return false;
    return defaultValue;
}

u32 KXmlTextHex(const char* text, u32 length, u32 defaultValue)
{
    if (!text || !KXmlTextIsHex(text, length))
        return defaultValue;
    // More than eight digits push the leading ones out, leaving the last eight.
    u32 v = 0;
    for (u32 i = 0; i < length; ++i)
        v = v * 16 + u32(HexValue(text[i]));
    return v;
}

f32 KXmlTextFloat(const char* text, u32 length, f32 defaultValue)
{
    if (!text || !KXmlTextIsFloat(text, length))
        return defaultValue;
    // Only digits, one separator and a sign: ',' reads as '.'.
    return f32(JxStrText::ParseFloatCopy(text, length));
}

u32 KXmlTextFourCC(const char* text, u32 length, u32 maxChars, u32 defaultValue)
{
    if (!text)
        return defaultValue;
    // The value converted to 8-bit text must fit the reader's buffer.
    char chars[16];
    // Leaves room for the terminator in chars. A text of more than maxChars characters then fails
    // the conversion and gives the default.
    if (maxChars > 15)
        maxChars = 15;
    if (!KXmlUTF8ToLatin1(text, length, chars, maxChars + 1, '_'))
        return defaultValue;
    u32 code = 0;
    for (u32 i = 0; i < 4 && chars[i]; ++i)
    {
        char c = chars[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        // Letters are raised to upper case first, unlike in KXmlValueFourCC: "dds" gives
        // 0x44445300.
        code |= u32(u8(c)) << (24 - 8 * i);
    }
    return code;
}

bool KXmlCopyText(const char* text, u32 length, char* buffer, u32 bufferSize)
{
    // The sum is 64-bit because a length of 0xFFFFFFFF would wrap to 0 and pass. A refused copy
    // leaves the buffer untouched.
    if (!buffer || bufferSize == 0 || u64(length) + 1 > bufferSize)
        return false;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    return true;
}

u32 KXmlUTF8CountChars(const char* text, u32 length)
{
    u32 count = 0;
    for (u32 i = 0; i < length;)
    {
        DecodeUTF8(text, length, i);
        ++count;
    }
    return count;
}

bool KXmlUTF8ToLatin1(const char* text, u32 length, char* buffer, u32 bufferSize, char replacement)
{
    if (!buffer || bufferSize == 0)
        return false;
    // Counting beforehand means failure writes nothing and the loop below needs no bounds test.
    // Characters count, not bytes: C3 A9 fits a buffer of two.
    if (u64(KXmlUTF8CountChars(text, length)) + 1 > bufferSize)
        return false;
    u32 out = 0;
    for (u32 i = 0; i < length;)
    {
        const s32 cp = DecodeUTF8(text, length, i);
        buffer[out++] = (cp < 0 || cp > 255) ? replacement : char(u8(cp));
    }
    buffer[out] = 0;
    return true;
}

bool KXmlLatin1ToUTF8(const char* text, char* buffer, u32 bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    u32 out = 0;
    for (const char* p = text ? text : ""; *p; ++p)
    {
        const u8 c = u8(*p);
        const u32 need = c < 0x80 ? 1 : 2;
        // Room is tested per character, with one byte held back for the terminator. A false answer
        // can therefore leave converted text without a terminator.
        if (out + need + 1 > bufferSize)
            return false;
        if (c < 0x80)
            buffer[out++] = char(c);
        else
        {
            // 0xE9 splits into its top two bits and low six, giving C3 A9.
            buffer[out++] = char(0xC0 | (c >> 6));
            buffer[out++] = char(0x80 | (c & 0x3F));
        }
    }
    buffer[out] = 0;
    return true;
}

u32 KXmlValueFourCCUTF8(const char* text)
{
    if (!text)
        return 0;
    const u32 length = u32(std::strlen(text));
    u32 code = 0;
    u32 i = 0;
    // k counts characters while i moves by whole sequences, so a two-byte character fills just one
    // byte of the code.
    for (u32 k = 0; k < 4 && i < length; ++k)
    {
        const s32 cp = DecodeUTF8(text, length, i);
        const u8 b = (cp < 0 || cp > 255) ? u8('_') : u8(cp);
        code |= u32(b) << (24 - 8 * k);
    }
    return code;
}

u32 KXmlFormatFloat(char* buffer, u32 bufferSize, f64 value, s32 decimals)
{
    if (!buffer || bufferSize == 0)
        return 0;
    char format[64];
    // The precision becomes part of the format: 3 decimals make "%.3f". That format is not a
    // literal, hence the warning switched off around the call.
    if (decimals < 0)
        std::strcpy(format, "%f");
    else
        KStrFormat64(format, "%%.%df", decimals);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return KStrFormatN(buffer, bufferSize, format, value);
#pragma GCC diagnostic pop
}
