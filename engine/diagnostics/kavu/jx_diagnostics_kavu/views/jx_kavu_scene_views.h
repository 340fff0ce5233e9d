// Views of one object of the running scene, by name: the actor view and the
// entity view with its list of the entity's materials. Each looks its object
// up again at every draw, so it follows the scene as objects come and go;
// opening one highlights its object. Main thread only.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

namespace Kavu
{

class CEntity;

// The name of one render-flag bit ("Unknown" for a bit without a name).
const char* GetRenderFlagName(u32 flag);

class CDebugViewActorWindow : public CKDebugUIWindow
{
public:
    void SetTarget(const char* actorName);
    void Activate() override;
    void Draw(CKDebugUIPainter* painter) override;
};

class CDebugViewEntityWindow : public CKDebugUIWindow
{
public:
    CDebugViewEntityWindow();
    void SetTarget(const char* actorName, const char* entityName);
    // The materials of the shown entity, one row per sequence that has one.
    void RefreshMaterials();
    void Activate() override;
    void Draw(CKDebugUIPainter* painter) override;

    const char* GetActorName() const { return m_ActorName.GetText(); }
    CKDebugUIList* GetMaterialList() const { return m_Materials; }

protected:
    bool m_MaterialsListed = false;
    CKStr m_ActorName;
    CKDebugUIList* m_Materials;
    CEntity* m_ShownEntity = nullptr;
};

} // namespace Kavu
