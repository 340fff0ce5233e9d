// The core debug plug-in (group "Core"): the frame-rate entry, the memory,
// profiler and tracer menus on the debug main menu, the opening of their
// sub-menus, their command lines and the SHOW FPS command with its small
// frame-rate window at the top right of the screen.
#pragma once

#include "jx_diagnostics/plugin/jx_debug_plugin.h"

namespace KDebug
{

class CCorePlugin : public CKDebugPlugin
{
public:
    class CKDebugPluginHelper_CCorePlugin : public CKDebugPlugin::CKDebugPluginHelper
    {
    public:
        CKDebugPluginHelper_CCorePlugin() : CKDebugPluginHelper("CCorePlugin", "Core") {}
        CKDebugPlugin* CreatePlugin() override { return new CCorePlugin(); }
    };

    void BuildMenu(CKDebugUIMenuItem* root) override;
    bool OnSubMenuOpened(CKDebugUIControl* control) override;
    bool ExecuteCommand(const char* line) override;
    const char* GetGroupName() const override { return "Core"; }
    const char* GetName() const override { return "CCorePlugin"; }
    CKDebugUIMenuItem* GetRoot() const { return m_Root; }

    // The unit's one helper, registered at start-up.
    static CKDebugPluginHelper_CCorePlugin s_Helper;

private:
    CKDebugUIMenuItem* m_Root = nullptr;
};

// "<rate> FPS" with the profiler's frame rate, drawn at scale 2; placed at
// the top right of the screen on its first draw. No title bar or background
// while the desktop is not interactive.
class CShowFPSWindow : public CKSingletonParent<CShowFPSWindow, CKDebugUIWindow>
{
public:
    static constexpr u32 TEXT_SIZE = 16;

    CShowFPSWindow();
    ~CShowFPSWindow() override = default;
    void Draw(CKDebugUIPainter* painter) override;
    bool NeedsPlacement() const { return m_NeedsPlacement; }

private:
    bool m_NeedsPlacement;
};

} // namespace KDebug

// Referenced by the library's users at link time, so that the units holding
// the plug-in helpers (static objects nothing else names) are always linked in.
extern "C" void KDebugLinkCorePlugin();
