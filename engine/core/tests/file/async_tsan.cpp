#include "tests/support/file_test_tree.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/system/jx_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Watches the worker: logs every request it is about to carry out and holds
// back the read of one chosen handle until released.
struct Gate
{
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<std::pair<s32, u32>> m_Log;
    s32 m_Blocked = -1;
    bool m_Open = false;

    static void Hook(s32 handle, u32 request, void* context)
    {
        Gate* gate = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> lock(gate->m_Mutex);
        gate->m_Log.push_back({handle, request});
        gate->m_Changed.notify_all();
        // Bounded, so that a failing test cannot leave the worker held.
        if (handle == gate->m_Blocked && request != CKAsyncFileManager::eRequestOpen)
            gate->m_Changed.wait_for(lock, std::chrono::seconds(10), [gate] { return gate->m_Open; });
    }
    void Block(s32 handle)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Blocked = handle;
        m_Open = false;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    // Waits (bounded) until the worker has reached a read of the handle.
    bool WaitForRead(s32 handle)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(5),
                                  [&]
                                  {
                                      for (auto& entry : m_Log)
                                          if (entry.first == handle && entry.second != CKAsyncFileManager::eRequestOpen)
                                              return true;
                                      return false;
                                  });
    }
    std::vector<s32> Reads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<s32> reads;
        for (auto& entry : m_Log)
            if (entry.second != CKAsyncFileManager::eRequestOpen)
                reads.push_back(entry.first);
        return reads;
    }
};

class AsyncOrder : public FileTree
{
protected:
    void SetUp() override
    {
        FileTree::SetUp();
        m_Manager.SetTaskHook(&Gate::Hook, &m_Gate);
    }
    void TearDown() override
    {
        m_Gate.Release();
        m_Manager.RequestCloseAll();
        FileTree::TearDown();
    }
    s32 OpenFile(const std::string& name, u32 priority)
    {
        WriteOs(name, std::string(64, 'a'));
        s32 handle = m_Manager.Open(E(name).c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, priority);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(m_Manager.Wait(handle), u32(eAsyncStateSucceed));
        return handle;
    }

    Gate m_Gate;
    CKAsyncFileManager m_Manager{false};
};

} // namespace

// Equal priorities go oldest first; a higher priority overtakes both.
TEST_F(AsyncOrder, PriorityThenAge)
{
    s32 a = OpenFile("a", 0), b = OpenFile("b", 0), c = OpenFile("c", 0), d = OpenFile("d", 3);
    char buffers[4][8];
    m_Gate.Block(a);
    ASSERT_TRUE(m_Manager.RequestRead(a, buffers[0], 8, 0));
    ASSERT_TRUE(m_Gate.WaitForRead(a)); // the worker is busy with a
    ASSERT_TRUE(m_Manager.RequestRead(b, buffers[1], 8, 0));
    ASSERT_TRUE(m_Manager.RequestRead(c, buffers[2], 8, 0));
    ASSERT_TRUE(m_Manager.RequestRead(d, buffers[3], 8, 0));
    m_Gate.Release();
    for (s32 h : {a, b, c, d})
        EXPECT_EQ(m_Manager.Wait(h), u32(eAsyncStateSucceed));
    EXPECT_EQ(m_Gate.Reads(), (std::vector<s32>{a, d, b, c}));
}

// Closing a file whose read is only queued returns at once; the read never
// runs and the worker frees the slot.
TEST_F(AsyncOrder, CloseWithQueuedReadDoesNotBlock)
{
    s32 a = OpenFile("a", 0), b = OpenFile("b", 0);
    char buffer[2][8];
    m_Gate.Block(a);
    ASSERT_TRUE(m_Manager.RequestRead(a, buffer[0], 8, 0));
    ASSERT_TRUE(m_Gate.WaitForRead(a));
    ASSERT_TRUE(m_Manager.RequestRead(b, buffer[1], 8, 0));
    m_Manager.RequestClose(b); // the worker is still held in a's read
    m_Gate.Release();
    EXPECT_EQ(m_Manager.Wait(a), u32(eAsyncStateSucceed));
    EXPECT_EQ(m_Manager.GetState(b), u32(eAsyncStateFailed)); // the handle is gone
    EXPECT_EQ(m_Gate.Reads(), (std::vector<s32>{a}));
}

// Closing a file while the worker is reading into the caller's buffer waits
// for that read, so the buffer may be freed right after the close.
TEST_F(AsyncOrder, CloseWithReadInFlightWaitsForIt)
{
    WriteOs("big", std::string(4096, 'z'));
    CKAsyncFile file;
    ASSERT_TRUE(file.OpenOn(&m_Manager, E("big").c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, 0));
    ASSERT_EQ(file.WaitAsync(), u32(eAsyncStateSucceed));
    std::vector<char>* buffer = new std::vector<char>(4096);
    m_Gate.Block(file.GetHandle());
    ASSERT_TRUE(file.Read(buffer->data(), 4096));
    ASSERT_TRUE(m_Gate.WaitForRead(file.GetHandle()));

    std::atomic<bool> closed{false};
    std::thread closer(
        [&]
        {
            file.Close();
            closed = true;
        });
    // The close is asked for; with the read held it cannot finish.
    while (!m_Manager.IsClosePending(file.GetHandle()) && !closed.load())
        std::this_thread::yield();
    EXPECT_FALSE(closed.load());
    m_Gate.Release();
    closer.join();
    EXPECT_TRUE(closed.load());
    EXPECT_EQ((*buffer)[4095], 'z'); // the read finished before the close returned
    delete buffer;
}

// Several threads open, read and close asynchronous files at once on the
// shared managers.
TEST_F(FileTree, AsyncFilesFromManyThreads)
{
    for (int i = 0; i < 4; ++i)
        WriteOs("t" + std::to_string(i), std::string(1000 + i, char('a' + i)));
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 20; ++round)
                {
                    u32 flags = KFILE_FLAG_ASYNC | (round % 2 ? u32(KFILE_FLAG_CACHE) : 0u);
                    CKFile* file = KFileOpen(E("t" + std::to_string(t)).c_str(), eRead, flags, nullptr, 0, nullptr,
                                             round % 3 == 0 ? -1 : 0);
                    if (!file)
                        continue; // all slots taken for a moment
                    std::string data(1000 + t, '\0');
                    if (file->WaitAsync() == eAsyncStateSucceed && file->Read(&data[0], u32(data.size())) &&
                        file->WaitAsync() == eAsyncStateSucceed && data == std::string(1000 + t, char('a' + t)))
                        ++good;
                    delete file;
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_GE(good.load(), 40);
}

// A manager destroyed just as its worker goes idle: the stop must not be lost
// between the worker's check of the stop flag and its reset of the wake
// event (the destructor would wait for ever).
TEST_F(FileTree, AsyncManagerDestroyedAsItsWorkerGoesIdle)
{
    WriteOs("f", "x");
    // What the rounds share. Should a destructor hang, its thread keeps using
    // this for good: it is then left behind with the thread.
    struct SRounds
    {
        std::string m_Path;
        std::atomic<bool> m_Finished{false};
        std::atomic<int> m_Rounds{0};
    };
    SRounds* shared = new SRounds;
    shared->m_Path = E("f");
    std::thread body(
        [shared]
        {
            for (int round = 0; round < 2000; ++round, ++shared->m_Rounds)
            {
                CKAsyncFileManager* manager = new CKAsyncFileManager(round % 2 != 0);
                s32 handle = manager->Open(shared->m_Path.c_str(), eRead, KFILE_FLAG_RAW_PATH, nullptr, 0, nullptr, 0);
                // Spin, so that the destructor follows the worker's last
                // request as closely as possible.
                for (int i = 0; i < 50000000 && manager->GetState(handle) == eAsyncStateBusy; ++i)
                {
                }
                delete manager;
            }
            shared->m_Finished = true;
        });
    // A stuck destructor shows as a round that does not end; the rounds as a
    // whole may take long on a slow or loaded machine.
    int seen = -1;
    auto stalledSince = std::chrono::steady_clock::now();
    while (!shared->m_Finished)
    {
        const int now = shared->m_Rounds.load();
        if (now != seen)
        {
            seen = now;
            stalledSince = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - stalledSince > std::chrono::seconds(30))
            break;
        KSystem::Sleep(1);
    }
    if (!shared->m_Finished)
    {
        // The thread waits in a destructor for ever: it cannot be joined.
        body.detach();
        FAIL() << "deadlock: the destructor of round " << shared->m_Rounds.load()
               << "'s manager waits for its idle worker";
    }
    body.join();
    delete shared;
}
