#include "jx_objects/remaining/game_death_zone.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"

#include "jx_player/record/game_asset_player.h"

#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/manager/game_asset_queries.h"
#include "jx_assets/physic/game_component_trigger.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/settings/game_settings.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetDeathZone);

u32 LinkDeathZoneClass()
{
    return s_RegisteredCAssetDeathZone;
}

CAssetDeathZone::CAssetDeathZone()
{
    SetTrigger(AddComponent<CComponentTrigger>());
    m_OnUpdateList = false;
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
    if (auto* role = dynamic_cast<IDeathZoneBoss*>(boss))
    {
        role->OnDeathZoneKill();
    }
}

void CAssetDeathZone::OnTriggerEnter(CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        if (KillPlayerOnce(*player))
        {
            ++m_Kills;
            GiveBossHitBack();
        }
        return;
    }
    CAsset* other = contact.m_OtherAsset != nullptr ? AssetOf(contact.m_OtherAsset) : nullptr;
    if (other != nullptr && other->IsA(IDeathZoneExplodable::CLASS_ID))
    {
        if (auto* spider = dynamic_cast<IDeathZoneExplodable*>(other))
        {
            spider->Explode();
        }
    }
}

} // namespace game
