// The memory side of the core plug-in: the "Memory" menu, whose sub-menus are
// filled when they open, the MEMORY command and three statistics windows
// (the overview, one allocator, one tag).
//
// The tag table is read as a copy taken under the memory manager's lock: the
// allocators of other threads update it meanwhile, and the menu items are
// made (allocated) only after the lock is released.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

namespace KDebug
{

constexpr u32 MEMORY_MENU_ID = 'DMOD';
constexpr u32 MEMORY_OVERVIEW_ID = 'MOVW';
constexpr u32 MEMORY_VIEW_ALLOCATOR_ID = 'VALL';
constexpr u32 MEMORY_VIEW_TAG_ID = 'VTAG';
constexpr u32 MEMORY_TRACE_ALLOCATOR_ID = 'TALL';
constexpr u32 MEMORY_TRACE_TAG_ID = 'TTAG';
constexpr u32 MEMORY_COMMAND_SIZE = 128;

class CMemoryOverviewWindow : public CKSingletonParent<CMemoryOverviewWindow, CKDebugUIWindow>
{
public:
    CMemoryOverviewWindow();
    ~CMemoryOverviewWindow() override = default;
    // Main thread only.
    void Draw(CKDebugUIPainter* painter) override;
};

class CMemoryAllocatorWindow : public CKDebugUIWindow
{
public:
    explicit CMemoryAllocatorWindow(u32 code);
    ~CMemoryAllocatorWindow() override = default;
    // Main thread only.
    void Draw(CKDebugUIPainter* painter) override;
    u32 GetCode() const { return m_Code; }

private:
    u32 m_Code;
};

class CMemoryTagWindow : public CKDebugUIWindow
{
public:
    explicit CMemoryTagWindow(u32 code);
    ~CMemoryTagWindow() override = default;
    void Draw(CKDebugUIPainter* painter) override;
    u32 GetCode() const { return m_Code; }

private:
    u32 m_Code;
};

// Routes the memory manager's messages to the tracer and its failed checks
// to the assertion path (done at start-up by the library).
void InstallMemoryReports();

} // namespace KDebug

void MemoryAddMainMenu(CKDebugUIMenuItem* root);
bool MemoryFillMenu(CKDebugUIMenuItem* item);
// True for every line that begins with "MEMORY".
bool MemoryCommand(const char* line, CKDebugUIMenuItem* root);
