// The arithmetic of the level's HUD: the beat-help marks' angle, the level
// fade's alpha, the time-attack counters' texts and their flashing layers.
#pragma once

#include "jx_core/base/jx_types.h"

#include <string>

namespace game
{

// The angle of the metronome marks: they meet above the player on one
// beat and below it on the next (parity false: from pi down to 0).
f32 BeatHelpAngle(f32 position, f32 period, bool parity);

// The level's black cover: during the first 3000 ms of play it clears
// (255 down to 0), while ending it closes over 1000 ms; -1 for none.
s32 LevelFadeAlpha(bool ending, u32 stateTimerMs);

// The three layers of a time-attack counter (red, orange, yellow); below
// 10000 ms the time's orange and yellow flash with |sin(ms / 500)|.
struct STimeAttackLayers
{
    u32 m_Colours[3];
};
STimeAttackLayers TimeAttackLayers(bool timeText, s32 timeAttackMs);
std::string TimeAttackTimeText(s32 timeAttackMs);

} // namespace game
