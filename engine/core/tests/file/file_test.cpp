// The open factory, memory files, the retry rule, the package seam, folder
// listing and folder creation.
#include "tests/support/file_test_tree.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_buffered.h"
#include "jx_core/file/jx_file_cached.h"
#include "jx_core/file/jx_file_disk.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/memory/jx_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

// ---------------------------------------------------------------------------
// Memory file

TEST(MemoryFile, BorrowedBufferLimits)
{
    u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CKMemoryFile file;
    // A null buffer is refused even with a nonzero size, and the refused open leaves the file
    // closed.
    EXPECT_FALSE(file.OpenMemory(nullptr, 4, 4, eRead, 0, "x"));
    EXPECT_FALSE(file.IsOpen());

    // A size larger than the capacity is cut to the capacity.
    ASSERT_TRUE(file.OpenMemory(data, 100, 6, eRead, 0, "borrowed"));
    // Size 100 against capacity 6 gives 6, so the last two bytes of data stay out of reach and
    // every limit below is measured from 6.
    EXPECT_EQ(file.GetFileSize(), 6u);
    EXPECT_STREQ(file.GetName(), "borrowed");
    EXPECT_TRUE(file.IsCached());
    EXPECT_EQ(file.GetCacheBuffer(), data);
    EXPECT_EQ(file.GetCacheBufferSize(), 6u);

    u8 out[8] = {};
    EXPECT_FALSE(file.Read(out, 0)); // reading 0 bytes fails
    // The position moves 0 to 2 here. Reading 5 more would need 7 of 6 bytes and fails, Skip(3)
    // reaches 5, and Skip(2) would again need 7. A refused call leaves the position alone, so each
    // later number depends on the steps before it.
    EXPECT_TRUE(file.Read(out, 2));
    EXPECT_EQ(out[1], 2);
    EXPECT_FALSE(file.Read(out, 5)); // past the end: fails, position kept
    EXPECT_EQ(file.GetPosition(), 2u);
    EXPECT_EQ(file.GetRemainingSize(), 4u);
    EXPECT_TRUE(file.Skip(3));
    EXPECT_FALSE(file.Skip(2));
    EXPECT_TRUE(file.ReadAt(out, 2, 0)); // position restored afterwards
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_FALSE(file.Write(out, 1)); // read mode
    EXPECT_FALSE(file.Seek(7));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), u32(eClosed));
    EXPECT_EQ(data[0], 1); // a borrowed buffer is left alone
}

TEST(MemoryFile, OwnedBufferGrowsToCapacityOnly)
{
    CKMemoryFile file;
    // The first argument is the capacity, not the size: the file starts at 0 bytes and may grow to
    // 4.
    ASSERT_TRUE(file.Create(4, eWrite, 0, "owned"));
    EXPECT_TRUE(file.IsOwned());
    EXPECT_EQ(file.GetFileSize(), 0u);
    EXPECT_TRUE(file.Write("abc", 3));
    // 3 + 2 = 5 is over the capacity of 4. The write is refused as a whole instead of storing the
    // one byte that would fit, so the size stays 3.
    EXPECT_FALSE(file.Write("de", 2)); // would pass the capacity
    EXPECT_EQ(file.GetFileSize(), 3u);
    char out[4];
    EXPECT_TRUE(file.Seek(0));
    EXPECT_FALSE(file.Read(out, 1)); // write mode
    // The capacity itself is an allowed size, so 5 fails and 4 succeeds.
    EXPECT_FALSE(file.SetFileSize(5));
    EXPECT_TRUE(file.SetFileSize(4));
    // Reopening closes (and frees) the owned block first; the sanitizer
    // build catches a leak here.
    ASSERT_TRUE(file.Create(16, eReadWrite, 0, "again"));
    // The new block starts empty; the size of 4 set on the previous one does not carry over.
    EXPECT_EQ(file.GetFileSize(), 0u);
}

// ---------------------------------------------------------------------------
// Factory

class FileFactory : public FileTree
{
};

TEST_F(FileFactory, PicksTheClassTheFlagsAskFor)
{
    WriteOs("data.bin", "0123456789");
    KSetDataRoot(m_Engine.c_str());
    // No asynchronous service, whether or not the program links one.
    struct SNoAsyncOpener
    {
        // The initialiser swaps the opener out and keeps the old one. The destructor puts it back
        // even when an ASSERT leaves the test early, so later tests see the opener they expect.
        KFileAsyncOpener m_Previous = KFileSetAsyncOpener(nullptr);
        ~SNoAsyncOpener() { KFileSetAsyncOpener(m_Previous); }
    } noAsyncOpener;
    static u8 callerBuffer[64];
    struct Row
    {
        // Names the row in the failure output through SCOPED_TRACE.
        const char* name;
        u32 mode;
        u32 flags;
        // Also picks the buffer: 64 hands in callerBuffer, while another size goes with a null
        // buffer. The row with 32 therefore shows a cached write opening with a size alone, and
        // the row with 0 shows it failing without one.
        u32 bufferSize;
        const std::type_info* type; // null: the open fails
        bool cached;
    } rows[] = {
        {"read", eRead, 0, 0, &typeid(CKDiskFile), false},
        {"read, no-cache flag", eRead, KFILE_FLAG_NO_CACHE, 0, &typeid(CKDiskFile), false},
        {"read buffered", eRead, KFILE_FLAG_BUFFERED, 0, &typeid(CKBufferDiskFile), false},
        {"read buffered beats cache", eRead, KFILE_FLAG_BUFFERED | KFILE_FLAG_CACHE, 0, &typeid(CKBufferDiskFile),
         false},
        {"read cached", eRead, KFILE_FLAG_CACHE, 0, &typeid(CKCacheDiskFile), true},
        {"read cached, caller buffer", eRead, KFILE_FLAG_CACHE, 64, &typeid(CKCacheDiskFile), true},
        {"write", eWrite, 0, 0, &typeid(CKDiskFile), false},
        {"write cached", eWrite, KFILE_FLAG_CACHE, 32, &typeid(CKCacheDiskFile), true},
        {"write cached without size", eWrite, KFILE_FLAG_CACHE, 0, nullptr, false},
        {"async without a service", eRead, KFILE_FLAG_ASYNC, 0, nullptr, false},
        {"async write", eWrite, KFILE_FLAG_ASYNC, 0, nullptr, false},
        {"bad mode", 7, 0, 0, nullptr, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Writers work on a copy so the data file stays for the readers.
        const char* path = row.mode == eRead ? "data.bin" : "out.bin";
        void* buffer = row.bufferSize == 64 ? callerBuffer : nullptr;
        // The file belongs to one pass of the loop, so it is closed before the next row opens the
        // same path again.
        std::unique_ptr<CKFile> file(KFileOpen(path, row.mode, row.flags, buffer, row.bufferSize));
        if (!row.type)
        {
            EXPECT_EQ(file, nullptr);
            continue;
        }
        // A failed ASSERT returns from the whole test, which keeps the dereferences below from
        // running on null but also skips the remaining rows.
        ASSERT_NE(file, nullptr);
        // typeid on the dereferenced pointer gives the dynamic class, so a derived class in place
        // of the expected one also fails.
        EXPECT_EQ(typeid(*file), *row.type);
        EXPECT_EQ(file->IsCached(), row.cached);
        EXPECT_EQ(file->GetMode(), row.mode);
        if (row.mode == eRead)
        {
            char out[10];
            ASSERT_TRUE(file->Read(out, 10));
            EXPECT_EQ(std::string(out, 10), "0123456789");
            if (buffer)
            {
                // Comparing addresses shows that the caller's memory itself serves as the cache,
                // not a block allocated beside it.
                EXPECT_EQ(file->GetCacheBuffer(), buffer);
            }
        }
    }
    // An empty file does not open buffered.
    WriteOs("empty.bin", "");
    EXPECT_EQ(KFileOpen("empty.bin", eRead, KFILE_FLAG_BUFFERED), nullptr);
    EXPECT_EQ(KFileOpen("missing.bin", eRead, 0), nullptr);
}

TEST_F(FileFactory, ByteOrderFlagsAndErrorMode)
{
    // The first byte is the lowest when nothing is swapped: 11 22 33 44 reads as 0x44332211, and
    // swapped as 0x11223344. The native flag cancels the swapped flag when both are given.
    WriteOs("v.bin", std::string("\x11\x22\x33\x44", 4));
    KSetDataRoot(m_Engine.c_str());
    struct
    {
        u32 flags;
        u32 expected;
    } rows[] = {
        {0, 0x44332211u},
        {KFILE_FLAG_NATIVE, 0x44332211u},
        {KFILE_FLAG_SWAPPED, 0x11223344u},
        {KFILE_FLAG_SWAPPED | KFILE_FLAG_NATIVE, 0x44332211u},
        {KFILE_FLAG_SWAPPED | KFILE_FLAG_CACHE, 0x11223344u},
        {KFILE_FLAG_SWAPPED | KFILE_FLAG_BUFFERED, 0x11223344u},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.flags);
        // The cached and buffered rows open other file classes, so the swap must hold for those as
        // well as for the plain disk file.
        std::unique_ptr<CKFile> file(KFileOpen("v.bin", eRead, row.flags));
        ASSERT_NE(file, nullptr);
        u32 v = 0;
        ASSERT_TRUE(KStreamReadU32(file.get(), &v));
        EXPECT_EQ(v, row.expected);
    }
    std::unique_ptr<CKFile> file(KFileOpen("v.bin", eRead, KFILE_FLAG_SWAPPED | KFILE_FLAG_RETRY | KFILE_FLAG_QUIET));
    ASSERT_NE(file, nullptr);
    // Only the error-handling bits are replaced: the retry and quiet flags go, no-retry comes in,
    // and the swapped flag stays. The cache flag passed here is ignored, since it is no error mode
    // and the file is already open.
    KFileSetErrorMode(file.get(), KFILE_FLAG_NO_RETRY | KFILE_FLAG_CACHE);
    EXPECT_EQ(file->GetFlags(), u32(KFILE_FLAG_SWAPPED | KFILE_FLAG_NO_RETRY));
}

TEST_F(FileFactory, DataRootAndRawPaths)
{
    MakeFolder("sub");
    WriteOs("sub/x.txt", "x");
    KSetDataRoot(m_Engine.c_str());
    // One leading separator is still under the data root.
    for (const char* path : {"sub/x.txt", "/sub/x.txt", "\\sub\\x.txt", "sub\\.\\x.txt"})
    {
        SCOPED_TRACE(path);
        EXPECT_TRUE(KFileExists(path));
        std::unique_ptr<CKFile> file(KFileOpen(path, eRead, 0));
        EXPECT_NE(file, nullptr);
    }
    // An OS-absolute path is used where it points, with or without 0x040.
    std::string absolute = E("sub/x.txt");
    // The temporary unique_ptr closes the file at the end of the statement, so no handle is left
    // open when the file is deleted below.
    EXPECT_NE(std::unique_ptr<CKFile>(KFileOpen(absolute.c_str(), eRead, 0)), nullptr);
    EXPECT_NE(std::unique_ptr<CKFile>(KFileOpen(absolute.c_str(), eRead, KFILE_FLAG_RAW_PATH)), nullptr);
    // A raw relative path is not joined to the data root.
    EXPECT_EQ(std::unique_ptr<CKFile>(KFileOpen("sub/x.txt", eRead, KFILE_FLAG_RAW_PATH)), nullptr);

    EXPECT_TRUE(KFileDelete("sub/x.txt"));
    EXPECT_FALSE(KFileExists("sub/x.txt"));
    // Deleting a file that is already gone counts as a failure, not as success with nothing to do.
    EXPECT_FALSE(KFileDelete("sub/x.txt"));
    EXPECT_FALSE(KFileExists("sub")); // a folder is no file
}

TEST_F(FileFactory, DataFileNamedInAnotherCaseIsFound)
{
    MakeFolder("Common");
    MakeFolder("Common/Audio");
    WriteOs("Common/Audio/Config.XMC", "cfg");
    KSetDataRoot(m_Engine.c_str());
    EXPECT_TRUE(KFileExists("/common/audio/config.xmc"));
    // Both the folder names and the file name differ in case from the disk, so each component of
    // the path has to be matched, not just the last.
    std::unique_ptr<CKFile> file(KFileOpen("common\\AUDIO\\config.xmc", eRead, KFILE_FLAG_CACHE));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileSize(), 3u);
    CKFileList list;
    EXPECT_EQ(KFileFindFiles("COMMON/audio", &list), 1u);
    ASSERT_NE(list.m_Head, nullptr);
    // The list carries the name as the disk spells it, not as the request did.
    EXPECT_STREQ(list.m_Head->m_Name, "Config.XMC");
    // Writing in another case replaces the file that is there.
    std::unique_ptr<CKFile> out(KFileOpen("common/audio/CONFIG.xmc", eWrite, 0));
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Write("new", 3));
    // The close comes before the read-back, so the comparison sees the finished file and a failure
    // while closing is reported here.
    EXPECT_TRUE(out->CloseChecked());
    EXPECT_EQ(ReadOs("Common/Audio/Config.XMC"), "new");
    // A second file under the requested spelling would mean that the write had missed the existing
    // one.
    EXPECT_FALSE(ExistsOs("Common/Audio/CONFIG.xmc"));
}

// ---------------------------------------------------------------------------
// Retry rule and the I/O error callback

namespace
{

// Script and record for RecordingCallback. The three vectors grow together, so index i describes
// the same call in each.
struct CallbackLog
{
    std::vector<std::string> names;
    std::vector<u32> operations;
    std::vector<u32> errors;
    int retries = 0;         // answers true this many times
    std::string createAfter; // OS path created on the second call
};
// The callback has no context argument, so it reaches the running test's log through this pointer.
// It is used unchecked and must be set before the callback is installed.
CallbackLog* g_Log = nullptr;

bool RecordingCallback(const char* name, u32 operation, u32 error)
{
    g_Log->names.push_back(name);
    g_Log->operations.push_back(operation);
    g_Log->errors.push_back(error);
    // The size is tested after the push above, so 2 means the second call. The file is created
    // before the answer is returned, which lets the very next attempt find it.
    if (!g_Log->createAfter.empty() && g_Log->names.size() == 2)
    {
        FILE* f = std::fopen(g_Log->createAfter.c_str(), "wb");
        std::fputs("late", f);
        std::fclose(f);
    }
    // The counter is read before it drops: a start of 2 answers true, true, false. Further calls
    // take it below zero and keep answering false.
    return g_Log->retries-- > 0;
}

} // namespace

class FileRetry : public FileTree
{
protected:
    void SetUp() override
    {
        FileTree::SetUp();
        g_Log = &m_Log;
        KSetDataRoot(m_Engine.c_str());
    }
    void TearDown() override
    {
        // m_Log is destroyed with the fixture, so the pointer must not outlive the test.
        g_Log = nullptr;
        FileTree::TearDown();
    }
    CallbackLog m_Log;
};

TEST_F(FileRetry, CallbackDecidesWithoutFlags)
{
    // Setting a callback returns the previous one, which is null at this point.
    EXPECT_EQ(KSetIOErrorCallback(RecordingCallback), nullptr);
    EXPECT_EQ(KGetIOErrorCallback(), &RecordingCallback);
    m_Log.retries = 2;
    EXPECT_EQ(KFileOpen("missing.bin", eRead, 0), nullptr);
    ASSERT_EQ(m_Log.names.size(), 3u); // two retries, then the refusal
    for (size_t i = 0; i < m_Log.names.size(); ++i)
    {
        // Only a part of the name is compared, so the test does not fix whether the callback gets
        // the short or the resolved path.
        EXPECT_NE(m_Log.names[i].find("missing.bin"), std::string::npos);
        EXPECT_EQ(m_Log.operations[i], u32(eFileOpOpen));
        EXPECT_EQ(m_Log.errors[i], u32(ENOENT));
    }
}

TEST_F(FileRetry, RetriedOpenSucceedsOnceTheFileAppears)
{
    KSetIOErrorCallback(RecordingCallback);
    m_Log.retries = 100;
    // The first attempt fails and logs call 1. The second fails, and call 2 creates the file. The
    // third succeeds, which leaves two calls logged and the 4 bytes of "late". The allowance of
    // 100 is far from used up, so it is the file's appearance that ends the retries.
    m_Log.createAfter = Os("late.bin");
    std::unique_ptr<CKFile> file(KFileOpen("late.bin", eRead, 0));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(m_Log.names.size(), 2u);
    EXPECT_EQ(file->GetFileSize(), 4u);
}

TEST_F(FileRetry, NoRetryFlagFailsAtOnceAndWinsOverRetry)
{
    KSetIOErrorCallback(RecordingCallback);
    // The callback would agree to retry, so an empty log shows that it was not asked at all.
    m_Log.retries = 100;
    EXPECT_EQ(KFileOpen("missing.bin", eRead, KFILE_FLAG_NO_RETRY), nullptr);
    EXPECT_EQ(KFileOpen("missing.bin", eRead, KFILE_FLAG_NO_RETRY | KFILE_FLAG_RETRY), nullptr);
    EXPECT_TRUE(m_Log.names.empty());
    // Without a callback an error is given up unless 0x080 asks for retries.
    KSetIOErrorCallback(nullptr);
    EXPECT_EQ(KFileOpen("missing.bin", eRead, 0), nullptr);
}

TEST_F(FileRetry, RetryFlagRetriesUntilTheFileExists)
{
    KSetIOErrorCallback(RecordingCallback); // not asked under 0x080
    std::string path = Os("later.bin");
    // Read before the thread starts, so any change the thread sees comes from a retry of the open
    // below.
    const u32 retriesBefore = KFileGetRetryCount();
    std::thread writer(
        [path, retriesBefore]
        {
            // The file appears once the open below has failed and retries.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The deadline lets the thread finish even if no retry is ever counted; it then writes
            // the file anyway.
            while (KFileGetRetryCount() == retriesBefore && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            // The bytes go into a side file that is renamed when complete. Writing under the final
            // name would let the retrying open catch the file while still empty and break the size
            // check.
            std::string temp = path + ".part";
            FILE* f = std::fopen(temp.c_str(), "wb");
            std::fputs("ok", f);
            std::fclose(f);
            std::rename(temp.c_str(), path.c_str());
        });
    std::unique_ptr<CKFile> file(KFileOpen("later.bin", eRead, KFILE_FLAG_RETRY));
    // Joined before the ASSERT below, because returning from the test with a joinable thread would
    // end the program.
    writer.join();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileSize(), 2u);
    EXPECT_TRUE(m_Log.names.empty());
}

TEST_F(FileRetry, RetriesUnderTheRetryFlagBackOff)
{
    // The delay before each retry doubles from 1 ms and stops at the limit.
    const u32 expected[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 500, 500, 500};
    // Attempt n waits 2 to the power n milliseconds: attempt 8 gives 256, and attempt 9 would give
    // 512 but is cut to 500.
    for (u32 attempt = 0; attempt < JX_ARRAY_COUNT(expected); ++attempt)
        EXPECT_EQ(KFileRetryDelay(attempt), expected[attempt]) << "attempt " << attempt;
    // A huge attempt number must still land on the limit; a plain shift by 1000 would be
    // undefined.
    EXPECT_EQ(KFileRetryDelay(1000), KFILE_RETRY_DELAY_LIMIT);
    // The second argument replaces the default limit: 8 ms is cut to 5. A limit of 0 still yields
    // 1 ms, so retries do not turn into a busy loop.
    EXPECT_EQ(KFileRetryDelay(3, 5), 5u);
    EXPECT_EQ(KFileRetryDelay(0, 0), 1u);

    // The retry rule really waits before answering (a lower bound only: a
    // loaded machine may wait longer).
    auto start = std::chrono::steady_clock::now();
    // The last argument is the attempt number, and attempt 5 means a delay of 32 ms. The 2 before
    // it is the error code.
    EXPECT_TRUE(KFileShouldRetry("missing.bin", KFILE_FLAG_RETRY, eFileOpOpen, 2, 5));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 32);
}

// ---------------------------------------------------------------------------
// The package seam

namespace
{

// Stands in for the package manager: a few entries with their sizes.
class FakePackages : public IKFileProvider
{
public:
    struct Entry
    {
        // Must already be in the form Lookup produces, with backslashes and no trailing separator,
        // or it will not match.
        std::string path; // resolved, lower case
        bool folder;
        u32 size;
        // Reported through FindEntry as the wish to have the entry read whole.
        bool compressed;
    };
    std::vector<Entry> entries;
    // One element for each OpenEntry call, in step with openedCached; lookups and listings leave
    // no trace here.
    std::vector<std::string> opened;
    std::vector<bool> openedCached;

    // Brings the query to the stored form, so "Z:/Tmp/Levels/" matches "z:\tmp\levels". The result
    // points into entries and is valid only until that vector changes.
    const Entry* Lookup(const char* resolved) const
    {
        std::string key = resolved;
        for (char& c : key)
            c = (c >= 'A' && c <= 'Z') ? char(c + 32) : (c == '/' ? '\\' : c);
        while (!key.empty() && key.back() == '\\')
            key.pop_back();
        for (const Entry& e : entries)
            if (e.path == key)
                return &e;
        return nullptr;
    }
    // readWhole may be null, and it is left untouched when the entry is not found.
    bool FindEntry(const char* resolvedPath, bool* readWhole) override
    {
        const Entry* e = Lookup(resolvedPath);
        if (e && readWhole)
            *readWhole = e->compressed;
        return e != nullptr;
    }
    // Expects a path that FindEntry has accepted, since the entry is used without a check. The
    // mode, buffer and allocator arguments are ignored, and the returned object belongs to the
    // caller.
    CKFile* OpenEntry(const char* resolvedPath, u32, u32 flags, void*, u32, KMemory::CAllocator*, bool cached) override
    {
        const Entry* e = Lookup(resolvedPath);
        opened.push_back(resolvedPath);
        openedCached.push_back(cached);
        CKMemoryFile* file = new CKMemoryFile();
        // Opened for reading and writing whatever mode was asked for, because the content is
        // written here and read by the caller.
        file->Create(e->size, eReadWrite, flags, resolvedPath);
        // The filler is the letter 'p', so content from a package can be told from the disk text.
        std::vector<u8> zeros(e->size, 'p');
        file->Write(zeros.data(), e->size);
        // Writing leaves the position at the end, so without this the caller's first read would
        // fail.
        file->Seek(0);
        return file;
    }
    u32 ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list) override
    {
        // The closing backslash keeps "levels" from also matching a sibling such as "levels2". An
        // unknown folder leaves the string empty and nothing is added.
        std::string folder = Lookup(resolvedFolder) ? Lookup(resolvedFolder)->path + "\\" : "";
        if (folder.empty())
            return 0;
        u32 added = 0;
        for (const Entry& e : entries)
        {
            // The length test drops the folder's own entry, and the comparison drops whatever lies
            // outside it.
            if (e.path.size() <= folder.size() || e.path.compare(0, folder.size(), folder) != 0)
                continue;
            std::string name = e.path.substr(folder.size());
            // A remaining separator means the entry sits deeper down, and the listing covers one
            // level only.
            if (name.find('\\') != std::string::npos)
                continue;
            // The set is shared with the caller, so a name entered here hides a later disk file of
            // the same name. Only names that were new are counted.
            if (!seen->Insert(CKFileNameSet::HashName(name.c_str())))
                continue;
            list->Append(name.c_str(), e.folder, e.size);
            ++added;
        }
        return added;
    }
};

} // namespace

class FilePackageSeam : public FileTree
{
protected:
    void SetUp() override
    {
        FileTree::SetUp();
        KSetDataRoot(m_Engine.c_str());
        std::string root = m_Engine.substr(0);
        // The same folding as in Lookup; if the two differed, no entry below would be found.
        for (char& c : root)
            c = (c >= 'A' && c <= 'Z') ? char(c + 32) : (c == '/' ? '\\' : c);
        m_Root = root; // "z:\tmp\jx_...\"
        m_Packages.entries = {
            {m_Root + "levels", true, 0, false},
            {m_Root + "levels\\shared.txt", false, 99, false},
            {m_Root + "levels\\packed.bin", false, 12, true},
            {m_Root + "levels\\deep", true, 0, false},
        };
        // Only the address of a fixture member is handed over, so TearDown has to withdraw it
        // before the fixture is destroyed.
        KFileSetProvider(&m_Packages);
    }
    void TearDown() override
    {
        KFileSetProvider(nullptr);
        FileTree::TearDown();
    }
    std::string m_Root;
    FakePackages m_Packages;
};

TEST_F(FilePackageSeam, PackagesAreAskedFirstAndAreReadOnly)
{
    MakeFolder("levels");
    WriteOs("levels/shared.txt", "disk!");
    EXPECT_TRUE(KFileExists("levels/packed.bin")); // only in the package
    // The package holds this name in lower case, so the lookup has to ignore the case of the
    // request.
    EXPECT_TRUE(KFileExists("LEVELS/Shared.txt"));

    std::unique_ptr<CKFile> plain(KFileOpen("levels/shared.txt", eRead, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFileSize(), 99u); // the package's, not the disk's
    std::unique_ptr<CKFile> packed(KFileOpen("levels/packed.bin", eRead, 0));
    ASSERT_NE(packed, nullptr);
    // The two opens so far left one record each: index 0 is the plain entry and index 1 the
    // compressed one.
    ASSERT_EQ(m_Packages.openedCached.size(), 2u);
    EXPECT_FALSE(m_Packages.openedCached[0]);
    EXPECT_TRUE(m_Packages.openedCached[1]); // compressed: read whole
    std::unique_ptr<CKFile> cached(KFileOpen("levels/shared.txt", eRead, KFILE_FLAG_CACHE));
    // The cache flag asks for a cached open even though this entry is not compressed.
    EXPECT_TRUE(m_Packages.openedCached.back());

    EXPECT_EQ(KFileOpen("levels/shared.txt", eWrite, 0), nullptr);
    EXPECT_EQ(KFileOpen("levels/shared.txt", eAppend, 0), nullptr);
    EXPECT_EQ(KFileOpen("levels/shared.txt", eRead, KFILE_FLAG_BUFFERED), nullptr);
    // Still the three reads from above: the write, append and buffered requests were turned down
    // before OpenEntry was reached.
    EXPECT_EQ(m_Packages.opened.size(), 3u);
    EXPECT_EQ(ReadOs("levels/shared.txt"), "disk!");
    // Deleting touches the disk only.
    EXPECT_TRUE(KFileDelete("levels/shared.txt"));
    // The disk copy is gone, but the package still answers for the name.
    EXPECT_TRUE(KFileExists("levels/shared.txt"));
}

TEST_F(FilePackageSeam, ListingMergesPackageEntriesWithDiskFiles)
{
    MakeFolder("levels");
    MakeFolder("levels/disk_only");
    WriteOs("levels/SHARED.TXT", "disk!");
    WriteOs("levels/local.txt", "abc");
    CKFileList list;
    // Three entries from the package and two from the disk. SHARED.TXT would be the sixth but
    // counts as the package's shared.txt, which shows that the duplicate check ignores case.
    EXPECT_EQ(KFileFindFiles("levels", &list), 5u);
    EXPECT_EQ(list.m_Count, 5u);
    // Package entries come first, in their order; the disk file of a name
    // the package holds is hidden.
    std::vector<std::string> names;
    for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next)
        names.push_back(e->m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"shared.txt", "packed.bin", "deep", "disk_only", "local.txt"}));
    // 99 is the package's size; the disk file of that name holds 5 bytes.
    EXPECT_EQ(list.Find("shared.txt")->m_Size, 99u);
    EXPECT_EQ(list.Find("deep")->m_IsFolder, 1u);
    EXPECT_EQ(list.Find("disk_only")->m_IsFolder, 1u);
    EXPECT_EQ(list.Find("local.txt")->m_Size, 3u);
    list.Clear();
    EXPECT_EQ(list.m_Head, nullptr);
    EXPECT_EQ(list.m_Count, 0u);
}

// ---------------------------------------------------------------------------
// Folder listing and creation on a temporary tree

class FileFolders : public FileTree
{
};

TEST_F(FileFolders, ListingAndRecursiveListing)
{
    MakeFolder("a");
    MakeFolder("a/b");
    MakeFolder("a/b/c");
    WriteOs("a/one.txt", "1");
    WriteOs("a/b/two.txt", "22");
    WriteOs("a/b/c/three.txt", "333");
    KSetDataRoot(m_Engine.c_str());

    CKFileList list;
    EXPECT_EQ(KFileFindFiles("a", &list), 2u);
    EXPECT_EQ(list.Find("b")->m_IsFolder, 1u);
    EXPECT_EQ(list.Find("one.txt")->m_Size, 1u);
    EXPECT_EQ(list.Find("one.txt")->m_IsFolder, 0u);
    EXPECT_EQ(list.Find("b")->m_Children.m_Count, 0u); // flat listing
    // Listing adds to what the list holds.
    EXPECT_EQ(KFileFindFiles("a/b/", &list), 2u);
    EXPECT_EQ(list.m_Count, 4u);
    // A missing folder yields 0 and is not told apart from an empty one.
    EXPECT_EQ(KFileFindFiles("nowhere", &list), 0u);

    CKFileListEntry root;
    // The count covers all levels below the root entry: b and one.txt, then c and two.txt, then
    // three.txt.
    EXPECT_EQ(KFileFindFilesTree("a", &root), 5u);
    EXPECT_EQ(root.m_IsFolder, 1u);
    CKFileListEntry* b = root.m_Children.Find("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_Children.m_Count, 2u);
    CKFileListEntry* c = b->m_Children.Find("c");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->m_Children.Find("three.txt"), nullptr);
    EXPECT_EQ(c->m_Children.Find("three.txt")->m_Size, 3u);
}

TEST_F(FileFolders, CreatePathMakesEveryMissingFolder)
{
    // Mixed separators and a trailing one must give the same three folders as a clean path.
    std::string nested = E("x\\y/z\\");
    EXPECT_TRUE(KFileCreatePath(nested.c_str()));
    EXPECT_TRUE(ExistsOs("x/y/z"));
    // All present: true, nothing created.
    EXPECT_TRUE(KFileCreatePath(E("x/y/z").c_str()));
    EXPECT_TRUE(KFileCreatePath(E("X/Y").c_str())); // found without case
    // The existing lower-case folder was accepted, so no second one was made beside it.
    EXPECT_FALSE(ExistsOs("X"));

    // The last component is taken as a file name and left out, so only p and q are created.
    EXPECT_TRUE(KFileCreateParentPath(E("p/q/file.sav").c_str()));
    EXPECT_TRUE(ExistsOs("p/q"));
    EXPECT_FALSE(ExistsOs("p/q/file.sav"));

    // A file in the way makes the creation fail.
    WriteOs("blocker", "f");
    EXPECT_FALSE(KFileCreatePath(E("blocker/inner").c_str()));

    // Writing a file creates its folders.
    KSetDataRoot(m_Engine.c_str());
    std::unique_ptr<CKFile> file(KFileOpen("saves/slot1/game.sav", eWrite, 0));
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("s", 1));
    EXPECT_TRUE(file->CloseChecked());
    EXPECT_EQ(ReadOs("saves/slot1/game.sav"), "s");
}

TEST(FileTempFolder, FreshFolderEachTime)
{
    char a[KFILE_MAX_PATH], b[KFILE_MAX_PATH];
    ASSERT_TRUE(KCreateTempFolder(a, sizeof(a)));
    ASSERT_TRUE(KCreateTempFolder(b, sizeof(b)));
    EXPECT_STRNE(a, b);
    // The result starts with a drive prefix; the clean-up below skips its two characters "Z:" to
    // get the path the OS knows.
    EXPECT_EQ(std::strncmp(a, "Z:/", 3), 0);
    EXPECT_NE(std::strstr(a, "/jx_"), nullptr);
    char tiny[4];
    // Four bytes cannot hold the path, so the call fails instead of handing back a cut name.
    EXPECT_FALSE(KCreateTempFolder(tiny, sizeof(tiny)));
    std::error_code ignored;
    // The error_code overload does not throw, so a failed clean-up cannot fail the test.
    std::filesystem::remove(a + 2, ignored);
    std::filesystem::remove(b + 2, ignored);
}

// ---------------------------------------------------------------------------
// Allocators

namespace
{

// Counts the requests and leaves the real work to the global heap. Frees are not recorded.
class CountingHeap : public KMemory::CAllocatorGlobalHeap
{
public:
    int allocations = 0;
    // Holds the latest request only, so a check on it depends on the order of allocations.
    u32 lastAlignment = 0;

protected:
    void* DoAlloc(uptr size, u32 alignment) override
    {
        ++allocations;
        lastAlignment = alignment;
        return KMemory::CAllocatorGlobalHeap::DoAlloc(size, alignment);
    }
};

} // namespace

TEST_F(FileFactory, FileObjectsAndBuffersComeFromTheChosenAllocator)
{
    WriteOs("alloc.bin", "0123456789abcdef");
    KSetDataRoot(m_Engine.c_str());
    // Declared before the files, so both heaps outlive the objects that must be returned to them.
    CountingHeap given, override;

    // An allocator argument wins; the object and its cache come from it.
    std::unique_ptr<CKFile> cached(KFileOpen("alloc.bin", eRead, KFILE_FLAG_CACHE, nullptr, 0, &given));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->GetAllocator(), &given);
    // One allocation for the file object and one for its cache.
    EXPECT_EQ(given.allocations, 2);

    // Without one, the file allocator override; the buffered file's own
    // buffer is 32-byte aligned.
    KSetFileAllocator(&override);
    EXPECT_EQ(KGetFileAllocator(), &override);
    std::unique_ptr<CKFile> buffered(KFileOpen("alloc.bin", eRead, KFILE_FLAG_BUFFERED));
    // Removed before the ASSERT below; an early return would otherwise leave the global setting
    // pointing at a dead local. The open file keeps its allocator, as the next checks show.
    KSetFileAllocator(nullptr);
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->GetAllocator(), &override);
    EXPECT_EQ(override.allocations, 2);
    // The buffer is the second and last allocation after the object, so its alignment is the one
    // recorded.
    EXPECT_EQ(override.lastAlignment, 32u);
    // With no override set, the file allocator falls back to the current one.
    EXPECT_EQ(KGetFileAllocator(), KMemory::GetCurrentAllocator());
    cached.reset();
    buffered.reset();
    // Destroying the files takes nothing new from the heap.
    EXPECT_EQ(given.allocations, 2);
}
