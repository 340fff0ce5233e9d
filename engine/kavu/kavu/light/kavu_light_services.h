// The lighting layer's seams: Kavu::CLightingDisplayServices (the display's
// light manager, its device loss and reset, the shadow contexts, and the
// light and ambient-box classes in the class factory) and the scene's
// lighting seam over Kavu::CLight and Kavu::CLightManager. The device
// display installs both for its lifetime.
#pragma once

#include "kavu/animation/kavu_animation_services.h"
#include "kavu/world/kavu_scene_seams.h"

namespace Kavu
{

class CLightingDisplayServices : public CAnimationDisplayServices
{
public:
    void CreateScene() override;
    CLightManager* CreateLightManager() override;
    void InitLightManager() override;
    void OnLightManagerLost(CLightManager* manager) override;
    void OnLightManagerReset(CLightManager* manager) override;
    // Only the manager these services made.
    void DeleteLightManager(CLightManager* manager) override;

    static bool InstallIfDefault();
    static void Uninstall();

private:
    CLightManager* m_Made = nullptr;
};

// The scene's lighting seam: lights are Kavu::CLight nodes, the render side
// is the light manager singleton (nothing without one).
class CSceneLightingLayer : public ISceneLighting
{
public:
    CLightRenderData* GetLightRenderData(CNode* light) override;
    void UpdateLight(CNode* light, u32 flags) override;
    u32 GetReferenceHash(CNode* light) override;
    void SetReferenceNode(CNode* light, CNode* node, u32 hash) override;
    void SetLightsValue(CNode* light, u32 value) override;
    void AddLight(CLightRenderData* light) override;
    void RemoveLight(CLightRenderData* light) override;
    void AddAmbientBox(CNode* box) override;
    void AddAmbientBoxAt(CNode* box, const CKMatrix4x3& world) override;
    void MoveAmbientBox(CNode* box, const CKMatrix4x3& world) override;
    void RemoveAmbientBox(CNode* box) override;
    void BuildLightOctree(const CAabb& bounds) override;
    void TearDownLightOctree() override;
};

// The scene's lighting seam over the light manager, installed only when no
// other seam is (a test's own stays); true when it did.
bool InstallSceneLightingIfDefault();
// Removes it when it is the installed one.
void UninstallSceneLighting();

// The light ('KLIG', 'KLIT') and ambient-box ('CABO') creators, added to
// the factory once; false without a factory or without room.
bool RegisterLightClasses();

} // namespace Kavu
