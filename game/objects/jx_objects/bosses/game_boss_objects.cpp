#include "jx_objects/bosses/game_boss_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/level/game_level.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossSimon);
JX_REGISTER_ASSET_CLASS(CAssetBossKungfu);
JX_REGISTER_ASSET_CLASS(CAssetBossDisco);

u32 LinkBossObjectClasses()
{
    return s_RegisteredCAssetBossSimon ^ s_RegisteredCAssetBossKungfu ^ s_RegisteredCAssetBossDisco;
}

void CAssetBossSimon::OnLevelPulseTicked()
{
    if (m_BattleRunning)
    {
        ++m_BattleTicks;
    }
}

void CAssetBossKungfu::ShowPopup()
{
    m_PopupShown = true;
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->m_FlashPopupComplete = false;
    }
}

void CAssetBossDisco::OnLevelLoaded()
{
    m_Player = LevelPlayer();
}

void CAssetBossDisco::EnterPhase(EPhase phase)
{
    m_Phase = phase;
    if (CBeatClock* clock = RunningLevelClock())
    {
        clock->ResetBeatClock();
    }
    if (phase == ePhaseOne && m_Player != nullptr)
    {
        m_Player->m_ActionMask = ActionMask::ALL & ~(ActionMask::SLAM | ActionMask::AIR_CONTROL);
    }
}

} // namespace game
