// The kit's files over engine files: byte orders of both families, block
// reads clamped at the end, lines, seeking, and the opener.
#include "jx_core/file/jx_file_memory.h"
#include "tests/support/ui_test_support.h"
#include "ui/flash/jx_flash_file.h"

#include <memory>

namespace
{

// Checks how the flash reader decodes numbers, blocks and lines, and how it behaves at the end of
// a file or without one. Open writes the given bytes below the data root, opens them by name and
// hands the reader to the caller; a failed open comes back as null, which the tests assert
// against. Reads move a shared position, so the expected values depend on the order of the calls
// and on the seeks between them.
std::unique_ptr<CKFlashFile> Open(uitest::CDataRoot& root, const std::string& bytes)
{
    root.Write("flash/file.bin", bytes);
    return std::unique_ptr<CKFlashFile>(static_cast<CKFlashFile*>(FlashOpenFile("flash/file.bin")));
}

TEST(FlashFile, TheSignatureReadsLittleEndianOneWayAndBigEndianTheOther)
{
    uitest::CDataRoot root;
    const std::string header("FWS\x08\x01\x02\x03\x04\x05\x06\x07\x08", 12);
    auto file = Open(root, header);
    ASSERT_NE(nullptr, file);
    // The bytes 46 57 53 08 read lowest first give 0x08535746.
    EXPECT_EQ(0x08535746u, file->ReadLE32());
    file->Seek(0);
    EXPECT_EQ(0x46575308u, file->ReadBE32());
    // The previous read left the position at 4, so this takes 01 02 and the next read takes 03 04.
    EXPECT_EQ(0x0201u, file->ReadLE16());
    EXPECT_EQ(0x0304u, file->ReadBE16());
    file->Seek(4);
    EXPECT_EQ(0x0807060504030201ull, file->ReadLE64());
    file->Seek(4);
    EXPECT_EQ(0x0102030405060708ull, file->ReadRaw64());
    file->Seek(0);
    EXPECT_EQ('F', file->ReadU8());
    // ReadU8 moved to offset 1, so the raw read takes 57 53 with the high byte first.
    EXPECT_EQ(u16(0x5753), file->ReadRaw16());

    // A native file trades the two families.
    CKMemoryFile* memory = new CKMemoryFile();
    std::string bytes = header;
    ASSERT_TRUE(memory->OpenMemory(&bytes[0], u32(bytes.size()), u32(bytes.size()), eRead, 0, "native"));
    ASSERT_TRUE(memory->IsNativeByteOrder());
    CKFlashFile native(memory);
    EXPECT_EQ(0x46575308u, native.ReadLE32());
    native.Seek(0);
    EXPECT_EQ(0x08535746u, native.ReadBE32());
}

TEST(FlashFile, FloatsAndDoublesAreBigEndian)
{
    uitest::CDataRoot root;
    // The explicit length is needed because the data holds zero bytes, at which a plain literal
    // would be cut off.
    auto file = Open(root, std::string("\x3F\xC0\x00\x00\x40\x09\x21\xFB\x54\x44\x2D\x18", 12));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(1.5f, file->ReadFloat());
    EXPECT_DOUBLE_EQ(3.141592653589793, file->ReadDouble());
}

TEST(FlashFile, BlockReadsStopAtTheEnd)
{
    uitest::CDataRoot root;
    auto file = Open(root, std::string(200, 'a'));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(200, file->Size());
    ASSERT_TRUE(file->Seek(190));
    char buffer[100];
    // Only 200 - 190 = 10 bytes remain, so the count is 10 although 100 were asked for.
    EXPECT_EQ(10u, file->ReadBytes(buffer, sizeof buffer));
    EXPECT_TRUE(file->IsAtEnd());
    EXPECT_EQ(0u, file->ReadBytes(buffer, sizeof buffer));
    // Reads past the end give zeros.
    EXPECT_EQ(0u, file->ReadLE32());
}

TEST(FlashFile, SeekToEndReachesTheEnd)
{
    uitest::CDataRoot root;
    auto file = Open(root, "0123456789");
    ASSERT_NE(nullptr, file);
    EXPECT_FALSE(file->IsAtEnd());
    ASSERT_TRUE(file->SeekToEnd());
    EXPECT_EQ(10u, file->Tell());
    EXPECT_TRUE(file->IsAtEnd());
}

TEST(FlashFile, LinesLoseTheirEndsButKeepTheirLastByte)
{
    struct SCase
    {
        const char* m_Name;
        std::string m_Bytes;
        u32 m_Capacity;
        std::vector<std::string> m_Lines;
    };
    // The capacity includes the terminating zero: with 4, "abcdefgh" comes in pieces of three, and
    // the rest of a cut line is returned by the next read.
    const SCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", 64, {"one", "two"}},
        {"LF", "a\nbc\n", 64, {"a", "bc"}},
        {"last line unterminated", "first\nlast", 64, {"first", "last"}},
        {"zero byte ends a line", std::string("ab\0cd\n", 6), 64, {"ab", "cd"}},
        {"cut at the capacity", "abcdefgh\n", 4, {"abc", "def", "gh"}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        uitest::CDataRoot root;
        auto file = Open(root, c.m_Bytes);
        ASSERT_NE(nullptr, file);
        std::vector<std::string> lines;
        char buffer[64];
        // The limit of ten lines ends the loop even if the reader stops advancing.
        while (!file->IsAtEnd() && lines.size() < 10)
        {
            const u32 n = file->ReadLine(buffer, c.m_Capacity);
            ASSERT_GT(n, 0u);
            // The count covers at least the text and its terminating zero, so "last" must return 5
            // or more.
            EXPECT_LE(std::string(buffer).size() + 1, n);
            lines.push_back(buffer);
        }
        EXPECT_EQ(c.m_Lines, lines);
    }
}

TEST(FlashFile, TheOpenerGivesNothingForAMissingFile)
{
    uitest::CDataRoot root;
    EXPECT_EQ(nullptr, FlashOpenFile("flash/missing.swf"));
    EXPECT_EQ(nullptr, FlashOpenFile(nullptr));
    // Constructing the reader directly still gives an object for a missing file: it reports the
    // error, has size 0 and reads zeros.
    CKFlashFile missing("flash/missing.swf");
    EXPECT_TRUE(missing.HasError());
    EXPECT_EQ(0, missing.Size());
    EXPECT_EQ(0u, missing.ReadLE32());
}

} // namespace
