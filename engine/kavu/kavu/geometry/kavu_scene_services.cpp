/*
 * Makes a manager only when no instance of it exists yet and later deletes just those it made; a
 * manager found already running leaves its pointer null, and deleting null does nothing.
 */
#include "kavu/geometry/kavu_scene_services.h"

#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"

namespace Kavu
{

CSceneDisplayServices::~CSceneDisplayServices()
{
    // Runs this class's version even in a derived object, whose own part is already destroyed.
    DeleteResourceManagers();
}

void CSceneDisplayServices::CreateResourceManagers()
{
    if (CGeometryManager::Instance() == nullptr)
    {
        m_Geometry = new CGeometryManager();
    }
    if (CFaceTreeManager::Instance() == nullptr)
    {
        m_FaceTrees = new CFaceTreeManager();
    }
}

void CSceneDisplayServices::DeleteResourceManagers()
{
    delete m_Geometry;
    m_Geometry = nullptr;
    delete m_FaceTrees;
    m_FaceTrees = nullptr;
}

u32 CSceneDisplayServices::GetGeometryMemoryUsed()
{
    // Without the qualifier this member would call itself.
    return Kavu::GetGeometryMemoryUsed();
}

} // namespace Kavu
