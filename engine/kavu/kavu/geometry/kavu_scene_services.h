// Kavu::CSceneDisplayServices: the display services of the scene layer. The
// display's construction makes the geometry and face-tree managers (those
// that do not exist yet), its destruction deletes the ones it made, and the
// statistics overlay reads the geometry memory. The material, lighting and
// particle layers derive from it.
#pragma once

#include "kavu/display/kavu_display_services.h"

namespace Kavu
{

class CGeometryManager;
class CFaceTreeManager;

class CSceneDisplayServices : public CDisplayServices
{
public:
    ~CSceneDisplayServices() override;
    void CreateResourceManagers() override;
    void DeleteResourceManagers() override;
    u32 GetGeometryMemoryUsed() override;

private:
    CGeometryManager* m_Geometry = nullptr;
    CFaceTreeManager* m_FaceTrees = nullptr;
};

} // namespace Kavu
