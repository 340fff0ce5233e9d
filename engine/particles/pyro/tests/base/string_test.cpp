/*
 * Checks the reference-counted string: copies share one text block, and a change to one copy must
 * not show in another. The tests compare CStr pointers to see whether a block is shared, kept or
 * replaced, and read the count and capacity to check how blocks are sized by copying, formatting
 * and joining.
 */
#include "pyro/base/jx_pyro_string.h"

#include <gtest/gtest.h>

#include <string>

using Engine::CString;

TEST(PyroString, CopiesShareUntilOneIsMadeUnique)
{
    CString a("flame");
    CString b(a);
    EXPECT_EQ(a.CStr(), b.CStr());
    EXPECT_EQ(a.GetRefCount(), 2);
    b.MakeUnique();
    EXPECT_NE(a.CStr(), b.CStr());
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);
    EXPECT_STREQ(b.CStr(), "flame");
    // The private copy is sized to its text, not to any spare room. GetBuffer is written only
    // after MakeUnique, since a write to a shared block would change both strings.
    EXPECT_EQ(b.GetCapacity(), 5);
    b.GetBuffer()[0] = 'b';
    EXPECT_STREQ(a.CStr(), "flame");
}

TEST(PyroString, EmptyStringIsSharedAndNeverCounted)
{
    CString empty;
    CString fromNull(static_cast<const char*>(nullptr));
    CString fromBlank("");
    EXPECT_TRUE(empty.IsSharedEmpty());
    EXPECT_EQ(empty.CStr(), fromNull.CStr());
    EXPECT_EQ(empty.CStr(), fromBlank.CStr());
    EXPECT_EQ(empty.CStrOrNull(), nullptr);
    // A count of -1 marks the common empty block; copying and releasing leave it as it is.
    EXPECT_EQ(empty.GetRefCount(), -1);
    CString copy(empty);
    EXPECT_TRUE(copy.IsSharedEmpty());
    copy.Release();
    EXPECT_EQ(empty.GetRefCount(), -1);
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(PyroString, AssignKeepsAnUnsharedBlockWithRoom)
{
    CString s("a longer text");
    const char* block = s.CStr();
    s.AssignCString("short");
    EXPECT_EQ(s.CStr(), block);
    EXPECT_STREQ(s.CStr(), "short");
    EXPECT_EQ(s.GetLength(), 5);
    // The block that held 13 characters is kept, yet its reported capacity drops to the new
    // length.
    EXPECT_EQ(s.GetCapacity(), 5);
    // A shared block is left to its other owner.
    CString other(s);
    s.AssignCString("x");
    EXPECT_NE(s.CStr(), other.CStr());
    EXPECT_STREQ(other.CStr(), "short");
}

TEST(PyroString, FormatFitsAtTheFirstAttemptWhenShorterThanItsFormat)
{
    CString s = CString::Format("Archive serialization error: Cannot read %d bytes, %d readed", 4, 2);
    EXPECT_STREQ(s.CStr(), "Archive serialization error: Cannot read 4 bytes, 2 readed");
    EXPECT_EQ(s.GetLength(), 58);
    // The first attempt gets the format's length plus a terminator: 60 + 1 = 61. Each %d becomes
    // one digit, so the text is 58 long and fits.
    EXPECT_EQ(s.GetCapacity(), 61);
}

TEST(PyroString, FormatGrowsToTheWholeTextWhenLongerThanItsFormat)
{
    const std::string word(5000, 'w');
    CString s = CString::Format("<%s|%d>", word.c_str(), 12345);
    const std::string expected = "<" + word + "|12345>";
    // 1 + 5000 + 7 = 5008 characters, hence a capacity of 5009 below.
    EXPECT_EQ(s.GetLength(), s32(expected.size()));
    EXPECT_EQ(std::string(s.CStr()), expected);
    // One growth to the length the formatter answered, terminator included.
    EXPECT_EQ(s.GetCapacity(), s32(expected.size()) + 1);
    EXPECT_EQ(s.CStr()[s.GetLength()], 0);
}

TEST(PyroString, FormatIntoASharedStringLeavesTheOtherCopy)
{
    CString a("keep");
    CString b(a);
    b.FormatInPlace("%d-%d", 1, 2);
    EXPECT_STREQ(a.CStr(), "keep");
    EXPECT_STREQ(b.CStr(), "1-2");
}

TEST(PyroString, ConcatCapacityIsTheNextPowerOfTwoLessOneAboveTheTotal)
{
    struct SCase
    {
        const char* a;
        const char* b;
        s32 capacity;
    };
    // The power of two must exceed the total plus its terminator: 5 + 1 gives 8 and capacity 7,
    // but 7 + 1 is already 8, so it moves on to 16 and capacity 15.
    for (const SCase& c : {SCase{"abc", "de", 7}, SCase{"abcdefg", "", 15}, SCase{"", "abcdefgh", 15},
                           SCase{"0123456789abcdef", "", 31}})
    {
        CString r = CString::Concat(CString(c.a), CString(c.b));
        EXPECT_EQ(std::string(r.CStr()), std::string(c.a) + c.b);
        EXPECT_EQ(r.GetCapacity(), c.capacity) << c.a << "+" << c.b;
        EXPECT_EQ(r.GetRefCount(), 1);
    }
    EXPECT_TRUE(CString::Concat(CString(), CString()).IsSharedEmpty());
    EXPECT_STREQ(CString::AppendSlash(CString("fx")).CStr(), "fx/");
}
