/*
 * Gives the display its material operations without exposing the manager's details: each call
 * fetches the current manager and, apart from creating or deleting one, does nothing or answers
 * null when there is none. Materials are made by name and released through the manager's Destroy,
 * so they follow its deferred deletion.
 */
#include "kavu/material/kavu_material_services.h"

#include "kavu/device/kavu_dx9_display.h"
#include "kavu/material/kavu_material_manager.h"

namespace Kavu
{

CMaterialManager* CMaterialDisplayServices::CreateMaterialManager()
{
    // The cast gives null if the current display is absent or of another class; the manager is
    // made all the same.
    return new KavuDx9::CMaterialManager(dynamic_cast<KavuDx9::CDisplay*>(CDisplay::GetInstance()));
}

void* CMaterialDisplayServices::CreateDefaultMaterial(const char* name, const char* effectName)
{
    CMaterialManager* manager = CMaterialManager::Instance();
    CMaterial* material = manager != nullptr ? manager->Find(manager->CreateByName(name, CLASS_TAG_MATERIAL)) : nullptr;
    if (material == nullptr)
    {
        return nullptr;
    }
    // A material already bound keeps its effect, and effectName is then ignored.
    if (!material->IsEffectBound())
    {
        material->SetEffectName(effectName);
        material->BindEffect();
    }
    return material;
}

void CMaterialDisplayServices::ReleaseDefaultMaterial(void* material)
{
    CMaterialManager* manager = CMaterialManager::Instance();
    if (manager != nullptr && material != nullptr)
    {
        // The void pointer must be the one CreateDefaultMaterial answered. An IMaterial pointer
        // passed as void* would skip the base-class adjustment and give a wrong address.
        manager->Destroy(static_cast<CMaterial*>(material));
    }
}

IMaterial* CMaterialDisplayServices::CreateDebugMaterial(const char* name, const char* effectName)
{
    CMaterialManager* manager = CMaterialManager::Instance();
    CMaterial* material = manager != nullptr ? manager->Find(manager->CreateByName(name, CLASS_TAG_MATERIAL)) : nullptr;
    if (material == nullptr)
    {
        return nullptr;
    }
    // The name has to be set before BindEffect, which looks the effect up by it.
    material->SetEffectName(effectName);
    material->SetSaved(true);
    material->BindEffect();
    return material;
}

void CMaterialDisplayServices::ReleaseDebugMaterial(IMaterial* material)
{
    CMaterialManager* manager = CMaterialManager::Instance();
    if (manager != nullptr && material != nullptr)
    {
        manager->Destroy(static_cast<CMaterial*>(material));
    }
}

void CMaterialDisplayServices::UploadPendingMaterials()
{
    if (CMaterialManager* manager = CMaterialManager::Instance())
    {
        manager->UploadDirty();
    }
}

void CMaterialDisplayServices::DeleteMaterialManager(CMaterialManager* manager)
{
    delete manager;
}

} // namespace Kavu
