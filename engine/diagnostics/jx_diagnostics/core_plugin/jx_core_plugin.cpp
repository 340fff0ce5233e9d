/*
 * Bundles the frame-rate window with the memory, profiler and tracer tools behind one plug-in.
 * BuildMenu has to run before commands can open the FPS window, because the stored root is the way
 * to the desktop. Opened sub-menus and command lines are offered to memory, profiler and tracer in
 * that order, and the first one to answer true ends the search.
 */
#include "jx_diagnostics/core_plugin/jx_core_plugin.h"

#include "jx_diagnostics/memory/jx_memory_windows.h"
#include "jx_diagnostics/profiler/jx_profiler_declarations.h"
#include "jx_diagnostics/profiler/jx_profiler_windows.h"
#include "jx_diagnostics/tracer/jx_tracer_menu.h"

#include <cstdio>

namespace KDebug
{

CCorePlugin::CKDebugPluginHelper_CCorePlugin CCorePlugin::s_Helper;

void CCorePlugin::BuildMenu(CKDebugUIMenuItem* root)
{
    if (root == nullptr)
        return;
    root->AddMenu("Show FPS", "SHOW FPS", 0);
    MemoryAddMainMenu(root);
    ProfilerAddMainMenu(root);
    TracerAddMainMenu(root);
    m_Root = root;
}

bool CCorePlugin::OnSubMenuOpened(CKDebugUIControl* control)
{
    // A control that is not a menu item becomes null here, which MemoryFillMenu declines.
    auto* item = dynamic_cast<CKDebugUIMenuItem*>(control);
    return MemoryFillMenu(item) || ProfilerFillMenu(item) || TracerFillMenu(item);
}

bool CCorePlugin::ExecuteCommand(const char* line)
{
    const char* cursor = line;
    if (MatchCommandToken(&cursor, "SHOW") && MatchCommandToken(&cursor, "FPS"))
    {
        CShowFPSWindow* window = CShowFPSWindow::GetInstance();
        if (window == nullptr)
        {
            CKDebugUIDesktop* desktop = m_Root != nullptr ? m_Root->GetDesktop() : nullptr;
            if (desktop == nullptr)
                return true;
            window = new CShowFPSWindow();
            desktop->AddWindow(window, true);
        }
        window->Activate();
        return true;
    }
    // Passes line, not cursor, which may already have moved past a matched SHOW.
    return MemoryCommand(line, m_Root) || ProfilerCommand(line, m_Root) || TracerCommand(line);
}

CShowFPSWindow::CShowFPSWindow() : m_NeedsPlacement(true)
{
    SetTitle("FPS");
    SetOverlayDisplayMode(MODE_NONE);
}

void CShowFPSWindow::Draw(CKDebugUIPainter* painter)
{
    if (m_NeedsPlacement)
    {
        m_NeedsPlacement = false;
        f32 cw = 0;
        // Measured at the first draw, as the painter is needed for it. With a 1024 wide screen and
        // a digit 16 wide, x is 1024 - 176 - 20 = 828.
        painter->GetTextSizeScaled("0", 2.0f, &cw, nullptr);
        SetPosition(f32(painter->GetScreenWidth()) - 11.0f * cw - 20.0f, 30.0f);
    }
    CKDebugUIWindow::Draw(painter);
    char text[TEXT_SIZE];
    std::snprintf(text, sizeof text, "%5.2f FPS", double(CProfiler::GetInstance()->GetFrameRate()));
    PushClientClip(painter);
    f32 y = 5.0f;
    PrintLineScaled(painter, 5.0f, &y, 2.0f, 0, CKDebugUIColor{}, "%s", text);
    PopClip(painter);
}

} // namespace KDebug

extern "C" void KDebugLinkCorePlugin()
{
    KDebugLinkProfilerDeclarations();
}
