// Test doubles of the debug UI's host: a painter that logs every call in
// order with its arguments and answers fixed text sizes, and a desktop and
// manager that keep the windows, the commands and the activations they see.
#pragma once

#include "jx_diagnostics/plugin/jx_debug_plugin.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <memory>
#include <string>
#include <vector>

namespace uitest
{

// Text is m_CharWidth units per character and m_TextHeight units high, both
// times the scale. Calls are logged as "Name(arg,arg,...)"; colours as their
// index, or "#rrggbbaa" for the custom colour.
class CRecordingPainter : public CKDebugUIPainter
{
public:
    void DrawFrame(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) override;
    void FillRect(f32 left, f32 top, f32 right, f32 bottom, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawTextScaled(const char* text, f32 x, f32 y, f32 scale, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawText(const char* text, f32 x, f32 y, s32 colourIndex, CKDebugUIColor colour) override;
    void DrawTextClipped(const char* text, f32 x, f32 y, f32 clipLeft, f32 clipTop, f32 clipRight, f32 clipBottom,
                         s32 colourIndex, CKDebugUIColor colour) override;
    void GetTextSizeScaled(const char* text, f32 scale, f32* width, f32* height) override;
    void GetTextSize(const char* text, f32* width, f32* height) override;
    void DrawPicture(const char* name, f32 left, f32 top, f32 right, f32 bottom) override;
    void DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, s32 colourIndex, CKDebugUIColor colour) override;
    u32 GetScreenWidth() override { return m_ScreenWidth; }
    u32 GetScreenHeight() override { return m_ScreenHeight; }
    void PushClip(f32 left, f32 top, f32 right, f32 bottom) override;
    void PopClip() override;

    // The logged calls whose text starts with prefix (all for "").
    std::vector<std::string> Calls(const std::string& prefix = "") const;
    // The texts drawn, in order.
    std::vector<std::string> Texts() const;
    void Clear() { m_Log.clear(); }

    std::vector<std::string> m_Log;
    bool m_LogMeasures = false;
    f32 m_CharWidth = 6.0f;
    f32 m_TextHeight = 10.0f;
    u32 m_ScreenWidth = 800;
    u32 m_ScreenHeight = 600;
    std::vector<std::string> m_DrawnTexts;
};

class CTestDesktop : public CKDebugUIDesktop
{
public:
    CTestDesktop();
    ~CTestDesktop() override;
    CKDebugUIMenuItem* AddMenu(const char* displayText, const char* command, u32 userValue) override;
    void AddWindow(CKDebugUIWindow* window, bool flag) override;
    bool IsInteractive() override { return m_Interactive; }
    bool IsActivationBlocked(bool flag) override;
    CKDebugUIMenuItem* GetMainMenu() override { return m_MainMenu.get(); }
    CKDebugUIWindow* FindWindow(const char* name) override;
    void ShowWindow(CKDebugUIWindow* window) override;

    void DeleteWindows();
    std::unique_ptr<CKDebugUIMenuItem> m_MainMenu;
    std::vector<CKDebugUIWindow*> m_Windows;
    std::vector<bool> m_AddFlags;
    u32 m_Activations = 0; // every Activate asks IsActivationBlocked once
    bool m_Interactive = true;
    bool m_Blocked = false;
};

// The manager: keeps the command lines and offers each to the plug-ins,
// in order, until one answers true.
class CTestManager : public CKDebugUIManager
{
public:
    CTestManager() = default;
    ~CTestManager() override = default;
    void ExecuteCommand(const char* line) override;
    CKDebugUIDesktop* GetDesktop() override { return &m_Desktop; }

    CTestDesktop m_Desktop;
    std::vector<std::string> m_Commands;
    std::vector<CKDebugPlugin*> m_Plugins;
};

// Replaces the assertion handler for its lifetime and keeps the reports.
class CAssertRecorder
{
public:
    CAssertRecorder();
    ~CAssertRecorder();
    CAssertRecorder(const CAssertRecorder&) = delete;
    CAssertRecorder& operator=(const CAssertRecorder&) = delete;
    // Reports that name the expression, in order.
    std::vector<std::string> m_Reports;
    bool Reported(const std::string& expression) const;

private:
    bool (*m_Previous)(const char*);
};

} // namespace uitest
