#include "jx_core/memory/jx_memory.h"

#include "tests/support/memory_test_allocator.h"
#include "tests/support/sanitizer_null_on_failure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KMemory;

namespace
{

// A size no allocator can give, hidden from the compiler's size checks.
std::size_t ImpossibleSize()
{
    volatile std::size_t size = ~std::size_t(0) - 4096;
    return size;
}

// Allocated during static initialisation, before main and before the order
// of the program's static constructors is settled.
struct SEarly
{
    SEarly() : m_Block(new std::vector<int>(100, 7)) {}
    std::vector<int>* m_Block;
};
SEarly sEarly;

} // namespace

TEST(Memory, GlobalHeapIsBuiltOnFirstUseAndRegisteredFirst)
{
    CMemoryManager* m = GetManager();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsConstructed());
    CAllocator* heap = GetGlobalHeap();
    EXPECT_EQ(FindAllocator('GLAL'), heap);
    EXPECT_STREQ(heap->GetName(), "Global Heap");
    EXPECT_TRUE(heap->IsInitialized());
    EXPECT_TRUE(heap->IsThreadSafe());
    EXPECT_EQ(heap->GetFlags(), 0u); // cleared after it was registered, so its Destroy would unregister it
    EXPECT_EQ(GetDefaultAllocator(), heap);
    EXPECT_EQ(GetTemporaryAllocator(), heap);
    // The main thread was bound by the construction; the heap is current.
    EXPECT_TRUE(HasThreadContext());
    EXPECT_EQ(GetCurrentAllocator(), heap);
    EXPECT_EQ(GetAllocatorStackCount(), 1u);
    // Its region covers every address, from the lowest to the highest.
    int local = 0;
    EXPECT_TRUE(heap->ContainsAddress(&local));
    EXPECT_TRUE(heap->ContainsAddress(reinterpret_cast<void*>(~uptr(0) - 1)));
}

TEST(Memory, AllocationsDuringStaticInitialisationBelongToTheGlobalHeap)
{
    ASSERT_NE(sEarly.m_Block, nullptr);
    EXPECT_EQ((*sEarly.m_Block)[99], 7);
    EXPECT_EQ(GetAllocatorOfPointer(sEarly.m_Block), GetGlobalHeap());
    EXPECT_GE(GetGlobalHeap()->GetBlockSize(sEarly.m_Block), sizeof(std::vector<int>));
}

TEST(Memory, RegistrationRefusesDuplicatesAndAFullTable)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('TSTA'));
    EXPECT_TRUE(a.IsInitialized());
    EXPECT_EQ(FindAllocator('TSTA'), &a);
    EXPECT_FALSE(RegisterAllocator(&a)) << "the same allocator twice";

    CTestRegionAllocator sameId;
    EXPECT_FALSE(sameId.Start('GLAL')) << "a second 'GLAL'";
    EXPECT_FALSE(sameId.IsInitialized());
    EXPECT_EQ(FindAllocator('GLAL'), GetGlobalHeap());

    // Fill the table: 16 entries including the global heap and a.
    u32 before = GetManager()->GetRegisteredCount();
    std::vector<std::unique_ptr<CTestRegionAllocator>> more;
    for (u32 i = before; i < MAX_REGISTERED_ALLOCATORS; ++i)
    {
        more.emplace_back(new CTestRegionAllocator(256));
        ASSERT_TRUE(more.back()->Start('T000' + i));
    }
    CTestRegionAllocator extra(256);
    EXPECT_FALSE(extra.Start('TXTR'));
    more.clear();
    a.Destroy();
    EXPECT_EQ(FindAllocator('TSTA'), nullptr);
    EXPECT_EQ(GetManager()->GetRegisteredCount(), before - 1);
    EXPECT_TRUE(extra.Start('TXTR')) << "room again after unregistering";
}

TEST(Memory, InitReservesItsOwnRegionAndFailsCleanly)
{
    struct CMapped : CTestRegionAllocator
    {
        bool StartMapped(u32 id, uptr size) { return Init(size, id, "Mapped", 0, nullptr); }
    };
    CMapped m;
    ASSERT_TRUE(m.StartMapped('MAPD', 1 << 20));
    ASSERT_NE(m.GetBaseAddress(), nullptr);
    void* p = m.Alloc(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 100); // the reserved region is writable
    EXPECT_EQ(GetAllocatorOfPointer(p), &m);
    m.Free(p);
    m.Destroy();
    EXPECT_EQ(m.GetBaseAddress(), nullptr);
    EXPECT_FALSE(m.IsInitialized());
    EXPECT_EQ(FindAllocator('MAPD'), nullptr);
    // It may be initialised again after Destroy.
    ASSERT_TRUE(m.StartMapped('MAPD', 4096));
    m.Destroy();

    CTestRegionAllocator failing;
    failing.m_FailInit = true;
    EXPECT_FALSE(failing.Start('FAIL'));
    EXPECT_EQ(failing.GetBaseAddress(), nullptr);
    EXPECT_EQ(failing.GetID(), 0u);
    EXPECT_EQ(FindAllocator('FAIL'), nullptr);

    CTestRegionAllocator unregistered;
    ASSERT_TRUE(unregistered.Start('NREG', "Owned elsewhere", ALLOCATOR_FLAG_NO_REGISTER));
    EXPECT_TRUE(unregistered.IsInitialized());
    EXPECT_EQ(FindAllocator('NREG'), nullptr);
}

TEST(Memory, AllocAndReallocEdgeCases)
{
    CTestRegionAllocator a(4096);
    ASSERT_TRUE(a.Start('EDGE'));
    EXPECT_EQ(a.Alloc(0), nullptr);
    void* p = a.Alloc(32, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uptr>(p) % 4, 0u) << "alignment is at least 4";
    EXPECT_EQ(a.Realloc(p, 0), nullptr);
    EXPECT_EQ(a.m_Frees.load(), 1u) << "Realloc to 0 frees";

    // A failed Realloc leaves the old block as it was.
    char* q = static_cast<char*>(a.Alloc(16));
    std::strcpy(q, "keep");
    EXPECT_EQ(a.Realloc(q, 1 << 20), nullptr);
    EXPECT_STREQ(q, "keep");
    EXPECT_EQ(a.m_Frees.load(), 1u);

    // Growing copies the old contents.
    char* r = static_cast<char*>(a.Realloc(q, 64));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "keep");
    EXPECT_EQ(a.m_Frees.load(), 2u);
}

TEST(Memory, FallbackServesWhatTheAllocatorCannot)
{
    CTestRegionAllocator small(256);
    ASSERT_TRUE(small.Start('SMAL'));
    small.SetFallback(GetGlobalHeap());
    void* big = small.Alloc(4096);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(small.ContainsAddress(big));
    EXPECT_EQ(GetAllocatorOfPointer(big), GetGlobalHeap());
    Free(big);
    EXPECT_EQ(small.m_Frees.load(), 0u);
}

TEST(Memory, BlocksGoBackToTheirOwnerWhateverIsCurrent)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('OWNA'));
    CTestRegionAllocator b;
    ASSERT_TRUE(b.Start('OWNB'));

    int* fromA;
    CAllocator* current;
    {
        CPushAllocatorScope scope(&a);
        current = GetCurrentAllocator();
        fromA = new int(7);
    }
    EXPECT_EQ(current, &a);
    EXPECT_TRUE(a.ContainsAddress(fromA));
    // A heap block, while a (whose region does not hold it) is registered.
    int* fromHeap = new int(8);
    EXPECT_EQ(GetAllocatorOfPointer(fromHeap), GetGlobalHeap());
    {
        CPushAllocatorScope scope(&b);
        delete fromA;
        delete fromHeap; // goes to the global heap, not to b or a
    }
    EXPECT_EQ(a.m_Frees.load(), 1u);
    EXPECT_EQ(b.m_Frees.load(), 0u);

    // Freed on another thread, one without any context.
    int* again;
    {
        CPushAllocatorScope scope(&a);
        again = new int(9);
    }
    std::thread([again] { delete again; }).join();
    EXPECT_EQ(a.m_Frees.load(), 2u);
}

TEST(Memory, ReallocSizesAndFreesThroughTheOwner)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('RLCA'));
    char* block = static_cast<char*>(a.Alloc(24));
    std::memcpy(block, "0123456789abcdefghijklm", 24);

    // Resized through the global heap: the old block is measured by a (24
    // bytes, not the heap's idea of it) and goes back to a.
    char* moved = static_cast<char*>(GetGlobalHeap()->Realloc(block, 200));
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(a.ContainsAddress(moved));
    EXPECT_STREQ(moved, "0123456789abcdefghijklm");
    EXPECT_EQ(a.m_Frees.load(), 1u);
    GetGlobalHeap()->Free(moved);

    // And the other way round: a heap block resized through a.
    char* heapBlock = static_cast<char*>(GetGlobalHeap()->Alloc(8));
    std::memcpy(heapBlock, "heap!!!", 8);
    char* intoA = static_cast<char*>(a.Realloc(heapBlock, 8));
    ASSERT_TRUE(a.ContainsAddress(intoA));
    EXPECT_STREQ(intoA, "heap!!!");
    EXPECT_EQ(a.m_Frees.load(), 1u);

    // The free-standing Realloc uses the owner of the block.
    char* grown = static_cast<char*>(KMemory::Realloc(intoA, 32));
    EXPECT_TRUE(a.ContainsAddress(grown));
    EXPECT_STREQ(grown, "heap!!!");
    EXPECT_EQ(a.m_Frees.load(), 2u);
    KMemory::Free(grown);
    EXPECT_EQ(a.m_Frees.load(), 3u);
}

TEST(Memory, AllocatorStackLimits)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('STCK'));
    EXPECT_EQ(PopAllocator(), nullptr) << "the global heap at the bottom is never popped";
    EXPECT_EQ(GetCurrentAllocator(), GetGlobalHeap());
    EXPECT_FALSE(PushAllocator(nullptr));

    u32 pushed = 0;
    while (PushAllocator(&a))
    {
        ++pushed;
    }
    EXPECT_EQ(pushed, MAX_ALLOCATOR_STACK_SIZE - 1);
    EXPECT_EQ(GetAllocatorStackCount(), MAX_ALLOCATOR_STACK_SIZE);
    for (u32 i = 0; i < pushed; ++i)
    {
        EXPECT_EQ(PopAllocator(), &a);
    }
    EXPECT_EQ(GetCurrentAllocator(), GetGlobalHeap());

    ASSERT_TRUE(PushTemporaryAllocator());
    EXPECT_EQ(GetCurrentAllocator(), GetTemporaryAllocator());
    EXPECT_EQ(PopAllocator(), GetTemporaryAllocator());
}

TEST(Memory, DefaultAndTemporarySlots)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('DFLT'));
    EXPECT_EQ(SetDefaultAllocator(&a), GetGlobalHeap());
    EXPECT_EQ(SetTemporaryAllocator(&a), GetGlobalHeap());
    EXPECT_EQ(GetTemporaryAllocator(), &a);

    // A thread without a context allocates from the default allocator, and
    // cannot push.
    void* block = nullptr;
    bool pushed = true;
    std::thread(
        [&]
        {
            block = ::operator new(40);
            pushed = PushAllocator(&a);
        })
        .join();
    EXPECT_TRUE(a.ContainsAddress(block));
    EXPECT_FALSE(pushed);
    ::operator delete(block);

    // Unregistering the default allocator puts the global heap back.
    a.Destroy();
    EXPECT_EQ(GetDefaultAllocator(), GetGlobalHeap());
    EXPECT_EQ(GetTemporaryAllocator(), GetGlobalHeap());
    std::thread([&] { block = ::operator new(40); }).join();
    EXPECT_EQ(GetAllocatorOfPointer(block), GetGlobalHeap());
    ::operator delete(block);

    EXPECT_EQ(SetDefaultAllocator(nullptr), GetGlobalHeap());
}

TEST(Memory, EngineThreadsInheritTheirCreatorsAllocator)
{
    CTestRegionAllocator a;
    ASSERT_TRUE(a.Start('INHR'));
    u32 freeBefore = GetManager()->GetFreeContextCount();

    void* block = nullptr;
    CAllocator* seen = nullptr;
    bool entered = false;
    bool contextAfterLeave = true;
    u32 freeDuring = 0;
    {
        CPushAllocatorScope scope(&a);
        CAllocator* inherited = GetCurrentAllocator();
        std::thread(
            [&]
            {
                entered = EnterThread(inherited);
                seen = GetCurrentAllocator();
                block = ::operator new(24);
                freeDuring = GetManager()->GetFreeContextCount();
                LeaveThread();
                contextAfterLeave = HasThreadContext();
            })
            .join();
    }
    EXPECT_TRUE(entered);
    EXPECT_EQ(seen, &a);
    EXPECT_TRUE(a.ContainsAddress(block));
    EXPECT_FALSE(contextAfterLeave);
    EXPECT_EQ(freeDuring, freeBefore - 1);
    EXPECT_EQ(GetManager()->GetFreeContextCount(), freeBefore);
    u32 frees = a.m_Frees.load();
    ::operator delete(block);
    EXPECT_EQ(a.m_Frees.load(), frees + 1);
}

TEST(Memory, ContextPoolExhaustionIsRefused)
{
    u32 freeCount = GetManager()->GetFreeContextCount();
    std::vector<std::thread> threads;
    std::atomic<u32> bound{0};
    std::atomic<u32> refused{0};
    std::atomic<bool> release{false};
    for (u32 i = 0; i < freeCount + 2; ++i)
    {
        threads.emplace_back(
            [&]
            {
                if (BindThreadContext())
                {
                    ++bound;
                }
                else
                {
                    ++refused;
                    // Without a context the thread still allocates (default allocator).
                    int* volatile p = new int(1);
                    delete p;
                }
                while (!release.load())
                {
                    std::this_thread::yield();
                }
                ReleaseThreadContext();
            });
        // Bind one at a time so the count is exact.
        while (bound.load() + refused.load() != i + 1)
        {
            std::this_thread::yield();
        }
    }
    release = true;
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(bound.load(), freeCount);
    EXPECT_EQ(refused.load(), 2u);
    EXPECT_EQ(GetManager()->GetFreeContextCount(), freeCount);
}

TEST(Memory, GlobalOperatorNew)
{
    // new (0) gives distinct blocks.
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete(b);
    // Blocks are 16-byte aligned; over-aligned types get their alignment.
    struct alignas(64) SWide
    {
        char m_Bytes[64];
    };
    std::unique_ptr<SWide> wide(new SWide);
    EXPECT_EQ(reinterpret_cast<uptr>(wide.get()) % 64, 0u);
    std::unique_ptr<char[]> small(new char[3]);
    EXPECT_EQ(reinterpret_cast<uptr>(small.get()) % 16, 0u);
    delete static_cast<int*>(nullptr); // ignored

    // The nothrow form keeps its contract.
    void* none = ::operator new(ImpossibleSize(), std::nothrow);
    EXPECT_EQ(none, nullptr);
}

TEST(MemoryDeathTest, OperatorNewNeverAnswersNull)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            void* p = ::operator new(ImpossibleSize());
            std::printf("%p\n", p);
        },
        testing::ExitedWithCode(255), "out of memory");

    // The fatal path can be taken over (by the game's fatal-error report).
    EXPECT_EXIT(
        {
            SetOutOfMemoryHandler(
                [](uptr)
                {
                    std::fputs("game fatal error 2\n", stderr);
                    _exit(3);
                });
            void* p = ::operator new[](ImpossibleSize());
            std::printf("%p\n", p);
        },
        testing::ExitedWithCode(3), "game fatal error 2");

    // A handler that returns still ends on the default path.
    EXPECT_EXIT(
        {
            SetOutOfMemoryHandler([](uptr) {});
            void* p = ::operator new(ImpossibleSize());
            std::printf("%p\n", p);
        },
        testing::ExitedWithCode(255), "out of memory");
}

// A child of fork() must be able to allocate even when another thread was
// inside the global heap at the moment of the fork.
TEST(Memory, ForkWhileAnotherThreadAllocates)
{
    std::atomic<bool> stop{false};
    std::thread busy(
        [&]
        {
            while (!stop.load(std::memory_order_relaxed))
            {
                char* volatile p = new char[24]; // volatile: the pair must not be elided
                delete[] p;
            }
        });
    int hung = 0;
    for (int i = 0; i < 20 && hung == 0; ++i)
    {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            for (int k = 0; k < 100; ++k)
            {
                char* volatile p = new char[24];
                delete[] p;
            }
            _exit(0);
        }
        int status = 0;
        pid_t done = 0;
        // Up to 30 s: a loaded sanitised run is slow, a deadlock never ends.
        for (int wait = 0; wait < 3000 && done == 0; ++wait)
        {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
            {
                usleep(10000);
            }
        }
        if (done == 0)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            hung = 1;
        }
        else
        {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    stop = true;
    busy.join();
    EXPECT_EQ(hung, 0) << "a forked child deadlocked on the heap's lock";
}

TEST(Memory, StatisticsWithoutRecordsCountNoBlocks)
{
    SAllocatorStats stats{1, 2, 3, 4};
    EXPECT_EQ(GetGlobalHeap()->GetStats(&stats), &stats);
    EXPECT_EQ(stats.m_AllocationCount + stats.m_UsedBytes + stats.m_AllocatedBytes, 0u);
    EXPECT_GT(stats.m_FreeBytes, 0u);
    CheckAllocators();
    EXPECT_FALSE(GetGlobalHeap()->GetAllocationList(nullptr, 0));
    uptr total = 0, available = 0;
    GetVirtualMemoryStatus(&total, &available);
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    void* p = GetGlobalHeap()->Alloc(100);
    EXPECT_GE(GetGlobalHeap()->GetBlockSize(p), 100u);
    GetGlobalHeap()->Free(p);
}
