// Text-file encoding detection and conversion to UTF-8.
#include "jx_core/string/jx_string.h"

#include "tests/support/string_test_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

typedef std::vector<u8> EncodedBytes;
typedef std::vector<u32> CodePoints;

// Independent encoders for the fixtures.
EncodedBytes ToUTF16(const CodePoints& cps, bool littleEndian, bool mark)
{
    std::vector<u16> units;
    if (mark)
    {
        // The mark goes in as an ordinary unit, so the loop below writes it in the file's own
        // order: FF FE for little-endian, FE FF for big-endian.
        units.push_back(0xFEFF);
    }
    for (u32 c : cps)
    {
        if (c >= 0x10000)
        {
            // Splits the 20 bits above 0x10000 into two halves of ten. For 0x1F600 the rest is
            // 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            units.push_back(u16(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(u16(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        else
        {
            units.push_back(u16(c));
        }
    }
    EncodedBytes out;
    for (u16 u : units)
    {
        u8 lo = u8(u & 0xFF), hi = u8(u >> 8);
        out.push_back(littleEndian ? lo : hi);
        out.push_back(littleEndian ? hi : lo);
    }
    return out;
}

// Picks the shortest form by range, so 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. Surrogates
// and values above 0x10FFFF are not checked, so the fixtures must not contain them.
EncodedBytes ToUTF8(const CodePoints& cps, bool mark)
{
    EncodedBytes out;
    if (mark)
    {
        out = {0xEF, 0xBB, 0xBF};
    }
    for (u32 c : cps)
    {
        if (c < 0x80)
        {
            out.push_back(u8(c));
        }
        else if (c < 0x800)
        {
            out.push_back(u8(0xC0 | (c >> 6)));
            out.push_back(u8(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(u8(0xE0 | (c >> 12)));
            out.push_back(u8(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(u8(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(u8(0xF0 | (c >> 18)));
            out.push_back(u8(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(u8(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(u8(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// DecodeNext moves offset past the character it returns, which is what ends the loop. The limit is
// the byte count, not a terminator.
CodePoints Decode(const CKStrUTF8& s)
{
    CodePoints out;
    u32 offset = 0;
    while (offset < s.GetByteCount())
    {
        out.push_back(s.DecodeNext(offset));
    }
    return out;
}

} // namespace

TEST(TextEncoding, DetectsByMarkAndContent)
{
    struct SCase
    {
        const char* m_Name;
        EncodedBytes m_Bytes;
        EKTextEncoding m_Encoding;
        u32 m_Start;
    };
    // A lone E9 starts a sequence that never completes, so without a mark the text counts as
    // Latin-1. After a UTF-8 mark the same byte makes the result invalid, and the start goes back
    // to 0 so that the mark counts as content.
    const SCase kCases[] = {
        {"empty", {}, eTextEncodingUTF8, 0},
        {"ascii", {'a', 'b'}, eTextEncodingUTF8, 0},
        {"utf8 ending multi-byte", {'a', 0xE2, 0x82, 0xAC}, eTextEncodingUTF8, 0},
        {"utf8 with mark", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, eTextEncodingUTF8, 3},
        {"mark only", {0xEF, 0xBB, 0xBF}, eTextEncodingUTF8, 3},
        {"mark then invalid", {0xEF, 0xBB, 0xBF, 0xE9}, eTextEncodingInvalid, 0},
        {"latin-1", {'c', 'a', 'f', 0xE9}, eTextEncodingLatin1, 0},
        {"cut utf8 is latin-1", {'a', 0xE2, 0x82}, eTextEncodingLatin1, 0},
        {"utf16le", {0xFF, 0xFE, 'a', 0}, eTextEncodingUTF16LE, 2},
        {"utf16le mark only", {0xFF, 0xFE}, eTextEncodingUTF16LE, 2},
        {"utf16be", {0xFE, 0xFF, 0, 'a'}, eTextEncodingUTF16BE, 2},
        {"utf16le odd", {0xFF, 0xFE, 'a', 0, 'b'}, eTextEncodingInvalid, 0},
        {"utf16be odd", {0xFE, 0xFF, 0, 'a', 0}, eTextEncodingInvalid, 0},
        {"single FF", {0xFF}, eTextEncodingLatin1, 0},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Name);
        // No case expects 99, so the checks also prove that both outputs are set for empty and
        // invalid input.
        u32 start = 99, length = 99;
        EXPECT_EQ(KDetectTextEncoding(c.m_Bytes.data(), u32(c.m_Bytes.size()), &start, &length), c.m_Encoding);
        EXPECT_EQ(start, c.m_Start);
        EXPECT_EQ(length, u32(c.m_Bytes.size()) - c.m_Start);
    }
}

TEST(TextEncoding, ReadTextStreamRoundTripsEveryForm)
{
    // Covers UTF-8 lengths of one to four bytes, and surrogate pairs in UTF-16, up to the highest
    // code point 0x10FFFF.
    const CodePoints kWide = {'H', 0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0x4E2D, '\n', 'z'};
    // All values fit in a byte, so the Latin-1 file is simply these numbers. E9 followed by a
    // space is not valid UTF-8, which keeps the text from being detected as such.
    const CodePoints kLatin1 = {'c', 'a', 'f', 0xE9, ' ', 0xFF, 0xA0};
    struct SCase
    {
        const char* m_Name;
        EncodedBytes m_Bytes;
        CodePoints m_Expected;
    };
    const SCase kCases[] = {
        {"utf16le", ToUTF16(kWide, true, true), kWide},
        {"utf16be", ToUTF16(kWide, false, true), kWide},
        {"utf8 with mark", ToUTF8(kWide, true), kWide},
        {"utf8 without mark", ToUTF8(kWide, false), kWide},
        {"latin-1", EncodedBytes(kLatin1.begin(), kLatin1.end()), kLatin1},
        // Odd length after a UTF-16 mark: invalid, read as Latin-1, mark and all.
        {"utf16le odd", {0xFF, 0xFE, 'a', 0, 'b'}, {0xFF, 0xFE, 'a', 0, 'b'}},
        {"utf16be odd", {0xFE, 0xFF, 0, 'a', 0}, {0xFE, 0xFF, 0, 'a', 0}},
        // A UTF-8 mark in front of invalid UTF-8: Latin-1 as well.
        {"mark then invalid", {0xEF, 0xBB, 0xBF, 0xE9}, {0xEF, 0xBB, 0xBF, 0xE9}},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Name);
        CTestByteStream stream(c.m_Bytes);
        CKStrUTF8 text;
        ASSERT_TRUE(text.ReadTextStream(&stream));
        EXPECT_EQ(Decode(text), c.m_Expected);
        // Characters are counted as code points, not bytes: the eight in kWide take 19 bytes.
        EXPECT_EQ(text.GetCharCount(), c.m_Expected.size());
        EXPECT_TRUE(KUTF8IsValid(text.GetText(), text.GetByteCount()));
        EXPECT_EQ(stream.GetRemainingSize(), 0u);
    }
}

TEST(TextEncoding, UTF16SurrogatesBecomeOneCodePointOrReplacement)
{
    struct SCase
    {
        const char* m_Name;
        std::vector<u16> m_Units;
        const char* m_UTF8;
        u32 m_Chars;
    };
    // An unpaired surrogate becomes U+FFFD, the bytes EF BF BD, and the letter after it is kept.
    // The literals are split before "b" because a hex escape would otherwise take that letter as
    // another digit.
    const SCase kCases[] = {
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80", 1},
        {"pair between letters",
         {'a', 0xD83D, 0xDE00, 'b'},
         "a\xF0\x9F\x98\x80"
         "b",
         3},
        {"high at end", {'a', 0xD83D}, "a\xEF\xBF\xBD", 2},
        {"high then letter",
         {0xD83D, 'b'},
         "\xEF\xBF\xBD"
         "b",
         2},
        {"lone low",
         {0xDE00, 'b'},
         "\xEF\xBF\xBD"
         "b",
         2},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Name);
        for (bool little : {true, false})
        {
            // Starts the file with the mark in the matching order, so detection picks the intended
            // form.
            EncodedBytes file = {u8(little ? 0xFF : 0xFE), u8(little ? 0xFE : 0xFF)};
            for (u16 u : c.m_Units)
            {
                file.push_back(u8(little ? u & 0xFF : u >> 8));
                file.push_back(u8(little ? u >> 8 : u & 0xFF));
            }
            CTestByteStream stream(file);
            CKStrUTF8 text;
            ASSERT_TRUE(text.ReadTextStream(&stream));
            EXPECT_STREQ(text.GetText(), c.m_UTF8);
            EXPECT_EQ(text.GetCharCount(), c.m_Chars);
        }
        // The same through the 16-bit assignment.
        std::u16string units(c.m_Units.begin(), c.m_Units.end());
        CKStrUTF8 text;
        text.AssignWide(units.c_str());
        EXPECT_STREQ(text.GetText(), c.m_UTF8);
        EXPECT_EQ(text.GetCharCount(), c.m_Chars);
        // The units still contain any lone surrogates while the text holds U+FFFD in their place,
        // so the comparison has to treat the two as equal.
        EXPECT_TRUE(text.IsEqualWide(units.c_str()));
    }
}

TEST(TextEncoding, EmptyAndFailingStreams)
{
    CTestByteStream empty;
    // Starts with text so that the test shows an empty stream clearing it, not merely leaving it
    // alone.
    CKStrUTF8 text("old");
    EXPECT_TRUE(text.ReadTextStream(&empty));
    EXPECT_TRUE(text.IsEmpty());

    CTestByteStream failing(EncodedBytes{'a', 'b'});
    // The stream has bytes to offer but its reads fail, so this must be reported as an error and
    // not taken for an empty file.
    failing.m_FailReads = true;
    EXPECT_FALSE(text.ReadTextStream(&failing));
    EXPECT_FALSE(text.ReadTextStream(nullptr));
}
