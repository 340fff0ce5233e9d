/*
 * Shows the profiler's numbers in debug windows and connects them to a menu and a text command.
 * Opening the Profiler menu fills it with one entry per group and per thread root; each entry
 * carries a PROFILER command line, which ProfilerCommand parses to create the window. A window
 * rebuilds its text lines in Update, and the shared Draw prints them. The group's m_Shown flag
 * links the two kinds of window: it keeps a group from being opened twice by command and drives
 * the "Only visible groups" filter.
 */
#include "jx_diagnostics/profiler/jx_profiler_windows.h"

#include "jx_diagnostics/plugin/jx_debug_plugin.h"

#include "jx_core/system/jx_thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KDebug
{

namespace
{
constexpr CKDebugUIColor NO_COLOUR{};

void Show(CKDebugUIWindow* window, CKDebugUIMenuItem* root)
{
    CKDebugUIDesktop* desktop = root != nullptr ? root->GetDesktop() : nullptr;
    // Show takes over the window. Without a desktop nobody would own it, so it is deleted, which
    // for a group window also clears the group's shown mark again.
    if (desktop == nullptr)
    {
        delete window;
        return;
    }
    desktop->AddWindow(window, true);
    window->Activate();
}
} // namespace

std::string CProfilerBaseTickStatWindow::FormatLine(const char* name, u32 depth, u32 ticks, u32 calls)
{
    char column[PROFILER_COLUMN + 1];
    // Without this limit a depth above 32 would make the unsigned room wrap round to a huge
    // number.
    const u32 indent = std::min(depth, PROFILER_COLUMN);
    std::memset(column, ' ', PROFILER_COLUMN);
    column[PROFILER_COLUMN] = 0;
    const std::size_t room = PROFILER_COLUMN - indent;
    const std::size_t length = std::min(std::strlen(name != nullptr ? name : ""), room);
    // "Kavu Idle" at depth 2 gives 2 blanks, 9 characters and 21 blanks, so the times line up
    // whatever the depth. Names that do not fit are cut at the column's end.
    std::memcpy(column + indent, name, length);
    char text[PROFILER_COLUMN + 64];
    std::snprintf(text, sizeof text, "%s  %5.2f ms (#%u)", column, double(CProfiler::TicksToMilliseconds(ticks)),
                  calls);
    return text;
}

void CProfilerBaseTickStatWindow::Draw(CKDebugUIPainter* painter)
{
    CKDebugUIWindow::Draw(painter);
    PushClientClip(painter);
    f32 y = 20.0f;
    // The line goes through "%s" so that a percent sign in a name is not read as a format.
    for (const std::string& line : m_Lines)
        PrintLine(painter, 5.0f, &y, 0, NO_COLOUR, "%s", line.c_str());
    PopClip(painter);
}

CProfilerViewGroupTickStatWindow::CProfilerViewGroupTickStatWindow(CProfiler::SGroup* group)
    : m_Group(group), m_Counted(false)
{
    char title[128];
    std::snprintf(title, sizeof title, "Profiler - %s", group != nullptr ? group->m_Name : "");
    SetTitle(title);
    // Only the window that sets the mark counts the group and later clears it. A second window on
    // the same group leaves both alone.
    if (group != nullptr && !group->m_Shown)
    {
        group->m_Shown = true;
        CProfiler::GetInstance()->m_ShownGroups += 1;
        m_Counted = true;
    }
}

CProfilerViewGroupTickStatWindow::~CProfilerViewGroupTickStatWindow()
{
    if (m_Counted)
    {
        m_Group->m_Shown = false;
        CProfiler::GetInstance()->m_ShownGroups -= 1;
    }
}

void CProfilerViewGroupTickStatWindow::Update(u32 step)
{
    CProfilerBaseTickStatWindow::Update(step);
    m_Lines.clear();
    // Reads the declarations' own counters, not the shown counters of the tick nodes. A null group
    // gives an empty list.
    for (const CProfiler::CTickDeclaration* d = m_Group != nullptr ? m_Group->m_First : nullptr; d != nullptr;
         d = d->GetNextInGroup())
        m_Lines.push_back(FormatLine(d->GetName(), 0, d->m_TickTotal, d->m_CallCount));
}

CProfilerViewAllTickStatsWindow::CProfilerViewAllTickStatsWindow(u32 threadId)
    : m_ThreadId(threadId != 0 ? threadId : KSystem::CThread::GetMainThreadId())
{
    char name[THREAD_NAME_SIZE];
    char title[128];
    std::snprintf(title, sizeof title, "Profiler - View All (%s)", GetThreadName(m_ThreadId, name));
    SetTitle(title);
    m_OnlyVisible = new CKDebugUICheckBox("Only visible groups", false, false);
    m_OnlyVisible->SetPosition(5.0f, 5.0f);
    // The pointer is kept to read the box in Update; this class does not delete it.
    AddChild(m_OnlyVisible);
}

void CProfilerViewAllTickStatsWindow::Walk(const CProfiler::CTickNode* node, u32 depth, bool onlyVisible)
{
    for (; node != nullptr; node = node->GetNextSibling())
    {
        // Leaves out the whole subtree of a node without calls in the latched frame.
        if (node->m_ShownCallCount == 0)
            continue;
        const CProfiler::CTickDeclaration* declaration = node->GetDeclaration();
        // Nodes without a declaration are not printed, and declarations without a group pass the
        // filter.
        const bool printed = declaration != nullptr &&
                             !(onlyVisible && declaration->GetGroup() != nullptr && !declaration->GetGroup()->m_Shown);
        if (printed)
            m_Lines.push_back(
                FormatLine(declaration->GetName(), depth, node->m_ShownTickTotal, node->m_ShownCallCount));
        // Children of an unprinted node move up into its place: if A at depth 1 is filtered out,
        // its child B is printed at depth 1, not 2.
        Walk(node->GetFirstChild(), printed ? depth + 1 : depth, onlyVisible);
    }
}

void CProfilerViewAllTickStatsWindow::Update(u32 step)
{
    CProfilerBaseTickStatWindow::Update(step);
    m_Lines.clear();
    // Looked up on every update, because the thread may not have ticked yet and ResetNodes
    // replaces the roots.
    const CProfiler::CTickNode* root = CProfiler::GetInstance()->FindThreadRoot(m_ThreadId);
    if (root == nullptr)
        return;
    // The root alone: its siblings are other threads' business.
    const bool onlyVisible = m_OnlyVisible->IsChecked();
    // Also the case before the first LatchFrame: the window stays empty until then.
    if (root->m_ShownCallCount == 0)
        return;
    const CProfiler::CTickDeclaration* declaration = root->GetDeclaration();
    const bool printed = declaration != nullptr;
    if (printed)
        m_Lines.push_back(FormatLine(declaration->GetName(), 0, root->m_ShownTickTotal, root->m_ShownCallCount));
    Walk(root->GetFirstChild(), printed ? 1 : 0, onlyVisible);
}

} // namespace KDebug

void ProfilerAddMainMenu(CKDebugUIMenuItem* root)
{
    if (root == nullptr)
        return;
    // The dummy entry gives the menu something to open; ProfilerFillMenu replaces it with the real
    // entries.
    if (CKDebugUIMenuItem* item = root->AddMenu("Profiler", nullptr, KDebug::PROFILER_MENU_ID))
        item->AddItem("Dummy", nullptr, 0);
}

bool ProfilerFillMenu(CKDebugUIMenuItem* item)
{
    if (item == nullptr || item->GetUserValue() != KDebug::PROFILER_MENU_ID)
        return false;
    KDebug::CProfiler* profiler = KDebug::CProfiler::GetInstance();
    // Rebuilt from nothing on each call, so new groups and threads appear and old entries are not
    // doubled.
    item->DeleteSubItems();
    char command[160];
    if (CKDebugUIMenuItem* view = item->AddItem("View Group", nullptr, KDebug::PROFILER_VIEW_ID))
    {
        profiler->ForEachGroup(
            [&](KDebug::CProfiler::SGroup& group)
            {
                std::snprintf(command, sizeof command, "PROFILER VIEW %s", group.m_Name);
                view->AddItem(group.m_Name, command, 0);
            });
    }
    for (u32 i = 0; i < profiler->GetThreadRootCount(); ++i)
    {
        const KDebug::CProfiler::CTickNode* root = profiler->GetThreadRoot(i);
        if (root == nullptr)
            continue;
        char name[KDebug::THREAD_NAME_SIZE];
        char text[128];
        std::snprintf(text, sizeof text, "View All (%s)", KDebug::GetThreadName(root->m_ThreadId, name));
        std::snprintf(command, sizeof command, "PROFILER ALLVIEW %d", s32(root->m_ThreadId));
        item->AddItem(text, command, 0);
    }
    return true;
}

bool ProfilerCommand(const char* line, CKDebugUIMenuItem* root)
{
    const char* cursor = line;
    if (!MatchCommandToken(&cursor, "PROFILER"))
        return false;
    KDebug::CProfiler* profiler = KDebug::CProfiler::GetInstance();
    // A failed match leaves the cursor in place, so ALLVIEW can be tried at the same word.
    if (MatchCommandToken(&cursor, "VIEW"))
    {
        // The group name is the rest of the line (it may hold blanks).
        char name[KDebug::PROFILER_NAME_SIZE];
        std::size_t length = std::strlen(cursor);
        // Drops blanks at the end only: "Kavu HD  " becomes "Kavu HD", 7 characters.
        while (length > 0 && (cursor[length - 1] == ' ' || cursor[length - 1] == '\t'))
            --length;
        // Leaves room for the closing zero: up to 31 characters pass, and a longer name opens
        // nothing.
        if (length < sizeof name)
        {
            std::memcpy(name, cursor, length);
            name[length] = 0;
            KDebug::CProfiler::SGroup* group = profiler->FindGroup(name);
            if (group != nullptr && !group->m_Shown)
                KDebug::Show(new KDebug::CProfilerViewGroupTickStatWindow(group), root);
        }
    }
    else if (MatchCommandToken(&cursor, "ALLVIEW"))
    {
        char* end = nullptr;
        errno = 0;
        const unsigned long id = std::strtoul(cursor, &end, 10);
        // Refuses text without a number, overflow and values beyond 32 bits; text after the number
        // is ignored. Unlike a group, a thread may have several windows.
        if (end != cursor && errno == 0 && id <= 0xFFFFFFFFul)
        {
            KDebug::Show(new KDebug::CProfilerViewAllTickStatsWindow(u32(id)), root);
        }
    }
    return true;
}
