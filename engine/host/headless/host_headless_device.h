// A device on a hidden window of its own, for tests, tools and benchmarks
// that draw without a display (SDL_VIDEODRIVER=offscreen). The window lives
// until the process ends.
#pragma once

#include <cstdint>

#include "host/gfx/device.h"

namespace hostheadless
{

// Fail when no video or GL context can be had.
gfx::Result CreateHeadlessDevice(uint32_t width, uint32_t height, gfx::Ref<gfx::Device>* out);

} // namespace hostheadless
