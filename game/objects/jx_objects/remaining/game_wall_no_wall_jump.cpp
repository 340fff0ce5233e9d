#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/physic/game_component_physic.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetWallNoWallJump);

u32 LinkWallNoWallJumpClass()
{
    return s_RegisteredCAssetWallNoWallJump;
}

CAssetWallNoWallJump::CAssetWallNoWallJump()
{
    SetActor(AddComponent<CComponentActor>());
    SetPhysic(AddComponent<CComponentPhysic>());
}

CPhysicBody* CAssetWallNoWallJump::Box() const
{
    CComponentPhysic* physic = GetPhysic();
    return physic != nullptr ? physic->FindBody("box") : nullptr;
}

bool CAssetWallNoWallJump::IsBoxOn() const
{
    const CPhysicBody* box = Box();
    return box != nullptr && box->m_Enabled && GetPhysic()->IsEnabled();
}

void CAssetWallNoWallJump::Init()
{
    CAssetActivable::Init();
    m_SwitchPending = false;
    if (GetSettingBool(ACTIVE_AT_START, false))
    {
        return;
    }
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetBodyEnabled(Box(), false);
        physic->SetEnabled(false);
    }
}

void CAssetWallNoWallJump::Activate()
{
    m_Active = true;
    m_SwitchPending = true;
    if (!m_OnUpdateList)
    {
        m_JoinedForSwitch = true;
        JoinUpdateList(*this);
    }
}

void CAssetWallNoWallJump::Update(u32 dtMs)
{
    CAssetActivable::Update(dtMs);
    if (!m_SwitchPending)
    {
        return;
    }
    m_SwitchPending = false;
    if (CComponentPhysic* physic = GetPhysic())
    {
        physic->SetEnabled(true);
        physic->SetBodyEnabled(Box(), true);
    }
    if (m_JoinedForSwitch)
    {
        m_JoinedForSwitch = false;
        LeaveUpdateList(*this);
    }
}

} // namespace game
