// The profiler's debug windows, its "Profiler" menu and the PROFILER command.
//
// A group window lists the declarations of one group; a View All window
// walks one thread's tick tree. Both lay out their lines on every update and
// draw them from 20 units below the top, one 32-character name column
// (indented one blank per depth level) and "  <ms> ms (#<calls>)".
#pragma once

#include "jx_diagnostics/profiler/jx_profiler.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <string>
#include <vector>

namespace KDebug
{

constexpr u32 PROFILER_MENU_ID = 'DPRO';
constexpr u32 PROFILER_VIEW_ID = 'VIEW';
constexpr u32 PROFILER_COLUMN = 32;

class CProfilerBaseTickStatWindow : public CKDebugUIWindow
{
public:
    void Draw(CKDebugUIPainter* painter) override;
    const std::vector<std::string>& GetLines() const { return m_Lines; }

    // One line: the name indented by depth in the column, then the time and
    // the call count.
    static std::string FormatLine(const char* name, u32 depth, u32 ticks, u32 calls);

protected:
    std::vector<std::string> m_Lines;
};

class CProfilerViewGroupTickStatWindow : public CProfilerBaseTickStatWindow
{
public:
    explicit CProfilerViewGroupTickStatWindow(CProfiler::SGroup* group);
    ~CProfilerViewGroupTickStatWindow() override;
    void Update(u32 step) override;

private:
    CProfiler::SGroup* m_Group;
    bool m_Counted;
};

class CProfilerViewAllTickStatsWindow : public CProfilerBaseTickStatWindow
{
public:
    // Thread id 0 stands for the main thread.
    explicit CProfilerViewAllTickStatsWindow(u32 threadId);
    ~CProfilerViewAllTickStatsWindow() override = default;
    void Update(u32 step) override;
    u32 GetThreadId() const { return m_ThreadId; }
    CKDebugUICheckBox* GetOnlyVisible() const { return m_OnlyVisible; }

private:
    void Walk(const CProfiler::CTickNode* node, u32 depth, bool onlyVisible);

    u32 m_ThreadId;
    CKDebugUICheckBox* m_OnlyVisible;
};

} // namespace KDebug

void ProfilerAddMainMenu(CKDebugUIMenuItem* root);
bool ProfilerFillMenu(CKDebugUIMenuItem* item);
// "PROFILER VIEW <group>" and "PROFILER ALLVIEW <thread id>" (0: the main
// thread) open their windows; true for every line that begins with
// "PROFILER".
bool ProfilerCommand(const char* line, CKDebugUIMenuItem* root);
