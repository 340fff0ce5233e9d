/*
 * Switches a wall's physics box on and off. Activate and Deactivate record the request and join
 * the update list; the next Update applies it through SwitchBox and leaves the list. Disable and
 * Enable go to SwitchBox directly, and m_Active tells Enable whether the box should return.
 */
#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_manager.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetWallNoWallJump);

u32 LinkWallNoWallJumpClass()
{
    return s_RegisteredCAssetWallNoWallJump;
}

CAssetWallNoWallJump::CAssetWallNoWallJump()
{
    SetPhysic(AddComponent<CComponentPhysic>());
    SetStaticObjectCulling(*this, 2, false);
}

CPhysicBody* CAssetWallNoWallJump::Box() const
{
    CComponentPhysic* physic = GetPhysic();
    return physic != nullptr ? physic->FindBody("box") : nullptr;
}

// On means all of it: the component, the body's record and the physics body itself must be
// enabled, so one of them off is enough for false.
bool CAssetWallNoWallJump::IsBoxOn() const
{
    const CPhysicBody* box = Box();
    return box != nullptr && box->m_Body != nullptr && box->m_Enabled && box->m_Body->IsEnabled() &&
           GetPhysic()->IsEnabled();
}

void CAssetWallNoWallJump::SwitchBox(bool on)
{
    CComponentPhysic* physic = GetPhysic();
    if (physic == nullptr)
    {
        return;
    }
    physic->SetEnabled(on);
    CPhysicBody* box = Box();
    CPhysicManager* physics = CPhysicManager::GetInstance();
    if (box != nullptr && physics != nullptr)
    {
        physics->SetBodyEnabled(box->m_Body, on);
    }
}

void CAssetWallNoWallJump::AskForUpdate()
{
    if (!m_OnUpdateList)
    {
        JoinUpdateList(*this);
    }
}

void CAssetWallNoWallJump::Init()
{
    CAssetActivable::Init();
    m_EnablePending = false;
    m_DisablePending = false;
    CComponentPhysic* physic = GetPhysic();
    if (physic != nullptr && Box() == nullptr)
    {
        // Brings the matrix up to date first, or the box could be placed at an old position.
        GetNode().UpdateWorldMatrix();
        physic->AddBox(GetNode().GetWorldPosition(), m_BoxHalfExtents, "box");
    }
    // An active wall gets its box at the next update through Activate; otherwise the box is
    // switched off here at once.
    if (GetSettingBool(ACTIVE_AT_START, false))
    {
        Activate();
        return;
    }
    SwitchBox(false);
}

void CAssetWallNoWallJump::Activate()
{
    m_Active = true;
    m_EnablePending = true;
    AskForUpdate();
}

void CAssetWallNoWallJump::Deactivate()
{
    m_Active = false;
    m_DisablePending = true;
    AskForUpdate();
}

void CAssetWallNoWallJump::Update(u32 dtMs)
{
    CAssetActivable::Update(dtMs);
    if (m_EnablePending)
    {
        m_EnablePending = false;
        SwitchBox(true);
    }
    if (m_DisablePending)
    {
        m_DisablePending = false;
        SwitchBox(false);
    }
    LeaveUpdateList(*this);
}

// m_Active is left as it is, so that Enable can tell an active wall from an inactive one.
void CAssetWallNoWallJump::Disable(u32 cullCategory)
{
    (void)cullCategory;
    SwitchBox(false);
}

void CAssetWallNoWallJump::Enable(u32 cullCategory)
{
    (void)cullCategory;
    if (m_Active)
    {
        SwitchBox(true);
    }
}

} // namespace game
