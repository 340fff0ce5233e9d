// CKStrUTF8: storage, conversions, numbers, search, tokenising, trimming,
// XML escaping and the stream form.
#include "jx_core/string/jx_string.h"

#include "tests/support/memory_test_allocator.h"
#include "tests/support/string_test_locale.h"
#include "tests/support/string_test_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Runs CKStrUTF8 through short scripted texts and compares bytes, counts, capacity and ownership
// with expected values. Utf8Text copies by byte count, since a borrowed text need not end in a
// zero, and ExpectConsistent recounts the characters from the bytes. No string object is shared
// between tests, but inside a test many steps build on the state left by the step before, so
// moving a line can change the values expected after it.
std::string Utf8Text(const CKStrUTF8& s)
{
    return std::string(s.GetText(), s.GetByteCount());
}

// Byte and character counts agree with the text.
void ExpectConsistent(const CKStrUTF8& s)
{
    EXPECT_EQ(s.GetCharCount(), KUTF8CountChars(s.GetText(), s.GetByteCount())) << Utf8Text(s);
    // Only an owned, non-empty text is checked for its terminator. A text borrowed with
    // AttachSized may simply go on past its byte count.
    if (s.IsOwned() && s.GetByteCount() != 0)
    {
        EXPECT_EQ(s.GetText()[s.GetByteCount()], 0);
    }
}

} // namespace

TEST(StrUTF8Convert, Latin1InAndOut)
{
    // The char constructor reads Latin-1, so the single byte E9 is stored as the two UTF-8 bytes
    // C3 A9.
    CKStrUTF8 s("\xE9");
    EXPECT_EQ(Utf8Text(s), "\xC3\xA9");
    EXPECT_EQ(s.GetByteCount(), 2u);
    EXPECT_EQ(s.GetCharCount(), 1u);

    s.AssignLatin1("caf\xE9 \xFF!");
    s.AppendChar(0x20AC);
    s.AppendLatin1("\xA0");
    EXPECT_EQ(s.GetCharCount(), 9u);
    ExpectConsistent(s);

    char out[16];
    memset(out, 'x', sizeof(out));
    EXPECT_FALSE(s.ToLatin1(out, 9, '?')); // needs character count + 1
    // A refused conversion still puts a zero at the start of the buffer, so the caller sees an
    // empty text and not the 'x' fill.
    EXPECT_EQ(out[0], 0);
    ASSERT_TRUE(s.ToLatin1(out, 10, '?'));
    EXPECT_STREQ(out, "caf\xE9 \xFF!?\xA0");

    EXPECT_TRUE(s.IsEqual("caf\xE9 \xFF!\xE2\x82\xAC\xA0") == false); // Latin-1 bytes, not UTF-8
    CKStrUTF8 plain("plain");
    EXPECT_TRUE(plain.IsEqual("plain"));
    EXPECT_FALSE(plain.IsEqual("plai"));
    EXPECT_FALSE(plain.IsEqual("plainer"));
    CKStrUTF8 accented("\xE9t\xE9");
    EXPECT_TRUE(accented.IsEqual("\xE9t\xE9"));
    EXPECT_FALSE(accented.IsEqual("\xE9t\xE8"));
}

TEST(StrUTF8Convert, WideInAndOut)
{
    CKStrUTF8 s;
    s.AssignWide(u"A\u00e9\u20ac");
    // The emoji arrives as a surrogate pair and is stored as one 4-byte sequence, which gives 5
    // characters in 1 + 2 + 3 + 4 + 1 = 11 bytes.
    s.AppendWide(u"\U0001F600z");
    EXPECT_EQ(Utf8Text(s), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(s.GetCharCount(), 5u);
    EXPECT_TRUE(s.IsEqualWide(u"A\u00e9\u20ac\U0001F600z"));
    EXPECT_FALSE(s.IsEqualWide(u"A\u00e9\u20ac"));

    char16_t out[8];
    EXPECT_FALSE(s.ToWide(out, 5));
    ASSERT_TRUE(s.ToWide(out, 6));
    // A code point beyond 16 bits becomes '_'.
    EXPECT_EQ(std::u16string(out), u"A\u00e9\u20ac_z");
}

TEST(StrUTF8Storage, CopyIsExactAndMoveLeavesTheSourceEmpty)
{
    CKStrUTF8 s;
    s.SetExactSize(false);
    s.AssignUTF8("hello");
    // Without exact sizing the 5 bytes and their terminator are rounded up to 128. The copy below
    // takes only the 6 it needs.
    EXPECT_EQ(s.GetCapacity(), 128u);

    CKStrUTF8 copy(s);
    EXPECT_EQ(copy.GetCapacity(), 6u);
    EXPECT_TRUE(copy == s);
    EXPECT_NE(copy.GetText(), s.GetText());

    const char* text = s.GetText();
    CKStrUTF8 moved(std::move(s));
    EXPECT_EQ(moved.GetText(), text);
    EXPECT_FALSE(moved.IsExactSize());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.IsExactSize());
    EXPECT_TRUE(s.IsOwned());
    EXPECT_EQ(s.GetCapacity(), 0u);

    CKStrUTF8 empty;
    CKStrUTF8 emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetCapacity(), 0u);
    EXPECT_STREQ(emptyCopy.GetText(), "");
}

TEST(StrUTF8Storage, GrowthExactOrInStepsOf128)
{
    struct SCase
    {
        bool m_Exact;
        u32 m_Bytes;
        u32 m_Capacity;
    };
    // Capacity includes the terminator. When growing in steps, 127 bytes need 128 and just fit,
    // 128 bytes need 129 and take 256, and 300 bytes need 301 and take 384.
    const SCase kCases[] = {
        {true, 1, 2}, {true, 200, 201}, {false, 1, 128}, {false, 127, 128}, {false, 128, 256}, {false, 300, 384},
    };
    for (const SCase& c : kCases)
    {
        CKStrUTF8 s;
        s.SetExactSize(c.m_Exact);
        s.AssignUTF8(std::string(c.m_Bytes, 'x').c_str());
        EXPECT_EQ(s.GetCapacity(), c.m_Capacity) << c.m_Exact << " " << c.m_Bytes;
    }

    CKStrUTF8 s;
    s.AssignUTF8("abcdefghij");
    EXPECT_EQ(s.GetCapacity(), 11u);
    // Changing the mode resizes the block at once and keeps the text: 10 bytes and a terminator
    // sit in 11, then 128, then 11 again.
    s.SetExactSize(false);
    EXPECT_EQ(s.GetCapacity(), 128u);
    EXPECT_EQ(Utf8Text(s), "abcdefghij");
    s.SetExactSize(true);
    EXPECT_EQ(s.GetCapacity(), 11u);
    s.Clear();
    s.SetExactSize(false);
    s.SetExactSize(true); // an empty text gives its block back
    EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST(StrUTF8Storage, AppendUsesRoomBehindThenSlidesThenGrows)
{
    CKStrUTF8 s;
    s.SetExactSize(false);
    s.AssignUTF8(std::string(100, 'a').c_str());
    const char* block = s.GetText();
    ASSERT_TRUE(s.DropFirstBytes(90)); // the text moves forward in the block
    EXPECT_EQ(s.GetText(), block + 90);
    // Only 38 bytes of the block remain from offset 90, but 10 + 58 + 1 = 69 fit in the whole of
    // it, so the text returns to the start and the block is kept.
    s.AppendUTF8("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"); // 58: slides back
    EXPECT_EQ(s.GetText(), block);
    EXPECT_EQ(s.GetCapacity(), 128u);
    EXPECT_EQ(Utf8Text(s), std::string(10, 'a') + std::string(58, 'b'));
    s.AppendUTF8(std::string(100, 'c').c_str());
    EXPECT_EQ(s.GetCapacity(), 256u);
    EXPECT_EQ(s.GetByteCount(), 168u);
    ExpectConsistent(s);

    // Appending a string to itself, and a part of itself.
    CKStrUTF8 t;
    t.AssignUTF8("xy\xC3\xA9");
    // The source lies in the very block that must grow: 4 bytes and a terminator fill the exact 5,
    // and the result needs 9. The old bytes must therefore stay readable until they have been
    // copied.
    t.Append(t);
    EXPECT_EQ(Utf8Text(t), "xy\xC3\xA9xy\xC3\xA9");
    EXPECT_EQ(t.GetCharCount(), 6u);
    CKStrUTF8 part;
    // Offset 2 skips x and y. The borrowed text is the tail of t's own block, so the Assign below
    // has a source that overlaps its destination.
    part.Attach(t.GetText() + 2);
    t.Assign(part);
    EXPECT_EQ(Utf8Text(t), "\xC3\xA9xy\xC3\xA9");
    EXPECT_EQ(t.GetCharCount(), 4u);
    ExpectConsistent(t);
}

TEST(StrUTF8Storage, BlocksComeFromAndGoBackToTheirAllocator)
{
    CTestRegionAllocator region;
    ASSERT_TRUE(region.Start('TSTR'));
    {
        // The enclosing scope ends the string's life before the counts are compared, because its
        // destructor has to give back the last block while the region still exists.
        CKStrUTF8 s;
        {
            // The region is the current allocator only in this scope. The append further down runs
            // outside it, which gives the second address check its meaning.
            CPushAllocatorScope push(&region);
            ASSERT_TRUE(push.m_Pushed);
            s.AssignUTF8("from the region");
        }
        EXPECT_TRUE(region.ContainsAddress(s.GetText()));
        // Growing reallocates through the owning allocator, not the current one.
        s.AppendUTF8(std::string(200, 'x').c_str());
        EXPECT_TRUE(region.ContainsAddress(s.GetText()));
        EXPECT_EQ(Utf8Text(s).substr(0, 15), "from the region");
    }
    // Equal counts mean that blocks left behind by growing were freed too, not only the last one.
    EXPECT_EQ(region.m_Frees.load(), region.m_Allocs);
    region.Destroy();
}

TEST(StrUTF8Borrow, AttachBorrowsAndCopiesBeforeChange)
{
    char external[] = "Borrowed Text";
    {
        CKStrUTF8 s;
        s.Attach(external);
        EXPECT_FALSE(s.IsOwned());
        EXPECT_EQ(s.GetText(), external);
        EXPECT_EQ(s.GetCapacity(), 0u);
        s.ToLowerASCII();
        EXPECT_TRUE(s.IsOwned());
        EXPECT_STREQ(s.GetText(), "borrowed text");
        EXPECT_STREQ(external, "Borrowed Text");
    }
    {
        CKStrUTF8 s;
        s.AttachSized(external, 8); // "Borrowed", not terminated at 8
        EXPECT_EQ(s.GetByteCount(), 8u);
        // Dropping from the front of a borrowed text only moves its start and lowers the count, so
        // no copy is made yet.
        EXPECT_TRUE(s.DropFirstBytes(4));
        EXPECT_FALSE(s.IsOwned());
        EXPECT_EQ(Utf8Text(s), "owed");
        s.AppendUTF8("!");
        EXPECT_TRUE(s.IsOwned());
        EXPECT_STREQ(s.GetText(), "owed!");
        CKStrUTF8 t;
        t.AttachSized(external, 8);
        // The shortened text must end in a zero after the third byte. Writing it into the array
        // would damage the lender's text, so a copy is needed.
        EXPECT_TRUE(t.KeepFirstBytes(3));
        EXPECT_STREQ(t.GetText(), "Bor");
        t.AttachSized(external, 8);
        t.MakeOwned();
        EXPECT_STREQ(t.GetText(), "Borrowed");
    }
    EXPECT_STREQ(external, "Borrowed Text");
}

TEST(StrUTF8Numbers, TestsAndReads)
{
    struct SCase
    {
        const char* m_Text;
        bool m_Integer, m_Float, m_Hex;
    };
    // The three tests are independent: 12 passes all of them, 1e5 is made of hex digits but is no
    // float because exponents are not accepted, and 123456789 is no hex number because nine digits
    // exceed 32 bits. A float may have one decimal mark, either a point or a comma.
    const SCase kCases[] = {
        {"", false, false, false},        {"-", false, false, false},       {"-12", true, true, false},
        {"12", true, true, true},         {"1-2", false, false, false},     {"3.5", false, true, false},
        {"3,5", false, true, false},      {"3.5.1", false, false, false},   {"3.5,1", false, false, false},
        {".", false, false, false},       {"-.5", false, true, false},      {"1e5", false, false, true},
        {"deadBEEF", false, false, true}, {"123456789", true, true, false}, {" 1", false, false, false},
        {"0x1F", false, false, false},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Text);
        CKStrUTF8 s(c.m_Text);
        EXPECT_EQ(s.IsInteger(), c.m_Integer);
        EXPECT_EQ(s.IsFloat(), c.m_Float);
        EXPECT_EQ(s.IsHex(), c.m_Hex);
    }

    CKStrUTF8 f("3,5");
    // Reading changes the string itself: the comma is replaced by a point, so GetText returns a
    // different text afterwards.
    EXPECT_FLOAT_EQ(f.ReadFloat(), 3.5f);
    EXPECT_STREQ(f.GetText(), "3.5");
    f.AssignUTF8("-0.25");
    EXPECT_FLOAT_EQ(f.ReadFloat(), -0.25f);
    f.AssignUTF8("abc");
    f32 value = 7.0f;
    EXPECT_FALSE(f.ReadFloat(&value));
    EXPECT_EQ(value, 0.0f);

    CKStrUTF8 i("-2147483648");
    // The lowest value is written as a subtraction because 2147483648 does not fit in a 32-bit int
    // before the minus is applied.
    EXPECT_EQ(i.ReadInteger(), -2147483647 - 1);
    i.AssignUTF8("99999999999999999999");
    EXPECT_EQ(i.ReadInteger(), 2147483647);
    i.AssignUTF8("12a");
    s32 n = 5;
    EXPECT_FALSE(i.ReadInteger(&n));
    EXPECT_EQ(n, 0);

    CKStrUTF8 h("fF01");
    EXPECT_EQ(h.ReadHex(), 0xFF01u);
    h.AssignUTF8("FFFFFFFF");
    EXPECT_EQ(h.ReadHex(), 0xFFFFFFFFu);
    h.AssignUTF8("123456789");
    // Hex does not saturate as ReadInteger does: with a ninth digit the text is no hex number and
    // the read gives 0.
    EXPECT_EQ(h.ReadHex(), 0u);

    // A borrowed read-only text with a comma is copied, never written.
    const char* literal = "1,75";
    CKStrUTF8 b;
    b.Attach(literal);
    EXPECT_FLOAT_EQ(b.ReadFloat(), 1.75f);
    EXPECT_STREQ(literal, "1,75");
}

TEST(StrUTF8Numbers, FormatsIntegersAndFloats)
{
    CKStrUTF8 s;
    s.SetInteger(-42);
    EXPECT_STREQ(s.GetText(), "-42");
    s.AppendInteger(7);
    EXPECT_STREQ(s.GetText(), "-427");
    s.SetFloat(1.5f, 2);
    EXPECT_STREQ(s.GetText(), "1.50");
    s.SetFloat(1.5f, -1);
    EXPECT_STREQ(s.GetText(), "1.500000");
    s.SetFloat(2.0f, 0);
    s.AppendFloat(0.125f, 3);
    EXPECT_STREQ(s.GetText(), "20.125");
    // A huge number of decimals is cut to the 128-byte buffer.
    s.SetFloat(1.0f, 500);
    EXPECT_EQ(s.GetByteCount(), 127u);
    ExpectConsistent(s);
}

TEST(StrUTF8Numbers, IndependentOfACommaLocale)
{
    CCommaLocaleScope locale;
    if (!locale.Select())
    {
        GTEST_SKIP() << "no locale with a decimal comma is installed and none could be generated with localedef";
    }
    // Without this check a locale that uses a decimal point would let the rest pass and prove
    // nothing.
    ASSERT_EQ(localeconv()->decimal_point[0], ',') << locale.GetName();
    CKStrUTF8 s("2.25");
    EXPECT_FLOAT_EQ(s.ReadFloat(), 2.25f);
    s.AssignUTF8("2,25");
    EXPECT_FLOAT_EQ(s.ReadFloat(), 2.25f);
    s.SetFloat(0.5f, 1);
    EXPECT_STREQ(s.GetText(), "0.5");
    CKStr plain("6.5");
    EXPECT_FLOAT_EQ(plain.ReadFloat(), 6.5f);
    plain.SetFloat(6.5f, 2);
    EXPECT_STREQ(plain.GetText(), "6.50");
}

TEST(StrUTF8Search, FindsCharactersAndSubstrings)
{
    CKStrUTF8 s;
    // The literal is split because a hex escape takes in all hex digits that follow it, and the c
    // would join AC. Positions are byte offsets: a 0, b 1, the euro sign 2 to 4, c 5, D 6, the
    // comment 7 to 16 and the last character 17.
    s.AssignUTF8("ab\xE2\x82\xAC"
                 "cD<!-- x -->\xC3\xA9");
    EXPECT_EQ(s.FindChar('b'), 1);
    EXPECT_EQ(s.FindChar(0x20AC), 2);
    EXPECT_EQ(s.FindChar(0xE9), 17);
    EXPECT_EQ(s.FindChar('q'), -1);
    EXPECT_EQ(s.FindChar('b', 2), -1);
    EXPECT_EQ(s.Find("cd"), -1);
    EXPECT_EQ(s.Find("cd", 0, true), 5);
    EXPECT_EQ(s.Find("CD", 6, true), -1);
    EXPECT_EQ(s.Find("-->"), 14);
    EXPECT_EQ(s.FindCommentEnd(), 14);
    EXPECT_EQ(s.Find("x", 100), -1);

    CKStrUTF8 set;
    set.AssignUTF8("<\xC3\xA9");
    // Any character of the set may match and the lowest offset in the text wins, so 7 comes before
    // the accented letter at 17.
    EXPECT_EQ(s.FindFirstOf(set), 7);
    set.AssignUTF8("\xE2\x82\xAC");
    EXPECT_EQ(s.FindFirstOf(set), 2);
    set.AssignUTF8("\xE2\x82\xAD"); // shares the first two bytes with the euro sign only
    EXPECT_EQ(s.FindFirstOf(set), -1);
}

TEST(StrUTF8Case, OnlyASCIILettersChange)
{
    CKStrUTF8 s;
    s.AssignUTF8("\xC3\x84"
                 "bC-z");
    s.ToLowerASCII();
    EXPECT_EQ(Utf8Text(s), "\xC3\x84"
                           "bc-z");
    s.ToUpperASCII();
    EXPECT_EQ(Utf8Text(s), "\xC3\x84"
                           "BC-Z");
}

TEST(StrUTF8Tokenise, CopiedAndInPlaceTokens)
{
    // Each splitter applied until the text is used up: tokens in order, and
    // the answer of each call (the last one answers false).
    struct SCase
    {
        const char* m_Name;
        const char* m_Text;
        // Plain function pointers are enough because the lambdas below capture nothing. They can
        // use sSet only because it is static.
        bool (*m_Split)(CKStrUTF8&, CKStrUTF8*, bool inPlace);
        std::vector<std::string> m_Tokens;
    };
    static const CKStrUTF8 sSet(",;");
    // Neighbouring separators give an empty token between them, so CR followed by LF yields one.
    // The run form takes ",;," as a single gap, yet a separator at the very end still leaves an
    // empty token: the call that returns c answers true, and the next one takes the empty rest and
    // answers false.
    const SCase kCases[] = {
        {"code point",
         "a\xE2\x82\xAC"
         "b\xE2\x82\xAC\xE2\x82\xAC"
         "c",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p)
         { return p ? s.SplitAtCharInPlace(0x20AC, t) : s.SplitAtChar(0x20AC, t); },
         {"a", "b", "", "c"}},
        {"byte",
         "k=v=w",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p) { return p ? s.SplitAtByteInPlace('=', t) : s.SplitAtByte('=', t); },
         {"k", "v", "w"}},
        {"set",
         "a,b;c",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p)
         { return p ? s.SplitAtAnyOfInPlace(sSet, t) : s.SplitAtAnyOf(sSet, t); },
         {"a", "b", "c"}},
        {"white space",
         "x y\tz\r\nw",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p) { return p ? s.SplitAtWhitespaceInPlace(t) : s.SplitAtWhitespace(t); },
         {"x", "y", "z", "", "w"}},
        {"set and run",
         "a,;,b;c,",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p)
         { return p ? s.SplitAtAnyOfRunInPlace(sSet, t) : s.SplitAtAnyOfRun(sSet, t); },
         {"a", "b", "c", ""}},
        {"no separator",
         "whole",
         [](CKStrUTF8& s, CKStrUTF8* t, bool p) { return p ? s.SplitAtByteInPlace('#', t) : s.SplitAtByte('#', t); },
         {"whole"}},
    };
    for (const SCase& c : kCases)
    {
        for (bool inPlace : {false, true})
        {
            SCOPED_TRACE(std::string(c.m_Name) + (inPlace ? " in place" : " copied"));
            CKStrUTF8 s;
            s.AssignUTF8(c.m_Text);
            const char* block = s.GetText();
            std::vector<std::string> tokens;
            bool more = true;
            // The limit of 10 ends the loop if a splitter keeps answering true. The rows here need
            // 5 calls at most.
            while (more && tokens.size() < 10)
            {
                CKStrUTF8 token;
                more = c.m_Split(s, &token, inPlace);
                tokens.push_back(Utf8Text(token));
                ExpectConsistent(token);
                ExpectConsistent(s);
                if (inPlace && !token.IsEmpty())
                {
                    // Borrowed from the string's own block.
                    EXPECT_FALSE(token.IsOwned());
                    EXPECT_GE(token.GetText(), block);
                    // The token reads as a C string without a copy because the zero stands where
                    // the separator began. For the last token it is the text's own terminator.
                    EXPECT_EQ(token.GetText()[token.GetByteCount()], 0);
                }
                if (!inPlace && !token.IsEmpty())
                {
                    EXPECT_TRUE(token.IsOwned());
                }
            }
            EXPECT_EQ(tokens, c.m_Tokens);
            EXPECT_TRUE(s.IsEmpty());
            EXPECT_FALSE(more);
        }
    }
}

TEST(StrUTF8Tokenise, InPlaceOnReadOnlyTextCopiesAndNullTokenIsAllowed)
{
    const char* literal = "left|right";
    CKStrUTF8 s;
    // The text is attached through a pointer to const, so no terminator may be written into it.
    // The token becomes an owned copy, while s goes on borrowing from offset 5, just behind the
    // separator.
    s.Attach(literal);
    CKStrUTF8 token;
    EXPECT_TRUE(s.SplitAtByteInPlace('|', &token));
    EXPECT_TRUE(token.IsOwned());
    EXPECT_STREQ(token.GetText(), "left");
    EXPECT_STREQ(literal, "left|right");
    EXPECT_EQ(s.GetText(), literal + 5);

    char writable[] = "one two";
    // This array is writable, so the terminator replaces the space in the array itself and the
    // token borrows from it.
    s.Attach(writable);
    EXPECT_TRUE(s.SplitAtWhitespaceInPlace(&token));
    EXPECT_EQ(token.GetText(), writable);
    EXPECT_STREQ(token.GetText(), "one");
    EXPECT_STREQ(s.GetText(), "two");

    s.AssignUTF8("drop:keep");
    EXPECT_TRUE(s.SplitAtByte(':', nullptr));
    EXPECT_STREQ(s.GetText(), "keep");
}

TEST(StrUTF8Tokenise, AtAPositionWithASeparatorLength)
{
    CKStrUTF8 s;
    s.AssignUTF8("key::\xC3\xA9t\xC3\xA9");
    CKStrUTF8 token;
    // The token ends at byte 3 and the 2 separator bytes are skipped, so s goes on from byte 5
    // with three characters.
    EXPECT_TRUE(s.SplitAt(3, 2, &token));
    EXPECT_STREQ(token.GetText(), "key");
    EXPECT_EQ(Utf8Text(s), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.GetCharCount(), 3u);
    // Inside a character: not a split point, the whole text is taken.
    EXPECT_FALSE(s.SplitAt(1, 1, &token));
    EXPECT_EQ(Utf8Text(token), "\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(s.IsEmpty());

    s.AssignUTF8("ab--cd");
    EXPECT_TRUE(s.SplitAtInPlace(2, 2, &token));
    EXPECT_STREQ(token.GetText(), "ab");
    EXPECT_STREQ(s.GetText(), "cd");
    EXPECT_EQ(s.GetCharCount(), 2u);
    // Position 10 lies beyond the 2 bytes left. That counts as no split: the token gets the whole
    // rest and the answer is false.
    EXPECT_FALSE(s.SplitAt(10, 1, &token));
    EXPECT_STREQ(token.GetText(), "cd");
}

TEST(StrUTF8Trim, LeadingAndTrailingCharacters)
{
    CKStrUTF8 set;
    set.AssignUTF8(" \xE2\x82\xAC");
    CKStrUTF8 s;
    s.AssignUTF8("\xE2\x82\xAC \xE2\x82\xAC"
                 "a b\xE2\x82\xAC  ");
    s.TrimLeft(set);
    EXPECT_EQ(Utf8Text(s), "a b\xE2\x82\xAC  ");
    // The limit of 2 is used up by the two spaces, which leaves the euro sign for the unlimited
    // call below. That call stops at b, so the inner space stays.
    s.TrimRight(set, 2);
    EXPECT_EQ(Utf8Text(s), "a b\xE2\x82\xAC");
    s.TrimRight(set);
    EXPECT_EQ(Utf8Text(s), "a b");
    EXPECT_EQ(s.GetCharCount(), 3u);

    s.AssignUTF8("\t\t\"quoted\"");
    s.TrimLeftBytes("\t ");
    EXPECT_TRUE(s.RemoveLeadingByte('"'));
    EXPECT_FALSE(s.RemoveLeadingByte('<'));
    EXPECT_STREQ(s.GetText(), "quoted\"");
    EXPECT_EQ(s.GetCharCount(), 7u);

    // Trimming everything, and trimming a borrowed text, which is copied.
    s.AssignUTF8("   ");
    s.TrimRight(set);
    EXPECT_TRUE(s.IsEmpty());
    char external[] = "keep  ";
    s.Attach(external);
    s.TrimRight(set);
    EXPECT_STREQ(s.GetText(), "keep");
    EXPECT_STREQ(external, "keep  ");
}

TEST(StrUTF8Truncate, OnlyAtCharacterBoundaries)
{
    CKStrUTF8 s;
    s.AssignUTF8("a\xC3\xA9"
                 "b");
    // Characters start at bytes 0, 1 and 3, so 2 falls inside the accented letter. Both calls
    // refuse and leave all 4 bytes as they were.
    EXPECT_FALSE(s.KeepFirstBytes(2));
    EXPECT_FALSE(s.DropFirstBytes(2));
    EXPECT_EQ(s.GetByteCount(), 4u);
    EXPECT_TRUE(s.KeepFirstBytes(3));
    EXPECT_EQ(Utf8Text(s), "a\xC3\xA9");
    EXPECT_EQ(s.GetCharCount(), 2u);
    EXPECT_TRUE(s.DropFirstBytes(1));
    EXPECT_EQ(Utf8Text(s), "\xC3\xA9");
    EXPECT_EQ(s.GetCharCount(), 1u);
    EXPECT_TRUE(s.KeepFirstBytes(10));
    EXPECT_TRUE(s.DropFirstBytes(10));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(StrUTF8Xml, EscapesTheFiveCharacters)
{
    CKStrUTF8 s;
    s.AssignUTF8("a<b>&\"c'\xC3\xA9");
    // An entity replaces one byte, so the text grows by the entity's length less one: 3 for each
    // angle bracket, 4 for the ampersand and 5 for each quote. The 10 bytes become 30.
    EXPECT_EQ(s.GetXmlEscapedLength(), s.GetByteCount() + 3 + 3 + 4 + 5 + 5);
    CKStrUTF8 out;
    s.EscapeXml(out);
    EXPECT_STREQ(out.GetText(), "a&lt;b&gt;&amp;&quot;c&apos;\xC3\xA9");
    EXPECT_EQ(out.GetByteCount(), s.GetXmlEscapedLength());
    ExpectConsistent(out);

    s.AssignUTF8("plain \xE2\x82\xAC");
    s.EscapeXml(out);
    EXPECT_TRUE(out == s);
    // Escaping into itself.
    s.AssignUTF8("<>");
    // Source and output are one object and 2 bytes grow to 8, so the result must not overwrite
    // characters still to be escaped.
    s.EscapeXml(s);
    EXPECT_STREQ(s.GetText(), "&lt;&gt;");
}

TEST(StrUTF8Stream, RoundTripInBothByteOrders)
{
    for (bool native : {true, false})
    {
        CTestByteStream stream(native);
        CKStrUTF8 s;
        s.AssignUTF8("h\xC3\xA9llo");
        ASSERT_TRUE(s.Write(&stream));
        CKStrUTF8 empty;
        ASSERT_TRUE(empty.Write(&stream));
        // A stored string is a 4-byte count of bytes followed by the bytes, with no terminator.
        // The empty string is just its count, and the byte order affects only the count.
        std::vector<u8> count(stream.m_Bytes.begin(), stream.m_Bytes.begin() + 4);
        EXPECT_EQ(count, native ? std::vector<u8>({6, 0, 0, 0}) : std::vector<u8>({0, 0, 0, 6}));
        EXPECT_EQ(stream.m_Bytes.size(), 4u + 6u + 4u);

        CKStrUTF8 back("junk");
        ASSERT_TRUE(back.Read(&stream));
        EXPECT_TRUE(back == s);
        EXPECT_EQ(back.GetCharCount(), 5u);
        EXPECT_EQ(back.GetCapacity(), 7u);
        ASSERT_TRUE(back.Read(&stream));
        EXPECT_TRUE(back.IsEmpty());
        EXPECT_FALSE(back.Read(&stream));
    }
}

TEST(StrUTF8Stream, DamagedLengthFailsWithoutAHugeBlock)
{
    // A count of almost 4 GB with a few bytes behind it: the read fails after
    // the first step instead of asking for the whole count up front.
    CTestByteStream stream(std::vector<u8>{0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'});
    CKStrUTF8 s("before");
    EXPECT_FALSE(s.Read(&stream));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCapacity(), 0u);

    // A long text read in several steps.
    std::string big(200000, 'q');
    big[123456] = 'Z';
    CTestByteStream longStream;
    CKStrUTF8 out;
    out.AssignUTF8(big.c_str());
    ASSERT_TRUE(out.Write(&longStream));
    ASSERT_TRUE(s.Read(&longStream));
    EXPECT_EQ(Utf8Text(s), big);
    // Allowing one read for the count, more than two reads mean that the text itself came in at
    // least two steps.
    EXPECT_GT(longStream.m_Reads, 2u);

    CTestByteStream cut(std::vector<u8>{5, 0, 0, 0, 'a', 'b'});
    EXPECT_FALSE(s.Read(&cut));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(StrUTF8Numbers, IntegersReadLikeTheRuntimeWhateverTheirLength)
{
    // Leading zeros do not count towards the length; values beyond 32 bits
    // saturate.
    const std::string zeros(80, '0');
    struct SCase
    {
        std::string m_Text;
        s32 m_Value;
    };
    // 2147483648 is one past the upper limit and gives 2147483647, while -2147483648 still fits.
    // Eighty zeros before 42 make a text of 82 characters that must not be taken for an overflow.
    const SCase kCases[] = {
        {zeros + "42", 42},
        {"-" + zeros + "1", -1},
        {zeros, 0},
        {"-" + zeros, 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 2147483647},
        {zeros + "99999999999", 2147483647},
        {"-" + std::string(70, '9'), -2147483647 - 1},
        {std::string(70, '9'), 2147483647},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Text);
        CKStrUTF8 s;
        s.AssignUTF8(c.m_Text.c_str());
        s32 value = 7;
        EXPECT_TRUE(s.ReadInteger(&value));
        EXPECT_EQ(value, c.m_Value);
        // A borrowed text without a terminator after its bytes reads the same.
        std::string padded = c.m_Text + "123";
        CKStrUTF8 sized;
        // Only the size keeps the digits 123 out of the number. For the row of plain zeros,
        // reading on would give 123 and not 0.
        sized.AttachSized(padded.c_str(), u32(c.m_Text.size()));
        EXPECT_EQ(sized.ReadInteger(), c.m_Value);
    }
}
