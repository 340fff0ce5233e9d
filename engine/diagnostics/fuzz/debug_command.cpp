// Fuzz target: arbitrary lines through the core plug-in's command handler
// (the matcher, TRACER, PROFILER, MEMORY and SHOW FPS) with a desktop that
// keeps the windows the commands open; each window is drawn and updated once,
// then deleted. A failed check is a finding: it aborts.
#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/core_plugin/jx_core_plugin.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"
#include "jx_diagnostics/ui/jx_debug_ui_headless.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

bool AbortOnCheck(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KSetAssertHandler(&AbortOnCheck);
    CKOnePluginDebugUIManager manager;
    KDebug::CCorePlugin plugin;
    manager.m_Plugin = &plugin;
    plugin.BuildMenu(&manager.m_Desktop.m_Menu);
    const std::string input(reinterpret_cast<const char*>(data), size);
    CKNullDebugUIPainter painter(1024, 576);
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
