// The buffer allocator: blocks one after the other with their size word,
// aligned, refused past the end, and all space back when the last goes.
#include "jx_core/memory/jx_memory_buffer.h"
#include "jx_core/memory/jx_memory_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KMemory;

namespace
{
std::vector<std::string> g_Checks;
void KeepCheck(const char*, s32, const char* expression, const char* message)
{
    g_Checks.push_back(std::string(expression) + " " + (message ? message : ""));
}

TEST(MemoryBuffer, BlocksCarryTheirSizeAreAlignedAndComeBackAllAtOnce)
{
    alignas(16) u8 region[256];
    CAllocatorBuffer buffer;
    ASSERT_TRUE(buffer.Init(sizeof region, 'BUFT', "Buffer", ALLOCATOR_FLAG_NO_REGISTER, region));
    EXPECT_EQ(buffer.GetFreeSize(), 256u);
    u8* a = static_cast<u8*>(buffer.Alloc(10, 16));
    ASSERT_EQ(a, region + 16); // 4 bytes of size before it, then aligned
    u32 word = 0;
    std::memcpy(&word, a - 4, 4);
    EXPECT_EQ(word, 10u);
    EXPECT_EQ(buffer.GetBlockSize(a), 10u);
    u8* b = static_cast<u8*>(buffer.Alloc(7, 4));
    EXPECT_EQ(b, a + 10 + 4 + 2); // the next multiple of 4 at or after current + 4
    u8* c = static_cast<u8*>(buffer.Alloc(64, 64));
    EXPECT_EQ(reinterpret_cast<uptr>(c) % 64, 0u);
    EXPECT_EQ(buffer.GetBlocksCount(), 3u);
    EXPECT_EQ(buffer.GetFreeSize(), uptr(region + 256 - (c + 64)));
    EXPECT_EQ(buffer.Alloc(200, 16), nullptr); // past the end
    buffer.Free(a);
    buffer.Free(b);
    EXPECT_EQ(buffer.GetCurrent(), c + 64); // nothing reclaimed block by block
    buffer.Free(c);
    EXPECT_EQ(buffer.GetBlocksCount(), 0u);
    EXPECT_EQ(buffer.GetFreeSize(), 256u);
    EXPECT_EQ(buffer.Alloc(16, 16), region + 16);
    // Resetting or releasing with a live block fails the check.
    MemoryCheckHandler previous = SetMemoryCheckHandler(&KeepCheck);
    buffer.Reset();
    EXPECT_EQ(g_Checks, (std::vector<std::string>{"m_BlocksCount==0 Some blocks are still in use!"}));
    EXPECT_EQ(buffer.GetFreeSize(), 256u);
    buffer.Release();
    EXPECT_EQ(g_Checks.size(), 2u);
    EXPECT_EQ(buffer.GetFreeSize(), 0u);
    EXPECT_EQ(buffer.Alloc(16, 16), nullptr);
    SetMemoryCheckHandler(previous);
    buffer.SetRegion(region, 64);
    EXPECT_EQ(buffer.Alloc(40, 16), region + 16);
    EXPECT_EQ(buffer.Alloc(16, 16), nullptr);
}

TEST(MemoryBuffer, ThreadSafeWrapperCountsItsCalls)
{
    alignas(16) u8 region[128];
    CAllocatorThreadSafe<CAllocatorBuffer> buffer;
    ASSERT_TRUE(buffer.Init(sizeof region, 'BUFS', "Safe Buffer", ALLOCATOR_FLAG_NO_REGISTER, region));
    void* a = buffer.Alloc(8);
    void* b = buffer.Realloc(a, 16);
    EXPECT_EQ(buffer.GetAllocCalls(), 2u);
    EXPECT_EQ(buffer.GetReallocCalls(), 1u);
    EXPECT_EQ(buffer.GetBlockSize(b), 16u);
    buffer.Free(b);
    EXPECT_TRUE(buffer.IsEmpty());
}
} // namespace
