// Disk files: plain, buffered and cached, on a temporary tree.
#include "tests/support/file_test_tree.h"

#include "jx_core/file/jx_file_buffered.h"
#include "jx_core/file/jx_file_cached.h"
#include "jx_core/file/jx_file_disk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

// Builds a text of n letters that run from 'a' to 'z' and start over, so the byte at offset i
// tells where it came from: offset 27 holds 'b'. A read from a wrong offset then shows as wrong
// text, unless it is off by a multiple of 26.
std::string DiskPattern(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + i % 26);
    return s;
}

// Limits the size of files this process may write (writes past it fail with
// EFBIG, the signal ignored); undone when it goes out of scope. Works for
// every user, root included.
class FileSizeLimit
{
public:
    // The signal is ignored before the limit drops, because by default SIGXFSZ ends the process
    // and the test would die instead of seeing a failed write. Just the soft limit is lowered; the
    // hard one stays, so the destructor can raise the soft limit again without special rights.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_Old);
        rlimit limited = m_Old;
        limited.rlim_cur = bytes;
        m_Ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // The reverse order of the constructor: the limit goes back first, so there is no moment with
    // a small limit and the default signal action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }
    // Tests assert this first. If the limit could not be set, the writes would succeed and the
    // expected failures would mean nothing.
    bool Ok() const { return m_Ok; }

private:
    rlimit m_Old;
    void (*m_OldHandler)(int);
    bool m_Ok;
};

// Files left in a folder of the tree (to see that no temporary file stays).
size_t CountEntries(const std::string& folder)
{
    // Looks at one level of the folder and counts subfolders too, so a result of 1 means that the
    // target is the sole entry of any kind.
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder))
    {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace

// Gives this suite its own name over the shared fixture. E() makes the path handed to the file
// classes, while Os() makes the one handed to system calls such as truncate().
class DiskFile : public FileTree
{
};

TEST_F(DiskFile, ReadsWritesAndRefusesPastTheEnd)
{
    CKDiskFile out;
    std::string path = E("d/plain.bin");
    ASSERT_TRUE(out.Open(path.c_str(), eWrite, 0));
    EXPECT_TRUE(out.Write("hello world", 11));
    EXPECT_TRUE(out.Write(nullptr, 5)); // nothing to write: true
    EXPECT_EQ(out.GetPosition(), 11u);
    EXPECT_EQ(out.GetFileSize(), 11u);
    EXPECT_TRUE(out.Seek(20)); // beyond the end is allowed while writing
    // The byte lands at offset 20, so the file grows from 11 to 21 bytes although 11 to 19 were
    // not written.
    EXPECT_TRUE(out.Write("!", 1));
    EXPECT_EQ(out.GetFileSize(), 21u);
    EXPECT_TRUE(out.CloseChecked());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(ReadOs("d/plain.bin").size(), 21u);

    CKDiskFile in;
    EXPECT_FALSE(in.Open("", eRead, 0));
    // The mode value 9 alone causes this refusal: the same path opens with eRead right after.
    EXPECT_FALSE(in.Open(path.c_str(), 9, 0));
    ASSERT_TRUE(in.Open(path.c_str(), eRead, 0));
    EXPECT_STREQ(in.GetName(), path.c_str());
    char buf[32] = {};
    EXPECT_TRUE(in.Read(buf, 0)); // reading 0 bytes succeeds
    EXPECT_TRUE(in.Read(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "hello");
    // From position 5, 17 bytes would end at 22, one more than the 21 there are. The read is
    // refused as a whole instead of giving the 16 that remain.
    EXPECT_FALSE(in.Read(buf, 17)); // past the end: fails, position kept
    EXPECT_EQ(in.GetPosition(), 5u);
    EXPECT_TRUE(in.Read(buf, 6));
    EXPECT_EQ(std::string(buf, 6), " world");
    EXPECT_FALSE(in.Seek(22)); // read mode: not beyond the end
    EXPECT_TRUE(in.ReadAt(buf, 1, 20));
    EXPECT_EQ(buf[0], '!');
    // ReadAt fetched offset 20, yet the position is still 5 + 6 = 11.
    EXPECT_EQ(in.GetPosition(), 11u);
    EXPECT_FALSE(in.Write("x", 1)); // read-only
    // 11 + 10 = 21 lands exactly on the end, which is allowed; nothing remains after it.
    EXPECT_TRUE(in.Skip(10));
    EXPECT_EQ(in.GetRemainingSize(), 0u);
    in.Close();
    EXPECT_EQ(in.GetMode(), u32(eClosed));
    EXPECT_STREQ(in.GetName(), "");
    EXPECT_FALSE(in.Read(buf, 1));
}

TEST_F(DiskFile, AppendKeepsWhatWasThere)
{
    WriteOs("log.txt", "one,");
    CKDiskFile file;
    ASSERT_TRUE(file.Open(E("log.txt").c_str(), eAppend, 0));
    EXPECT_EQ(file.GetPosition(), 0u); // the reported position starts at 0
    EXPECT_EQ(file.GetFileSize(), 4u);
    // The write goes after the four bytes already there, even though the reported position began
    // at 0.
    EXPECT_TRUE(file.Write("two", 3));
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadOs("log.txt"), "one,two");
    // Append creates a missing file.
    ASSERT_TRUE(file.Open(E("new.txt").c_str(), eAppend, 0));
    EXPECT_TRUE(file.Write("x", 1));
    file.Close();
    EXPECT_EQ(ReadOs("new.txt"), "x");
}

TEST_F(DiskFile, ReplacingWriteShowsOnlyAfterCloseAndKeepsTheOldFileOnFailure)
{
    WriteOs("config.xml", "old content");
    {
        CKDiskFile file;
        ASSERT_TRUE(file.Open(E("config.xml").c_str(), eWrite, 0));
        EXPECT_TRUE(file.Write("new", 3));
        EXPECT_EQ(ReadOs("config.xml"), "old content"); // not yet replaced
        EXPECT_TRUE(file.CloseChecked());
        EXPECT_EQ(ReadOs("config.xml"), "new");
    }
    // The finished replacement leaves the target alone in the folder, so the temporary file became
    // the target.
    EXPECT_EQ(CountEntries(m_Os), 1u);

    // A write that cannot complete is a failure and the old file survives.
    std::string big = DiskPattern(8192);
    {
        // Declared before the file so that it is destroyed after it: whatever the file still does
        // while closing happens under the limit.
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Ok());
        CKDiskFile file;
        ASSERT_TRUE(file.Open(E("config.xml").c_str(), eWrite, KFILE_FLAG_NO_RETRY));
        EXPECT_FALSE(file.Write(big.data(), u32(big.size())));
        // How many bytes got through before the error is left open; the position must just not
        // claim the whole block.
        EXPECT_LT(file.GetPosition(), 8192u);
        // The close reports the earlier write error too. That result is what keeps the partial
        // content from replacing the old file.
        EXPECT_FALSE(file.CloseChecked());
    }
    EXPECT_EQ(ReadOs("config.xml"), "new");
    EXPECT_EQ(CountEntries(m_Os), 1u); // no temporary file left behind
}

TEST_F(DiskFile, FailedWriteGoesThroughTheCallback)
{
    // Static, so that the lambda can reach them without a capture. They keep their values between
    // runs in one process, hence the reset before use.
    static int calls;
    static u32 lastOperation;
    calls = 0;
    KSetIOErrorCallback(
        [](const char*, u32 operation, u32)
        {
            ++calls;
            lastOperation = operation;
            return false;
        });
    std::string big = DiskPattern(4096);
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.Ok());
    CKDiskFile file;
    ASSERT_TRUE(file.Open(E("w.bin").c_str(), eWrite, 0));
    EXPECT_FALSE(file.Write(big.data(), u32(big.size())));
    // The callback answers false, which gives up: one failed write makes one call, with no second
    // try.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastOperation, u32(eFileOpWrite));
    EXPECT_FALSE(file.CloseChecked());
    // There was no earlier file to keep, so a failed write leaves none under the target name.
    EXPECT_FALSE(ExistsOs("w.bin"));
}

// ---------------------------------------------------------------------------
// Buffered

TEST_F(DiskFile, BufferedReadsSpanRefillsAndReportTheConsumedPosition)
{
    const std::string content = DiskPattern(100);
    WriteOs("b.bin", content);
    // The sizes cover buffers smaller than the chunks, one as large as the file (100) and one
    // larger (250). With 7, the reads of 5 and 13 bytes must cross refills.
    for (u32 bufferSize : {1u, 3u, 7u, 64u, 100u, 250u})
    {
        SCOPED_TRACE(bufferSize);
        CKBufferDiskFile file;
        ASSERT_TRUE(file.Open(E("b.bin").c_str(), eRead, 0));
        ASSERT_TRUE(file.AllocBuffer(bufferSize));
        std::string got;
        // The chunks add up to 100, the whole file, so the read after the loop starts exactly at
        // the end.
        u32 chunks[] = {5, 13, 1, 30, 2, 49};
        for (u32 n : chunks)
        {
            // Larger than the biggest chunk, 49, so that buf[n] is still inside the array and can
            // serve as the guard byte.
            char buf[64];
            std::memset(buf, '#', sizeof(buf));
            ASSERT_TRUE(file.Read(buf, n));
            EXPECT_EQ(buf[n], '#'); // exactly n bytes, no more
            got.append(buf, n);
            EXPECT_EQ(file.GetPosition(), u32(got.size()));
            EXPECT_EQ(file.GetRemainingSize(), u32(100 - got.size()));
        }
        EXPECT_EQ(got, content);
        // At the end a read fails at once instead of waiting for bytes.
        char c;
        EXPECT_FALSE(file.Read(&c, 1));
        EXPECT_EQ(file.GetPosition(), 100u);
    }
}

TEST_F(DiskFile, BufferedSkipSeekAndShortFile)
{
    const std::string content = DiskPattern(50);
    WriteOs("s.bin", content);
    CKBufferDiskFile file;
    ASSERT_TRUE(file.Open(E("s.bin").c_str(), eRead, 0));
    u8 caller[8];
    ASSERT_TRUE(file.SetBuffer(caller, sizeof(caller)));
    char buf[16];
    ASSERT_TRUE(file.Read(buf, 3));
    // 3 + 10 gives 13. Counting from the end of the 8-byte buffer would give 18 and the wrong
    // letters.
    EXPECT_TRUE(file.Skip(10)); // skips from what the caller consumed
    ASSERT_TRUE(file.Read(buf, 2));
    EXPECT_EQ(std::string(buf, 2), content.substr(13, 2));
    // 15 + 40 = 55 is past the 50 bytes, so the skip is refused and the position stays at 15.
    EXPECT_FALSE(file.Skip(40));
    EXPECT_EQ(file.GetPosition(), 15u);
    ASSERT_TRUE(file.Seek(45));
    EXPECT_FALSE(file.Read(buf, 6)); // only 5 left: fails, position kept
    EXPECT_EQ(file.GetPosition(), 45u);
    ASSERT_TRUE(file.Read(buf, 5));
    EXPECT_EQ(std::string(buf, 5), content.substr(45));

    // The file shrinks under an open reader: the refill comes up short and
    // the read fails (nothing loops).
    CKBufferDiskFile shrinking;
    ASSERT_TRUE(shrinking.Open(E("s.bin").c_str(), eRead, 0));
    ASSERT_TRUE(shrinking.AllocBuffer(16));
    // Cut only after the open, when the reader has already seen 50 bytes. The first 16 are there;
    // the next 16 would need offset 32, but the file now ends at 20.
    ASSERT_EQ(truncate(Os("s.bin").c_str(), 20), 0);
    EXPECT_TRUE(shrinking.Read(buf, 16));
    EXPECT_FALSE(shrinking.Read(buf, 16));
    EXPECT_EQ(shrinking.GetPosition(), 16u);
}

TEST_F(DiskFile, FactoryBufferedFileReadsThroughTheWholeFile)
{
    const std::string content = DiskPattern(1000);
    WriteOs("f.bin", content);
    // The factory gets a bare name here, which is looked up under this root; the tests above pass
    // full paths.
    KSetDataRoot(m_Engine.c_str());
    std::unique_ptr<CKFile> file(KFileOpen("f.bin", eRead, KFILE_FLAG_BUFFERED));
    ASSERT_NE(file, nullptr);
    auto* buffered = dynamic_cast<CKBufferDiskFile*>(file.get());
    ASSERT_NE(buffered, nullptr);
    // No buffer size was passed, and the buffer came out as large as this file.
    EXPECT_EQ(buffered->GetBufferSize(), 1000u);
    char buf[10];
    ASSERT_TRUE(file->Read(buf, 10));
    // A reader of "the rest of the file" gets the rest.
    std::vector<char> rest(file->GetRemainingSize());
    ASSERT_EQ(rest.size(), 990u);
    ASSERT_TRUE(file->Read(rest.data(), u32(rest.size())));
    EXPECT_EQ(std::string(rest.data(), rest.size()), content.substr(10));
}

// ---------------------------------------------------------------------------
// Cached

TEST_F(DiskFile, CachedReadWithCallerBuffer)
{
    const std::string content = DiskPattern(40);
    WriteOs("c.bin", content);
    // One buffer is a byte short of the 40-byte file and the other fits exactly, which pins down
    // the boundary: too small is refused, not filled in part.
    std::vector<u8> small(39), exact(40);
    CKCacheDiskFile file;
    EXPECT_FALSE(file.Open(E("c.bin").c_str(), eRead, 0, small.data(), u32(small.size())));
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(E("c.bin").c_str(), eRead, 0, exact.data(), u32(exact.size())));
    EXPECT_EQ(file.GetHandle(), nullptr); // read whole, handle given back
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.IsCached());
    EXPECT_EQ(file.GetCacheBuffer(), exact.data());
    EXPECT_EQ(file.GetFileSize(), 40u);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), content);
    char buf[4];
    EXPECT_TRUE(file.ReadAt(buf, 4, 36));
    EXPECT_EQ(std::string(buf, 4), content.substr(36));
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadOs("c.bin"), content);
}

TEST_F(DiskFile, CachedWriteReachesTheDiskOnlyOnClose)
{
    WriteOs("save.dat", "previous");
    CKCacheDiskFile file;
    EXPECT_FALSE(file.Open(E("save.dat").c_str(), eWrite, 0, nullptr, 0)); // no room
    EXPECT_EQ(ReadOs("save.dat"), "previous");
    // Null with a size asks the file to provide a buffer of 64 bytes itself. The save has 6 + 4 =
    // 10 bytes, so what is written back is the used length, not the capacity.
    ASSERT_TRUE(file.Open(E("save.dat").c_str(), eWrite, 0, nullptr, 64));
    EXPECT_TRUE(file.Write("fresh ", 6));
    EXPECT_TRUE(file.Write("save", 4));
    char c;
    EXPECT_FALSE(file.Read(&c, 1)); // write mode
    EXPECT_EQ(ReadOs("save.dat"), "previous");
    EXPECT_TRUE(file.CloseChecked());
    EXPECT_EQ(ReadOs("save.dat"), "fresh save");

    // Read-write mode: read back what was written before it is saved.
    ASSERT_TRUE(file.Open(E("rw.dat").c_str(), eReadWrite, 0, nullptr, 16));
    EXPECT_TRUE(file.Write("abcd", 4));
    EXPECT_TRUE(file.Seek(1));
    char two[2];
    EXPECT_TRUE(file.Read(two, 2));
    EXPECT_EQ(std::string(two, 2), "bc");
    // The position is 3 here, after the seek to 1 and the read of 2, yet four bytes are saved: the
    // length follows what was written, not where the position stands.
    file.Close();
    EXPECT_EQ(ReadOs("rw.dat"), "abcd");
}

TEST_F(DiskFile, CachedAppendWritesOnlyTheNewBytes)
{
    WriteOs("a.log", "12345");
    CKCacheDiskFile file;
    // The 32 bytes must hold the old content as well: 5 are taken at open, which leaves 27 for new
    // data.
    ASSERT_TRUE(file.Open(E("a.log").c_str(), eAppend, 0, nullptr, 32));
    EXPECT_EQ(file.GetPosition(), 5u); // positioned at the end
    EXPECT_EQ(file.GetCacheBufferSize(), 32u);
    EXPECT_EQ(std::memcmp(file.GetCacheBuffer(), "12345", 5), 0);
    char c;
    EXPECT_FALSE(file.Read(&c, 1)); // append mode
    EXPECT_TRUE(file.Write("678", 3));
    EXPECT_EQ(ReadOs("a.log"), "12345");
    EXPECT_TRUE(file.CloseChecked());
    // Writing the whole cache at the end of the file would give "1234512345678"; the five loaded
    // bytes are not written again.
    EXPECT_EQ(ReadOs("a.log"), "12345678");
}

TEST_F(DiskFile, CachedWriteBackFailureIsReported)
{
    WriteOs("ach.dat", "kept");
    std::string big = DiskPattern(5000);
    {
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.Ok());
        CKCacheDiskFile file;
        // The 8192-byte cache takes the 5000 bytes, so the 1024-byte limit is first met when the
        // close writes them back.
        ASSERT_TRUE(file.Open(E("ach.dat").c_str(), eWrite, KFILE_FLAG_NO_RETRY, nullptr, 8192));
        EXPECT_TRUE(file.Write(big.data(), u32(big.size()))); // memory only
        EXPECT_FALSE(file.CloseChecked());
        // A failed close still closes the file, so the result of CloseChecked is the one chance to
        // learn of the loss.
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(ReadOs("ach.dat"), "kept");
    EXPECT_EQ(CountEntries(m_Os), 1u);
}
