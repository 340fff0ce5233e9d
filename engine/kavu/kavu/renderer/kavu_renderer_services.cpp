/*
 * Connects the scene renderer to the display's device lost and reset notifications, and brings
 * scene and stage lighting up alongside. Installing claims the display slot first and adds both
 * lighting layers only if that succeeded. The renderer is looked up again at each notification, so
 * no pointer to it is kept here.
 */
#include "kavu/renderer/kavu_renderer_services.h"

#include "kavu/renderer/kavu_renderer.h"
#include "kavu/renderer/kavu_stage_lighting.h"
#include "kavu/world/kavu_scene.h"

namespace Kavu
{

namespace
{

CRendererDisplayServices g_RendererServices;

CRenderer* SceneRenderer()
{
    CScene* scene = CScene::GetInstance();
    // The cast gives null for a renderer of another class, and both notifications then do nothing.
    return scene != nullptr ? dynamic_cast<CRenderer*>(scene->GetRenderer()) : nullptr;
}

} // namespace

bool CRendererDisplayServices::InstallIfDefault()
{
    if (GetDisplayServices() != GetDefaultDisplayServices())
    {
        return false;
    }
    SetDisplayServices(&g_RendererServices);
    InstallSceneLightingIfDefault();
    CStageLighting::InstallIfDefault();
    return true;
}

void CRendererDisplayServices::Uninstall()
{
    if (GetDisplayServices() == &g_RendererServices)
    {
        SetDisplayServices(nullptr);
    }
    UninstallSceneLighting();
    CStageLighting::Uninstall();
}

void CRendererDisplayServices::OnRenderStagesLost()
{
    if (CRenderer* renderer = SceneRenderer())
    {
        renderer->NotifyDeviceLost();
    }
}

void CRendererDisplayServices::OnRenderStagesReset()
{
    if (CRenderer* renderer = SceneRenderer())
    {
        renderer->NotifyDeviceReset();
    }
}

} // namespace Kavu
