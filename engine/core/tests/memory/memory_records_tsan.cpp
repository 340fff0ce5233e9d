// Allocation records written and dropped by several threads at once, blocks
// freed on other threads than the ones that made them, while the main thread
// reads the tag table.
#include "jx_core/memory/jx_memory.h"
#include "jx_core/memory/jx_memory_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KMemory;

TEST(MemoryRecordsThreads, RecordsBalanceAcrossThreads)
{
    EnableAllocationRecords(true, 4);
    constexpr int kThreads = 4;
    constexpr int kBlocks = 3000;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own made[t], so no lock is needed.
    std::vector<std::vector<void*>> made(kThreads);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // t is captured by value, because the loop goes on changing it while the thread runs.
        threads.emplace_back(
            [&, t]
            {
                EnterThread(nullptr);
                for (int i = 0; i < kBlocks; ++i)
                {
                    // Threads 0 and 2 share 'THR0', 1 and 3 share 'THR1', so two threads update
                    // each tag's totals at once. Sizes run from 16 to 79 bytes.
                    made[t].push_back(KMemory::Alloc(16 + i % 64, 16, 'THR0' + u32(t % 2), __FILE__, __LINE__));
                }
                done.fetch_add(1);
                LeaveThread();
            });
    }
    STagRecord table[MAX_MEMORY_TAGS];
    // The copies aren't checked; they make the main thread read the table while the workers write
    // it.
    while (done.load() < kThreads)
    {
        CopyTagTable(table, MAX_MEMORY_TAGS);
    }
    for (std::thread& t : threads)
        t.join();
    STagStatistics even = GetTagStatistics('THR0');
    STagStatistics odd = GetTagStatistics('THR1');
    // 3000 blocks from each of two threads make 6000 per tag.
    EXPECT_EQ(even.m_Count, u32(kBlocks * kThreads / 2));
    EXPECT_EQ(odd.m_Count, u32(kBlocks * kThreads / 2));
    u64 requested = 0;
    // One thread requests 142276 bytes, so a tag has twice that, 284552.
    for (int i = 0; i < kBlocks; ++i)
        requested += 16 + i % 64;
    EXPECT_EQ(even.m_RequestedBytes, requested * (kThreads / 2));

    // Each thread frees the blocks of its neighbour.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                EnterThread(nullptr);
                // Thread 3 wraps round to made[0]. The lists can be read without a lock, since
                // their writers were joined above.
                for (void* block : made[(t + 1) % kThreads])
                    KMemory::Free(block);
                LeaveThread();
            });
    }
    for (std::thread& t : threads)
        t.join();
    // A lost or doubled update in either phase would leave these totals off zero.
    EXPECT_EQ(GetTagStatistics('THR0').m_Count, 0u);
    EXPECT_EQ(GetTagStatistics('THR1').m_RequestedBytes, 0u);
    EXPECT_EQ(CopyRecords(nullptr, 'THR0', nullptr, 0), 0u);
    EnableAllocationRecords(false);
}
