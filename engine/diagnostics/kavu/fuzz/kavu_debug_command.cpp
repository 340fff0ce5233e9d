// Fuzz target: arbitrary lines through the renderer debug plug-in's command
// handler over a small scene (two actors of one file, a hidden entity, a
// post-process, a texture, material and light manager, a spatial database
// and a camera, the particle managers) on a display without a device, over a
// plain render interface. The lists are refilled and every open window is
// updated and drawn after each line, then the windows are deleted and the
// display's debug state is reset. A failed check is a finding: it aborts.
#include "jx_diagnostics_kavu/plugin/jx_kavu_debug_plugin.h"

#include "jx_diagnostics/assert/jx_assert.h"
#include "jx_diagnostics/ui/jx_debug_controls.h"
#include "jx_diagnostics/ui/jx_debug_ui_headless.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/database/kavu_database.h"
#include "kavu/display/kavu_display.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/light/kavu_light_manager.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/post/kavu_post_process.h"
#include "kavu/render/kavu_render_interface.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene.h"
#include "kavu_particles/manager/kavu_particle_system_manager.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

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
    // The fog view's update issues display commands: they run on this one.
    if (Kavu::CRenderInterface::GetInstance() == nullptr)
        new Kavu::CRenderInterface();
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
    if (Kavu::CEntityParticlePyroManager::GetInstance() == nullptr)
        new Kavu::CEntityParticlePyroManager();
    if (Kavu::CParticleSystemManager::GetInstance() == nullptr)
        new Kavu::CParticleSystemManager();
    Kavu::CScene::GetInstance()->SetDatabase(new Kavu::CDatabaseDefault());
    // Held by the display for the whole run, like the managers.
    Kavu::CDisplay::GetInstance()->SetCamera(new Kavu::CCamera());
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
    CKOnePluginDebugUIManager manager;
    Kavu::CDebugPlugin plugin;
    manager.m_Plugin = &plugin;
    plugin.BuildMenu(&manager.m_Desktop.m_Menu);
    const std::string input(reinterpret_cast<const char*>(data), size);
    CKNullDebugUIPainter painter(1280, 720);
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
