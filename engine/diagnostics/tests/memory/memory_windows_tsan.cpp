// The overview and the tag sub-menus read the tag table while allocations on
// other threads update it.
#include "jx_diagnostics/memory/jx_memory_windows.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/memory/jx_memory_records.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(MemoryWindowsThreads, OverviewAndTagMenusWhileOtherThreadsAllocate)
{
    // The manager is declared first, so it outlives the overview window and the painter, and its
    // desktop owns the menu that is refilled below.
    uitest::CTestManager manager;
    CKDebugUIMenuItem* root = manager.m_Desktop.GetMainMenu();
    MemoryAddMainMenu(root);
    CKDebugUIMenuItem* viewTag = root->GetSubItem(0)->GetSubItem(2);
    KMemory::EnableAllocationRecords(true, 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 3; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                KMemory::EnterThread(nullptr);
                u32 i = 0;
                while (!stop.load())
                {
                    // Each thread cycles through 16 tags of its own: thread 1 uses 'TS00' + 16 up
                    // to 'TS00' + 31, which makes 48 different tags over the three threads.
                    // Freeing at once keeps every tag's figures moving while the main thread reads
                    // them.
                    void* block = KMemory::Alloc(24, 16, 'TS00' + t * 16 + i++ % 16, __FILE__, __LINE__);
                    KMemory::Free(block);
                }
                KMemory::LeaveThread();
            });
    }
    KDebug::CMemoryOverviewWindow overview;
    uitest::CRecordingPainter painter;
    for (int i = 0; i < 200; ++i)
    {
        overview.Draw(&painter);
        ASSERT_TRUE(MemoryFillMenu(viewTag));
        painter.Clear();
    }
    // The flag has to be set before the joins, because the workers loop until they see it.
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_GE(viewTag->GetChildCount(), 1u);
    KMemory::EnableAllocationRecords(false);
}
