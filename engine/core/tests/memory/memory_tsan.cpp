#include "jx_core/memory/jx_memory.h"

#include "tests/support/memory_test_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace KMemory;

// Threads allocate from the global heap and free each other's blocks, while
// other allocators come and go in the table (so frees take the locked owner
// look-up part of the time).
TEST(MemoryThreads, CrossThreadFreesWhileAllocatorsComeAndGo)
{
    const int kThreads = 4;
    const int kBlocks = 20000;
    std::vector<std::vector<char*>> made(kThreads);
    std::atomic<bool> stop{false};

    std::thread churn(
        [&]
        {
            EnterThread(nullptr);
            u32 id = 'CH00';
            while (!stop.load())
            {
                CTestRegionAllocator a(4096);
                if (a.Start(id))
                {
                    void* p = a.Alloc(64);
                    KMemory::Free(p);
                    a.Destroy();
                }
                id = id == 'CH99' ? 'CH00' : id + 1;
            }
            LeaveThread();
        });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                EnterThread(nullptr);
                for (int i = 0; i < kBlocks; ++i)
                {
                    char* p = new char[size_t(8 + (i % 200))];
                    std::memset(p, t, 8);
                    made[size_t(t)].push_back(p);
                }
                LeaveThread();
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    threads.clear();
    // Each thread frees the blocks of the next one.
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (char* p : made[size_t((t + 1) % kThreads)])
                {
                    if (p[0] != char((t + 1) % kThreads))
                    {
                        ADD_FAILURE() << "block contents changed";
                    }
                    delete[] p;
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    stop = true;
    churn.join();
    EXPECT_EQ(GetManager()->GetRegisteredCount(), 1u);
}

// Blocks of a thread-safe region allocator pushed on several threads go
// back to it, whichever thread frees them.
TEST(MemoryThreads, PushedAllocatorSharedByThreads)
{
    CAllocatorThreadSafe<CTestRegionAllocator> region;
    ASSERT_TRUE(region.Start('SHRD'));
    const int kThreads = 4;
    const int kBlocks = 500;
    std::vector<std::vector<void*>> blocks(kThreads);
    for (auto& list : blocks)
    {
        list.reserve(kBlocks); // from the heap, before the region is pushed
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                EnterThread(&region);
                for (int i = 0; i < kBlocks; ++i)
                {
                    blocks[size_t(t)].push_back(::operator new(16));
                }
                LeaveThread();
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    u32 frees = region.m_Frees.load();
    u32 outside = 0;
    for (auto& list : blocks)
    {
        for (void* p : list)
        {
            outside += region.ContainsAddress(p) ? 0 : 1;
        }
    }
    EXPECT_EQ(outside, 0u);
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (void* p : blocks[size_t(t)])
                {
                    ::operator delete(p);
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(region.m_Frees.load(), frees + u32(kThreads * kBlocks));
}

// The owner lookup reads the allocator table without the lock while another
// thread registers and unregisters allocators; unregistering one moves the
// last entry into its slot. An allocator registered for the whole of a lookup
// must be found, and no lookup may name an allocator that does not hold the
// address.
TEST(MemoryThreads, OwnerLookupWhileAnotherThreadRegisters)
{
    CTestRegionAllocator stable(4096);
    ASSERT_TRUE(stable.Start('STBL'));
    CTestRegionAllocator first(4096);
    CTestRegionAllocator moved(4096);
    ASSERT_TRUE(first.Start('FRST') && moved.Start('MOVD'));
    void* heapBlock = ::operator new(32);
    const u8* stableAt = stable.GetBaseAddress() + 100;
    const u8* firstAt = first.GetBaseAddress() + 100;
    const u8* movedAt = moved.GetBaseAddress() + 100;
    first.Destroy();
    moved.Destroy();
    std::atomic<bool> movedRegistered{false};
    std::atomic<bool> done{false};
    std::atomic<u32> rounds{0};

    std::thread churn(
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                // [heap, stable, first, moved] and then first goes, so moved
                // takes its slot while it stays registered.
                if (!first.Start('FRST') || !moved.Start('MOVD'))
                {
                    ADD_FAILURE() << "registration refused";
                    break;
                }
                movedRegistered.store(true);
                first.Destroy();
                while (rounds.load() < u32(i)) // let the reader see each move
                {
                    std::this_thread::yield();
                }
                movedRegistered.store(false);
                moved.Destroy();
            }
            done.store(true);
        });

    u32 wrong = 0;
    while (!done.load())
    {
        wrong += GetAllocatorOfPointer(stableAt) != &stable;
        wrong += GetAllocatorOfPointer(heapBlock) != GetGlobalHeap();
        CAllocator* owner = GetAllocatorOfPointer(firstAt);
        wrong += owner != &first && owner != GetGlobalHeap();
        bool before = movedRegistered.load();
        owner = GetAllocatorOfPointer(movedAt);
        bool after = movedRegistered.load();
        wrong += owner != &moved && owner != GetGlobalHeap();
        wrong += before && after && owner != &moved;
        rounds.fetch_add(1);
    }
    churn.join();
    EXPECT_EQ(wrong, 0u);
    ::operator delete(heapBlock);
}
