// CKStr and the length-prefixed stream strings.
#include "jx_core/string/jx_string.h"

#include "tests/support/string_test_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The checks compare pointers, not texts: a default, a freed and a shrunk-to-nothing string must
// all point at the very same empty byte.
TEST(Str, EmptyValuesShareOneByte)
{
    CKStr a;
    CKStr b("x");
    b.Free();
    CKStr c("abc");
    // Reserve drops the text, and a capacity of 1 holds just the terminator, so the string ends up
    // on the shared byte.
    c.Reserve(1);
    EXPECT_TRUE(a.IsSharedEmpty());
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetText(), c.GetText());
    EXPECT_STREQ(a.GetText(), "");
    CKStr d("keep");
    d.Assign(nullptr);
    EXPECT_TRUE(d.IsSharedEmpty());
    CKStr moved(std::move(c));
    EXPECT_TRUE(moved.IsSharedEmpty());
}

TEST(Str, ReserveGrowAndLimits)
{
    CKStr s("hello world");
    // Reserve makes room but empties the string; Grow, below, makes room and keeps the text.
    s.Reserve(64);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_GE(s.GetCapacity(), 64u);

    s.Assign("hello world");
    s.Grow(100);
    EXPECT_STREQ(s.GetText(), "hello world");
    EXPECT_GE(s.GetCapacity(), 100u);
    // The capacity counts the terminator, so asking for 6 cuts "hello world" to its first five
    // characters.
    s.Grow(6);
    EXPECT_STREQ(s.GetText(), "hello");

    // Texts beyond the 15-bit length are cut at the limit.
    std::string huge(40000, 'h');
    s.Assign(huge.c_str());
    EXPECT_EQ(s.GetLength(), KSTR_MAX_LENGTH);
    EXPECT_EQ(strlen(s.GetText()), KSTR_MAX_LENGTH);
    // At the limit an append adds nothing and still leaves the length valid.
    s.Append("more");
    EXPECT_EQ(s.GetLength(), KSTR_MAX_LENGTH);
    CKStr borrowed;
    // A pointer straight into the 40000 characters would measure 40000, so even an attached text
    // has to come back terminated at the limit.
    borrowed.Attach(huge.c_str());
    EXPECT_EQ(strlen(borrowed.GetText()), KSTR_MAX_LENGTH);
}

TEST(Str, BorrowedTextIsCopiedBeforeChange)
{
    char external[] = "Borrowed";
    CKStr s;
    s.Attach(external);
    // Attach copies nothing: the string points at the caller's array, which must therefore outlive
    // the borrowing.
    EXPECT_EQ(s.GetText(), external);
    EXPECT_TRUE(s.GetFlags() & CKStr::FLAG_BORROWED);
    // Changing case writes into the text, so the string has to take its own copy first, or
    // external would change with it.
    s.ToUpper();
    EXPECT_STREQ(s.GetText(), "BORROWED");
    EXPECT_STREQ(external, "Borrowed");
    EXPECT_EQ(s.GetFlags() & CKStr::FLAG_NOT_OWNED, 0);

    s.Attach(external);
    s.Append("!");
    EXPECT_STREQ(s.GetText(), "Borrowed!");
    EXPECT_STREQ(external, "Borrowed");

    s.Attach(external);
    s.Unshare();
    EXPECT_NE(s.GetText(), external);
    EXPECT_STREQ(s.GetText(), "Borrowed");

    // Appending itself.
    s.Append(s.GetText());
    // The source was the string's own buffer, whose terminator is overwritten by the first
    // appended byte, so the length must be fixed before copying: 8 + 8 characters.
    EXPECT_STREQ(s.GetText(), "BorrowedBorrowed");
    // Source and destination overlap here: the second half moves to the front of the buffer it
    // lies in.
    s.Assign(s.GetText() + 8);
    EXPECT_STREQ(s.GetText(), "Borrowed");
}

TEST(Str, ValuesAndTests)
{
    CKStr s;
    s.SetInteger(-17);
    EXPECT_STREQ(s.GetText(), "-17");
    EXPECT_TRUE(s.IsInteger());
    EXPECT_EQ(s.ReadInteger(), -17);
    s.SetFloat(0.5f, 3);
    EXPECT_STREQ(s.GetText(), "0.500");
    EXPECT_TRUE(s.IsFloat());
    EXPECT_FALSE(s.IsInteger());
    s.SetChar('x');
    EXPECT_STREQ(s.GetText(), "x");
    s.AppendChar('y');
    EXPECT_STREQ(s.GetText(), "xy");

    // A comma counts as the decimal mark, and reading the value must leave the comma in the text
    // as it was.
    s.Assign("4,25");
    EXPECT_TRUE(s.IsFloat());
    EXPECT_FLOAT_EQ(s.ReadFloat(), 4.25f);
    EXPECT_STREQ(s.GetText(), "4,25");
    s.Assign("-");
    EXPECT_FALSE(s.IsInteger());
    EXPECT_FALSE(s.IsFloat());

    for (const char* t : {"true", "TRUE", "True"})
    {
        EXPECT_TRUE(CKStr(t).IsTrue()) << t;
    }
    // "tru" and "truex" would pass a comparison that stopped at the shorter of the two texts.
    for (const char* t : {"", "1", "tru", "truex", "yes"})
    {
        EXPECT_FALSE(CKStr(t).IsTrue()) << t;
    }
}

TEST(Str, SearchAndCase)
{
    CKStr s("Data/Textures/Wall.PNG");
    EXPECT_EQ(s.Find("textures"), -1);
    EXPECT_EQ(s.Find("textures", true), 5);
    // "Data/Textures/" is 14 characters and "Wall" 4 more, hence 18.
    EXPECT_EQ(s.Find(".png", true), 18);
    EXPECT_EQ(s.FindChar('/'), 4);
    // The position is that of the first character in the text found in the set, whatever the order
    // within the set: '/' at 4 comes before '.' at 18.
    EXPECT_EQ(s.FindAnyOf("\\/."), 4);
    EXPECT_EQ(s.FindAnyOf("#"), -1);
    s.ToLower();
    EXPECT_STREQ(s.GetText(), "data/textures/wall.png");
    s.KeepRight(8);
    EXPECT_STREQ(s.GetText(), "wall.png");
    s.KeepLeft(4);
    EXPECT_STREQ(s.GetText(), "wall");
    s.KeepLeft(10);
    EXPECT_STREQ(s.GetText(), "wall");

    EXPECT_TRUE(CKStr("abc") == CKStr("abc"));
    EXPECT_TRUE(CKStr("abc") != CKStr("abd"));
    EXPECT_TRUE(CKStr("ab") != CKStr("abc"));
    EXPECT_TRUE(CKStr() == CKStr(""));
}

TEST(Str, Splits)
{
    // The lambdas capture nothing, so they convert to plain function pointers and one loop can
    // drive every kind of split.
    struct SCase
    {
        const char* m_Name;
        const char* m_Text;
        bool (*m_Split)(CKStr&, CKStr*);
        bool m_Found;
        const char* m_Head;
        const char* m_Rest;
    };
    // Without a separator the head takes the whole text and the source is left empty. "key=" also
    // leaves an empty rest, so only the return value tells the two apart.
    const SCase kCases[] = {
        {"char", "key=value", [](CKStr& s, CKStr* o) { return s.SplitAtChar('=', o); }, true, "key", "value"},
        {"char missing", "novalue", [](CKStr& s, CKStr* o) { return s.SplitAtChar('=', o); }, false, "novalue", ""},
        {"char at end", "key=", [](CKStr& s, CKStr* o) { return s.SplitAtChar('=', o); }, true, "key", ""},
        {"set", "a b\tc", [](CKStr& s, CKStr* o) { return s.SplitAtAnyOf("\t ", o); }, true, "a", "b\tc"},
        {"string", "one::two::three", [](CKStr& s, CKStr* o) { return s.SplitAtString("::", o); }, true, "one",
         "two::three"},
        {"string missing", "one:two", [](CKStr& s, CKStr* o) { return s.SplitAtString("::", o); }, false, "one:two",
         ""},
        {"empty string", "abc", [](CKStr& s, CKStr* o) { return s.SplitAtString("", o); }, false, "abc", ""},
    };
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.m_Name);
        CKStr s(c.m_Text);
        CKStr head("old");
        EXPECT_EQ(c.m_Split(s, &head), c.m_Found);
        EXPECT_STREQ(head.GetText(), c.m_Head);
        EXPECT_STREQ(s.GetText(), c.m_Rest);
        EXPECT_EQ(s.GetLength(), strlen(c.m_Rest));

        // The same on a borrowed text, which must stay untouched.
        std::string external(c.m_Text);
        CKStr b;
        b.Attach(external.c_str());
        // A null output is allowed: the head is dropped and the source still advances to the rest.
        EXPECT_EQ(c.m_Split(b, nullptr), c.m_Found);
        EXPECT_STREQ(b.GetText(), c.m_Rest);
        EXPECT_EQ(external, c.m_Text);
    }

    CKStr s("abcdef");
    CKStr head;
    // Two characters go to the head, the next three ("cde") are skipped as the separator, and "f"
    // remains.
    s.SplitHead(2, &head, 3);
    EXPECT_STREQ(head.GetText(), "ab");
    EXPECT_STREQ(s.GetText(), "f");
    s.Assign("abc");
    // A position of -1, which Find gives for no match, takes the whole text as the head.
    s.SplitHead(-1, &head, 1);
    EXPECT_STREQ(head.GetText(), "abc");
    EXPECT_TRUE(s.IsEmpty());
    s.Assign("abc");
    s.SplitHead(1, &head, 10); // separator longer than what is left
    EXPECT_STREQ(head.GetText(), "a");
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Str, StreamFormAndDamagedLengths)
{
    for (bool native : {true, false})
    {
        CTestByteStream stream(native);
        ASSERT_TRUE(CKStr("path/to").Write(&stream));
        ASSERT_TRUE(CKStr().Write(&stream));
        // Each string is a four-byte length and its characters with no terminator, so an empty one
        // still takes four bytes.
        EXPECT_EQ(stream.m_Bytes.size(), 4u + 7u + 4u);
        // The low byte of the length comes first in native order and last in swapped order.
        EXPECT_EQ(stream.m_Bytes[native ? 0 : 3], 7);

        CKStr s("junk");
        ASSERT_TRUE(s.Read(&stream));
        EXPECT_STREQ(s.GetText(), "path/to");
        ASSERT_TRUE(s.Read(&stream));
        EXPECT_TRUE(s.IsEmpty());
        EXPECT_FALSE(s.Read(&stream));
    }
    // A length above the limit, and a text cut short: both fail and empty.
    CTestByteStream huge(std::vector<u8>{0x00, 0x80, 0x00, 0x00, 'a'});
    CKStr s("junk");
    // The bytes 00 80 00 00 give 0x8000, or 32768, one more than 15 bits can hold.
    EXPECT_FALSE(s.Read(&huge));
    EXPECT_TRUE(s.IsSharedEmpty());
    CTestByteStream cut(std::vector<u8>{4, 0, 0, 0, 'a', 'b'});
    s.Assign("junk");
    EXPECT_FALSE(s.Read(&cut));
    EXPECT_TRUE(s.IsSharedEmpty());
}

TEST(StreamString, ReadIsBoundedByTheDestination)
{
    CTestByteStream stream;
    ASSERT_TRUE(KStreamWriteString(&stream, "four"));
    ASSERT_TRUE(KStreamWriteString(&stream, ""));
    ASSERT_TRUE(KStreamWriteString(&stream, std::string(255, 'm').c_str()));
    ASSERT_TRUE(KStreamWriteString(&stream, std::string(256, 'n').c_str()));
    ASSERT_TRUE(KStreamWriteString(&stream, "four"));
    // Five lengths of four bytes, then the texts: 20 + 4 + 0 + 255 + 256 + 4 = 539.
    EXPECT_EQ(stream.m_Bytes.size(), 4u * 5 + 4 + 255 + 256 + 4);

    // Each read into a 256-byte buffer with guard bytes behind it.
    std::vector<char> memory(256 + 16, '\x5A');
    char* buffer = memory.data();
    ASSERT_TRUE(KStreamReadString(&stream, buffer, 256));
    EXPECT_STREQ(buffer, "four");
    ASSERT_TRUE(KStreamReadString(&stream, buffer, 256));
    EXPECT_STREQ(buffer, "");
    ASSERT_TRUE(KStreamReadString(&stream, buffer, 256));
    EXPECT_EQ(std::string(buffer), std::string(255, 'm'));
    // 256 bytes do not fit with their terminator: failure, nothing beyond.
    EXPECT_FALSE(KStreamReadString(&stream, buffer, 256));
    // The failed read must also clear the 255 characters left by the read before it.
    EXPECT_STREQ(buffer, "");
    for (size_t i = 256; i < memory.size(); ++i)
    {
        ASSERT_EQ(memory[i], '\x5A');
    }

    // The array form takes the size from the array.
    CTestByteStream small;
    ASSERT_TRUE(KStreamWriteString(&small, "12345"));
    ASSERT_TRUE(KStreamWriteString(&small, "1234"));
    char five[5];
    // Five characters need six bytes with the terminator, one more than the array has.
    EXPECT_FALSE(KStreamReadString(&small, five));
    CTestByteStream fits;
    ASSERT_TRUE(KStreamWriteString(&fits, "1234"));
    EXPECT_TRUE(KStreamReadString(&fits, five));
    EXPECT_STREQ(five, "1234");

    // A swapped stream, a cut stream and a size of 0.
    CTestByteStream swapped(std::vector<u8>{0, 0, 0, 2, 'o', 'k'}, false);
    // With the high byte first, 0 0 0 2 is a length of 2.
    EXPECT_TRUE(KStreamReadString(&swapped, five));
    EXPECT_STREQ(five, "ok");
    CTestByteStream cut(std::vector<u8>{3, 0, 0, 0, 'a'});
    EXPECT_FALSE(KStreamReadString(&cut, five));
    // One of the three promised bytes was there, yet the result is empty rather than a partial
    // "a".
    EXPECT_STREQ(five, "");
    CTestByteStream any(std::vector<u8>{0, 0, 0, 0});
    // Even an empty string needs one byte for its terminator, so a size of 0 fails.
    EXPECT_FALSE(KStreamReadString(&any, five, 0));
}
