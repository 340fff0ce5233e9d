#include "jx_platform/jx_music_clock.h"

namespace game
{
double MusicClock = 0.0;
} // namespace game
