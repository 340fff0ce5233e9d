#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{

std::string Bytes128To255()
{
    std::string s;
    for (int c = 128; c < 256; ++c)
    {
        s += char(c);
    }
    return s;
}

u32 ZlibCrc(const char* p, size_t n)
{
    return u32(crc32(0L, reinterpret_cast<const Bytef*>(p), uInt(n)));
}

u32 ZlibCrc(const std::string& s)
{
    return ZlibCrc(s.data(), s.size());
}

// The bytes with the ASCII capitals lower-cased.
std::string Lowered(const char* p, size_t n)
{
    std::string s(p, n);
    for (char& c : s)
    {
        c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return s;
}

} // namespace

// Expected values are the standard IEEE CRC-32 (as zlib's crc32 gives them).
TEST(Crc32, MatchesTheStandardCrc32)
{
    struct Case
    {
        std::string text;
        u32 crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(1000, 'Z') + "end", 0xE5FEC4ADu},
        {Bytes128To255(), 0x4649F09Du},
        {"\xC4\xD6\xDC caf\xE9 NAME", 0x03023C73u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(KCRC32Buffer(c.text.data(), u32(c.text.size())), c.crc);
        if (c.text.find('\0') == std::string::npos)
        {
            EXPECT_EQ(KCRC32String(c.text.c_str()), c.crc);
            EXPECT_EQ(KCRC32::Hash(c.text.c_str()), c.crc);
        }
        // In two pieces.
        u32 half = u32(c.text.size() / 2);
        EXPECT_EQ(KCRC32Update(KCRC32Update(0, c.text.data(), half), c.text.data() + half, u32(c.text.size()) - half),
                  c.crc);
    }
    static_assert(KCRC32::Hash("123456789") == 0xCBF43926u, "usable at compile time");
}

TEST(Crc32, NullAndEmptyHashToZero)
{
    EXPECT_EQ(KCRC32String(nullptr), 0u);
    EXPECT_EQ(KCRC32String(""), 0u);
    EXPECT_EQ(KCRC32StringNoCase(nullptr), 0u);
    EXPECT_EQ(KCRC32StringNoCase(""), 0u);
    EXPECT_EQ(KCRC32Buffer(nullptr, 10), 0u);
    EXPECT_EQ(KCRC32Buffer("abc", 0), 0u);
}

TEST(Crc32, NoCaseFoldsOnlyAsciiCapitals)
{
    EXPECT_EQ(KCRC32StringNoCase("Name"), KCRC32String("name"));
    EXPECT_EQ(KCRC32StringNoCase("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), KCRC32String("abcdefghijklmnopqrstuvwxyz"));
    EXPECT_EQ(KCRC32StringNoCase("Data/Textures\\Foo_01.PNG"), KCRC32String("data/textures\\foo_01.png"));
    // Bytes above 127 are hashed as they are: Latin-1 capitals are not folded.
    EXPECT_EQ(KCRC32StringNoCase("\xC4\xD6\xDC caf\xE9 NAME"), 0x3597D1C7u); // = crc of "\xC4\xD6\xDC caf\xE9 name"
    EXPECT_NE(KCRC32StringNoCase("\xC4"), KCRC32String("\xE4"));
    // Neighbours of the capital range stay as they are.
    EXPECT_EQ(KCRC32StringNoCase("@[`{"), KCRC32String("@[`{"));
}

// Every length from 0 to 64 at every start offset within eight bytes (the
// multi-byte steps and their tails), and a long text, over every byte value
// 1-255; the no-case form against zlib over a copy folded by hand.
TEST(Crc32, EqualsZlibForEveryShortLengthAndALongText)
{
    std::string pool;
    for (int i = 0; i < 4096; ++i)
    {
        pool += char(1 + (i * 37 + i / 255) % 255);
    }
    auto zlibCrc = [](const std::string& s)
    { return u32(crc32(0L, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()))); };
    auto folded = [](std::string s)
    {
        for (char& c : s)
        {
            c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        }
        return s;
    };
    std::vector<std::string> texts;
    for (size_t offset = 0; offset < 8; ++offset)
    {
        for (size_t length = 0; length <= 64; ++length)
        {
            texts.push_back(pool.substr(offset * 61, length));
        }
    }
    texts.push_back(pool);
    texts.push_back(pool.substr(3, 4000));
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(testing::Message() << "length " << text.size());
        u32 expected = zlibCrc(text);
        ASSERT_EQ(KCRC32Buffer(text.data(), u32(text.size())), expected);
        ASSERT_EQ(KCRC32String(text.c_str()), expected);
        ASSERT_EQ(KCRC32StringNoCase(text.c_str()), zlibCrc(folded(text)));
        u32 cut = u32(text.size() / 3);
        ASSERT_EQ(KCRC32Update(KCRC32Update(0, text.data(), cut), text.data() + cut, u32(text.size()) - cut), expected);
    }
}

// Every length from 0 to 200 at every start within a 16-byte block (where
// the block reads fall against the text), both forms and the buffer form,
// against zlib; the bytes include capitals and bytes above 127.
TEST(Crc32, EqualsZlibForEveryLengthTo200AtEveryAlignment)
{
    alignas(16) char buffer[16 + 200 + 16];
    for (size_t offset = 0; offset < 16; ++offset)
    {
        for (size_t length = 0; length <= 200; ++length)
        {
            for (size_t i = 0; i < sizeof(buffer); ++i)
            {
                buffer[i] = char(1 + (i * 97 + length * 13) % 255);
            }
            char* text = buffer + offset;
            text[length] = 0;
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            const u32 expected = ZlibCrc(text, length);
            ASSERT_EQ(KCRC32String(text), expected);
            ASSERT_EQ(KCRC32Buffer(text, u32(length)), expected);
            ASSERT_EQ(KCRC32StringNoCase(text), ZlibCrc(Lowered(text, length)));
        }
    }
}

// Texts are hashed a block at a time as they are read, without measuring
// them first: every start and end around a 4 KB boundary (where reads must
// not run on), against zlib over the same bytes (the no-case form over a
// lower-cased copy).
TEST(Crc32, BothFormsEqualZlibAtEveryStartAndEndAroundAPageBoundary)
{
    std::vector<char> buffer(3 * 4096);
    for (size_t i = 0; i < buffer.size(); ++i)
    {
        buffer[i] = char(1 + (i * 131 + i / 7) % 255);
    }
    const uptr base = reinterpret_cast<uptr>(buffer.data());
    const size_t boundary = size_t(((base + 4096) & ~uptr(4095)) - base) + 4096;
    for (size_t start = boundary - 70; start < boundary + 4; ++start)
    {
        for (size_t end = start; end < boundary + 20 && end < start + 90; ++end)
        {
            const char saved = buffer[end];
            buffer[end] = 0;
            const u32 expected = ZlibCrc(&buffer[start], end - start);
            ASSERT_EQ(KCRC32String(&buffer[start]), expected)
                << "start " << start - boundary << " end " << end - boundary;
            ASSERT_EQ(KCRC32StringNoCase(&buffer[start]), ZlibCrc(Lowered(&buffer[start], end - start)))
                << "no case, start " << start - boundary << " end " << end - boundary;
            buffer[end] = saved;
        }
    }
}

TEST(Checksum32, SumsLittleEndianWordsThenTheRemainingBytes)
{
    const u8 seven[7] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x80, 0x7F};
    EXPECT_EQ(KChecksum32(seven, 7), 0x04030201u + 0xFFu + 0x80u + 0x7Fu);
    const u8 wrap[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(KChecksum32(wrap, 8), 1u) << "the sum wraps around";
    EXPECT_EQ(KChecksum32(seven, 0), 0u);
    EXPECT_EQ(KChecksum32(nullptr, 7), 0u);
    EXPECT_EQ(KChecksum32(seven + 1, 3), 0x02u + 0x03u + 0x04u) << "unaligned start, bytes only";
}
