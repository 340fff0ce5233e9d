// Threads tick their own trees while the main thread latches the counters
// and walks the trees, as the host and the View All window do every frame.
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using KDebug::CProfiler;

namespace
{
// Counts a node, the siblings after it and everything below them: the loop runs along the siblings
// and the recursion goes down. Null counts as 0, which ends the recursion at the leaves.
u32 CountNodes(const CProfiler::CTickNode* node)
{
    u32 n = 0;
    for (; node != nullptr; node = node->GetNextSibling())
        n += 1 + CountNodes(node->GetFirstChild());
    return n;
}
} // namespace

TEST(ProfilerThreads, TicksOnThreadsWhileTheMainThreadLatchesAndWalks)
{
    CProfiler* profiler = CProfiler::GetInstance();
    profiler->ResetNodes();
    CProfiler::SetProfiling(true);
    constexpr int kThreads = 4;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    KPROFILER_TICK(KDebug::PROFILE_KAVU_UPDATE_SCENE);
                    // Both ticks last for the loop body, so this one nests under the scene tick.
                    // The remainder gives three different ids and therefore three children per
                    // thread.
                    KPROFILER_TICK(KDebug::PROFILE_KAVUHD_PS_FIND + u32(i % 3));
                }
                done.fetch_add(1);
            });
    }
    u32 walks = 0;
    // The second condition forces at least one walk over a filled tree, even if all threads finish
    // before the loop begins.
    while (done.load() < kThreads || walks == 0)
    {
        profiler->LatchFrame();
        // The count is read again on each pass because threads add their roots while the walk
        // runs, and a null root is skipped.
        for (u32 i = 0; i < profiler->GetThreadRootCount(); ++i)
            if (const CProfiler::CTickNode* root = profiler->GetThreadRoot(i))
                walks += CountNodes(root) > 0;
    }
    for (std::thread& t : threads)
        t.join();
    // The main thread never ticks here, so only the four workers have roots. Exact counts are
    // checked after the joins, when the trees no longer change.
    EXPECT_EQ(profiler->GetThreadRootCount(), u32(kThreads));
    for (u32 i = 0; i < profiler->GetThreadRootCount(); ++i)
        EXPECT_EQ(CountNodes(profiler->GetThreadRoot(i)), 5u); // root, scene and three children
    CProfiler::SetProfiling(false);
    profiler->ResetNodes();
}
