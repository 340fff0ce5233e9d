#include "file_test_tree.h"

#include "jx_core/jx_file_async.h"
#include "jx_core/jx_thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

std::atomic<int> g_Asked{0};
std::atomic<u32> g_LastOperation{0};

// Says "retry" twice, then gives up (so that a wrongly retried request cannot
// keep a test waiting).
bool RetryTwice(const char*, u32 operation, u32)
{
    g_LastOperation = operation;
    return ++g_Asked <= 2;
}

} // namespace

// Without 0x080 only a failed open is offered to the I/O error callback; a
// read that fails (past the end) just fails, and is not read again.
TEST_F(FileTree, ErrorCallbackIsAskedForFailedOpensOnly)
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

// A manager destroyed just as its worker goes idle: the stop must not be lost
// between the worker's check of the stop flag and its reset of the wake
// event (the destructor would wait for ever).
TEST_F(FileTree, ManagerDestroyedAsItsWorkerGoesIdle)
{
    WriteOs("f", "x");
    const std::string path = E("f");
    std::atomic<bool> finished{false};
    std::atomic<int> rounds{0};
    std::thread body([&] {
        for (int round = 0; round < 2000; ++round, ++rounds)
        {
            CKAsyncFileManager* manager = new CKAsyncFileManager(round % 2 != 0);
            s32 handle = manager->Open(path.c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
            // Spin, so that the destructor follows the worker's last
            // request as closely as possible.
            for (int i = 0; i < 50000000 && manager->GetState(handle) == eAsyncStateBusy; ++i)
            {
            }
            delete manager;
        }
        finished = true;
    });
    // A stuck destructor shows as a round that does not end; the rounds as a
    // whole may take long on a slow or loaded machine.
    int seen = -1;
    auto stalledSince = std::chrono::steady_clock::now();
    while (!finished)
    {
        const int now = rounds.load();
        if (now != seen)
        {
            seen = now;
            stalledSince = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - stalledSince > std::chrono::seconds(30))
            break;
        KSystem::Sleep(1);
    }
    if (!finished)
    {
        std::fprintf(stderr, "deadlock: a manager's destructor waits for its idle worker\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    body.join();
}
