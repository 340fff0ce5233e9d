/*
 * Checks the byte format CArchive writes and how it behaves when data runs out. The round-trip
 * tests write into a CMemoryFile, compare the raw bytes, seek back to the start and read through a
 * second archive. The others read from prepared bytes and check that a failure stays with the
 * archive, so that each later read gives zero or an empty string.
 */
#include "pyro/io/jx_pyro_archive.h"

#include "tests/support/pyro_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine;

TEST(PyroArchive, StringPrefixesByLength)
{
    struct SCase
    {
        u32 length;
        std::vector<u8> prefix;
    };
    // Lengths up to 254 take one byte. A 255 announces a 16-bit length, and 0xFFFF in that place
    // announces a 32-bit one, so 255 itself needs the second form. 0xFFFE would fit in 16 bits but
    // already takes the third. 70000 is 0x11170, stored as 70 11 01 00.
    const SCase cases[] = {
        {0, {0}},
        {254, {254}},
        {255, {255, 255, 0}},
        {0xFFFD, {255, 0xFD, 0xFF}},
        {0xFFFE, {255, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
        {70000, {255, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const SCase& c : cases)
    {
        std::string text(c.length, 'q');
        CMemoryFile file;
        {
            CArchive out(&file, true);
            out.WriteString(text.c_str(), c.length);
            // A marker right after the string: reading it back intact shows that ReadString
            // consumed exactly its prefix and text.
            out.WriteU8(0x5A);
        }
        ASSERT_EQ(u32(file.GetSize()), c.prefix.size() + c.length + 1) << c.length;
        EXPECT_EQ(std::vector<u8>(file.GetBuffer(), file.GetBuffer() + c.prefix.size()), c.prefix) << c.length;
        file.Seek(0, SEEK_FROM_START);
        CArchive in(&file, false);
        CString back;
        in.ReadString(back);
        EXPECT_EQ(u32(back.GetLength()), c.length);
        EXPECT_EQ(std::string(back.CStr()), text);
        EXPECT_EQ(in.ReadU8(), 0x5A);
        EXPECT_FALSE(in.IsFailed());
    }
}

TEST(PyroArchive, ValuesAreLittleEndian)
{
    CMemoryFile file;
    CArchive out(&file, true);
    out.WriteU32(0x11223344);
    out.WriteU16(0xABCD);
    out.WriteF32(1.0f);
    out.WriteS32(-2);
    // 1.0f is 0x3F800000 and -2 is 0xFFFFFFFE. Nothing pads the 16-bit value, so the float starts
    // at offset 6.
    const std::vector<u8> expected = {0x44, 0x33, 0x22, 0x11, 0xCD, 0xAB, 0, 0, 0x80, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<u8>(file.GetBuffer(), file.GetBuffer() + file.GetSize()), expected);
    file.Seek(0, SEEK_FROM_START);
    CArchive in(&file, false);
    EXPECT_EQ(in.ReadU32(), 0x11223344u);
    EXPECT_EQ(in.ReadU16(), 0xABCD);
    EXPECT_EQ(in.ReadF32(), 1.0f);
    EXPECT_EQ(in.ReadS32(), -2);
}

TEST(PyroArchive, ShortReadFailsTheArchiveForGood)
{
    PyroTest::CReportRecorder reports;
    std::vector<u8> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    CMemoryFile file(bytes.data(), s32(bytes.size()));
    CArchive ar(&file, false);
    EXPECT_EQ(ar.ReadU32(), 0x04030201u);
    // Two bytes are left: they are delivered, the rest is zero.
    EXPECT_EQ(ar.ReadU32(), 0x00000605u);
    EXPECT_TRUE(reports.Saw("Cannot read 4 bytes, 2 readed"));
    EXPECT_TRUE(ar.IsFailed());
    // Even data that a later read could reach is not taken any more.
    file.Seek(0, SEEK_FROM_START);
    EXPECT_EQ(ar.ReadU32(), 0u);
    CString s;
    ar.ReadString(s);
    EXPECT_TRUE(s.IsSharedEmpty());
    EXPECT_TRUE(ar.IsFailed());
}

TEST(PyroArchive, StringLongerThanTheFileIsNotAllocated)
{
    PyroTest::CReportRecorder reports;
    // A prefix claiming 0xFFFFFFF0 bytes, followed by three.
    std::vector<u8> bytes = {255, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    // Of the 10 bytes the prefix takes 7, which leaves the 3 named in the report.
    CMemoryFile file(bytes.data(), s32(bytes.size()));
    CArchive ar(&file, false);
    CString s;
    ar.ReadString(s);
    EXPECT_TRUE(s.IsSharedEmpty());
    EXPECT_TRUE(ar.IsFailed());
    EXPECT_TRUE(reports.Saw("Archive serialization error: Cannot read 4294967280 bytes, 3 readed"));
}

TEST(PyroArchive, CountsAreCheckedAgainstTheBytesLeft)
{
    std::vector<u8> bytes(40);
    CMemoryFile file(bytes.data(), s32(bytes.size()));
    CArchive ar(&file, false);
    ar.ReadU32();
    // Reading 4 of the 40 bytes leaves 36. Both 9 * 4 and 1 * 32 + 4 fit exactly, while 1 * 32 + 5
    // is one byte too many.
    EXPECT_TRUE(ar.CheckCount(9, 4));
    EXPECT_TRUE(ar.CheckCount(1, 32, 4));
    EXPECT_FALSE(ar.IsFailed());
    EXPECT_FALSE(ar.CheckCount(1, 32, 5));
    EXPECT_TRUE(ar.IsFailed());
    // The first archive has failed for good, so the negative count needs a new one.
    CArchive other(&file, false);
    EXPECT_FALSE(other.CheckCount(-1, 4));
}
