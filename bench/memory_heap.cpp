// The engine's global heap (through the replaced operator new/delete) against
// plain malloc/free, for small blocks, from one and several threads; and the
// same heap with the allocation records on (range: return addresses kept per
// record), against itself with them off.
//
// Each iteration allocates a batch of 64 blocks of 16 to 256 bytes and frees
// them again, in a shuffled order.
#include "jx_core/memory/jx_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace
{

constexpr int kBatch = 64;

struct SSizes
{
    std::size_t m_Size[kBatch];
    int m_FreeOrder[kBatch];
    SSizes()
    {
        u32 state = 12345;
        for (int i = 0; i < kBatch; ++i)
        {
            state = state * 214013u + 2531011u;
            m_Size[i] = 16 + ((state >> 16) % 241);
            m_FreeOrder[i] = i;
        }
        for (int i = kBatch - 1; i > 0; --i)
        {
            state = state * 214013u + 2531011u;
            int j = int((state >> 16) % u32(i + 1));
            int t = m_FreeOrder[i];
            m_FreeOrder[i] = m_FreeOrder[j];
            m_FreeOrder[j] = t;
        }
    }
};

const SSizes sSizes;

void BM_GlobalHeap(benchmark::State& state)
{
    // Engine threads have a context; give it back afterwards, as they do, so
    // that repeated runs on new threads do not use up the pool.
    bool bound = !KMemory::HasThreadContext() && KMemory::BindThreadContext();
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = ::operator new(sSizes.m_Size[i]);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
        {
            ::operator delete(blocks[sSizes.m_FreeOrder[i]]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (bound)
    {
        KMemory::ReleaseThreadContext();
    }
}

void BM_GlobalHeapRecords(benchmark::State& state)
{
    // Switched on before the threads pass the loop's start barrier, off
    // after its end barrier: every block of the loop is recorded.
    if (state.thread_index() == 0)
    {
        KMemory::EnableAllocationRecords(true, u32(state.range(0)));
    }
    bool bound = !KMemory::HasThreadContext() && KMemory::BindThreadContext();
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = ::operator new(sSizes.m_Size[i]);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
        {
            ::operator delete(blocks[sSizes.m_FreeOrder[i]]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (bound)
    {
        KMemory::ReleaseThreadContext();
    }
    if (state.thread_index() == 0)
    {
        KMemory::EnableAllocationRecords(false);
    }
}

void BM_Malloc(benchmark::State& state)
{
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = std::malloc(sSizes.m_Size[i]);
        }
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i)
        {
            std::free(blocks[sSizes.m_FreeOrder[i]]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_GlobalHeap)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Malloc)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_GlobalHeapRecords)->Arg(0)->Arg(16)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
