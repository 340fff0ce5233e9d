// Fuzz target: arbitrary lines through the core plug-in's command handler
// (the matcher, TRACER, PROFILER, MEMORY and SHOW FPS) with a desktop that
// keeps the windows the commands open; each window is drawn and updated once,
// then deleted. A failed check is a finding: it aborts.
#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/core_plugin/jx_core_plugin.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

class CNullPainter : public CKDebugUIPainter
{
public:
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
    u32 GetScreenWidth() override { return 1024; }
    u32 GetScreenHeight() override { return 576; }
    void PushClip(f32, f32, f32, f32) override {}
    void PopClip() override {}
};

class CDesktop : public CKDebugUIDesktop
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

class CManager : public CKDebugUIManager
{
public:
    void ExecuteCommand(const char* line) override
    {
        if (m_Plugin != nullptr)
            m_Plugin->ExecuteCommand(line);
    }
    CKDebugUIDesktop* GetDesktop() override { return &m_Desktop; }
    CDesktop m_Desktop;
    CKDebugPlugin* m_Plugin = nullptr;
};

bool AbortOnCheck(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KSetAssertHandler(&AbortOnCheck);
    CManager manager;
    KDebug::CCorePlugin plugin;
    manager.m_Plugin = &plugin;
    plugin.BuildMenu(&manager.m_Desktop.m_Menu);
    const std::string input(reinterpret_cast<const char*>(data), size);
    CNullPainter painter;
    std::size_t start = 0;
    while (start <= input.size())
    {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start); // cut at a zero byte by c_str
        plugin.ExecuteCommand(line.c_str());
        for (auto& window : manager.m_Desktop.m_Windows)
        {
            window->Update(16);
            window->Draw(&painter);
        }
        start = end + 1;
    }
    manager.m_Desktop.m_Windows.clear();
    return 0;
}
