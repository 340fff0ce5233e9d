// The "Memory" menu, its sub-menus filled on opening, the MEMORY command,
// the overview, allocator and tag windows, and allocation tracing with
// resolved symbols.
#include "jx_diagnostics/memory/jx_memory_windows.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/memory/jx_memory_buffer.h"
#include "jx_core/memory/jx_memory_records.h"
#include "jx_core/stream/jx_stream.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Texts = std::vector<std::string>;

namespace
{

// Collects everything written to it in one string, so that a trace can be compared as text.
class CTextStream : public CKStream
{
public:
    bool Write(const void* data, u32 size) override
    {
        // Appends by size, since a stream write need not end in a null character.
        m_Text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string m_Text;
};

// Builds the Memory menu on a test desktop. The helpers below look up entries by their text and
// turn menus and drawn windows into string lists for comparison.
class MemoryWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = m_Manager.m_Desktop.GetMainMenu();
        MemoryAddMainMenu(m_Root);
        m_Memory = m_Root->GetSubItem(0);
    }
    void TearDown() override
    {
        m_Manager.m_Desktop.DeleteWindows();
        // The record switch is global to the process; left on, it would put this test's tags into
        // the menus and counts of the next one.
        KMemory::EnableAllocationRecords(false);
    }
    // Gives null when no entry has the text, so the tests pass only texts that the menu test has
    // checked.
    CKDebugUIMenuItem* Entry(const char* text) const
    {
        for (u32 i = 0; i < m_Memory->GetChildCount(); ++i)
            if (std::string(m_Memory->GetSubItem(i)->GetDisplayText()) == text)
                return m_Memory->GetSubItem(i);
        return nullptr;
    }
    // Returns the commands of the children when asked, otherwise their display texts, in menu
    // order.
    static Texts SubTexts(const CKDebugUIMenuItem* item, bool commands = false)
    {
        Texts out;
        for (u32 i = 0; i < item->GetChildCount(); ++i)
            out.push_back(commands ? item->GetSubItem(i)->GetCommand() : item->GetSubItem(i)->GetDisplayText());
        return out;
    }
    // Draws into a recording painter and drops each text equal to the title, which leaves the
    // client lines in drawing order.
    Texts DrawnLines(CKDebugUIWindow* window)
    {
        uitest::CRecordingPainter painter;
        window->Draw(&painter);
        Texts lines;
        for (const std::string& t : painter.Texts())
            if (t != window->GetTitle())
                lines.push_back(t);
        return lines;
    }

    uitest::CTestManager m_Manager;
    CKDebugUIMenuItem* m_Root = nullptr;
    CKDebugUIMenuItem* m_Memory = nullptr;
};

TEST_F(MemoryWindows, MenuHoldsTheOverviewAndFourSubMenusToOpen)
{
    EXPECT_STREQ(m_Memory->GetDisplayText(), "Memory");
    // The four characters are packed into one number with the first in the highest byte, as GCC
    // and Clang do; 'GLAL' is 0x474C414C.
    EXPECT_EQ(m_Memory->GetUserValue(), u32('DMOD'));
    EXPECT_EQ(SubTexts(m_Memory), (Texts{"Overview", "View Allocator", "View Tag", "Trace Allocator", "Trace Tag"}));
    EXPECT_STREQ(Entry("Overview")->GetCommand(), "MEMORY OVERVIEW");
    EXPECT_EQ(Entry("Overview")->GetUserValue(), u32('MOVW'));
    const std::pair<const char*, u32> ids[] = {
        {"View Allocator", 'VALL'}, {"View Tag", 'VTAG'}, {"Trace Allocator", 'TALL'}, {"Trace Tag", 'TTAG'}};
    for (const auto& [text, id] : ids)
    {
        EXPECT_EQ(Entry(text)->GetUserValue(), id);
        // A placeholder child until the sub-menu is opened; filling replaces it, as the exact
        // lists in the next tests show.
        EXPECT_EQ(SubTexts(Entry(text)), Texts{"Dummy"});
    }
    EXPECT_FALSE(MemoryFillMenu(m_Memory));
    EXPECT_FALSE(MemoryFillMenu(Entry("Overview")));
}

TEST_F(MemoryWindows, AllocatorSubMenusListTheRegisteredAllocators)
{
    // The buffer allocator hands out memory from this block and does not own it, so the block has
    // to outlive the allocator.
    alignas(16) static u8 region[1024];
    KMemory::CAllocatorThreadSafe<KMemory::CAllocatorBuffer> buffer;
    ASSERT_TRUE(buffer.Init(sizeof region, 'GLTS', "Test Buffer", 0, region));
    ASSERT_TRUE(MemoryFillMenu(Entry("View Allocator")));
    Texts names = SubTexts(Entry("View Allocator"));
    EXPECT_EQ(names.front(), "Global Heap");
    // A newly registered allocator is listed last, after the global heap.
    EXPECT_EQ(names.back(), "Test Buffer");
    EXPECT_EQ(SubTexts(Entry("View Allocator"), true).back(), "MEMORY VIEW ALLOCATOR GLTS");
    ASSERT_TRUE(MemoryFillMenu(Entry("Trace Allocator")));
    EXPECT_EQ(SubTexts(Entry("Trace Allocator"), true).front(), "MEMORY TRACE ALLOCATOR GLAL");
    buffer.Destroy();
    // Each opening rebuilds the list, so the destroyed allocator is gone from it instead of
    // lingering from the earlier fill.
    ASSERT_TRUE(MemoryFillMenu(Entry("View Allocator")));
    EXPECT_EQ(SubTexts(Entry("View Allocator")).back(), "Global Heap");

    // Off the main thread the sub-menu is refused with the check.
    uitest::CAssertRecorder asserts;
    // Joining first makes sure the refusal has been recorded before the main thread looks for it.
    std::thread([&] { MemoryFillMenu(Entry("View Allocator")); }).join();
    EXPECT_TRUE(asserts.Reported("KSystem::CThread::IsMainThread()"));
}

TEST_F(MemoryWindows, TagSubMenusListTaggedCodesOrNoTag)
{
    ASSERT_TRUE(MemoryFillMenu(Entry("View Tag")));
    EXPECT_EQ(SubTexts(Entry("View Tag")), Texts{"No Tag"});
    // The "No Tag" entry carries an empty command, so it is there only to be read.
    EXPECT_STREQ(Entry("View Tag")->GetSubItem(0)->GetCommand(), "");

    KMemory::EnableAllocationRecords(true);
    // Recorded but without a tag, so it must not appear in the tag list below.
    void* untagged = ::operator new(16);
    void* a = KMemory::Alloc(32, 16, 'GLAL', __FILE__, __LINE__);
    // Zero bytes at the end of a code are left out of its text: 0x47, 0x4C, 0, 0 is shown as "GL".
    void* b = KMemory::Alloc(32, 16, 0x474C0000u, __FILE__, __LINE__); // "GL"
    ASSERT_TRUE(MemoryFillMenu(Entry("Trace Tag")));
    EXPECT_EQ(SubTexts(Entry("Trace Tag")), (Texts{"GLAL", "GL"}));
    EXPECT_EQ(SubTexts(Entry("Trace Tag"), true), (Texts{"MEMORY TRACE TAG GLAL", "MEMORY TRACE TAG GL"}));
    KMemory::Free(a);
    KMemory::Free(b);
    ::operator delete(untagged);
}

TEST_F(MemoryWindows, OverviewExistsOnceAndTagWindowsPerCommand)
{
    auto& desktop = m_Manager.m_Desktop;
    EXPECT_TRUE(MemoryCommand("MEMORY OVERVIEW", m_Root));
    EXPECT_TRUE(MemoryCommand("memory overview", m_Root));
    ASSERT_EQ(desktop.m_Windows.size(), 1u);
    // Both commands activate, but the second finds the existing overview and adds no window.
    EXPECT_EQ(desktop.m_Activations, 2u);
    EXPECT_EQ(desktop.m_Windows[0], KDebug::CMemoryOverviewWindow::GetInstance());
    EXPECT_STREQ(desktop.m_Windows[0]->GetTitle(), "Memory overview");

    EXPECT_TRUE(MemoryCommand("MEMORY VIEW TAG GLAL", m_Root));
    // Tag windows are not reused: the same command twice gives two windows with the same title.
    EXPECT_TRUE(MemoryCommand("MEMORY VIEW TAG GLAL", m_Root));
    EXPECT_TRUE(MemoryCommand("MEMORY VIEW ALLOCATOR GLAL", m_Root));
    // An unknown allocator still gets a window, titled "Not found" and showing zeros. That makes
    // five: one overview, two tag windows and two allocator windows.
    EXPECT_TRUE(MemoryCommand("MEMORY VIEW ALLOCATOR NOPE", m_Root));
    ASSERT_EQ(desktop.m_Windows.size(), 5u);
    EXPECT_STREQ(desktop.m_Windows[1]->GetTitle(), "Tag - GLAL");
    EXPECT_STREQ(desktop.m_Windows[2]->GetTitle(), "Tag - GLAL");
    EXPECT_STREQ(desktop.m_Windows[3]->GetTitle(), "Allocator - Global Heap");
    EXPECT_STREQ(desktop.m_Windows[4]->GetTitle(), "Allocator - Not found");
    EXPECT_TRUE(desktop.m_Windows[4]->IsActive());
    EXPECT_EQ(DrawnLines(desktop.m_Windows[4]),
              (Texts{"Allocations Count : 0", "Allocated Size    : 0.000 MB", "Free Size         : 0.000 MB"}));
    EXPECT_EQ(desktop.m_AddFlags, std::vector<bool>(5, true));

    // The result says whether the line belongs to MEMORY, not whether it did anything. Incomplete
    // lines and unknown allocators return true and open no window; MEMORYX is refused because the
    // first word must match as a whole.
    EXPECT_TRUE(MemoryCommand("MEMORY", m_Root));
    EXPECT_TRUE(MemoryCommand("MEMORY VIEW", m_Root));
    EXPECT_TRUE(MemoryCommand("MEMORY TRACE ALLOCATOR NOPE", m_Root));
    EXPECT_FALSE(MemoryCommand("MEMORYX OVERVIEW", m_Root));
    EXPECT_FALSE(MemoryCommand("SHOW FPS", m_Root));
    EXPECT_EQ(desktop.m_Windows.size(), 5u);
    desktop.DeleteWindows();
    // Deleting the overview clears its instance pointer, so a later command can open a fresh one.
    EXPECT_EQ(KDebug::CMemoryOverviewWindow::GetInstance(), nullptr);
}

TEST_F(MemoryWindows, WindowsShowTheStatisticsOfTheirSubject)
{
    // Drawn straight from the stack without a desktop, because only the lines it prints matter
    // here.
    KDebug::CMemoryOverviewWindow overview;
    Texts lines = DrawnLines(&overview);
    // Six fixed lines while nothing is recorded; each tag in use adds one more below them.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Allocators Count  : " + std::to_string(KMemory::GetManager()->GetRegisteredCount()));
    EXPECT_EQ(lines[1], "Tags Count        : 0");
    EXPECT_EQ(lines[2], "Break Alloc Addr  : 0x0000000000000000");
    EXPECT_EQ(lines[3], "Break Free Addr   : 0x0000000000000000");
    EXPECT_EQ(lines[4].rfind("Allocations Count : ", 0), 0u);
    EXPECT_EQ(lines[5].rfind("Free Size         : ", 0), 0u);

    // Only untagged blocks: one tag line, "NoTag".
    KMemory::EnableAllocationRecords(true);
    // 1 << 20 is 1048576 bytes, exactly 1 MB. Only the start "1.0" is compared, which leaves room
    // for small untagged blocks allocated while recording is on.
    void* block = ::operator new(1 << 20);
    // A made-up address that is only displayed; it is cleared right after the draw, before any
    // block is freed.
    KMemory::SetBreakOnFree(reinterpret_cast<void*>(0xABCD));
    lines = DrawnLines(&overview);
    KMemory::SetBreakOnFree(nullptr);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "Tags Count        : 1");
    EXPECT_EQ(lines[3], "Break Free Addr   : 0x000000000000ABCD");
    EXPECT_EQ(lines[6].rfind("NoTag : 1.0", 0), 0u) << lines[6];

    void* tagged = KMemory::Alloc(1 << 20, 16, 'BIGT', __FILE__, __LINE__);
    KDebug::CMemoryTagWindow tag('BIGT');
    EXPECT_STREQ(tag.GetTitle(), "Tag - BIGT");
    // This tag has a single block of exactly 1 MB, so the whole text can be compared, unlike the
    // untagged line above.
    EXPECT_EQ(DrawnLines(&tag), (Texts{"Allocations Count : 1", "Allocated Size    : 1.000 MB"}));
    KDebug::CMemoryAllocatorWindow heap('GLAL');
    lines = DrawnLines(&heap);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Allocations Count : ", 0), 0u);
    // The heap's count depends on everything else the process has allocated, so the test asks only
    // that it isn't zero.
    EXPECT_NE(lines[0], "Allocations Count : 0");
    KMemory::Free(tagged);
    ::operator delete(block);
    // The same window object now shows zeros: the figures are read at each draw, not kept from its
    // construction.
    EXPECT_EQ(DrawnLines(&tag), (Texts{"Allocations Count : 0", "Allocated Size    : 0.000 MB"}));
    // The lines are printed inside the client clip from (5, 10).
    uitest::CRecordingPainter painter;
    tag.Draw(&painter);
    EXPECT_EQ(painter.Calls("PushClip").size(), 2u);
    EXPECT_EQ(painter.Calls("DrawTextScaled").front(), "DrawTextScaled(Allocations Count : 0,5,10,1,0)");
    EXPECT_EQ(painter.m_Log.back(), "PopClip()");
}

// Kept out of line, with a barrier after the call, so that its frame and name are still there when
// the allocation's call stack is recorded.
__attribute__((noinline)) void* AllocateForTrace()
{
    void* block = KMemory::Alloc(48, 16, 'TRCE', "trace.cpp", 77);
    asm volatile("" ::: "memory");
    return block;
}

TEST_F(MemoryWindows, TracingWritesEveryAllocatorsRecordsOfTheTagWithSymbols)
{
    KMemory::EnableAllocationRecords(true);
    // Records have to be on before this call, since the trace below prints the block from its
    // record.
    void* block = AllocateForTrace();
    CTextStream out;
    KMemory::TraceAllocators('TRCE', &out, 1);
    EXPECT_EQ(out.m_Text.rfind(">> TRACING 'Global Heap' (ID=GLAL)\ntrace.cpp(77) : 48 bytes allocated at 0x", 0), 0u)
        << out.m_Text;
    EXPECT_NE(out.m_Text.find("(TAG=TRCE)\n    - 0x"), std::string::npos);
    EXPECT_NE(out.m_Text.find("AllocateForTrace"), std::string::npos) << out.m_Text;
    // The closing line is 18 characters long, counting its line break, so this compares the very
    // end of the trace.
    EXPECT_EQ(out.m_Text.substr(out.m_Text.size() - 18), ">> TRACE COMPLETE\n");

    // The MEMORY commands trace to standard output.
    testing::internal::CaptureStdout();
    // Both commands print into one capture: the first selects by tag, the second by allocator, and
    // each writes its own header.
    MemoryCommand("MEMORY TRACE TAG TRCE", m_Root);
    MemoryCommand("MEMORY TRACE ALLOCATOR GLAL", m_Root);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("trace.cpp(77) : 48 bytes allocated"), std::string::npos);
    EXPECT_EQ(printed.find("    - 0x"), std::string::npos); // no call stacks
    // The last header and the first are at different places, so there are at least two, one for
    // each command.
    EXPECT_NE(printed.rfind(">> TRACING 'Global Heap' (ID=GLAL)"), printed.find(">> TRACING 'Global Heap'"));

    uitest::CAssertRecorder asserts;
    CTextStream other;
    // Off the main thread the trace is refused before anything is written, so the stream stays
    // empty. The join comes before both checks because they read what that thread left behind.
    std::thread([&] { KMemory::TraceAllocators('TRCE', &other, 0); }).join();
    EXPECT_EQ(other.m_Text, "");
    // Fatal on failure, as the next check reads the first report and needs the list not to be
    // empty.
    ASSERT_TRUE(asserts.Reported("KSystem::CThread::IsMainThread()"));
    EXPECT_NE(asserts.m_Reports[0].find("Trace function can only be called from main application thread!"),
              std::string::npos);
    KMemory::Free(block);
}

} // namespace
