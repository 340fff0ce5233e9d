// What the display asks of the scene, material, lighting, particle and
// animation layers, gathered in one seam. The display calls each operation
// at its fixed point (construction, Init, frame begin, destruction); the
// layers install an implementation before the display is constructed. The
// default does nothing and creates nothing.
#pragma once

#include "jx_core/base/jx_types.h"

namespace Kavu
{

class CCamera;
class CLight;
class CNode;
class CRenderStage;
class CShadowContext;
class CReflectionNodeConverter;
class CMaterialManager;
class CLightManager;
class IMaterial;

class CDisplayServices
{
public:
    virtual ~CDisplayServices() = default;

    // Construction, when the singleton is absent: scene, animation-data
    // manager, particle manager; and the geometry, animation key-buffer and
    // face-tree resource managers the display owns.
    virtual void CreateScene() {}
    virtual void CreateAnimationDataManager() {}
    virtual void CreateParticleManager() {}
    virtual void CreateResourceManagers() {}

    // Construction of the device display: the material and light managers.
    // The display owns what it gets (null: none) and hands each back to the
    // matching Delete at its destruction.
    virtual CMaterialManager* CreateMaterialManager() { return nullptr; }
    virtual CLightManager* CreateLightManager() { return nullptr; }

    // Render thread, around a mode change: the light manager releases and
    // re-creates its device objects (shadow targets). Only with a manager.
    virtual void OnLightManagerLost(CLightManager* manager) { (void)manager; }
    virtual void OnLightManagerReset(CLightManager* manager) { (void)manager; }

    // A mode change, on the game thread: the render stages of the scene's
    // renderer hear that the device objects went, then that they are back.
    virtual void OnRenderStagesLost() {}
    virtual void OnRenderStagesReset() {}

    // Init: the light manager, the default depth-only materials (answers an
    // opaque material handle, null when none), the particle manager.
    virtual void InitLightManager() {}
    virtual void* CreateDefaultMaterial(const char* name, const char* effectName)
    {
        (void)name;
        (void)effectName;
        return nullptr;
    }
    virtual void InitParticleManager() {}
    // Init, before the light manager: one of the debug modes' materials,
    // drawn with the effect, kept out of saved banks (null: none).
    virtual IMaterial* CreateDebugMaterial(const char* name, const char* effectName)
    {
        (void)name;
        (void)effectName;
        return nullptr;
    }

    // Every frame begin: the materials waiting for upload.
    virtual void UploadPendingMaterials() {}

    // Factories of the display's slots.
    virtual CRenderStage* CreateDefaultRenderStage() { return nullptr; }
    virtual CShadowContext* CreateShadowContext(CLight* light, bool depth)
    {
        (void)light;
        (void)depth;
        return nullptr;
    }
    virtual CShadowContext* CreateGlobalShadowContext(CLight* light)
    {
        (void)light;
        return nullptr;
    }

    // Figures of the statistics overlay, in bytes.
    virtual u32 GetAnimationMemoryUsed() { return 0; }
    virtual u32 GetGeometryMemoryUsed() { return 0; }

    // Destruction, in the display's order: the scene first; then (after the
    // debug font and render targets) the particle manager; the default
    // materials, the material and light managers and the resource managers;
    // the animation-data manager last.
    virtual void DeleteScene() {}
    virtual void DeleteParticleManager() {}
    virtual void ReleaseDefaultMaterial(void* material) { (void)material; }
    virtual void ReleaseDebugMaterial(IMaterial* material) { (void)material; }
    virtual void DeleteMaterialManager(CMaterialManager* manager) { (void)manager; }
    virtual void DeleteLightManager(CLightManager* manager) { (void)manager; }
    virtual void DeleteResourceManagers() {}
    virtual void DeleteAnimationDataManager() {}
};

// The installed services (never null). Null restores the default; answers
// the previous one.
CDisplayServices* SetDisplayServices(CDisplayServices* services);
CDisplayServices* GetDisplayServices();
// The services that do nothing, in place while no layer installed its own.
CDisplayServices* GetDefaultDisplayServices();

} // namespace Kavu
