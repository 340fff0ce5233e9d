// Fuzz target: arbitrary lines through the renderer debug plug-in's command
// handler over a small scene (two actors of one file, a hidden entity, a
// post-process, a texture, material and light manager on a display without
// a device). The lists are refilled and every open window is drawn after
// each line, then the windows are deleted and the display's debug state is
// reset. A failed check is a finding: it aborts.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"

#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

class CKavuFuzzPainter : public CKDebugUIPainter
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
    u32 GetScreenWidth() override { return 1280; }
    u32 GetScreenHeight() override { return 720; }
    void PushClip(f32, f32, f32, f32) override {}
    void PopClip() override {}
};

class CKavuFuzzDesktop : public CKDebugUIDesktop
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

class CKavuFuzzManager : public CKDebugUIManager
{
public:
    void ExecuteCommand(const char* line) override
    {
        if (m_Plugin != nullptr)
            m_Plugin->ExecuteCommand(line);
    }
    CKDebugUIDesktop* GetDesktop() override { return &m_Desktop; }
    CKavuFuzzDesktop m_Desktop;
    CKDebugPlugin* m_Plugin = nullptr;
};

bool KavuFuzzAbortOnCheck(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::abort();
}

// The scene, made once for the whole run.
void KavuFuzzMakeScene()
{
    static bool s_Made = false;
    if (s_Made)
        return;
    s_Made = true;
    new Kavu::CDisplay();
    if (Kavu::CScene::GetInstance() == nullptr)
        new Kavu::CScene();
    if (Kavu::CTextureManager::GetInstance() == nullptr)
        new Kavu::CTextureManager();
    if (Kavu::CMaterialManager::Instance() == nullptr)
        new Kavu::CMaterialManager(64, 16);
    if (Kavu::CLightManager::GetInstance() == nullptr)
        new Kavu::CLightManager();
    if (Kavu::CPostProcessManager::GetInstance() == nullptr)
        new Kavu::CPostProcessManager();
    Kavu::CPostProcessManager::GetInstance()->Register(new Kavu::CPostProcess("Bloom"));
    const char* const names[] = {"crate_a", "crate_b"};
    for (const char* name : names)
    {
        Kavu::CActor* actor = Kavu::CreateEmptyActor(name);
        actor->SetFileName("props/crate.kwo");
        auto* body = new Kavu::CEntity();
        body->SetName("body");
        actor->AddNode(body);
        auto* lid = new Kavu::CEntity();
        lid->SetName("lid \"quoted\"");
        lid->SetVisible(false, false);
        actor->AddNode(lid);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KSetAssertHandler(&KavuFuzzAbortOnCheck);
    KavuFuzzMakeScene();
    CKavuFuzzManager manager;
    Kavu::CDebugPlugin plugin;
    manager.m_Plugin = &plugin;
    plugin.BuildMenu(&manager.m_Desktop.m_Menu);
    const std::string input(reinterpret_cast<const char*>(data), size);
    CKavuFuzzPainter painter;
    std::size_t start = 0;
    while (start <= input.size())
    {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start); // cut at a zero byte by c_str
        plugin.ExecuteCommand(line.c_str());
        plugin.OnSubMenuOpened(plugin.GetActorListByInstance());
        plugin.OnItemHighlighted(plugin.GetActorList()->GetSubItem(0));
        for (auto& window : manager.m_Desktop.m_Windows)
        {
            window->Update(16);
            window->Draw(&painter);
        }
        start = end + 1;
    }
    manager.m_Desktop.m_Windows.clear();
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    display->ResetShowFlags();
    display->SetDebugMode(Kavu::CDisplay::eDebugModeNone);
    display->SetHighlightedActor(nullptr);
    display->SetHighlightedEntity(nullptr);
    return 0;
}
