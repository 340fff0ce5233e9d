// Files: paths that must not reach the system, files that may not be
// written, names near the system's limits, and reads and seeks that must
// fail without moving the position.
#include "tests/support/file_test_tree.h"

#include "host/file/host_file.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_buffered.h"
#include "jx_core/file/jx_file_cached.h"
#include "jx_core/file/jx_file_disk.h"
#include "jx_core/file/jx_file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

class FileFailure : public FileTree
{
};

// A network root ("//name/...") or another drive names nothing here. Before,
// "//tmp/jx_x/secret.txt" collapsed into the Linux path "/tmp/jx_x/secret.txt"
// and a data path could read or write anywhere on the system.
TEST_F(FileFailure, ForeignRootsNameNothing)
{
    WriteOs("secret.txt", "s");
    KSetDataRoot(m_Engine.c_str());
    std::string network = "/" + m_Os;  // "//tmp/jx_x/"
    std::string backslashed = network; // "\\\\tmp\\jx_x\\"
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    const std::string paths[] = {network + "secret.txt", backslashed + "secret.txt", "C:\\secret.txt", "c:/secret.txt"};
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        char out[KFILE_MAX_PATH] = "x";
        EXPECT_TRUE(KFileHasForeignRoot(path.c_str()));
        EXPECT_FALSE(KFileResolvePath(path.c_str(), 0, out, sizeof(out)));
        EXPECT_STREQ(out, "");
        EXPECT_FALSE(KFileResolvePath(path.c_str(), KFILE_FLAG_RAW_PATH, out, sizeof(out)));
        EXPECT_FALSE(KFileExists(path.c_str()));
        for (u32 flags : {0u, u32(KFILE_FLAG_RAW_PATH), u32(KFILE_FLAG_CACHE), u32(KFILE_FLAG_BUFFERED)})
            EXPECT_EQ(std::unique_ptr<CKFile>(KFileOpen(path.c_str(), eRead, flags)), nullptr) << flags;
        EXPECT_EQ(std::unique_ptr<CKFile>(KFileOpen(path.c_str(), eWrite, 0)), nullptr);
        EXPECT_FALSE(KFileDelete(path.c_str()));
        CKDiskFile direct;
        EXPECT_FALSE(direct.Open(path.c_str(), eRead, 0));
        EXPECT_FALSE(direct.Open(path.c_str(), eAppend, 0));
    }
    CKFileList list;
    EXPECT_EQ(KFileFindFiles(network.c_str(), &list), 0u);
    EXPECT_FALSE(KFileCreatePath((network + "made").c_str()));
    EXPECT_FALSE(ExistsOs("made"));
    EXPECT_EQ(ReadOs("secret.txt"), "s");

    // The usable forms stay usable: relative, one leading separator, "Z:".
    for (const std::string& path : {std::string("secret.txt"), std::string("/secret.txt"), E("secret.txt")})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(KFileHasForeignRoot(path.c_str()));
        EXPECT_TRUE(KFileExists(path.c_str()));
    }
}

// The name field holds 259 characters. Before, a longer path was cut and a
// file of the shortened name was created or read.
TEST_F(FileFailure, PathLongerThanTheNameFieldIsRefused)
{
    std::string name(300 - m_Engine.size(), 'q');
    std::string path = E(name);
    std::string shortened = name.substr(0, KFILE_MAX_PATH - 1 - m_Engine.size());
    WriteOs(shortened, "other file");
    CKDiskFile file;
    EXPECT_FALSE(file.Open(path.c_str(), eWrite, 0));
    EXPECT_FALSE(file.Open(path.c_str(), eRead, 0));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadOs(shortened), "other file");
}

// A replacing write renames a temporary file over the target, which needs
// only the folder's permission; a file that may not be written (here: no
// write bit, which binds root too) must not be replaced or appended to.
TEST_F(FileFailure, ReadOnlyFileIsNotReplaced)
{
    WriteOs("locked.dat", "keep");
    namespace fs = std::filesystem;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms readWrite = readOnly | fs::perms::owner_write; // 0644
    fs::permissions(Os("locked.dat"), readOnly);                   // 0444
    KSetDataRoot(m_Engine.c_str());
    struct
    {
        u32 mode;
        u32 flags;
        u32 bufferSize;
    } rows[] = {
        {eWrite, 0, 0},
        {eReadWrite, 0, 0},
        {eAppend, 0, 0},
        {eWrite, KFILE_FLAG_CACHE, 64},
        {eAppend, KFILE_FLAG_CACHE, 64},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mode * 100 + row.flags);
        std::unique_ptr<CKFile> file(
            KFileOpen("locked.dat", row.mode, row.flags | KFILE_FLAG_NO_RETRY, nullptr, row.bufferSize));
        EXPECT_EQ(file, nullptr);
    }
    std::unique_ptr<CKFile> reader(KFileOpen("locked.dat", eRead, 0));
    ASSERT_NE(reader, nullptr);
    reader.reset();
    EXPECT_EQ(ReadOs("locked.dat"), "keep");
    // Only the locked file is refused; nothing was left in the folder.
    fs::permissions(Os("locked.dat"), readWrite);
    std::unique_ptr<CKFile> writer(KFileOpen("locked.dat", eWrite, 0));
    ASSERT_NE(writer, nullptr);
    EXPECT_TRUE(writer->Write("new", 3));
    EXPECT_TRUE(writer->CloseChecked());
    EXPECT_EQ(ReadOs("locked.dat"), "new");
    EXPECT_EQ(fs::status(Os("locked.dat")).permissions() & fs::perms::mask, readWrite);
}

// The temporary file of a replacing write is "jx_<name>.XXXXXX"; for a name
// near the system's 255-byte limit it must still be a valid name.
TEST_F(FileFailure, ReplacingWriteOfANameNearTheLimit)
{
    std::string name(250, 'n');
    WriteOs(name, "old");
    int error = 0;
    JxHost::File* file = JxHost::FileOpen(E(name).c_str(), JxHost::eFileWrite, &error);
    ASSERT_NE(file, nullptr) << error;
    size_t written = 0;
    EXPECT_TRUE(JxHost::FileWrite(file, "new", 3, &written, &error));
    EXPECT_TRUE(JxHost::FileClose(file, true, &error));
    EXPECT_EQ(ReadOs(name), "new");
}

// Write mode has write access only: what was written does not read back.
TEST_F(FileFailure, WriteModeDoesNotRead)
{
    CKDiskFile file;
    ASSERT_TRUE(file.Open(E("w.bin").c_str(), eWrite, 0));
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Seek(0));
    char buf[3];
    EXPECT_FALSE(file.Read(buf, 3));
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadOs("w.bin"), "abc");
}

// A buffered file's position is what the caller consumed. Before, a failed
// seek dropped the buffered bytes first, and the position jumped to where the
// disk had read ahead to.
TEST_F(FileFailure, FailedBufferedSeekKeepsThePosition)
{
    WriteOs("b.bin", "0123456789");
    CKBufferDiskFile file;
    ASSERT_TRUE(file.Open(E("b.bin").c_str(), eRead, 0));
    ASSERT_TRUE(file.AllocBuffer(10));
    char buf[4];
    ASSERT_TRUE(file.Read(buf, 3));
    EXPECT_FALSE(file.Seek(11)); // past the end of a file read
    EXPECT_EQ(file.GetPosition(), 3u);
    EXPECT_FALSE(file.ReadAt(buf, 1, 20));
    EXPECT_EQ(file.GetPosition(), 3u);
    ASSERT_TRUE(file.Read(buf, 4));
    EXPECT_EQ(std::string(buf, 4), "3456");
}

// A file that shrank under an open reader ends early. Under 0x080 ("retry for
// ever") the end of the file used to be retried for ever, and the read never
// came back; it fails, keeping the position, for plain and buffered files.
TEST_F(FileFailure, ShrunkFileEndsTheReadUnderTheRetryFlag)
{
    for (bool buffered : {false, true})
    {
        SCOPED_TRACE(buffered);
        WriteOs("s.bin", std::string(64, 'x'));
        std::unique_ptr<CKDiskFile> file(buffered ? new CKBufferDiskFile() : new CKDiskFile());
        ASSERT_TRUE(file->Open(E("s.bin").c_str(), eRead, KFILE_FLAG_RETRY));
        if (buffered)
        {
            ASSERT_TRUE(static_cast<CKBufferDiskFile*>(file.get())->AllocBuffer(16));
        }
        char buf[32];
        ASSERT_TRUE(file->Read(buf, 8));
        std::filesystem::resize_file(Os("s.bin"), 20);
        EXPECT_TRUE(file->Read(buf, 8)); // still there (or buffered)
        EXPECT_FALSE(file->Read(buf, 32));
        EXPECT_EQ(file->GetPosition(), 16u);
        if (!buffered) // (a refill asks for a whole buffer, which is not there)
        {
            EXPECT_TRUE(file->Read(buf, 4)); // what the file still holds
            EXPECT_FALSE(file->Read(buf, 1));
        }
    }
}

// A cached write keeps everything in a buffer of the size given at open. A
// write that does not fit used to be dropped while the rest was written back
// and the close answered success: a save came out short and replaced the
// good one.
TEST_F(FileFailure, CachedWriteThatDoesNotFitFailsTheClose)
{
    WriteOs("slot.sav", "good save");
    CKCacheDiskFile file;
    ASSERT_TRUE(file.Open(E("slot.sav").c_str(), eWrite, 0, nullptr, 8));
    EXPECT_TRUE(file.Write("header", 6));
    EXPECT_FALSE(file.Write("payload", 7)); // past the 8-byte buffer
    EXPECT_FALSE(file.CloseChecked());
    EXPECT_EQ(ReadOs("slot.sav"), "good save");

    // Within the buffer the close succeeds and replaces the file.
    ASSERT_TRUE(file.Open(E("slot.sav").c_str(), eWrite, 0, nullptr, 8));
    EXPECT_TRUE(file.Write("new save", 8));
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadOs("slot.sav"), "new save");
}
