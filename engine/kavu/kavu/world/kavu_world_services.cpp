/*
 * Makes the display's scene only when no scene instance exists yet, and keeps a pointer to just
 * the one it made, so DeleteScene leaves a scene created elsewhere alone.
 */
#include "kavu/world/kavu_world_services.h"

#include "kavu/world/kavu_scene.h"

namespace Kavu
{

namespace
{
CWorldDisplayServices g_WorldServices;
} // namespace

CWorldDisplayServices::~CWorldDisplayServices()
{
    DeleteScene();
}

void CWorldDisplayServices::CreateScene()
{
    if (CScene::GetInstance() == nullptr)
    {
        m_Scene = new CScene();
    }
}

void CWorldDisplayServices::DeleteScene()
{
    delete m_Scene;
    // Cleared so that the destructor's own call, after an explicit DeleteScene, deletes nothing.
    m_Scene = nullptr;
}

bool CWorldDisplayServices::InstallIfDefault()
{
    if (GetDisplayServices() != GetDefaultDisplayServices())
    {
        return false;
    }
    SetDisplayServices(&g_WorldServices);
    return true;
}

void CWorldDisplayServices::Uninstall()
{
    if (GetDisplayServices() == &g_WorldServices)
    {
        SetDisplayServices(nullptr);
    }
}

} // namespace Kavu
