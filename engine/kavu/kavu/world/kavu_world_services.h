// Kavu::CWorldDisplayServices: the scene layer's display services: the
// geometry and face-tree managers (CSceneDisplayServices) and the scene the
// display makes at construction and deletes first at destruction. The
// device display installs them for its lifetime when no other layer
// installed services of its own.
#pragma once

#include "kavu/geometry/kavu_scene_services.h"

namespace Kavu
{

class CScene;

class CWorldDisplayServices : public CSceneDisplayServices
{
public:
    ~CWorldDisplayServices() override;
    void CreateScene() override;
    void DeleteScene() override;

    // Installs the process-wide instance when the default services are in
    // place; true when it did.
    static bool InstallIfDefault();
    // Removes it when it is the installed one.
    static void Uninstall();

private:
    CScene* m_Scene = nullptr;
};

} // namespace Kavu
