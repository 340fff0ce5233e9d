#include "jx_core/memory/jx_memory.h"

#include "tests/support/memory_test_allocator.h"
#include "tests/support/sanitizer_null_on_failure.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace KMemory;

// Sizes near the top of the address space: the size arithmetic (rounding to
// the alignment, the region's bounds) must not wrap round into a small block.
// A failed Alloc answers null; a failed Realloc answers null and leaves the
// old block as it was.
TEST(MemoryHugeSize, ImpossibleSizesFailWithoutWrapping)
{
    struct Case
    {
        uptr size;
        u32 alignment;
    };
    const Case cases[] = {
        {~uptr(0), 16},
        {~uptr(0) - 8, 64},    // rounded up to 64 it would wrap to 0
        {~uptr(0) - 60, 4096}, // likewise for a page
        {~uptr(0) / 2, 16},
    };
    CTestRegionAllocator region(4096);
    ASSERT_TRUE(region.Start('RVSZ'));
    CAllocator* allocators[] = {GetGlobalHeap(), &region};
    for (CAllocator* a : allocators)
    {
        SCOPED_TRACE(a->GetName());
        char* block = static_cast<char*>(a->Alloc(32));
        ASSERT_NE(block, nullptr);
        std::strcpy(block, "still here");
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.alignment);
            EXPECT_EQ(a->Alloc(c.size, c.alignment), nullptr);
            EXPECT_EQ(a->Realloc(block, c.size, c.alignment), nullptr);
            EXPECT_STREQ(block, "still here");
        }
        a->Free(block);
    }
    EXPECT_EQ(region.m_Frees.load(), 1u) << "only the explicit Free reached the region";
}
