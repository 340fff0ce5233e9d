// The video modes of the first display, from the graphics layer's system
// object (no window, no device).
#pragma once

#include "stargle/stargle_dialog.h"

#include <vector>

namespace Stargle
{

// Modes of at least 640 x 480, one per distinct size, in enumeration order;
// the mode of the desktop's size carries the desktop flag. False (and no
// modes) when the video system cannot start.
bool EnumerateVideoModes(std::vector<SVideoMode>& modes);

// The graphics layer reports every 8-bit-per-channel mode as X8R8G8B8; the
// dialog counts those as 32 bits per pixel whatever the driver calls them
// (SDL says 24 for RGB888, which would empty the list).
u32 BitsPerPixelOfFormat(u32 format);

} // namespace Stargle
