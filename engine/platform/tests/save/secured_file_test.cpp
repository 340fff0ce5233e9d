// Protected files: round trips, the check word and the transform catching
// damage, the unfinished mark, payload limits, failed opens, and the fuzz
// seeds written from the writer.
#include <gtest/gtest.h>

#include "jx_core/names/jx_crc32.h"
#include "jx_platform/save/jx_secured_file.h"
#include "test_common/seed_corpus.h"
#include "tests/support/save_doubles.h"

#include <numeric>

using KPlatformUtilityWin::CSecuredFile;
using SaveTest::ReadBytes;
using SaveTest::TempFolder;
using SaveTest::WriteBytes;

namespace
{

// A linear congruential generator, so the same size and seed give the same bytes on every run and
// platform; the unsigned arithmetic wraps by definition. Bits 16 to 23 are taken because the low
// bits of such a generator repeat after a short period.
std::vector<u8> Pattern(u32 size, u32 seed = 1)
{
    std::vector<u8> bytes(size);
    u32 x = seed;
    for (u8& b : bytes)
    {
        x = x * 1103515245u + 12345u;
        b = u8(x >> 16);
    }
    return bytes;
}

bool WriteProtected(const std::string& path, const std::vector<u8>& payload)
{
    CSecuredFile file(path.c_str(), eWrite);
    const bool written = file.Write(payload.data(), u32(payload.size()));
    // CloseChecked stands first so that the file is closed even when the write failed; with
    // written in front, && would skip it.
    return file.CloseChecked() && written && file.GetMode() == eClosed;
}

// The payload read back, or nothing when the file is refused.
bool ReadProtected(const std::string& path, std::vector<u8>& payload, u32 limit = CSecuredFile::kDefaultMaxPayload)
{
    CSecuredFile file(path.c_str(), eRead, limit);
    payload.assign(file.GetFileSize(), 0);
    // The order matters: a refused file fails before its size counts for anything, and an accepted
    // file without payload would pass without a Read call.
    return file.IsValid() && (payload.empty() || file.Read(payload.data(), u32(payload.size())));
}

// Four bytes that, appended, make the CRC-32 of the whole buffer 0: the
// register is walked back from its final value through the table.
void AppendZeroCrcTail(std::vector<u8>& bytes)
{
    // One CRC step is reg = table[(reg ^ byte) & 0xFF] ^ (reg >> 8). The shift leaves the top byte
    // empty, so the top byte of the result names the table entry that was used. That is what lets
    // the register be walked backwards.
    const auto& table = KCRC32::kTable.m_Entries;
    u32 target = 0xFFFFFFFFu; // before the final inversion
    u8 index[4];
    for (int j = 3; j >= 0; --j)
    {
        u32 k = 0;
        // The 256 entries of the CRC-32 table have different top bytes, so exactly one matches and
        // the search ends with k below 256.
        while ((table[k] >> 24) != (target >> 24))
            ++k;
        index[j] = u8(k);
        // Undoes the step. The low byte of the earlier register is not known and becomes 0, which
        // does no harm: after four steps back all four indices have been fixed from the top bytes
        // alone.
        target = (target ^ table[k]) << 8;
    }
    // The register as it stands behind the existing bytes, with the final inversion taken back. It
    // must be read before the loop appends to the buffer.
    u32 reg = ~KCRC32Buffer(bytes.data(), u32(bytes.size()));
    for (int j = 0; j < 4; ++j)
    {
        // Picks the byte that, combined with the low byte of the register, selects the wanted
        // entry. After the fourth one the register is 0xFFFFFFFF, which the inversion turns into
        // 0.
        bytes.push_back(u8(index[j] ^ (reg & 0xFF)));
        reg = table[index[j]] ^ (reg >> 8);
    }
}

} // namespace

TEST(SecuredFile, RoundTripIsByteIdenticalAndFourBytesLonger)
{
    TempFolder dir;
    for (u32 size : {1u, 7u, 512u, 70000u})
    {
        const std::string path = dir.Engine() + "file.dat";
        const std::vector<u8> payload = Pattern(size, size);
        ASSERT_TRUE(WriteProtected(path, payload)) << size;
        // The class is given the engine form of the path, the direct access to the disk the Os
        // form; both name the same file. The 4 extra bytes are the check word.
        EXPECT_EQ(ReadBytes(dir.Os() + "file.dat").size(), size + 4) << size;
        std::vector<u8> back;
        ASSERT_TRUE(ReadProtected(path, back)) << size;
        EXPECT_EQ(back, payload) << size;
    }
}

TEST(SecuredFile, PositionsCountFromThePayload)
{
    TempFolder dir;
    const std::string path = dir.Engine() + "seek.dat";
    {
        CSecuredFile file(path.c_str(), eWrite);
        ASSERT_TRUE(file.IsValid());
        EXPECT_EQ(file.GetPosition(), 0u);
        ASSERT_TRUE(file.Write("abcdef", 6));
        EXPECT_EQ(file.GetPosition(), 6u);
        // Going back and writing over "ab" must leave the size at 6 and still give a check word
        // that fits the final content, "XYcdef". The second half of the test proves that by
        // opening the file again.
        ASSERT_TRUE(file.Seek(0));
        ASSERT_TRUE(file.Write("XY", 2));
        EXPECT_EQ(file.GetFileSize(), 6u);
        // The payload has 6 bytes, so 7 lies beyond its end and a Seek cannot make the file
        // longer.
        EXPECT_FALSE(file.Seek(7));
        EXPECT_FALSE(file.Read(nullptr, 1));
        ASSERT_TRUE(file.CloseChecked());
    }
    CSecuredFile file(path.c_str(), eRead);
    ASSERT_TRUE(file.IsValid());
    char text[7] = {};
    ASSERT_TRUE(file.Seek(2));
    ASSERT_TRUE(file.Read(text, 4));
    EXPECT_STREQ(text, "cdef");
    EXPECT_FALSE(file.Read(text, 1)); // past the end
    ASSERT_TRUE(file.Seek(0));
    ASSERT_TRUE(file.Read(text, 2));
    EXPECT_EQ(std::string(text, 2), "XY");
    EXPECT_FALSE(file.Write("z", 1));
}

TEST(SecuredFile, AnyChangedByteOnDiskIsRefused)
{
    TempFolder dir;
    const std::string path = dir.Engine() + "flags.dat";
    const std::vector<u8> payload = Pattern(24, 9);
    ASSERT_TRUE(WriteProtected(path, payload));
    const std::vector<u8> stored = ReadBytes(dir.Os() + "flags.dat");
    ASSERT_EQ(stored.size(), 28u);
    // Runs through all 28 bytes, the check word as well as the payload, with the lowest bit, the
    // highest bit and all bits flipped. Every round starts from the intact bytes, so exactly one
    // byte is wrong.
    for (size_t i = 0; i < stored.size(); ++i)
        for (u8 flip : {u8(0x01), u8(0x80), u8(0xFF)})
        {
            std::vector<u8> damaged = stored;
            damaged[i] ^= flip;
            WriteBytes(dir.Os() + "flags.dat", damaged);
            std::vector<u8> back;
            EXPECT_FALSE(ReadProtected(path, back)) << "byte " << i << " ^ " << int(flip);
            EXPECT_FALSE(CSecuredFile(path.c_str(), eRead).Read(back.data(), 1));
        }
}

TEST(SecuredFile, ShortUnfinishedAndMissingFilesAreRefused)
{
    TempFolder dir;
    const std::string path = dir.Engine() + "short.dat";
    std::vector<u8> back;
    EXPECT_FALSE(ReadProtected(dir.Engine() + "missing.dat", back));
    // The four cases are no bytes at all, a check word without payload, a zero check word before
    // one payload byte, and a stored form of 14 bytes that is cut to 13 below. The first three are
    // at most 5 bytes long, which keeps them out of the cut.
    for (const std::vector<u8>& bytes : {std::vector<u8>{}, std::vector<u8>{1, 2, 3, 4}, std::vector<u8>{0, 0, 0, 0, 9},
                                         CSecuredFile::Protect(Pattern(10).data(), 10)})
    {
        std::vector<u8> cut = bytes;
        if (cut.size() > 5)
            cut.pop_back(); // truncated
        WriteBytes(dir.Os() + "short.dat", cut);
        EXPECT_FALSE(ReadProtected(path, back)) << cut.size();
        EXPECT_EQ(CSecuredFile(path.c_str(), eRead).GetPosition(), 0u);
    }
    // An empty payload keeps the unfinished mark and never reads back.
    ASSERT_TRUE(WriteProtected(path, {}));
    // The CRC-32 of no bytes is 0, the same value as the unfinished mark, so the file is just four
    // zero bytes.
    EXPECT_EQ(ReadBytes(dir.Os() + "short.dat"), std::vector<u8>(4, 0));
    EXPECT_FALSE(ReadProtected(path, back));
}

// A check word of 0 marks an unfinished file, so a finished payload whose CRC happens to be 0
// cannot be told from one. Writing it succeeds and reading it is refused; this test holds that
// behaviour in place.
TEST(SecuredFile, PayloadWhoseCrcIsZeroCannotBeReadBack)
{
    TempFolder dir;
    std::vector<u8> payload = Pattern(12, 3);
    AppendZeroCrcTail(payload);
    ASSERT_EQ(KCRC32Buffer(payload.data(), u32(payload.size())), 0u);
    const std::string path = dir.Engine() + "zero.dat";
    ASSERT_TRUE(WriteProtected(path, payload));
    std::vector<u8> back;
    EXPECT_FALSE(ReadProtected(path, back));
}

TEST(SecuredFile, FilesBeyondTheLimitAreRefused)
{
    TempFolder dir;
    const std::string path = dir.Engine() + "big.dat";
    ASSERT_TRUE(WriteProtected(path, Pattern(300)));
    std::vector<u8> back;
    // The limit counts payload bytes: the file on disk has 304, yet a limit of 300 lets it through
    // and 299 does not.
    EXPECT_FALSE(ReadProtected(path, back, 299));
    EXPECT_TRUE(ReadProtected(path, back, 300));
}

TEST(SecuredFile, WriteThatCannotOpenFailsAndKeepsNothing)
{
    TempFolder dir;
    WriteBytes(dir.Os() + "plain", {1});
    // A folder where a file is: nothing can be created below it.
    CSecuredFile file((dir.Engine() + "plain/sub/x.dat").c_str(), eWrite);
    EXPECT_FALSE(file.IsValid());
    // After a failed open the object can still be called; its methods answer false.
    EXPECT_FALSE(file.Write("a", 1));
    EXPECT_FALSE(file.Seek(0));
    EXPECT_FALSE(std::filesystem::exists(dir.Os() + "plain/sub"));
}

TEST(SecuredFile, OldFileStaysUntilTheNewOneIsClosed)
{
    TempFolder dir;
    const std::string path = dir.Engine() + "keep.dat";
    const std::vector<u8> old = Pattern(40, 4);
    ASSERT_TRUE(WriteProtected(path, old));
    {
        // Until it is closed the new content is not in place.
        CSecuredFile file(path.c_str(), eWrite);
        ASSERT_TRUE(file.Write(Pattern(50, 5).data(), 50));
        std::vector<u8> back;
        ASSERT_TRUE(ReadProtected(path, back));
        EXPECT_EQ(back, old);
    }
    // The block above ends without CloseChecked, so it is the destructor that closes the file and
    // puts the new content in place of the old.
    std::vector<u8> back;
    ASSERT_TRUE(ReadProtected(path, back));
    EXPECT_EQ(back, Pattern(50, 5));
}

TEST(SecuredFile, TransformDependsOnlyOnPosition)
{
    // Two buffers that differ by 1 everywhere must still differ by 1 after encoding, as they do
    // when a key that depends on the position is added to each byte. The cast to u8 covers the
    // wrap: 255 and 0 also differ by 1.
    std::vector<u8> zeros(64, 0), ones(64, 1);
    CSecuredFile::Encode(zeros.data(), 64);
    CSecuredFile::Encode(ones.data(), 64);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(u8(ones[i] - zeros[i]), 1) << i;
    // Not the identity, and not one key for every byte.
    EXPECT_NE(zeros, std::vector<u8>(64, 0));
    // With a single key for the whole buffer, 64 equal bytes would stay equal to one another.
    EXPECT_NE(zeros, std::vector<u8>(64, zeros[0]));
    CSecuredFile::Decode(zeros.data(), 64);
    EXPECT_EQ(zeros, std::vector<u8>(64, 0));
}

// The fuzz target's seeds are stored forms made by the writer. With
// JX_WRITE_SAVE_CORPUS set this test (re)writes them; otherwise it checks
// that they are current.
TEST(SecuredFile, SeedCorpusIsCurrent)
{
    const std::string dir = JxTest::SeedCorpusDir(__FILE__, "secured_file_corpus");
    const std::vector<u8> flags(512, 0);
    std::vector<u8> some(512, 0);
    // Sets the first and the last byte and one in between, so both ends of the 512 bytes are
    // covered.
    some[0] = some[41] = some[511] = 1;
    const std::vector<u8> game = Pattern(256, 11);
    JxTest::CheckOrWriteSeed(dir, "achievement_empty.dat", CSecuredFile::Protect(flags.data(), 512),
                             "JX_WRITE_SAVE_CORPUS");
    JxTest::CheckOrWriteSeed(dir, "achievement_some.dat", CSecuredFile::Protect(some.data(), 512),
                             "JX_WRITE_SAVE_CORPUS");
    JxTest::CheckOrWriteSeed(dir, "save.sav", CSecuredFile::Protect(game.data(), 256), "JX_WRITE_SAVE_CORPUS");
    JxTest::CheckOrWriteSeed(dir, "unfinished.sav", CSecuredFile::Protect(nullptr, 0), "JX_WRITE_SAVE_CORPUS");
    std::vector<u8> damaged = CSecuredFile::Protect(game.data(), 256);
    // Flips one bit after Protect has computed the check word, so the stored form has its full
    // length but no longer matches.
    damaged[100] ^= 0x10;
    JxTest::CheckOrWriteSeed(dir, "damaged.sav", damaged, "JX_WRITE_SAVE_CORPUS");
}
