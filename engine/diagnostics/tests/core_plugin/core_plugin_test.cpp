// The core plug-in: its helper in the registry, the main menu it builds, the
// opening of its sub-menus, its command lines and the frame-rate window.
#include "jx_diagnostics/core_plugin/jx_core_plugin.h"
#include "jx_diagnostics/memory/jx_memory_windows.h"
#include "jx_diagnostics/profiler/jx_profiler.h"

#include "tests/support/debug_ui_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Creates the plug-in through its registered helper and builds its menu into a test desktop, so
// every test starts with the four main entries in place.
class CorePlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The walk starts behind the root, so the root itself is not compared. The helper creates
        // the plug-in and m_Plugin takes ownership of it.
        for (auto* h = CKDebugPlugin::CKDebugPluginHelper::GetRoot()->GetNext(); h != nullptr; h = h->GetNext())
            if (std::strcmp(h->GetName(), "CCorePlugin") == 0)
                m_Plugin.reset(h->CreatePlugin());
        // A fatal failure here makes gtest skip the test body, which would otherwise use a null
        // plug-in.
        ASSERT_NE(m_Plugin, nullptr);
        m_Root = m_Manager.m_Desktop.GetMainMenu();
        m_Plugin->BuildMenu(m_Root);
        // The manager gets a plain pointer for routing commands; ownership stays with m_Plugin.
        m_Manager.m_Plugins.push_back(m_Plugin.get());
    }
    // Windows go while the manager and the plug-in still exist, and an FPS or overview window left
    // by one test can't be found by the next.
    void TearDown() override { m_Manager.m_Desktop.DeleteWindows(); }

    uitest::CTestManager m_Manager;
    std::unique_ptr<CKDebugPlugin> m_Plugin;
    CKDebugUIMenuItem* m_Root = nullptr;
};

TEST_F(CorePlugin, BuildsItsEntriesInOrder)
{
    EXPECT_STREQ(m_Plugin->GetName(), "CCorePlugin");
    EXPECT_STREQ(m_Plugin->GetGroupName(), "Core");
    std::vector<std::string> entries;
    for (u32 i = 0; i < m_Root->GetChildCount(); ++i)
        entries.push_back(m_Root->GetSubItem(i)->GetDisplayText());
    EXPECT_EQ(entries, (std::vector<std::string>{"Show FPS", "Memory", "Profiler", "Tracer"}));
    EXPECT_STREQ(m_Root->GetSubItem(0)->GetCommand(), "SHOW FPS");
    EXPECT_EQ(static_cast<KDebug::CCorePlugin*>(m_Plugin.get())->GetRoot(), m_Root);
}

TEST_F(CorePlugin, OpenedSubMenusGoToTheirHandlers)
{
    // The indexes follow the build order checked above: Memory is 1, Profiler 2 and Tracer 3.
    CKDebugUIMenuItem* tracer = m_Root->GetSubItem(3);
    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(tracer));
    EXPECT_EQ(tracer->GetChildCount(), 3u);
    CKDebugUIMenuItem* profiler = m_Root->GetSubItem(2);
    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(profiler));
    EXPECT_STREQ(profiler->GetSubItem(0)->GetDisplayText(), "View Group");
    // View Tag is the third entry of the Memory menu, after Overview and View Allocator.
    CKDebugUIMenuItem* viewTag = m_Root->GetSubItem(1)->GetSubItem(2);
    EXPECT_TRUE(m_Plugin->OnSubMenuOpened(viewTag));
    EXPECT_STREQ(viewTag->GetSubItem(0)->GetDisplayText(), "No Tag");
    // An entry without a sub-menu and a null item are both refused with false, not treated as
    // errors.
    EXPECT_FALSE(m_Plugin->OnSubMenuOpened(m_Root->GetSubItem(0)));
    EXPECT_FALSE(m_Plugin->OnSubMenuOpened(nullptr));
}

TEST_F(CorePlugin, ShowFpsOpensOneWindowAndOtherLinesGoWholeToTheHandlers)
{
    auto& desktop = m_Manager.m_Desktop;
    EXPECT_TRUE(m_Plugin->ExecuteCommand("SHOW FPS"));
    // Lower case and extra blanks name the same command. It activates the existing window again,
    // hence two activations but one window.
    EXPECT_TRUE(m_Plugin->ExecuteCommand("  show  fps"));
    ASSERT_EQ(desktop.m_Windows.size(), 1u);
    EXPECT_EQ(desktop.m_Activations, 2u);
    EXPECT_EQ(desktop.m_Windows[0], KDebug::CShowFPSWindow::GetInstance());
    EXPECT_STREQ(desktop.m_Windows[0]->GetTitle(), "FPS");

    // "SHOW" without "FPS": every handler refuses the whole line.
    for (const char* line : {"SHOW MEMORY", "SHOWFPS", "SHOW", "TRACER ENABLE TWICE", "KAVU"})
    {
        EXPECT_FALSE(m_Plugin->ExecuteCommand(line)) << line;
    }
    EXPECT_TRUE(m_Plugin->ExecuteCommand("MEMORY OVERVIEW"));
    // Accepted although it opens nothing: the window count below stays at two, one for the FPS
    // window and one for the memory overview.
    EXPECT_TRUE(m_Plugin->ExecuteCommand("PROFILER NOTHING"));
    EXPECT_EQ(desktop.m_Windows.size(), 2u);
    EXPECT_NE(KDebug::CMemoryOverviewWindow::GetInstance(), nullptr);

    // Menu entries reach the plug-in through the manager.
    m_Root->SetSelectedIndex(0);
    // Entering the selected entry sends its command text to the manager, which logs it. The FPS
    // window is already open, so the count does not change.
    m_Root->OnEnter();
    EXPECT_EQ(m_Manager.m_Commands.back(), "SHOW FPS");
    EXPECT_EQ(desktop.m_Windows.size(), 2u);
}

TEST_F(CorePlugin, FrameRateWindowSitsTopRightAndShowsTheProfilersRate)
{
    m_Plugin->ExecuteCommand("SHOW FPS");
    CKDebugUIWindow* window = m_Manager.m_Desktop.m_Windows.at(0);
    auto* fps = static_cast<KDebug::CShowFPSWindow*>(window);
    EXPECT_TRUE(fps->NeedsPlacement());
    m_Manager.m_Desktop.m_Interactive = false;
    // The rate lives in the one profiler instance that other tests share, so it is set before
    // drawing and put back to zero at the end.
    KDebug::CProfiler::GetInstance()->SetFrameRate(0.0f);
    uitest::CRecordingPainter painter;
    // The window is positioned by its first draw, not by its constructor, which is why
    // NeedsPlacement changes across this call.
    window->Draw(&painter);
    EXPECT_FALSE(fps->NeedsPlacement());
    // "0" at scale 2 is 12 wide: 800 - 11 * 12 - 20.
    EXPECT_EQ(window->GetPosition(), CKVector2(648, 30));
    // The number is padded to five characters, so " 0.00" takes as much room as "59.94" and the
    // text keeps its width as the rate changes.
    EXPECT_EQ(painter.m_Log,
              (std::vector<std::string>{"PushClip(650,30,744,50)", "PopClip()", "PushClip(650,30,744,50)",
                                        "DrawTextScaled( 0.00 FPS,5,5,2,0)", "PopClip()"}));
    KDebug::CProfiler::GetInstance()->SetFrameRate(59.94f);
    painter.Clear();
    // Moves the window by hand; a second placement would take it back to (648, 30).
    window->SetPosition(0, 0);
    window->Draw(&painter);
    EXPECT_EQ(window->GetPosition(), CKVector2(0, 0)); // placed once only
    EXPECT_EQ(painter.Texts().back(), "59.94 FPS");
    KDebug::CProfiler::GetInstance()->SetFrameRate(0.0f);
}

} // namespace
