/*
 * Switches this object's physics bodies on or off when it is activated or deactivated. Init fits
 * the collision box and applies the state at start. Activate and Deactivate only record the wanted
 * state through Request, which joins the update list; the next Update applies it and leaves the
 * list again.
 */
#include "jx_objects/remaining/game_activable_physic.h"

#include "jx_objects/remaining/game_alternative_death_zone.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/physic/game_component_physic.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetActivablePhysic);

u32 LinkActivablePhysicClass()
{
    return s_RegisteredCAssetActivablePhysic;
}

u32 LinkPassageObjectClasses()
{
    // Calling both functions is what counts; the XOR just folds their results into one return
    // value.
    return LinkActivablePhysicClass() ^ LinkAlternativeDeathZoneClass();
}

CAssetActivablePhysic::CAssetActivablePhysic()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, 1, false);
}

void CAssetActivablePhysic::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
    m_EnabledAtStart = GetSettingBool(ENABLE_AT_START, false);
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr)
    {
        return;
    }
    // A "collision" of another shape (or none) keeps what its data made.
    physic->ReshapeBox(physic->FindBody("collision"), CKVector2(m_BoxHalfExtents.x, m_BoxHalfExtents.z));
    physic->SetEnabled(m_EnabledAtStart);
}

// A later request overwrites a pending one: Activate followed by Deactivate before the next update
// applies only the state at start.
void CAssetActivablePhysic::Request(bool enabled)
{
    m_ChangePending = true;
    m_Target = enabled;
    if (!m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
}

void CAssetActivablePhysic::Activate()
{
    m_Active = true;
    Request(!m_EnabledAtStart);
}

void CAssetActivablePhysic::Deactivate()
{
    m_Active = false;
    Request(m_EnabledAtStart);
}

void CAssetActivablePhysic::Update(u32 dtMs)
{
    CAssetActivable::Update(dtMs);
    if (!m_ChangePending)
    {
        return;
    }
    m_ChangePending = false;
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetEnabled(m_Target);
    }
    LeaveUpdateList(*this);
}

} // namespace game
