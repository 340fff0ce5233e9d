/*
 * Passes margin and tempo to the clock; a refused tempo still leaves the new margin set.
 */
#include "jx_assets/background/game_background_settings.h"

namespace game
{

bool SBackgroundSettings::ApplyTo(CBeatClock& clock) const
{
    clock.SetBeatMargin(m_BeatMargin > 0 ? u32(m_BeatMargin) : 0u);
    return clock.SetBeatsPerMinute(m_Bpm);
}

} // namespace game
