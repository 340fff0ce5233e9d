/*
 * Shows allocator and tag statistics in debug windows and turns MEMORY command lines into windows
 * or traces. MemoryAddMainMenu plants sub-menus marked with ids; MemoryFillMenu recognises an id
 * when its sub-menu opens and rebuilds the items, each carrying a command text that MemoryCommand
 * can parse. The allocator and tag windows hold a code instead of a pointer and fetch their
 * figures again at each draw. A static object connects the memory manager's messages and checks to
 * the tracer and the assertion path at start-up.
 */
#include "jx_diagnostics/memory/jx_memory_windows.h"

#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/plugin/jx_debug_plugin.h"
#include "jx_diagnostics/tracer/jx_tracer.h"

#include "jx_core/memory/jx_memory.h"
#include "jx_core/system/jx_thread.h"

#include <cstdio>
#include <cstring>

namespace KDebug
{

namespace
{
constexpr CKDebugUIColor NO_COLOUR{};
// A factor to multiply bytes by, not a byte count: 1572864 bytes times this gives 1.5.
constexpr f64 MEGABYTE = 1.0 / 1048576.0;

// Reports a call from the wrong thread and answers false, so the caller can still back out when
// the assertion handler lets the program go on. Calling KAssertFailed directly keeps the test in
// place under JX_NO_ASSERTS, where KASSERT becomes empty.
bool CheckMainThread(const char* message = nullptr)
{
    if (KSystem::CThread::IsMainThread())
        return true;
    const char* expression = "KSystem::CThread::IsMainThread()";
    // The message goes through "%s", so a percent sign in it is not read as a format.
    if (message != nullptr ? KAssertFailed(__FILE__, __LINE__, expression, "%s", message)
                           : KAssertFailed(__FILE__, __LINE__, expression, nullptr))
        KDebugBreak();
    return false;
}

// Takes over a window the caller has already built. Without a root or a desktop nothing would hold
// it, so it is deleted here and the pointer must not be used afterwards.
void Show(CKDebugUIWindow* window, CKDebugUIMenuItem* root)
{
    CKDebugUIDesktop* desktop = root != nullptr ? root->GetDesktop() : nullptr;
    if (desktop == nullptr)
    {
        delete window;
        return;
    }
    desktop->AddWindow(window, true);
    window->Activate();
}

// The command argument as a code: up to four characters of the word.
u32 CodeOf(const char* word)
{
    // Five zeroed bytes keep the text terminated after four characters. "ABCDEF" gives "ABCD", "AB
    // CD" gives "AB", and an empty argument gives an empty text.
    char text[5] = {};
    for (u32 i = 0; i < 4 && word[i] != 0 && word[i] != ' ' && word[i] != '\t'; ++i)
        text[i] = word[i];
    return KMemory::StringToFourCC(text);
}

void FillAllocators(CKDebugUIMenuItem* item, const char* verb)
{
    // Tested before the old items are deleted, so a refused call leaves the sub-menu as it was.
    if (!CheckMainThread())
        return;
    // Removes the placeholder or the items of the previous opening, which would otherwise pile up.
    item->DeleteSubItems();
    KMemory::CAllocator* table[KMemory::MAX_REGISTERED_ALLOCATORS];
    const u32 count = KMemory::GetManager()->CopyRegistered(table);
    for (u32 i = 0; i < count; ++i)
    {
        char command[MEMORY_COMMAND_SIZE];
        // For the verb VIEW and an allocator whose id reads "ABCD" this makes "MEMORY VIEW
        // ALLOCATOR ABCD", the form MemoryCommand takes apart again.
        std::snprintf(command, sizeof command, "MEMORY %s ALLOCATOR %s", verb, KMemory::FourCCText(table[i]->GetID()));
        item->AddItem(table[i]->GetName(), command, 0);
    }
}

void FillTags(CKDebugUIMenuItem* item, const char* verb)
{
    KMemory::STagRecord tags[KMemory::MAX_MEMORY_TAGS];
    const u32 count = KMemory::CopyTagTable(tags, KMemory::MAX_MEMORY_TAGS);
    item->DeleteSubItems();
    bool added = false;
    for (u32 i = 0; i < count; ++i)
    {
        // The zero tag stands for untagged memory and gets no item. This is why a flag, not the
        // count, decides on "No Tag": a table holding just this record still needs that line.
        if (tags[i].m_Tag == 0)
            continue;
        const char* text = KMemory::FourCCText(tags[i].m_Tag);
        char command[MEMORY_COMMAND_SIZE];
        std::snprintf(command, sizeof command, "MEMORY %s TAG %s", verb, text);
        item->AddItem(text, command, 0);
        added = true;
    }
    if (!added)
        item->AddItem("No Tag", nullptr, 0);
}

void MessageToTracer(s32 type, const char* text)
{
    // A type outside the tracer's range is traced as information instead of being passed on.
    KTrace(eDefaultChannel, type >= 0 && type < eTypeCount ? type : eTypeInfo, "%s", text);
}

void CheckToAssert(const char* file, s32 line, const char* expression, const char* message)
{
    if (message != nullptr ? KAssertFailed(file, line, expression, "%s", message)
                           : KAssertFailed(file, line, expression, nullptr))
        KDebugBreak();
}

// The constructor does the work: building this object during static initialisation installs both
// handlers without a call from elsewhere.
struct SInstallAtStart
{
    SInstallAtStart() { InstallMemoryReports(); }
} sInstallAtStart;
} // namespace

void InstallMemoryReports()
{
    KMemory::SetMemoryMessageHandler(&MessageToTracer);
    KMemory::SetMemoryCheckHandler(&CheckToAssert);
}

CMemoryOverviewWindow::CMemoryOverviewWindow()
{
    SetTitle("Memory overview");
}

void CMemoryOverviewWindow::Draw(CKDebugUIPainter* painter)
{
    // Comes before the base class draws, so a call from another thread leaves out the whole
    // window, frame included.
    if (!CheckMainThread())
        return;
    CKDebugUIWindow::Draw(painter);
    KMemory::CAllocator* table[KMemory::MAX_REGISTERED_ALLOCATORS];
    const u32 allocators = KMemory::GetManager()->CopyRegistered(table);
    u32 count = 0;
    // Summed in 64 bits, as the free bytes of several allocators together can pass 4 GB.
    u64 free = 0;
    for (u32 i = 0; i < allocators; ++i)
    {
        KMemory::SAllocatorStats stats{};
        table[i]->GetStats(&stats);
        count += stats.m_AllocationCount;
        free += stats.m_FreeBytes;
    }
    KMemory::STagRecord tags[KMemory::MAX_MEMORY_TAGS];
    const u32 tagCount = KMemory::CopyTagTable(tags, KMemory::MAX_MEMORY_TAGS);
    PushClientClip(painter);
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocators Count  : %u", allocators);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Tags Count        : %u", tagCount);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Break Alloc Addr  : 0x%016llX",
              static_cast<unsigned long long>(reinterpret_cast<uptr>(KMemory::GetBreakOnAlloc())));
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Break Free Addr   : 0x%016llX",
              static_cast<unsigned long long>(reinterpret_cast<uptr>(KMemory::GetBreakOnFree())));
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocations Count : %u", count);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Free Size         : %.3f MB", f64(free) * MEGABYTE);
    for (u32 i = 0; i < tagCount; ++i)
        PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "%s : %.3f MB",
                  tags[i].m_Tag == 0 ? "NoTag" : KMemory::FourCCText(tags[i].m_Tag),
                  f64(tags[i].m_GrossBytes) * MEGABYTE);
    PopClip(painter);
}

CMemoryAllocatorWindow::CMemoryAllocatorWindow(u32 code) : m_Code(code)
{
    // Used for the title only. The pointer is not kept, so the title stays as it was built even if
    // a later lookup by code has a different result.
    KMemory::CAllocator* allocator = KMemory::FindAllocator(code);
    char title[MEMORY_COMMAND_SIZE + KMemory::ALLOCATOR_NAME_SIZE];
    std::snprintf(title, sizeof title, "Allocator - %s", allocator != nullptr ? allocator->GetName() : "Not found");
    title[MEMORY_COMMAND_SIZE - 1] = 0; // titles are cut at 127 characters
    SetTitle(title);
}

void CMemoryAllocatorWindow::Draw(CKDebugUIPainter* painter)
{
    if (!CheckMainThread())
        return;
    CKDebugUIWindow::Draw(painter);
    // Starts at zero, so a code with no allocator behind it prints zeros instead of stale values.
    KMemory::SAllocatorStats stats{};
    if (KMemory::CAllocator* allocator = KMemory::FindAllocator(m_Code))
        allocator->GetStats(&stats);
    PushClientClip(painter);
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocations Count : %u", stats.m_AllocationCount);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocated Size    : %.3f MB", f64(stats.m_UsedBytes) * MEGABYTE);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Free Size         : %.3f MB", f64(stats.m_FreeBytes) * MEGABYTE);
    PopClip(painter);
}

CMemoryTagWindow::CMemoryTagWindow(u32 code) : m_Code(code)
{
    char title[128];
    std::snprintf(title, sizeof title, "Tag - %s", KMemory::FourCCText(code));
    SetTitle(title);
}

void CMemoryTagWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    // Looked up by code and returned by value, so no allocator is touched here and, unlike in the
    // other two windows, there is no main-thread test.
    const KMemory::STagStatistics stats = KMemory::GetTagStatistics(m_Code);
    PushClientClip(painter);
    f32 y = 10.0f;
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocations Count : %u", stats.m_Count);
    PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "Allocated Size    : %.3f MB", f64(stats.m_RequestedBytes) * MEGABYTE);
    PopClip(painter);
}

} // namespace KDebug

void MemoryAddMainMenu(CKDebugUIMenuItem* root)
{
    if (root == nullptr)
        return;
    CKDebugUIMenuItem* memory = root->AddMenu("Memory", nullptr, KDebug::MEMORY_MENU_ID);
    if (memory == nullptr)
        return;
    memory->AddItem("Overview", "MEMORY OVERVIEW", KDebug::MEMORY_OVERVIEW_ID);
    const struct
    {
        const char* m_Text;
        u32 m_Id;
    } entries[] = {{"View Allocator", KDebug::MEMORY_VIEW_ALLOCATOR_ID},
                   {"View Tag", KDebug::MEMORY_VIEW_TAG_ID},
                   {"Trace Allocator", KDebug::MEMORY_TRACE_ALLOCATOR_ID},
                   {"Trace Tag", KDebug::MEMORY_TRACE_TAG_ID}};
    // Each entry gets a placeholder so that it has a sub-item before its first opening; the fill
    // functions delete it and put in the real list.
    for (const auto& e : entries)
        if (CKDebugUIMenuItem* item = memory->AddItem(e.m_Text, nullptr, e.m_Id))
            item->AddItem("Dummy", nullptr, 0);
}

// Chooses the list and verb by the item's user value. False means the item belongs to someone else
// and lets the caller try the next tool; true is answered even when FillAllocators refuses because
// of the thread.
bool MemoryFillMenu(CKDebugUIMenuItem* item)
{
    if (item == nullptr)
        return false;
    switch (item->GetUserValue())
    {
    case KDebug::MEMORY_VIEW_ALLOCATOR_ID:
        KDebug::FillAllocators(item, "VIEW");
        return true;
    case KDebug::MEMORY_TRACE_ALLOCATOR_ID:
        KDebug::FillAllocators(item, "TRACE");
        return true;
    case KDebug::MEMORY_VIEW_TAG_ID:
        KDebug::FillTags(item, "VIEW");
        return true;
    case KDebug::MEMORY_TRACE_TAG_ID:
        KDebug::FillTags(item, "TRACE");
        return true;
    default:
        return false;
    }
}

// One cursor walks along the line, and each matched word moves it to the next. For "memory view
// tag abcd" it ends at "abcd", which CodeOf reads. An unknown word after MEMORY does nothing but
// still counts as handled.
bool MemoryCommand(const char* line, CKDebugUIMenuItem* root)
{
    const char* cursor = line;
    if (!MatchCommandToken(&cursor, "MEMORY"))
        return false;
    if (MatchCommandToken(&cursor, "OVERVIEW"))
    {
        // The overview exists once: a second command activates the window already there. The
        // desktop is looked up before a new one is built, so nothing has to be deleted when there
        // is none. VIEW, in contrast, builds a new window for each command.
        KDebug::CMemoryOverviewWindow* window = KDebug::CMemoryOverviewWindow::GetInstance();
        if (window == nullptr)
        {
            CKDebugUIDesktop* desktop = root != nullptr ? root->GetDesktop() : nullptr;
            if (desktop == nullptr)
                return true;
            window = new KDebug::CMemoryOverviewWindow();
            desktop->AddWindow(window, true);
        }
        window->Activate();
    }
    else if (MatchCommandToken(&cursor, "VIEW"))
    {
        if (MatchCommandToken(&cursor, "ALLOCATOR"))
            KDebug::Show(new KDebug::CMemoryAllocatorWindow(KDebug::CodeOf(cursor)), root);
        else if (MatchCommandToken(&cursor, "TAG"))
            KDebug::Show(new KDebug::CMemoryTagWindow(KDebug::CodeOf(cursor)), root);
    }
    else if (MatchCommandToken(&cursor, "TRACE"))
    {
        // The two forms filter in opposite ways: ALLOCATOR traces one allocator with ALL_TAGS,
        // while TAG hands the code to TraceAllocators as the tag. An allocator code that is not
        // found traces nothing.
        if (MatchCommandToken(&cursor, "ALLOCATOR"))
        {
            if (KDebug::CheckMainThread())
                if (KMemory::CAllocator* allocator = KMemory::FindAllocator(KDebug::CodeOf(cursor)))
                    allocator->Trace(KMemory::ALL_TAGS, nullptr, 0);
        }
        else if (MatchCommandToken(&cursor, "TAG"))
        {
            KMemory::TraceAllocators(KDebug::CodeOf(cursor), nullptr, 0);
        }
    }
    return true;
}
