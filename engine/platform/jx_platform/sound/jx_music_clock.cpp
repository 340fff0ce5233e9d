#include "jx_platform/sound/jx_music_clock.h"

namespace game
{
double MusicClock = 0.0;
} // namespace game
