// The level's cut-scene player: created with the level's singletons once
// the assets, the player and the camera exist, advanced by the level's
// update and drawn in its HUD pass, deleted with the singletons.
#pragma once

#include <memory>

namespace game
{

class CRTCPlayer;

struct SLevelRtcState
{
    SLevelRtcState();
    ~SLevelRtcState();
    SLevelRtcState(const SLevelRtcState&) = delete;
    SLevelRtcState& operator=(const SLevelRtcState&) = delete;

    std::unique_ptr<CRTCPlayer> m_Player;
};

} // namespace game
