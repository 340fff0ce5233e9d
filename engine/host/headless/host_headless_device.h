// A device on a hidden window of its own, for tests, tools and benchmarks
// that draw without a display (SDL_VIDEODRIVER=offscreen). The window lives
// until the process ends; it stands beside the program's window, so a
// display can still open its own.
#pragma once

#include "host/base/host_types.h"
#include "host/gfx/device.h"

namespace JxHost::Headless
{

// Fail when no video or GL context can be had.
Gfx::Result CreateHeadlessDevice(u32 width, u32 height, Gfx::Ref<Gfx::Device>* out);

} // namespace JxHost::Headless
