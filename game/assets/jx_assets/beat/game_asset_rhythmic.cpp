/*
 * Reads the beat mask of rhythmic assets and gives pulse assets an indicator. Init hands the
 * address of m_Indicator to the asset manager, and the destructor hands over the same address to
 * release it.
 */
#include "jx_assets/beat/game_asset_rhythmic.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_beat_mask.h"
#include "jx_assets/manager/game_asset_manager.h"

#include "kavu/scene/kavu_node.h"

namespace game
{

// Level lists may name each base directly.
JX_REGISTER_ASSET_CLASS(CAssetNeedToFollow);
JX_REGISTER_ASSET_CLASS(CAssetRhythmic);
JX_REGISTER_ASSET_CLASS(CAssetActivable);
JX_REGISTER_ASSET_CLASS(CAssetPulse);

u32 LinkRhythmicClasses()
{
    return s_RegisteredCAssetNeedToFollow ^ s_RegisteredCAssetRhythmic ^ s_RegisteredCAssetActivable ^
           s_RegisteredCAssetPulse;
}

void CAssetRhythmic::Init()
{
    ParseBeatMask(GetSettingString(KCRC32::Hash("tempo"), ""), m_BeatMask);
}

CAssetPulse::~CAssetPulse()
{
    if (CAssetManager* manager = CAssetManager::GetInstance())
    {
        manager->ReleaseOwnedIndicator(&m_Indicator);
    }
}

// Without an actor, a manager or the anchor node the asset keeps its beat mask but gets no
// indicator.
void CAssetPulse::Init()
{
    CAssetRhythmic::Init();
    CComponentActor* actor = GetActor();
    CAssetManager* manager = CAssetManager::GetInstance();
    if (actor == nullptr || manager == nullptr)
    {
        return;
    }
    Kavu::CNode* anchor = actor->FindModelNode(KCRC32StringNoCase("dummy_activable"));
    if (anchor == nullptr)
    {
        return;
    }
    // Brought up to date first, since the indicator is placed at the world position read next.
    anchor->UpdateWorldMatrix();
    manager->CreateOwnedIndicator(anchor->GetWorldPosition(), &m_Indicator);
}

} // namespace game
