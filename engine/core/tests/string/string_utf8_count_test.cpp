// CKStrUTF8 character counts on malformed text and at awkward split points:
// the count bounds the conversions into caller buffers, so it must always be
// the number of characters the text decodes to.
#include "jx_core/string/jx_string.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

std::string Text(const CKStrUTF8& s)
{
    return std::string(s.GetText(), s.GetByteCount());
}

// The count kept by the string equals a fresh count of its bytes, and the
// conversions into buffers of exactly count + 1 elements stay inside them.
void ExpectCountHolds(const CKStrUTF8& s)
{
    ASSERT_EQ(s.GetCharCount(), KUTF8CountChars(s.GetText(), s.GetByteCount())) << "text '" << Text(s) << "'";
    const u32 size = s.GetCharCount() + 1;
    const char kGuard = '\x5A';
    std::vector<char> latin1(size + 1, kGuard);
    EXPECT_TRUE(s.ToLatin1(latin1.data(), size));
    EXPECT_EQ(latin1[size], kGuard);
    std::vector<char16_t> wide(size + 1, char16_t(0x5A5A));
    EXPECT_TRUE(s.ToWide(wide.data(), size));
    EXPECT_EQ(wide[size], char16_t(0x5A5A));
}

} // namespace

TEST(StrUTF8Count, SplitsInsideASequenceOrPastTheEndKeepTheCount)
{
    // "é" is C3 A9; "€" is E2 82 AC.
    CKStrUTF8 s, token;

    // A one-byte separator equal to a continuation byte cuts "é" in two: the
    // lead byte ends the token, and the rest is three characters.
    for (bool inPlace : {false, true})
    {
        SCOPED_TRACE(inPlace);
        s.AssignUTF8("\xC3\xA9xyz");
        EXPECT_TRUE(inPlace ? s.SplitAtByteInPlace('\xA9', &token) : s.SplitAtByte('\xA9', &token));
        EXPECT_EQ(Text(token), "\xC3");
        EXPECT_EQ(Text(s), "xyz");
        EXPECT_EQ(s.GetCharCount(), 3u);
        ExpectCountHolds(s);
        ExpectCountHolds(token);

        // A separator ending inside "€" leaves its two continuation bytes.
        s.AssignUTF8("a\xE2\x82\xAC"
                     "b");
        EXPECT_TRUE(inPlace ? s.SplitAtByteInPlace('\x82', &token) : s.SplitAtByte('\x82', &token));
        EXPECT_EQ(Text(s), "\xAC"
                           "b");
        ExpectCountHolds(s);
    }

    // A separator that reaches past the end takes the whole text; nothing is
    // read beyond the text and the emptied string counts 0 characters.
    struct SCase
    {
        u32 m_Position;
        u32 m_SeparatorLength;
    };
    const SCase kPastTheEnd[] = {{4, 10}, {5, 2}, {0, 7}, {2, 0xFFFFFFFFu}, {1, 0xFFFFFFFEu}};
    for (const SCase& c : kPastTheEnd)
    {
        SCOPED_TRACE(testing::Message() << c.m_Position << "+" << c.m_SeparatorLength);
        for (bool inPlace : {false, true})
        {
            s.AssignUTF8("abcdef");
            EXPECT_FALSE(inPlace ? s.SplitAtInPlace(c.m_Position, c.m_SeparatorLength, &token)
                                 : s.SplitAt(c.m_Position, c.m_SeparatorLength, &token));
            EXPECT_EQ(Text(token), "abcdef");
            EXPECT_TRUE(s.IsEmpty());
            EXPECT_EQ(s.GetCharCount(), 0u);
        }
    }
    // Up to the last byte exactly is still a split.
    s.AssignUTF8("ab\xC3\xA9");
    EXPECT_TRUE(s.SplitAt(2, 2, &token));
    EXPECT_EQ(Text(token), "ab");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCharCount(), 0u);
}

TEST(StrUTF8Count, JoiningAndCuttingSequencesKeepsTheCount)
{
    CKStrUTF8 s, tail;
    // Appending the continuation bytes of a sequence cut at the end of the
    // text completes one character.
    s.AssignUTF8("a\xE2");
    EXPECT_EQ(s.GetCharCount(), 2u);
    s.AppendUTF8("\x82\xAC"
                 "b");
    EXPECT_EQ(Text(s), "a\xE2\x82\xAC"
                       "b");
    EXPECT_EQ(s.GetCharCount(), 3u);
    tail.AssignUTF8("\xA9!");
    s.AssignUTF8("\xC3");
    s.Append(tail);
    EXPECT_EQ(s.GetCharCount(), 2u);
    ExpectCountHolds(s);

    // Removing a lead byte leaves its continuation bytes as characters.
    s.AssignUTF8("\xE2\x82\xAC"
                 "x");
    EXPECT_EQ(s.GetCharCount(), 2u);
    EXPECT_TRUE(s.RemoveLeadingByte('\xE2'));
    EXPECT_EQ(s.GetCharCount(), 3u);
    ExpectCountHolds(s);
}

TEST(StrUTF8Count, RandomEditsOfMalformedTextKeepTheCount)
{
    // Bytes drawn from ASCII letters and separators, lead bytes of every
    // length, continuation bytes and invalid bytes; every editing operation
    // applied at random must leave a count that matches the bytes.
    const u8 kAlphabet[] = {'a',  'b',  ',',  ' ',  '\t', 0xC3, 0xA9, 0xE2, 0x82, 0xAC,
                            0xF0, 0x9F, 0x98, 0xF8, 0xFC, 0x80, 0xBF, 0xFE, 0xFF};
    std::mt19937 rng(20261215);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    auto randomText = [&](u32 maxLength)
    {
        std::string t;
        u32 n = pick(maxLength + 1);
        for (u32 i = 0; i < n; ++i)
            t.push_back(char(kAlphabet[pick(sizeof(kAlphabet))]));
        return t;
    };
    CKStrUTF8 set;
    set.AssignUTF8(", \xE2\x82\xAC");
    for (int round = 0; round < 300; ++round)
    {
        CKStrUTF8 s, token;
        std::string start = randomText(24);
        s.AssignUTF8(start.c_str(), u32(start.size()));
        for (int step = 0; step < 12 && !testing::Test::HasFatalFailure(); ++step)
        {
            u32 op = pick(14);
            SCOPED_TRACE(testing::Message()
                         << "round " << round << " step " << step << " op " << op << " on '" << Text(s) << "'");
            char byte = char(kAlphabet[pick(sizeof(kAlphabet))]);
            u32 position = pick(s.GetByteCount() + 2);
            u32 length = pick(4);
            bool inPlace = pick(2) == 0;
            switch (op)
            {
            case 0:
                inPlace ? s.SplitAtByteInPlace(byte, &token) : s.SplitAtByte(byte, &token);
                break;
            case 1:
                inPlace ? s.SplitAtCharInPlace(0x20AC, &token) : s.SplitAtChar(0x20AC, &token);
                break;
            case 2:
                inPlace ? s.SplitAtAnyOfRunInPlace(set, &token) : s.SplitAtAnyOf(set, &token);
                break;
            case 3:
                inPlace ? s.SplitAtWhitespaceInPlace(&token) : s.SplitAtWhitespace(&token);
                break;
            case 4:
                inPlace ? s.SplitAtInPlace(position, length, &token) : s.SplitAt(position, length, &token);
                break;
            case 5:
                s.TrimLeft(set);
                break;
            case 6:
                s.TrimRight(set, pick(3));
                break;
            case 7:
            {
                const char bytes[2] = {byte, 0};
                s.TrimLeftBytes(bytes);
                break;
            }
            case 8:
                s.RemoveLeadingByte(byte);
                break;
            case 9:
                s.KeepFirstBytes(position);
                break;
            case 10:
                s.DropFirstBytes(position);
                break;
            case 11:
            {
                std::string more = randomText(6);
                s.AppendUTF8(more.c_str(), u32(more.size()));
                break;
            }
            case 12:
                s.AppendChar(pick(2) ? 0xE9 : 0x1F600);
                break;
            default:
            {
                CKStrUTF8 copy(s);
                s = copy;
                break;
            }
            }
            ExpectCountHolds(s);
            if (op <= 4)
                ExpectCountHolds(token);
        }
    }
}
