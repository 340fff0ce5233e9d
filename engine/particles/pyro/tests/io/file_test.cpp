/*
 * Exercises the file classes at their edges: a window onto part of another file, a memory file, a
 * wrapped stdio handle and a file opened by path. The window keeps its position inside its range,
 * while the memory file lets its position go negative and then transfers nothing. Tests that need
 * real files write them into a temporary directory, and failures are checked through the report
 * recorder or the log file.
 */
#include "pyro/io/jx_pyro_file.h"

#include "pyro/base/jx_pyro_log.h"
#include "pyro/io/jx_pyro_archive.h"
#include "tests/support/pyro_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <vector>

using namespace Engine;

namespace
{
// Byte i holds the value i, so a byte read back tells which offset it came from. Values wrap to 0
// after 255.
std::vector<u8> Counting(size_t n)
{
    std::vector<u8> bytes(n);
    std::iota(bytes.begin(), bytes.end(), u8(0));
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

TEST(PyroInFile, WindowReadsSeeksAndClampsInsideItsRange)
{
    std::vector<u8> bytes = Counting(32);
    CMemoryFile inner(bytes.data(), s32(bytes.size()));
    // The window covers inner offsets 4 to 13, so its first byte reads as 4 and its tenth as 13.
    CInFile window(&inner, 4, 10);
    u8 buffer[20] = {};
    EXPECT_EQ(window.Read(buffer, 20), 10);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[9], 13);
    EXPECT_EQ(window.Tell(), 10);
    EXPECT_EQ(window.Read(buffer, 1), 0);
    window.Seek(-5, SEEK_FROM_START);
    EXPECT_EQ(window.Tell(), 0);
    window.Seek(100, SEEK_FROM_END);
    EXPECT_EQ(window.Tell(), 10);
    // Three back from the end is window position 7, which is inner offset 4 + 7 = 11, with three
    // bytes left to read.
    window.Seek(-3, SEEK_FROM_CURRENT);
    EXPECT_EQ(window.Read(buffer, 20), 3);
    EXPECT_EQ(buffer[0], 11);
    EXPECT_EQ(window.GetSize(), 10);
}

TEST(PyroInFile, WindowPastTheInnerEndIsReportedAndReadsStopAtTheEnd)
{
    PyroTest::CReportRecorder reports;
    std::vector<u8> bytes = Counting(8);
    CMemoryFile inner(bytes.data(), s32(bytes.size()));
    // From offset 2 only 6 of the 8 bytes remain. The request for 20 is reported, but the window
    // stays usable for those 6.
    CInFile window(&inner, 2, 20);
    EXPECT_TRUE(reports.Saw("CInFile : Requested size is invalid (6 < 20)"));
    u8 buffer[32];
    EXPECT_EQ(window.Read(buffer, 32), 6);
    // A size of -1 takes everything from the offset to the inner end, here 8 - 3 = 5.
    CInFile whole(&inner, 3, -1);
    EXPECT_EQ(whole.GetWindowSize(), 5);
}

TEST(PyroMemoryFile, CapacitiesArePowersOfTwoFromSixteenAndGrowFrom128)
{
    EXPECT_EQ(CMemoryFile(17).GetCapacity(), 32);
    EXPECT_EQ(CMemoryFile(0).GetCapacity(), 16);
    CMemoryFile empty;
    EXPECT_EQ(empty.GetCapacity(), 0);
    std::vector<u8> data = Counting(40);
    EXPECT_EQ(empty.Write(data.data(), 40), 40);
    // The first growth of a file made without a capacity goes to 128, although 64 would hold the
    // 40 bytes.
    EXPECT_EQ(empty.GetCapacity(), 128);
    EXPECT_EQ(empty.GetSize(), 40);
    std::vector<u8> more = Counting(200);
    empty.Write(more.data(), 200);
    // 40 + 200 = 240 bytes no longer fit in 128, and the next power of two that holds them is 256.
    // Shrink then cuts to the exact size, so a capacity need not be a power of two afterwards.
    EXPECT_EQ(empty.GetCapacity(), 256);
    empty.Shrink();
    EXPECT_EQ(empty.GetCapacity(), 240);
}

TEST(PyroMemoryFile, ReadsAtTheEndAndSeeksFromTheEnd)
{
    std::vector<u8> data = Counting(10);
    CMemoryFile file(data.data(), 10);
    u8 b[4];
    // The seek asks for 3 bytes past the end, but the position stops at the size, 10.
    EXPECT_EQ(file.Seek(3, SEEK_FROM_END), 10);
    EXPECT_EQ(file.Read(b, 4), 0);
    EXPECT_EQ(file.Seek(8, SEEK_FROM_START), 8);
    EXPECT_EQ(file.Read(b, 4), 2);
}

TEST(PyroMemoryFile, ExternalBufferIsCopiedAtItsFirstGrowthAndNeverWritten)
{
    std::vector<u8> data = Counting(10);
    const std::vector<u8> original = data;
    CMemoryFile file(data.data(), 10);
    EXPECT_FALSE(file.OwnsBuffer());
    file.Seek(4, SEEK_FROM_START);
    const u8 patch[3] = {0xAA, 0xBB, 0xCC};
    // The write covers offsets 4 to 6, inside the existing 10 bytes, so the size stays the same.
    // It still has to move the file to a buffer of its own first, because the caller's bytes must
    // not change.
    EXPECT_EQ(file.Write(patch, 3), 3);
    EXPECT_TRUE(file.OwnsBuffer());
    EXPECT_EQ(data, original);
    EXPECT_EQ(file.GetSize(), 10);
    const u8* b = file.GetBuffer();
    // Offsets 3 and 7 border the patch; their old values show that the rest of the content was
    // copied too.
    EXPECT_EQ(b[3], 3);
    EXPECT_EQ(b[4], 0xAA);
    EXPECT_EQ(b[6], 0xCC);
    EXPECT_EQ(b[7], 7);
}

TEST(PyroMemoryFile, NegativePositionTransfersNothing)
{
    std::vector<u8> data = Counting(10);
    CMemoryFile file(data.data(), 10);
    file.Seek(-4, SEEK_FROM_CURRENT);
    // Unlike the window, the memory file doesn't clamp here: the position really becomes -4.
    EXPECT_EQ(file.Tell(), -4);
    u8 b[8] = {};
    EXPECT_EQ(file.Read(b, 8), 0);
    EXPECT_EQ(file.Write(b, 8), 0);
    // A write that transfers nothing must not trigger the copy to an own buffer either.
    EXPECT_FALSE(file.OwnsBuffer());
    EXPECT_EQ(file.GetSize(), 10);
}

TEST(PyroMemoryFile, WriteAfterASeekPastTheEndZeroesTheGap)
{
    // The 16 is a capacity, not a size. The file starts empty, so one byte written at position 5
    // makes the size 6.
    CMemoryFile file(16);
    file.Seek(5, SEEK_FROM_START);
    const u8 one = 1;
    file.Write(&one, 1);
    ASSERT_EQ(file.GetSize(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file.GetBuffer()[i], 0);
}

TEST(PyroStdioFile, ShortReadIsReportedWithTheCountsAndReadingGoesOn)
{
    PyroTest::CTempDir dir;
    std::string path = dir.File("six.bin");
    WriteFile(path, {1, 0, 0, 0, 7, 8});
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    {
        PyroTest::CReportRecorder reports;
        CStdioFile file(f);
        CArchive ar(&file, false);
        EXPECT_EQ(ar.ReadU32(), 1u);
        EXPECT_FALSE(ar.IsFailed());
        // The two bytes left, 7 and 8, fill the low half and the upper half is zero.
        EXPECT_EQ(ar.ReadU32(), 0x0807u);
        ASSERT_EQ(reports.Get().size(), 1u);
        EXPECT_EQ(reports.Get()[0], "Archive serialization error: Cannot read 4 bytes, 2 readed");
        EXPECT_TRUE(ar.IsFailed());
        EXPECT_EQ(ar.ReadU32(), 0u);
        EXPECT_EQ(ar.ReadF32(), 0.0f);
    }
    // The test opened the handle and closes it itself, once the wrapper and the archive using it
    // are gone.
    std::fclose(f);
}

TEST(PyroFile, OpenTurnsBackslashesIntoSlashesAndKeepsTheGivenName)
{
    PyroTest::CTempDir dir;
    std::string path = dir.File("fx.pyro");
    WriteFile(path, Counting(12));
    std::string backslashed = path;
    // Only the last separator is changed, so the file can't be found under this path on a system
    // that separates by slashes alone unless Open converts it.
    backslashed.replace(backslashed.rfind('/'), 1, "\\");
    CFile file;
    ASSERT_TRUE(file.Open(backslashed.c_str()));
    EXPECT_STREQ(file.GetName().CStr(), backslashed.c_str());
    EXPECT_EQ(file.GetSize(), 12);
    u8 b[16];
    EXPECT_EQ(file.Read(b, 16), 12);
    // A file opened with Open takes no writes, so the count is 0.
    EXPECT_EQ(file.Write(b, 4), 0);
    file.Close();
    EXPECT_TRUE(file.GetName().IsEmpty());
    EXPECT_FALSE(file.IsOpen());
}

TEST(PyroFile, OpenAcceptsPathsLongerThan256Characters)
{
    PyroTest::CTempDir dir;
    // The length is spread over names of 120, 120 and 65 characters, since common file systems
    // limit a single name to 255.
    std::string folder = dir.File(std::string(120, 'd'));
    std::filesystem::create_directories(folder + "/" + std::string(120, 'e'));
    std::string path = folder + "/" + std::string(120, 'e') + "/" + std::string(60, 'f') + ".pyro";
    ASSERT_GT(path.size(), 300u);
    WriteFile(path, Counting(3));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.GetSize(), 3);
}

TEST(PyroFile, FailedOpenWritesOneLogLineOrAReport)
{
    PyroTest::CTempDir dir;
    std::string logPath = dir.File("log.txt");
    ASSERT_TRUE(CLogWriter::GetInstance()->Open(logPath.c_str(), false));
    std::string missing = dir.File("missing.pyro");
    CFile file;
    EXPECT_FALSE(file.Open(missing.c_str()));
    // Closed before reading, so that the line is surely in the file.
    CLogWriter::GetInstance()->Close();
    std::ifstream in(logPath);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("CFile::Open(...) : Unable to open file '" + missing + "'"), std::string::npos) << line;
    // A second line must not exist: one failed open writes one line.
    EXPECT_FALSE(std::getline(in, line));

    PyroTest::CReportRecorder reports;
    // The same failure through OpenReported goes to the report handler, with a text of its own.
    EXPECT_FALSE(file.OpenReported(missing.c_str()));
    EXPECT_TRUE(reports.Saw("CFileManager::CFile::Open(...) : FAILED : Can't open file '" + missing + "'"));
}
