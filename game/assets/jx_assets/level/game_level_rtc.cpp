/*
 * Owns the level's cut-scene player and passes the level's update and draw calls on to it. With no
 * player, updating and drawing do nothing and GetCutScenePlayer answers null.
 */
#include "jx_assets/level/game_level_rtc.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/rtc/game_rtc_player.h"

namespace game
{

SLevelRtcState::SLevelRtcState() = default;

// Defined here because the header only declares CRTCPlayer, and deleting it needs the full type.
SLevelRtcState::~SLevelRtcState() = default;

void CLevel::CreateCutScenePlayer()
{
    // Frees the old player before the new one is constructed, so the two do not overlap.
    m_Rtc.m_Player.reset();
    m_Rtc.m_Player = std::make_unique<CRTCPlayer>(m_AssetManager.get(), m_Camera);
    m_Rtc.m_Player->LoadMapSequences(m_Theme, m_LevelName.c_str());
}

void CLevel::DeleteCutScenePlayer()
{
    m_Rtc.m_Player.reset();
}

void CLevel::UpdateCutScene(u32 elapsedMs)
{
    if (m_Rtc.m_Player != nullptr)
    {
        m_Rtc.m_Player->UpdateSequence(elapsedMs);
    }
}

void CLevel::DrawCutScene()
{
    if (m_Rtc.m_Player != nullptr)
    {
        m_Rtc.m_Player->Draw();
    }
}

CRTCPlayer* CLevel::GetCutScenePlayer() const
{
    return m_Rtc.m_Player.get();
}

} // namespace game
