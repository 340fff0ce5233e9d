// Views of one object of the running scene, by name: the actor view and the
// entity view with its list of the entity's materials. Each looks its object
// up again at every draw, so it follows the scene as objects come and go;
// opening one highlights its object. The pick view shows the entity at the
// centre of the screen. Main thread only.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

#include "jx_core/math/jx_math_vector.h"

#include <atomic>
#include <memory>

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

// What one ray cast of the pick view found: written on the render thread,
// read by the view at its next draw. Shared with the command, so that a view
// closed while its cast is queued leaves nothing dangling.
struct SDebugPickResult
{
    std::atomic<CEntity*> m_Hit{nullptr};
    std::atomic<bool> m_Answered{false};
};

// The entity at the centre of the screen: at each draw it takes the hit of
// the cast it queued at the draw before, then queues one along the current
// camera's centre ray (the render thread owns the spatial database). The
// first hit that an actor of the scene still holds becomes its target;
// without a camera, a hit, or such an actor it keeps the last one.
class CDebugViewEntityPickWindow : public CDebugViewEntityWindow
{
public:
    CDebugViewEntityPickWindow();
    void Draw(CKDebugUIPainter* painter) override;

    // The points of the screen's centre at depth 0 (near) and 0.999 (just
    // short of the far plane), through the inverse of view x projection.
    static bool CentreSegment(const CKMatrix4& view, const CKMatrix4& projection, CKVector3* nearPoint,
                              CKVector3* farPoint);
    CEntity* GetShownEntity() const { return m_ShownEntity; }
    bool IsCastPending() const { return m_Pending; }

private:
    void TakeHit(CEntity* hit);

    CEntity* m_LastListed = nullptr;
    std::shared_ptr<SDebugPickResult> m_Result;
    bool m_Pending = false;
};

} // namespace Kavu
