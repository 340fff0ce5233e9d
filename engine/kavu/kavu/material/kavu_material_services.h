// Kavu::CMaterialDisplayServices: the display services of the material
// layer over the scene layer's (the scene, geometry and face trees): the device display's material manager, the
// two shared depth-only materials its Init makes, and the upload of the
// materials that changed at every frame begin.
#pragma once

#include "kavu/world/kavu_world_services.h"

namespace Kavu
{

class CMaterialDisplayServices : public CWorldDisplayServices
{
public:
    // A KavuDx9::CMaterialManager for the display being constructed.
    CMaterialManager* CreateMaterialManager() override;
    // A material of that name drawn with the effect, bound.
    void* CreateDefaultMaterial(const char* name, const char* effectName) override;
    void ReleaseDefaultMaterial(void* material) override;
    IMaterial* CreateDebugMaterial(const char* name, const char* effectName) override;
    void ReleaseDebugMaterial(IMaterial* material) override;
    void UploadPendingMaterials() override;
    void DeleteMaterialManager(CMaterialManager* manager) override;
};

} // namespace Kavu
