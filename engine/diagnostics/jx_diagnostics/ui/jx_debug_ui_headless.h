// The debug UI without a screen: a painter that draws nothing (text measured
// at 8 x 10 units a character), a desktop that keeps the windows it is given,
// and a manager that hands each command line to one plug-in. For programs
// that drive plug-ins and their windows without a display (the fuzz targets).
#pragma once

#include "jx_diagnostics/plugin/jx_debug_plugin.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <cstring>
#include <memory>
#include <vector>

class CKNullDebugUIPainter : public CKDebugUIPainter
{
public:
    CKNullDebugUIPainter(u32 width, u32 height) : m_Width(width), m_Height(height) {}

    void DrawFrame(f32, f32, f32, f32, s32, CKDebugUIColor) override {}
    void FillRect(f32, f32, f32, f32, s32, CKDebugUIColor) override {}
    void DrawTextScaled(const char*, f32, f32, f32, s32, CKDebugUIColor) override {}
    void DrawText(const char*, f32, f32, s32, CKDebugUIColor) override {}
    void DrawTextClipped(const char*, f32, f32, f32, f32, f32, f32, s32, CKDebugUIColor) override {}
    void GetTextSizeScaled(const char* text, f32 scale, f32* w, f32* h) override
    {
        if (w)
            *w = f32(std::strlen(text)) * 8 * scale;
        if (h)
            *h = 10 * scale;
    }
    void GetTextSize(const char* text, f32* w, f32* h) override { GetTextSizeScaled(text, 1, w, h); }
    void DrawPicture(const char*, f32, f32, f32, f32) override {}
    void DrawLine(f32, f32, f32, f32, s32, CKDebugUIColor) override {}
    u32 GetScreenWidth() override { return m_Width; }
    u32 GetScreenHeight() override { return m_Height; }
    void PushClip(f32, f32, f32, f32) override {}
    void PopClip() override {}

private:
    u32 m_Width;
    u32 m_Height;
};

class CKKeepingDebugUIDesktop : public CKDebugUIDesktop
{
public:
    CKDebugUIMenuItem* AddMenu(const char* text, const char* command, u32 value) override
    {
        return m_Menu.AddMenu(text, command, value);
    }
    void AddWindow(CKDebugUIWindow* window, bool) override { m_Windows.emplace_back(window); }
    bool IsInteractive() override { return true; }
    bool IsActivationBlocked(bool) override { return false; }
    CKDebugUIMenuItem* GetMainMenu() override { return &m_Menu; }
    CKDebugUIWindow* FindWindow(const char*) override { return nullptr; }
    void ShowWindow(CKDebugUIWindow* window) override { window->Activate(); }

    CKDebugUIMenuItem m_Menu;
    std::vector<std::unique_ptr<CKDebugUIWindow>> m_Windows;
};

class CKOnePluginDebugUIManager : public CKDebugUIManager
{
public:
    void ExecuteCommand(const char* line) override
    {
        if (m_Plugin != nullptr)
            m_Plugin->ExecuteCommand(line);
    }
    CKDebugUIDesktop* GetDesktop() override { return &m_Desktop; }

    CKKeepingDebugUIDesktop m_Desktop;
    CKDebugPlugin* m_Plugin = nullptr;
};
