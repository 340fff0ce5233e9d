// The UTF-8 codec and UTF-16 decoding.
#include "jx_core/string/jx_text_encoding.h"
#include "jx_core/string/jx_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Checks the UTF-8 encoder, decoder, validator and character counter, and then the UTF-16 decoder,
// against tables of expected results. SEncoding pairs a code point with its bytes, and the first
// test runs one table of such pairs in both directions. Later tests turn to refused values and
// damaged input, where the validator just answers false while the decoder returns a replacement
// character and a length by which the caller can move on.
struct SEncoding
{
    u32 m_CodePoint;
    std::vector<u8> m_Bytes;
};

const std::vector<SEncoding>& EncodingTable()
{
    // The rows sit on the edges where the length changes: 7F is the last 1-byte value and 80 the
    // first of 2 bytes, and so on up to 6 bytes for 7FFFFFFF. The codec thus goes beyond 10FFFF,
    // the end of Unicode.
    static const std::vector<SEncoding> kTable = {
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    return kTable;
}

std::string BytesText(const std::vector<u8>& b)
{
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(UTF8Codec, EncodesAndDecodesEveryLength)
{
    for (const SEncoding& e : EncodingTable())
    {
        SCOPED_TRACE(e.m_CodePoint);
        const u32 n = u32(e.m_Bytes.size());
        EXPECT_EQ(KUTF8EncodedSize(e.m_CodePoint), n);
        EXPECT_EQ(KUTF8SequenceLength(e.m_Bytes[0]), n);

        char out[8] = {};
        ASSERT_EQ(KUTF8Encode(e.m_CodePoint, out), n);
        EXPECT_EQ(std::string(out, n), BytesText(e.m_Bytes));

        // The extra Z shows that decoding ends with the sequence, and the starting length of 99
        // that the length is really written.
        std::string text = BytesText(e.m_Bytes) + "Z";
        u32 length = 99;
        EXPECT_EQ(KUTF8Decode(text.c_str(), &length), e.m_CodePoint);
        EXPECT_EQ(length, n);
        EXPECT_TRUE(KUTF8IsValid(e.m_Bytes.data(), n));
    }
}

TEST(UTF8Codec, ValuesWithTheTopBitSetHaveNoEncoding)
{
    // The q in the buffer proves that a refused value writes nothing.
    char out[8] = {'q'};
    EXPECT_EQ(KUTF8EncodedSize(0x80000000u), 0u);
    EXPECT_EQ(KUTF8Encode(0xFFFFFFFFu, out), 0u);
    EXPECT_EQ(out[0], 'q');
}

TEST(UTF8Codec, InvalidLeadBytes)
{
    // 80 and BF are the ends of the continuation range, and FE and FF start no sequence. Length 0
    // marks them all as unusable lead bytes.
    for (u32 b : {0x80u, 0xBFu, 0xFEu, 0xFFu})
    {
        EXPECT_EQ(KUTF8SequenceLength(u8(b)), 0u) << b;
    }
}

TEST(UTF8Codec, StrictValidity)
{
    struct SCase
    {
        std::vector<u8> m_Bytes;
        bool m_Valid;
    };
    // An overlong form spells a value in more bytes than it needs, as C1 BF does for 7F. It is
    // refused although its lead and continuation bytes are well formed.
    static const SCase kCases[] = {
        {{}, true},
        {{'a', 'b', 0xE2, 0x82, 0xAC}, true}, // last character multi-byte
        {{0xC0, 0x80}, false},                // overlong zero
        {{0xC1, 0xBF}, false},                // overlong 0x7F
        {{0xE0, 0x80, 0x80}, false},          // overlong 3 bytes
        {{0xF0, 0x80, 0x80, 0x80}, false},    // overlong 4 bytes
        {{0xE2, 0x82}, false},                // cut by the end of the block
        {{0xE2, 0x28, 0xA1}, false},          // bad continuation
        {{0x80}, false},                      // lone continuation
        {{'a', 0xFE}, false},
        {{0xFF}, false},
        {{'a', 0x00, 'b'}, true}, // a zero byte is a 1-byte sequence
    };
    for (const SCase& c : kCases)
    {
        EXPECT_EQ(KUTF8IsValid(c.m_Bytes.data(), u32(c.m_Bytes.size())), c.m_Valid) << BytesText(c.m_Bytes);
    }
}

TEST(UTF8Codec, DecodingStopsAtTheEndAndAtMalformedBytes)
{
    u32 length = 9;
    EXPECT_EQ(KUTF8Decode("", &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(KUTF8Decode("abc", &length, 0), 0u);
    EXPECT_EQ(length, 0u);

    struct SCase
    {
        std::vector<u8> m_Bytes; // decoded with the block's size as the limit
        u32 m_CodePoint;
        u32 m_Length;
    };
    // The length covers only the bytes that belong to the broken sequence. After E2 'A' it is 1,
    // so the next decode starts at the A and no good character is lost; a lone bad byte also
    // counts 1, which keeps a caller moving.
    static const SCase kCases[] = {
        {{0xE2, 0x82, 0x00}, KUTF8_REPLACEMENT_CHAR, 2}, // a terminator ends the sequence
        {{0xE2, 0x82}, KUTF8_REPLACEMENT_CHAR, 2},       // so does the limit
        {{0xE2, 'A', 'B'}, KUTF8_REPLACEMENT_CHAR, 1},   {{0x80, 'A'}, KUTF8_REPLACEMENT_CHAR, 1},
        {{0xFF, 'A'}, KUTF8_REPLACEMENT_CHAR, 1},        {{0xFC, 0x80, 0x80}, KUTF8_REPLACEMENT_CHAR, 3},
    };
    for (const SCase& c : kCases)
    {
        // A heap copy of exactly the bytes, so reading one further is caught by
        // the address sanitizer.
        std::vector<u8> exact(c.m_Bytes);
        u32 n = 0;
        EXPECT_EQ(KUTF8Decode(reinterpret_cast<const char*>(exact.data()), &n, u32(exact.size())), c.m_CodePoint);
        EXPECT_EQ(n, c.m_Length);
    }
}

TEST(UTF8Codec, CountsCharacters)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(KUTF8CountChars(text.c_str(), u32(text.size())), 4u);
    EXPECT_EQ(KUTF8CountChars(text.c_str(), 3), 2u);
    // The byte count decides where the text ends, so the zero in the middle is counted as a
    // character.
    EXPECT_EQ(KUTF8CountChars("a\0b", 3), 3u);
    // A malformed sequence counts as one character up to its first bad byte.
    EXPECT_EQ(KUTF8CountChars("\xE2\x82"
                              "A\x80",
                              4),
              3u);
}

TEST(UTF16Decode, PairsSurrogatesAndReplacesUnpairedOnes)
{
    struct SCase
    {
        std::u16string m_Units;
        std::vector<u32> m_CodePoints;
    };
    // A pair adds ten bits from each half to 10000: D83D DE00 gives 10000 + F400 + 200 = 1F600. An
    // unpaired half uses up one unit only, so in D83D D83D DE00 the second high half can still
    // pair.
    static const SCase kCases[] = {
        {u"A\u00e9\u20ac", {0x41, 0xE9, 0x20AC}},
        {{char16_t(0xD83D), char16_t(0xDE00)}, {0x1F600}},
        {{char16_t(0xDBFF), char16_t(0xDFFF)}, {0x10FFFF}},
        {{char16_t(0xD800), char16_t(0xDC00)}, {0x10000}},
        {{char16_t(0xD83D)}, {0xFFFD}},             // high at the end
        {{char16_t(0xD83D), u'A'}, {0xFFFD, 0x41}}, // high before a non-surrogate
        {{char16_t(0xDE00), u'A'}, {0xFFFD, 0x41}}, // lone low
        {{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, {0xFFFD, 0x1F600}},
        {{char16_t(0xDE00), char16_t(0xD83D)}, {0xFFFD, 0xFFFD}}, // reversed pair
    };
    for (const SCase& c : kCases)
    {
        std::vector<u32> got;
        u32 pos = 0;
        while (pos < c.m_Units.size())
        {
            u32 taken = 0;
            got.push_back(KUTF16Decode(c.m_Units.data() + pos, u32(c.m_Units.size() - pos), &taken));
            // The loop advances by this amount, so a zero would never end it. The assertion leaves
            // the test instead.
            ASSERT_GT(taken, 0u);
            pos += taken;
        }
        EXPECT_EQ(got, c.m_CodePoints);
    }
    u32 taken = 5;
    EXPECT_EQ(KUTF16Decode(u"x", 0, &taken), 0u);
    EXPECT_EQ(taken, 0u);
}
