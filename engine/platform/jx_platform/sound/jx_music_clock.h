// The level's music clock: seconds since the current music cycle started.
// The level layer advances and resets it on the main thread; the sound layer
// only reads it, to start looping memory sounds in step with the music.
#pragma once

namespace game
{
extern double MusicClock;
} // namespace game
