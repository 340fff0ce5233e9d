/*
 * Registers the disco boss, finds the player once the level has loaded, and restarts the running
 * beat clock, if there is one, at each phase entered.
 */
#include "jx_objects/bosses/game_boss_objects.h"

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/level/game_level.h"

namespace game
{

JX_REGISTER_ASSET_CLASS(CAssetBossDisco);

u32 LinkBossObjectClasses()
{
    return s_RegisteredCAssetBossDisco;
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
    // The mask is assigned whole, so actions blocked earlier come back, except these two. Before
    // OnLevelLoaded the player is null and this step is skipped.
    if (phase == ePhaseOne && m_Player != nullptr)
    {
        m_Player->m_ActionMask = ActionMask::ALL & ~(ActionMask::SLAM | ActionMask::AIR_CONTROL);
    }
}

} // namespace game
