#include "jx_objects/first/game_first_objects.h"
#include "jx_objects/first/game_beat_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/level/game_level.h"

#include "jx_app/audio/game_audio_manager.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetPianoKey);
JX_REGISTER_ASSET_CLASS(CAssetLoaderActivatingSpot);
JX_REGISTER_ASSET_CLASS(CAssetRockerOneshot);
JX_REGISTER_ASSET_CLASS(CAssetStepSequencer);
JX_REGISTER_ASSET_CLASS(CAssetSnakeSystem);
JX_REGISTER_ASSET_CLASS(CAssetSpotBar);
JX_REGISTER_ASSET_CLASS(CAssetBumper);
JX_REGISTER_ASSET_CLASS(CAssetOrientedBumper);
JX_REGISTER_ASSET_CLASS(CAssetCameraman);
JX_REGISTER_ASSET_CLASS(CAssetRockPropulsorTrigger);

u32 LinkFirstObjectClasses()
{
    return s_RegisteredCAssetPianoKey ^ s_RegisteredCAssetLoaderActivatingSpot ^ s_RegisteredCAssetRockerOneshot ^
           s_RegisteredCAssetStepSequencer ^ s_RegisteredCAssetSnakeSystem ^ s_RegisteredCAssetSpotBar ^
           s_RegisteredCAssetBumper ^ s_RegisteredCAssetOrientedBumper ^ s_RegisteredCAssetCameraman ^
           s_RegisteredCAssetRockPropulsorTrigger ^ LinkBeatObjectClasses() ^ LinkSurfaceObjectClasses() ^
           LinkSpotObjectClasses();
}

void CAssetRockerOneshot::ResetRocker()
{
    m_Attacking = false;
    m_Active = false;
}

void CAssetStepSequencer::OnLevelCheckpointRestore()
{
    m_Stopped = false;
    m_Timer = 0;
    m_Step = 0;
}

CAsset* CAssetSnakeSystem::TakeSquareSnake(const CKVector3& at)
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? level->GetSquareSnakePool().Take(at) : nullptr;
}

CAsset* CAssetSnakeSystem::TakeSnakeDeathZone(const CKVector3& at)
{
    CLevel* level = CLevel::GetInstance();
    return level != nullptr ? level->GetSnakeDeathZonePool().Take(at) : nullptr;
}

void CAssetRockPropulsorTrigger::HoldPlayer(const CContactInfo& contact)
{
    if (CAssetPlayer* player = PlayerOfContact(contact))
    {
        player->m_InPropulsor = true;
    }
}

} // namespace game
