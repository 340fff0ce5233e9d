/*
 * Exercises the memory services against the real system: mapping, heap block sizes, memory status
 * and fork hooks. The fork test counts hook calls in two globals, which the child inherits as its
 * own copy.
 */
#include "host/memory/host_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

int g_Prepared = 0;
int g_Released = 0;

} // namespace

TEST(HostMemory, MappedRegionsAreZeroFilledAndWritable)
{
    // 196708 bytes is no multiple of the page size, so the last page is only partly asked for.
    const std::size_t size = 3 * 65536 + 100;
    unsigned char* region = static_cast<unsigned char*>(JxHost::MemoryMap(size));
    ASSERT_NE(region, nullptr);
    // A step just under 4096 touches every 4 KiB page without reading each byte.
    for (std::size_t i = 0; i < size; i += 4093)
        EXPECT_EQ(region[i], 0u);
    std::memset(region, 0xAB, size);
    EXPECT_EQ(region[size - 1], 0xABu);
    JxHost::MemoryUnmap(region, size);

    EXPECT_EQ(JxHost::MemoryMap(0), nullptr);
    JxHost::MemoryUnmap(nullptr, 16); // ignored
}

TEST(HostMemory, HeapBlocksAreAtLeastTheSizeAskedFor)
{
    EXPECT_EQ(JxHost::HeapBlockSize(nullptr), 0u);
    void* small = std::malloc(24);
    void* aligned = std::aligned_alloc(256, 512);
    EXPECT_GE(JxHost::HeapBlockSize(small), 24u);
    EXPECT_GE(JxHost::HeapBlockSize(aligned), 512u);
    std::free(small);
    std::free(aligned);
}

TEST(HostMemory, StatusHasMemoryAndLessFreeThanAll)
{
    JxHost::MemoryStatus status;
    ASSERT_TRUE(JxHost::GetMemoryStatus(status));
    EXPECT_GT(status.m_Total, 0u);
    EXPECT_GT(status.m_Available, 0u);
    EXPECT_LE(status.m_Available, status.m_Total);
}

TEST(HostMemory, ForkHooksRunAroundEveryForkInParentAndChild)
{
    // Hooks stay for the process: added once, however often the test runs.
    static const bool s_Added = JxHost::AddForkHooks([] { ++g_Prepared; }, [] { ++g_Released; });
    ASSERT_TRUE(s_Added);
    // Counts are compared with these starting values, since earlier forks in the process may have
    // run the hooks already.
    const int prepared = g_Prepared, released = g_Released;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code; _exit skips the exit handlers and stream flushing
    // it inherited from the test program.
    if (child == 0)
        _exit(g_Prepared == prepared + 1 && g_Released == released + 1 ? 0 : 1); // the child ran release too
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(g_Prepared, prepared + 1);
    EXPECT_EQ(g_Released, released + 1);
}
