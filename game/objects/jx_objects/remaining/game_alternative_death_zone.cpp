/*
 * Kills the player when it is inside a trigger box during a deadly beat. The trigger callbacks
 * record whether the player is inside, OnBeat records whether the current step is deadly, and
 * Update kills once both hold, whichever came first.
 */
#include "jx_objects/remaining/game_alternative_death_zone.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_trigger.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetAlternativeDeathZone);

u32 LinkAlternativeDeathZoneClass()
{
    return s_RegisteredCAssetAlternativeDeathZone;
}

CAssetAlternativeDeathZone::CAssetAlternativeDeathZone()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    SetStaticObjectCulling(*this, 1, true);
}

void CAssetAlternativeDeathZone::Init()
{
    CAssetRhythmic::Init();
    if (CComponentTrigger* trigger = GetTrigger())
    {
        trigger->AddTriggerBox(m_BoxHalfExtents);
        m_TriggerPositionDirty = true;
    }
}

void CAssetAlternativeDeathZone::OnBeat(u32 step)
{
    CLevel* level = CLevel::GetInstance();
    const bool transition = level != nullptr && level->GetClock().IsInTransition();
    // The bound is tested first so that the mask is never read past its 16 steps. The result holds
    // until the next beat: with step 4 marked, a player who enters between beats 4 and 5 dies too.
    // Without a level no transition is assumed.
    m_Deadly = step < 16 && m_BeatMask[step] && !transition;
}

void CAssetAlternativeDeathZone::OnTriggerEnter(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = true;
    }
}

void CAssetAlternativeDeathZone::OnTriggerExit(CContactInfo& contact)
{
    if (PlayerOfContact(contact) != nullptr)
    {
        m_PlayerInside = false;
    }
}

void CAssetAlternativeDeathZone::Update(u32 dtMs)
{
    CAssetRhythmic::Update(dtMs);
    if (!m_PlayerInside || !m_Deadly)
    {
        return;
    }
    // Who respawns inside must be reported in again before another kill.
    m_PlayerInside = false;
    if (CAssetPlayer* player = LevelPlayer())
    {
        KillPlayerOnce(*player);
    }
}

void CAssetAlternativeDeathZone::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
    // Culling also ends the updates, and with them the check that kills.
    LeaveUpdateList(*this);
}

void CAssetAlternativeDeathZone::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, true);
    JoinUpdateList(*this);
}

} // namespace game
