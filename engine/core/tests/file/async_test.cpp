#include "tests/support/file_test_tree.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/system/jx_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

std::atomic<bool> g_Hold{false};
void HoldWhileAsked(s32, u32, void*)
{
    for (int i = 0; i < 5000 && g_Hold; ++i)
        KSystem::Sleep(1);
}

class AsyncFile : public FileTree
{
protected:
    void TearDown() override
    {
        g_Hold = false;
        CKAsyncFileManager::GetNormal()->SetTaskHook(nullptr, nullptr);
        FileTree::TearDown();
    }
    // Polls a manager until the handle leaves the busy state (bounded).
    static u32 PollUntilDone(CKAsyncFileManager& manager, s32 handle)
    {
        for (int i = 0; i < 5000; ++i)
        {
            u32 state = manager.GetState(handle);
            if (state != eAsyncStateBusy)
                return state;
            KSystem::Sleep(1);
        }
        return eAsyncStateBusy;
    }
};

std::atomic<int> g_Asked{0};
std::atomic<u32> g_LastOperation{0};

// Says "retry" twice, then gives up (so that a wrongly retried request cannot
// keep a test waiting).
bool RetryTwice(const char*, u32 operation, u32)
{
    g_LastOperation = operation;
    return ++g_Asked <= 2;
}

bool g_RetryCreates = false;
std::string g_RetryPath;
int g_CallbackCalls = 0;

bool CreateAndRetry(const char*, u32 operation, u32)
{
    ++g_CallbackCalls;
    if (operation == eFileOpOpen && g_RetryCreates)
    {
        std::ofstream(g_RetryPath) << "made by the callback";
        return true;
    }
    return false;
}

} // namespace

// A cached asynchronous open reaches state 2 and is then an in-memory file.
TEST_F(AsyncFile, CachedOpenIsHandedOverAsAMemoryFile)
{
    WriteOs("c.txt", "cached contents");
    CKFile* file = KFileOpen(E("c.txt").c_str(), eRead, KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    EXPECT_TRUE(file->IsCached());
    EXPECT_TRUE(file->IsOpen());
    ASSERT_EQ(file->GetFileSize(), 15u);
    ASSERT_NE(file->GetCacheBuffer(), nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(file->GetCacheBuffer()), 15), "cached contents");
    char part[6] = {};
    ASSERT_TRUE(file->ReadAt(part, 5, 7));
    EXPECT_STREQ(part, "conte");
    delete file;
    // Asynchronous opens are read-only and never buffered.
    EXPECT_EQ(KFileOpen(E("c.txt").c_str(), eWrite, KFILE_FLAG_ASYNC), nullptr);
    EXPECT_EQ(KFileOpen(E("c.txt").c_str(), eRead, KFILE_FLAG_ASYNC | KFILE_FLAG_BUFFERED), nullptr);
}

// An uncached file stays with the worker: reads and seeks are requests.
TEST_F(AsyncFile, UncachedFileIsServedByRequests)
{
    WriteOs("u.txt", "0123456789abcdef");
    // The worker is held before each request while g_Hold is set, so that
    // what is seen before a request is carried out does not depend on timing.
    CKAsyncFileManager::GetNormal()->SetTaskHook(&HoldWhileAsked, nullptr);
    g_Hold = true;
    CKFile* file = KFileOpen(E("u.txt").c_str(), eRead, KFILE_FLAG_ASYNC);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->IsOpen()); // not before the open has been seen to succeed
    g_Hold = false;
    ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    EXPECT_FALSE(file->IsCached());
    EXPECT_TRUE(file->IsOpen());
    EXPECT_EQ(file->GetFileSize(), 16u);
    char data[8] = {};
    g_Hold = true;
    ASSERT_TRUE(file->Read(data, 4));
    EXPECT_FALSE(file->Read(data, 4)); // one request at a time
    g_Hold = false;
    ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    CKAsyncFileManager::GetNormal()->SetTaskHook(nullptr, nullptr);
    EXPECT_EQ(std::string(data, 4), "0123");
    EXPECT_EQ(file->GetPosition(), 4u);
    ASSERT_TRUE(file->ReadAt(data, 3, 10));
    ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    EXPECT_EQ(std::string(data, 3), "abc");
    ASSERT_TRUE(file->Seek(14));
    ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    ASSERT_TRUE(file->Read(data, 2));
    ASSERT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    EXPECT_EQ(std::string(data, 2), "ef");
    // A read past the end fails in the worker.
    ASSERT_TRUE(file->Read(data, 1));
    EXPECT_EQ(file->WaitAsync(), u32(eAsyncStateFailed));
    delete file;
}

// A missing file fails without 0x080; with it the open stays busy and is
// retried, backing off, until the file appears.
TEST_F(AsyncFile, MissingFileFailsOrIsRetriedWithBackOff)
{
    CKFile* failed = KFileOpen(E("none.txt").c_str(), eRead, KFILE_FLAG_ASYNC);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->WaitAsync(), u32(eAsyncStateFailed));
    EXPECT_FALSE(failed->IsOpen());
    delete failed;

    CKAsyncFileManager manager(false);
    s32 handle =
        manager.Open(E("later.txt").c_str(), eRead, KFILE_FLAG_RETRY | KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
    ASSERT_GE(handle, 0);
    const auto opened = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A loaded machine may run the worker late: wait (bounded) for a retry.
    for (int i = 0; i < 20000 && manager.GetRetryCount(handle) < 2; ++i)
        KSystem::Sleep(1);
    EXPECT_EQ(manager.GetState(handle), u32(eAsyncStateBusy));
    u32 attempts = manager.GetRetryCount(handle);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened).count();
    EXPECT_GE(attempts, 2u);
    // 1, 2, 4, ... ms apart (up to 500), not one every millisecond: at most
    // the failures that back-off leaves room for in the time that passed
    // (each delay taken 1 ms short for the millisecond clock), and never
    // more than 12 on a run that was on time.
    u32 mostFailures = 0;
    for (long long due = 0; due <= elapsed; ++mostFailures)
        due += std::max<long long>(KFileRetryDelay(mostFailures) - 1, 0);
    EXPECT_LE(attempts, std::max(12u, mostFailures + 2)) << elapsed << " ms";
    WriteOs("later.txt", "here now");
    manager.SetRetryDelayLimit(2);
    EXPECT_EQ(manager.Wait(handle), u32(eAsyncStateSucceed));
    EXPECT_EQ(manager.GetCachedSize(handle), 8u);
    manager.RequestClose(handle);
}

// Without 0x080, a failed open is retried when the I/O error callback asks.
TEST_F(AsyncFile, WaitAsksTheErrorCallback)
{
    g_RetryPath = Os("made.txt");
    g_RetryCreates = true;
    g_CallbackCalls = 0;
    KSetIOErrorCallback(&CreateAndRetry);
    CKFile* file = KFileOpen(E("made.txt").c_str(), eRead, KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->WaitAsync(), u32(eAsyncStateSucceed));
    EXPECT_GE(g_CallbackCalls, 1);
    EXPECT_EQ(std::string(static_cast<const char*>(file->GetCacheBuffer()), file->GetFileSize()),
              "made by the callback");
    delete file;
    KSetIOErrorCallback(nullptr);
}

// Eight slots: a ninth open fails while eight are pending; a handle of a
// closed task never names the slot's next task.
TEST_F(AsyncFile, EightSlotsAndFreshHandles)
{
    CKAsyncFileManager manager(false);
    std::vector<s32> handles;
    for (int i = 0; i < 8; ++i)
    {
        handles.push_back(manager.Open(E("missing" + std::to_string(i)).c_str(), eRead,
                                       KFILE_FLAG_RETRY | KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(manager.Open(E("ninth").c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0),
              CKAsyncFileManager::INVALID_HANDLE);
    EXPECT_EQ(manager.GetState(handles[3]), u32(eAsyncStateBusy));

    manager.RequestClose(handles[3]);
    WriteOs("ninth", "9");
    s32 next = CKAsyncFileManager::INVALID_HANDLE;
    for (int i = 0; i < 2000 && next < 0; ++i, KSystem::Sleep(1))
        next = manager.Open(E("ninth").c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
    ASSERT_GE(next, 0);
    EXPECT_EQ(next & 7, handles[3] & 7);
    EXPECT_NE(next, handles[3]);
    EXPECT_EQ(manager.GetState(handles[3]), u32(eAsyncStateFailed)); // stale handle
    EXPECT_EQ(PollUntilDone(manager, next), u32(eAsyncStateSucceed));
    manager.RequestCloseAll();
}

// Without 0x080 only a failed open is offered to the I/O error callback; a
// read that fails (past the end) just fails, and is not read again.
TEST_F(AsyncFile, ErrorCallbackIsAskedForFailedOpensOnly)
{
    WriteOs("four", "1234");
    KSetIOErrorCallback(&RetryTwice);
    CKAsyncFileManager manager(false);

    g_Asked = 0;
    s32 file = manager.Open(E("four").c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(manager.Wait(file), u32(eAsyncStateSucceed));
    char data[8];
    ASSERT_TRUE(manager.RequestRead(file, data, 8, 0));
    EXPECT_EQ(manager.Wait(file), u32(eAsyncStateFailed));
    EXPECT_EQ(g_Asked.load(), 0);
    // The task is usable again at once.
    ASSERT_TRUE(manager.RequestRead(file, data, 4, 0));
    EXPECT_EQ(manager.Wait(file), u32(eAsyncStateSucceed));
    EXPECT_EQ(std::string(data, 4), "1234");
    manager.RequestClose(file);

    g_Asked = 0;
    s32 missing = manager.Open(E("missing").c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
    ASSERT_GE(missing, 0);
    EXPECT_EQ(manager.Wait(missing), u32(eAsyncStateFailed));
    EXPECT_EQ(g_Asked.load(), 3); // retried twice, then given up
    EXPECT_EQ(g_LastOperation.load(), u32(eFileOpOpen));
    manager.RequestClose(missing);
    KSetIOErrorCallback(nullptr);
}
