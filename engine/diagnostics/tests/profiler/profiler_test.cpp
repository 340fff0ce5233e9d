// The profiler: the registered declarations and groups, tick trees on an
// injected clock, the full node buffer, latching, the View All walk, the
// windows, the "Profiler" menu and the PROFILER command.
#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "jx_diagnostics/profiler/jx_profiler_windows.h"

#include "jx_core/system/jx_thread.h"
#include "jx_core/system/jx_time.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using KDebug::CProfiler;

namespace
{

// Never set back between tests, so they may rely on differences but not on absolute values. Time
// stands still unless a test adds to it, which makes the measured totals exact.
std::atomic<s64> g_Now{1000};
s64 TestTicks()
{
    return g_Now.load();
}

// The profiler is one shared instance, so the fixture empties its node trees before and after each
// test; otherwise counts and thread roots would carry over from one test to the next.
class Profiler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KSystem::SetTickSource(&TestTicks, 1000000); // one tick is a microsecond
        m_Profiler = CProfiler::GetInstance();
        m_Profiler->ResetNodes();
        CProfiler::SetProfiling(true);
    }
    void TearDown() override
    {
        // Profiling goes off before the nodes are reset, so no site can add a node to the emptied
        // trees, and the test clock is taken out last.
        CProfiler::SetProfiling(false);
        m_Profiler->ResetNodes();
        KSystem::SetTickSource(nullptr, 0);
    }
    CProfiler* m_Profiler = nullptr;
    uitest::CTestManager m_Manager;
};

TEST(ProfilerDeclarations, EngineDeclarationsAreRegisteredByGroupInOrder)
{
    std::vector<const CProfiler::CTickDeclaration*> registered;
    for (const auto* d = CProfiler::GetFirstDeclaration(); d != nullptr; d = d->GetNext())
        registered.insert(registered.begin(), d); // the list is newest first
    std::map<std::string, std::vector<std::string>> byGroup;
    std::vector<std::string> groupOrder;
    for (const auto* d : registered)
    {
        // Declarations without a group, such as the root's "Entry" checked at the end, have no
        // place in the table.
        if (d->GetGroup() == nullptr)
            continue;
        const std::string group = d->GetGroup()->m_Name;
        // The lookup creates an empty list for a group seen for the first time, so emptiness marks
        // a new group. This has to be asked before the name is added below.
        if (byGroup[group].empty())
            groupOrder.push_back(group);
        byGroup[group].push_back(d->GetName());
        EXPECT_EQ(CProfiler::FindDeclaration(d->GetId()), d);
    }
    EXPECT_EQ(groupOrder, (std::vector<std::string>{"Kavu DX9", "Kavu", "Kavu HD"}));
    EXPECT_EQ(byGroup["Kavu DX9"].size(), 1u);
    ASSERT_EQ(byGroup["Kavu"].size(), 22u);
    EXPECT_EQ(byGroup["Kavu"].front(), "Kavu UpdateScene");
    EXPECT_EQ(byGroup["Kavu"].back(), "Kavu Outside Render");
    ASSERT_EQ(byGroup["Kavu HD"].size(), 4u);
    EXPECT_EQ(byGroup["Kavu HD"].front(), "KavuHD PS Find");

    // A group lists its declarations newest first, all sharing the upper 24
    // bits of their ids.
    const CProfiler::SGroup* hd = CProfiler::GetInstance()->FindGroup("Kavu HD");
    ASSERT_NE(hd, nullptr);
    std::vector<std::string> inGroup;
    // Inserting at the front turns the newest-first chain back into registration order, so it can
    // be compared with the list built from the global chain.
    for (const auto* d = hd->m_First; d != nullptr; d = d->GetNextInGroup())
    {
        inGroup.insert(inGroup.begin(), d->GetName());
        EXPECT_EQ(d->GetId() >> 8, KDebug::PROFILE_GROUP_KAVU_HD >> 8);
    }
    EXPECT_EQ(inGroup, byGroup["Kavu HD"]);
    EXPECT_EQ(CProfiler::GetInstance()->FindGroup("Nope"), nullptr);
    const CProfiler::CTickDeclaration* root = CProfiler::FindDeclaration(0x524F4F54);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Entry");
    EXPECT_EQ(root->GetGroup(), nullptr);
    EXPECT_EQ(CProfiler::FindDeclaration(0x12345678), nullptr);
}

// A tick of the id that is already open returns the same node instead of making a child. Each
// Start counts as a call, but time is added only when the outermost Stop arrives: 100 + 50 + 25 =
// 175 ticks for two calls, with the total still 0 after the inner Stop.
TEST_F(Profiler, NestedTickOfTheSameIdReusesItsNodeAndTimesTheOutermostPair)
{
    CProfiler::CTickNode* node = m_Profiler->GetTickNode(KDebug::PROFILE_KAVU_SKINNING);
    ASSERT_NE(node, nullptr);
    node->Start();
    g_Now += 100;
    CProfiler::CTickNode* again = m_Profiler->GetTickNode(KDebug::PROFILE_KAVU_SKINNING);
    EXPECT_EQ(again, node);
    again->Start();
    g_Now += 50;
    again->Stop();
    EXPECT_EQ(node->GetTickTotal(), 0u);
    g_Now += 25;
    node->Stop();
    EXPECT_EQ(node->GetCallCount(), 2u);
    EXPECT_EQ(node->GetTickTotal(), 175u);
    EXPECT_EQ(node->GetDepth(), 0);
    EXPECT_STREQ(node->GetDeclaration()->GetName(), "Kavu Skinning");
    EXPECT_EQ(node->GetThreadId(), KSystem::CThread::GetCurrentThreadId());

    // Back under the thread's root: the next tick of the same id finds the node.
    const CProfiler::CTickNode* root = m_Profiler->FindThreadRoot(KSystem::CThread::GetCurrentThreadId());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(node->GetParent(), root);
    EXPECT_EQ(root->GetId(), KDebug::PROFILER_ROOT_ID);
    EXPECT_EQ(m_Profiler->GetTickNode(KDebug::PROFILE_KAVU_SKINNING), node);
    // At the fixture's million ticks per second, 175 ticks are 0.175 ms.
    EXPECT_FLOAT_EQ(CProfiler::TicksToMilliseconds(175), 0.175f);
}

TEST_F(Profiler, ChildrenKeepTheOrderOfTheirFirstTick)
{
    {
        // A tick lasts until the end of its enclosing block, so the braces shape the tree: the
        // inner blocks close their ticks one after another and become siblings under this one.
        KPROFILER_TICK(KDebug::PROFILE_KAVU_RENDER_DEFAULT);
        {
            KPROFILER_TICK(KDebug::PROFILE_KAVUHD_PS_FIND);
        }
        {
            KPROFILER_TICK(KDebug::PROFILE_KAVUHD_MATERIAL_BEGIN);
        }
        {
            KPROFILER_TICK(KDebug::PROFILE_KAVUHD_PS_FIND);
        }
        // Shares the outer block with the render tick but is destroyed first, since locals go in
        // reverse order, so it too ends as a child of the render node.
        KPROFILER_TICK(0x4B4156FFu); // an id of the group that no declaration carries
    }
    const CProfiler::CTickNode* root = m_Profiler->FindThreadRoot(KSystem::CThread::GetCurrentThreadId());
    ASSERT_NE(root, nullptr);
    const CProfiler::CTickNode* render = root->GetFirstChild();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetNextSibling(), nullptr);
    std::vector<u32> ids;
    std::vector<u32> calls;
    for (const auto* c = render->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    {
        ids.push_back(c->GetId());
        calls.push_back(c->GetCallCount());
    }
    EXPECT_EQ(ids,
              (std::vector<u32>{KDebug::PROFILE_KAVUHD_PS_FIND, KDebug::PROFILE_KAVUHD_MATERIAL_BEGIN, 0x4B4156FFu}));
    // The second PS Find tick finds the existing node, which keeps its first place and counts 2
    // instead of adding a fourth child.
    EXPECT_EQ(calls, (std::vector<u32>{2, 1, 1}));
    // An id without a declaration still gets a node and is counted; its declaration pointer is
    // null, and code that shows names has to allow for that.
    EXPECT_EQ(render->GetFirstChild()->GetNextSibling()->GetNextSibling()->GetDeclaration(), nullptr);

    // Switched off, a site does nothing at all.
    CProfiler::SetProfiling(false);
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_RENDER_DEFAULT);
    }
    EXPECT_EQ(render->GetCallCount(), 1u);
}

TEST_F(Profiler, FullNodeBufferMeasuresNothingAndMakesNoRoot)
{
    u32 made = 0;
    // Every id is new, so each request takes another node from the buffer until it runs out and
    // null comes back. The thread's root is made by the first request and is not counted in made.
    while (m_Profiler->GetTickNode(0x10000 + made) != nullptr)
        ++made;
    // The buffer holds its 16 KB of nodes (the root included).
    const u32 perNode = (m_Profiler->GetNodeSize() + 4 + 15) / 16 * 16;
    EXPECT_EQ(made + 1, KDebug::PROFILER_NODE_BUFFER_SIZE / perNode);
    EXPECT_EQ(m_Profiler->GetThreadRootCount(), 1u);
    // Starts as a non-null marker that is never dereferenced, so the null found afterwards must
    // have been written by the thread. The join comes before the check, so the read is ordered
    // after that write.
    CProfiler::CTickNode* other = reinterpret_cast<CProfiler::CTickNode*>(1);
    // A thread's first tick also needs a root node. With the buffer full there is none to be had,
    // so the request fails and the number of roots stays at 1.
    std::thread([&] { other = m_Profiler->GetTickNode(KDebug::PROFILE_KAVU_IDLE); }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(m_Profiler->GetThreadRootCount(), 1u);
    {
        KPROFILER_TICK(0x20000); // a site on a full buffer: nothing happens
    }
}

TEST_F(Profiler, LatchingCopiesTheLiveCountersAndRestartsThem)
{
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_IDLE);
        g_Now += 40;
    }
    {
        KPROFILER_TICK(KDebug::PROFILE_KAVU_IDLE);
        g_Now += 60;
    }
    const CProfiler::CTickNode* root = m_Profiler->FindThreadRoot(KSystem::CThread::GetCurrentThreadId());
    ASSERT_NE(root, nullptr);
    const CProfiler::CTickNode* idle = root->GetFirstChild();
    // Moves the two calls and 40 + 60 = 100 ticks into the shown counters and sets the live ones
    // to zero. A second latch without ticks in between therefore shows 0 calls.
    m_Profiler->LatchFrame();
    EXPECT_EQ(idle->m_ShownCallCount, 2u);
    EXPECT_EQ(idle->m_ShownTickTotal, 100u);
    EXPECT_EQ(idle->GetCallCount(), 0u);
    EXPECT_EQ(root->m_ShownCallCount, 1u);
    m_Profiler->LatchFrame();
    EXPECT_EQ(idle->m_ShownCallCount, 0u);
    EXPECT_EQ(root->m_ShownCallCount, 1u); // the root keeps counting
}

TEST_F(Profiler, ViewAllHidesUncalledSubtreesAndUndeclaredNodesAndPromotesHiddenGroups)
{
    // root ─ UpdateScene (5) ─ undeclared (3) ─ PS Find (2)
    //      └ Idle (0) ─ Skinning (4)        [hidden with its parent]
    //      └ RenderDefault (1)
    auto tick = [&](u32 id) { m_Profiler->GetTickNode(id)->Start(); };
    auto stop = [&](u32 id) { m_Profiler->GetTickNode(id)->Stop(); };
    tick(KDebug::PROFILE_KAVU_UPDATE_SCENE);
    tick(0x4B4156FEu);
    tick(KDebug::PROFILE_KAVUHD_PS_FIND);
    stop(KDebug::PROFILE_KAVUHD_PS_FIND);
    stop(0x4B4156FEu);
    stop(KDebug::PROFILE_KAVU_UPDATE_SCENE);
    tick(KDebug::PROFILE_KAVU_IDLE);
    tick(KDebug::PROFILE_KAVU_SKINNING);
    stop(KDebug::PROFILE_KAVU_SKINNING);
    stop(KDebug::PROFILE_KAVU_IDLE);
    tick(KDebug::PROFILE_KAVU_RENDER_DEFAULT);
    stop(KDebug::PROFILE_KAVU_RENDER_DEFAULT);
    // The latch comes before the counts are set by hand, because it would overwrite them. It also
    // supplies the root's shown count of 1, which the "Entry" line expects.
    m_Profiler->LatchFrame();
    CProfiler::CTickNode* root = m_Profiler->FindThreadRoot(KSystem::CThread::GetCurrentThreadId());
    CProfiler::CTickNode* scene = root->GetFirstChild();
    CProfiler::CTickNode* idle = scene->GetNextSibling();
    // The window shows the latched counters, so distinct values written straight into them let
    // each line be told apart, and the 0 for Idle makes its branch count as uncalled.
    scene->m_ShownCallCount = 5;
    scene->GetFirstChild()->m_ShownCallCount = 3;
    scene->GetFirstChild()->GetFirstChild()->m_ShownCallCount = 2;
    idle->m_ShownCallCount = 0;
    idle->GetFirstChild()->m_ShownCallCount = 4;

    KDebug::CProfilerViewAllTickStatsWindow window(0); // 0 means the main thread
    EXPECT_STREQ(window.GetTitle(), "Profiler - View All (main)");
    window.Update(16);
    using W = KDebug::CProfilerBaseTickStatWindow;
    // The undeclared node leaves no line and no gap: PS Find appears at depth 2, where its parent
    // would have stood. Idle was not called, so Skinning is missing too despite its count of 4.
    EXPECT_EQ(window.GetLines(),
              (std::vector<std::string>{W::FormatLine("Entry", 0, 0, 1), W::FormatLine("Kavu UpdateScene", 1, 0, 5),
                                        W::FormatLine("KavuHD PS Find", 2, 0, 2),
                                        W::FormatLine("Kavu RenderDefault", 1, 0, 1)}));
    // Only visible groups: the "Kavu" lines go, their children move up;
    // "Kavu HD" stays while its window is open.
    KDebug::CProfilerViewGroupTickStatWindow hdWindow(m_Profiler->FindGroup("Kavu HD"));
    window.GetOnlyVisible()->SetChecked(true);
    window.Update(16);
    // "Entry" stays although it has no group. PS Find rises from depth 2 to 1 because its "Kavu"
    // parent is filtered out.
    EXPECT_EQ(window.GetLines(),
              (std::vector<std::string>{W::FormatLine("Entry", 0, 0, 1), W::FormatLine("KavuHD PS Find", 1, 0, 2)}));
}

TEST(ProfilerLines, NameColumnIndentedAndCutThenTimeAndCount)
{
    // This test runs without the fixture, so it installs the clock itself; the line's milliseconds
    // depend on the tick rate.
    KSystem::SetTickSource(&TestTicks, 1000000);
    using W = KDebug::CProfilerBaseTickStatWindow;
    // Indent and name share a column of 32 characters: 7 for "Kavu HD" plus 25 blanks.
    EXPECT_EQ(W::FormatLine("Kavu HD", 0, 0, 0), "Kavu HD" + std::string(25, ' ') + "   0.00 ms (#0)");
    // An indent of 3 leaves 29 of the 40 letters, and 12345 ticks are 12.345 ms, printed as 12.35.
    EXPECT_EQ(W::FormatLine(std::string(40, 'n').c_str(), 3, 12345, 7),
              "   " + std::string(29, 'n') + "  12.35 ms (#7)");
    // An indent of 40 is held to the column width, so the name vanishes but time and count stay
    // aligned.
    EXPECT_EQ(W::FormatLine("x", 40, 0, 1), std::string(32, ' ') + "   0.00 ms (#1)");
    KSystem::SetTickSource(nullptr, 0);
}

TEST_F(Profiler, GroupWindowsMarkTheirGroupShownWhileOpen)
{
    CProfiler::SGroup* kavu = m_Profiler->FindGroup("Kavu");
    ASSERT_NE(kavu, nullptr);
    // Kept for comparison, so the test asks for a change of one and not for a particular starting
    // count.
    const u32 shownBefore = m_Profiler->m_ShownGroups;
    {
        KDebug::CProfilerViewGroupTickStatWindow window(kavu);
        EXPECT_STREQ(window.GetTitle(), "Profiler - Kavu");
        EXPECT_TRUE(kavu->m_Shown);
        EXPECT_EQ(m_Profiler->m_ShownGroups, shownBefore + 1);
        window.Update(1);
        // No tick has run, yet all 22 declarations have a line: a group window lists the group's
        // declarations and not the nodes. They come newest first, so the last one registered leads
        // with zero time and calls.
        ASSERT_EQ(window.GetLines().size(), 22u);
        EXPECT_EQ(window.GetLines().front(),
                  KDebug::CProfilerBaseTickStatWindow::FormatLine("Kavu Outside Render", 0, 0, 0));
        uitest::CRecordingPainter painter;
        window.Draw(&painter);
        const auto texts = painter.Texts();
        ASSERT_GE(texts.size(), 23u);
        EXPECT_EQ(painter.Calls("DrawTextScaled").front().find("DrawTextScaled(Kavu Outside Render"), 0u);
        // The logged arguments after the text are x 5, y 20, scale 1 and colour index 0.
        EXPECT_NE(painter.Calls("DrawTextScaled").front().find(",5,20,1,0)"), std::string::npos);
    }
    EXPECT_FALSE(kavu->m_Shown);
    EXPECT_EQ(m_Profiler->m_ShownGroups, shownBefore);
}

TEST_F(Profiler, MenuOffersGroupsAndThreadsAndCommandsOpenTheirWindows)
{
    CKDebugUIMenuItem* root = m_Manager.m_Desktop.GetMainMenu();
    ProfilerAddMainMenu(root);
    CKDebugUIMenuItem* item = root->GetSubItem(0);
    EXPECT_STREQ(item->GetDisplayText(), "Profiler");
    EXPECT_EQ(item->GetUserValue(), 0x4450524Fu);
    EXPECT_STREQ(item->GetSubItem(0)->GetDisplayText(), "Dummy");
    // Filling is refused for an item other than the profiler's own.
    EXPECT_FALSE(ProfilerFillMenu(root));

    {
        // The tick gives this thread a root; the "View All" entry asked for below is made from it.
        KPROFILER_TICK(KDebug::PROFILE_KAVU_IDLE);
    }
    ASSERT_TRUE(ProfilerFillMenu(item));
    ASSERT_EQ(item->GetChildCount(), 2u);
    CKDebugUIMenuItem* view = item->GetSubItem(0);
    EXPECT_STREQ(view->GetDisplayText(), "View Group");
    EXPECT_EQ(view->GetUserValue(), 0x56494557u);
    std::vector<std::string> commands;
    for (u32 i = 0; i < view->GetChildCount(); ++i)
        commands.push_back(view->GetSubItem(i)->GetCommand());
    // Sorted because the test pins which groups are offered and not their order in the menu.
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands,
              (std::vector<std::string>{"PROFILER VIEW Kavu", "PROFILER VIEW Kavu DX9", "PROFILER VIEW Kavu HD"}));
    EXPECT_STREQ(item->GetSubItem(1)->GetDisplayText(), "View All (main)");
    EXPECT_EQ(item->GetSubItem(1)->GetCommand(),
              "PROFILER ALLVIEW " + std::to_string(KSystem::CThread::GetCurrentThreadId()));

    auto& windows = m_Manager.m_Desktop.m_Windows;
    EXPECT_TRUE(ProfilerCommand("PROFILER VIEW Kavu HD", root));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_STREQ(windows[0]->GetTitle(), "Profiler - Kavu HD");
    EXPECT_TRUE(windows[0]->IsActive());
    // The keywords match in any case, and an open window is not opened twice, so the count checked
    // below stays at 1.
    EXPECT_TRUE(ProfilerCommand("profiler view Kavu HD", root)); // its window is open
    // An unknown group, a missing thread id and a bare "PROFILER" still count as handled, though
    // none of them opens a window. False is kept for commands of others, as with "MEMORY OVERVIEW"
    // below.
    EXPECT_TRUE(ProfilerCommand("PROFILER VIEW Nobody", root));
    EXPECT_TRUE(ProfilerCommand("PROFILER ALLVIEW", root));
    EXPECT_TRUE(ProfilerCommand("PROFILER", root));
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_TRUE(ProfilerCommand("PROFILER ALLVIEW 0", root));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_STREQ(windows[1]->GetTitle(), "Profiler - View All (main)");
    ASSERT_EQ(windows[1]->GetChildCount(), 1u);
    EXPECT_EQ(windows[1]->GetChild(0)->GetPosition(), CKVector2(5, 5));
    EXPECT_EQ(m_Manager.m_Desktop.m_AddFlags, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ProfilerCommand("MEMORY OVERVIEW", root));
    // Deleting the windows ends the group window's lifetime, which must clear the group's shown
    // mark.
    m_Manager.m_Desktop.DeleteWindows();
    EXPECT_FALSE(m_Profiler->FindGroup("Kavu HD")->m_Shown);
}

TEST(ProfilerThreads, ThreadNames)
{
    char name[KDebug::THREAD_NAME_SIZE];
    EXPECT_STREQ(KDebug::GetThreadName(KSystem::CThread::GetMainThreadId(), name), "main");
    // An id that belongs to no known thread yields a fixed text instead of failing.
    EXPECT_STREQ(KDebug::GetThreadName(0x7FFFFFF0u, name), "unknown");
}

} // namespace
