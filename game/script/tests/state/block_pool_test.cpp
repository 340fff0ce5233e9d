/*
 * Exercises the pool that cuts small script blocks out of larger chunks: blocks must stay apart,
 * be reused within their size class, fail with null when no chunk can be had, and go back on
 * release. All tests but one put CCountingAllocator beneath the pool or state, so its counters
 * show the chunk traffic and m_Fail can cut off the supply. The shelf test uses the global heap
 * instead, whose chunks are kept for later pools. The pool is told a block's size again on Free,
 * so each test keeps the size with the block.
 */
#include "jx_core/base/jx_sanitizer.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_script/state/jx_script_block_pool.h"
#include "jx_script/state/jx_script_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace KScript;

namespace
{

// Cuts blocks from a region of its own (registered, so that blocks freed
// through their owner come back here), counts those still out and fails on
// demand.
class CCountingAllocator : public KMemory::CAllocator
{
public:
    explicit CCountingAllocator(u32 id = 'SPLT') { Init(uptr(64) << 20, id, "Script pool test", 0, nullptr); }
    ~CCountingAllocator() override { Destroy(); }

    u32 m_Live = 0;
    u32 m_Allocs = 0;
    bool m_Fail = false;

protected:
    // Rounds the start up to 16 bytes, so with 100 bytes used the next block begins at 112. Space
    // is never handed out twice: the region's 64 MiB bound the sum of all requests, not just the
    // live ones.
    void* DoAlloc(uptr size, u32) override
    {
        const uptr at = (m_Used + 15) & ~uptr(15);
        if (m_Fail || at + size > m_RegionSize)
        {
            return nullptr;
        }
        m_Used = at + size;
        ++m_Live;
        ++m_Allocs;
        return m_BaseAddress + at;
    }
    // Only the count changes, and an address outside the region leaves it alone.
    void DoFree(void* block) override
    {
        if (ContainsAddress(block))
        {
            --m_Live;
        }
    }
    bool DoIsEmpty() override { return m_Live == 0; }
    bool DoDestroy() override { return true; }

public:
    uptr GetFreeSize() override { return m_RegionSize - m_Used; }
    uptr GetBlockSize(void*) override { return 0; }

private:
    uptr m_Used = 0;
};

struct SLiveBlock
{
    u8* m_Block;
    uptr m_Size;
    u8 m_Fill;
};

} // namespace

TEST(ScriptBlockPool, LiveBlocksNeverOverlapThroughFreeAndReuse)
{
    CCountingAllocator allocator;
    CScriptBlockPool pool(&allocator);
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    std::vector<SLiveBlock> live;
    for (int round = 0; round < 20000; ++round)
    {
        // One round in three frees a block, so the set keeps growing, to some 6,700 live blocks
        // after 20,000 rounds.
        if (!live.empty() && random() % 3 == 0)
        {
            const std::size_t at = random() % live.size();
            pool.Free(live[at].m_Block, live[at].m_Size);
            // The last entry fills the gap, as the order of the live blocks does not matter.
            live[at] = live.back();
            live.pop_back();
            continue;
        }
        const uptr size = 1 + random() % CScriptBlockPool::MAX_BLOCK_SIZE;
        u8* block = static_cast<u8*>(pool.Alloc(size));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(reinterpret_cast<uptr>(block) % 16, 0u) << "size " << size;
        // The pattern is checked only at the end, so damage done by any later block is caught too.
        const u8 fill = u8(round);
        std::memset(block, fill, size);
        live.push_back({block, size, fill});
    }
    for (const SLiveBlock& b : live)
    {
        for (uptr i = 0; i < b.m_Size; ++i)
        {
            ASSERT_EQ(b.m_Block[i], b.m_Fill) << "a block of " << b.m_Size << " bytes was written by another";
        }
    }
    // The pool asks the allocator for nothing but chunks, so the two counts agree.
    EXPECT_EQ(allocator.m_Live, pool.GetChunkCount());
    pool.Release();
    EXPECT_EQ(allocator.m_Live, 0u) << "every chunk goes back";
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_NE(pool.Alloc(16), nullptr) << "a released pool starts again";
}

TEST(ScriptBlockPool, FreedBlocksAreReusedBeforeNewChunks)
{
    CCountingAllocator allocator;
    CScriptBlockPool pool(&allocator);
    // Far more bytes than one chunk passes through blocks of each class.
    for (uptr size : {uptr(1), uptr(24), uptr(CScriptBlockPool::MAX_BLOCK_SIZE)})
    {
        std::vector<void*> blocks;
        for (int i = 0; i < 8; ++i)
        {
            blocks.push_back(pool.Alloc(size));
        }
        // Only eight blocks of a size are out at any time, so all the cycles and all three sizes
        // must fit into the first chunk.
        for (int cycle = 0; cycle < 10000; ++cycle)
        {
            const std::size_t at = std::size_t(cycle) % blocks.size();
            pool.Free(blocks[at], size);
            blocks[at] = pool.Alloc(size);
            ASSERT_NE(blocks[at], nullptr);
        }
        for (void* block : blocks)
        {
            pool.Free(block, size);
        }
    }
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    EXPECT_EQ(allocator.m_Allocs, 1u);
}

TEST(ScriptBlockPool, ABlockNeedingAChunkThatCannotBeHadFails)
{
    CCountingAllocator allocator;
    CScriptBlockPool pool(&allocator);
    ASSERT_NE(pool.Alloc(1), nullptr);
    allocator.m_Fail = true;
    std::vector<void*> blocks;
    while (void* block = pool.Alloc(1))
    {
        blocks.push_back(block);
        // The quotient is the most blocks of the smallest class a chunk could hold, and one was
        // taken before the loop. The assert also ends the loop should the pool never run dry.
        ASSERT_LT(blocks.size(), CScriptBlockPool::CHUNK_SIZE / CScriptBlockPool::CLASS_BYTES)
            << "the first chunk runs out";
    }
    EXPECT_EQ(pool.GetChunkCount(), 1u);
    ASSERT_FALSE(blocks.empty());
    pool.Free(blocks.back(), 1);
    EXPECT_EQ(pool.Alloc(CScriptBlockPool::MAX_BLOCK_SIZE), nullptr) << "another class has no free block";
    // Sizes 1 and 16 fall into the same class, so the freed block serves the larger request.
    EXPECT_EQ(pool.Alloc(16), blocks.back()) << "its own class has one";
}

TEST(ScriptBlockPool, GapsAndFreedBlocksArePoisonedUnderTheAddressSanitizer)
{
    if (!JX_ADDRESS_SANITIZED)
    {
        GTEST_SKIP() << "only the address sanitizer sees poisoned memory";
    }
    CCountingAllocator allocator;
    CScriptBlockPool pool(&allocator);
    for (uptr size : {uptr(1), uptr(13), uptr(16), uptr(100), uptr(CScriptBlockPool::MAX_BLOCK_SIZE)})
    {
        u8* block = static_cast<u8*>(pool.Alloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(KIsMemoryPoisoned(block)) << size;
        EXPECT_FALSE(KIsMemoryPoisoned(block + size - 1)) << size;
        // With 13 bytes, byte 12 is open and byte 13 is closed, although the block is cut from a
        // class that also serves 16.
        EXPECT_TRUE(KIsMemoryPoisoned(block + size)) << "the byte after a block of " << size;
        pool.Free(block, size);
        EXPECT_TRUE(KIsMemoryPoisoned(block)) << "a freed block of " << size;
        EXPECT_TRUE(KIsMemoryPoisoned(block + size - 1)) << "a freed block of " << size;
    }
}

TEST(ScriptBlockPool, ChunksOfTheGlobalHeapWaitForTheNextPoolUpToTheirLimit)
{
    // More pools than the shelf keeps chunks, released together: the shelf
    // ends full, and each later pool starts on a kept chunk, poisoned whole
    // while it waited.
    std::vector<std::unique_ptr<CScriptBlockPool>> pools;
    // Only the addresses are used after the pools are gone; nothing is read through them.
    std::vector<u8*> firsts;
    // Four pools beyond the limit make the shelf full whatever earlier tests left on it.
    for (u32 i = 0; i < CScriptBlockPool::MAX_KEPT_CHUNKS + 4; ++i)
    {
        pools.push_back(std::make_unique<CScriptBlockPool>(KMemory::GetGlobalHeap()));
        firsts.push_back(static_cast<u8*>(pools.back()->Alloc(16)));
        ASSERT_NE(firsts.back(), nullptr);
    }
    pools.clear();
    ASSERT_EQ(CScriptBlockPool::GetKeptChunkCount(), CScriptBlockPool::MAX_KEPT_CHUNKS);
    if (JX_ADDRESS_SANITIZED)
    {
        for (u8* first : firsts)
        {
            EXPECT_TRUE(KIsMemoryPoisoned(first)) << "kept or freed, a released chunk is out of bounds";
        }
    }
    CScriptBlockPool next(KMemory::GetGlobalHeap());
    u8* block = static_cast<u8*>(next.Alloc(16));
    EXPECT_NE(std::find(firsts.begin(), firsts.end(), block), firsts.end()) << "a kept chunk, carved from its start";
    EXPECT_EQ(CScriptBlockPool::GetKeptChunkCount(), CScriptBlockPool::MAX_KEPT_CHUNKS - 1);
    EXPECT_FALSE(KIsMemoryPoisoned(block));
    next.Release();
    EXPECT_EQ(CScriptBlockPool::GetKeptChunkCount(), CScriptBlockPool::MAX_KEPT_CHUNKS);
}

TEST(ScriptBlockPool, AStateGivesBackEveryBlockWhenItCloses)
{
    CCountingAllocator allocator;
    {
        CScriptState state(&allocator);
        CScriptValue v;
        RunScriptString("t = {} for i = 1, 5000 do t[i] = 'text ' .. i end return #t", &state, v);
        EXPECT_EQ(v.GetNumber(), 5000.0);
        EXPECT_GT(allocator.m_Live, 1u);
        // Close is followed by the destructor at the end of the block. Another free there would
        // take the unsigned count below 0 and fail the last check.
        state.Close();
        EXPECT_EQ(allocator.m_Live, 0u);
    }
    EXPECT_EQ(allocator.m_Live, 0u);
}
