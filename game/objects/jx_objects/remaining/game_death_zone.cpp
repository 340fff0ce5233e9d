/*
 * Kills a player who touches a trigger and, for the box zone, blows up certain spiders as well.
 * Init makes the box and looks up the node to follow; Update then copies that node's world
 * position. Contacts arrive in OnTriggerEnter, which counts a kill and may pass it on to the boss.
 * Culling switches both kinds of zone off and on through their trigger, while the mesh zone keeps
 * no count and makes no box.
 */
#include "jx_objects/remaining/game_death_zone.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_spider_objects.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/level/game_level.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/settings/game_settings.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetDeathZone);
JX_REGISTER_ASSET_CLASS(CAssetDeathZoneMesh);

u32 LinkDeathZoneClass()
{
    return s_RegisteredCAssetDeathZone ^ s_RegisteredCAssetDeathZoneMesh;
}

CAssetDeathZone::CAssetDeathZone()
{
    SetTrigger(AddComponent<CComponentTrigger>());
}

void CAssetDeathZone::Init()
{
    CComponentTrigger* trigger = GetTrigger();
    // A description that gives the zone its sensor (the dub boss's strips)
    // keeps it.
    if (trigger != nullptr && trigger->GetBodyCount() == 0)
    {
        trigger->AddTriggerBox(m_BoxHalfExtents);
        m_TriggerPositionDirty = true;
    }
    const std::string node = GetSettingString(NODE_TO_FOLLOW, "");
    CLevel* level = CLevel::GetInstance();
    m_Followed = !node.empty() && level != nullptr ? level->FindSceneNode(KCRC32StringNoCase(node.c_str())) : nullptr;
    // Without a node Update has no position to copy, so the zone leaves the update list. Enable
    // and Disable test m_Followed for the same reason.
    if (m_Followed == nullptr)
    {
        LeaveUpdateList(*this);
    }
    m_DebugTexture = TakeTexture("white");
}

void CAssetDeathZone::Update(u32 dtMs)
{
    CAsset::Update(dtMs);
    if (m_Followed == nullptr)
    {
        return;
    }
    // The node's matrix is brought up to date first, or the zone could take a position from before
    // the node last moved.
    m_Followed->UpdateWorldMatrix();
    SetPosition(m_Followed->GetWorldPosition());
}

void CAssetDeathZone::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
    if (m_Followed != nullptr)
    {
        LeaveUpdateList(*this);
    }
}

void CAssetDeathZone::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, true);
    if (m_Followed != nullptr)
    {
        JoinUpdateList(*this);
    }
}

void CAssetDeathZone::SetBoxSize(const CKVector3& halfExtents)
{
    m_BoxHalfExtents = halfExtents;
    CComponentTrigger* trigger = GetTrigger();
    if (trigger == nullptr)
    {
        return;
    }
    // An existing box is reshaped in place from x and z alone: (3, 1, 5) passes (3, 5). Without a
    // body a new box is added, and if that happens before Init, Init finds the body and adds no
    // second one.
    if (trigger->GetBodyCount() > 0)
    {
        trigger->ReshapeBox(trigger->GetPhysicBody(0), CKVector2(halfExtents.x, halfExtents.z));
        return;
    }
    trigger->AddTriggerBox(halfExtents);
    m_TriggerPositionDirty = true;
}

void CAssetDeathZone::GiveBossHitBack()
{
    const CGameSettings* settings = CGameSettings::GetInstance();
    if (settings == nullptr || settings->GetThemeLetter() != BOSS_THEME || settings->m_CurrentLevel != BOSS_LEVEL)
    {
        return;
    }
    CAssetManager* manager = ObjectAssetManager();
    CAsset* boss = manager != nullptr ? FindFirst(*manager, IDeathZoneBoss::CLASS_ID) : nullptr;
    // The cast reaches the boss through its role without knowing the class. It also gives null for
    // a null boss, so a missing manager or boss needs no test of its own.
    if (auto* role = dynamic_cast<IDeathZoneBoss*>(boss))
    {
        role->OnDeathZoneKill();
    }
}

void CAssetDeathZone::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        // The count and the boss's hit both depend on this result, so a contact for which
        // KillPlayerOnce returns false adds neither.
        if (KillPlayerOnce(*player))
        {
            ++m_Kills;
            GiveBossHitBack();
        }
        return;
    }
    CAsset* other = contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
    if (CAssetSpiderElectric* spider = AssetAs<CAssetSpiderElectric>(other))
    {
        spider->Explode();
        return;
    }
    if (other != nullptr && other->IsA(IDeathZoneExplodable::CLASS_ID))
    {
        if (auto* spider = dynamic_cast<IDeathZoneExplodable*>(other))
        {
            spider->Explode();
        }
    }
}

// ---- mesh zone -------------------------------------------------------------------

CAssetDeathZoneMesh::CAssetDeathZoneMesh()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    m_OnUpdateList = false;
}

void CAssetDeathZoneMesh::Init()
{
    CAssetActivable::Init();
    LeaveBeats(*this);
}

void CAssetDeathZoneMesh::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        KillPlayerOnce(*player);
    }
}

void CAssetDeathZoneMesh::Disable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, false);
}

void CAssetDeathZoneMesh::Enable(u32 cullCategory)
{
    (void)cullCategory;
    EnableObjectTrigger(*this, true);
}

void CAssetDeathZoneMesh::ComputeBounds()
{
    // Adds a single point to the bounds: a position of (10, 0, 0) adds (70, 0, 0).
    m_Bounds.AddPoint(GetNode().GetPosition() + CKVector3(BOUNDS_REACH, 0.0f, 0.0f));
}

} // namespace game
