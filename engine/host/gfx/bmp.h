// 24-bit BMP encoding of a plain surface (screenshots).
#pragma once

#include <vector>

#include "host/base/host_types.h"
#include "host/gfx/device.h"

namespace JxHost::Gfx
{

// 54-byte header (file size, data offset 54, header size 40, width, positive
// height, 1 plane, 24 bits, no compression), then bottom-up rows of blue,
// green, red padded to 4 bytes. `rect` (null: the whole surface) is clipped
// to the surface; an empty result is InvalidCall.
Result EncodeBmp24(Surface* surface, const Rect* rect, std::vector<u8>* out);

} // namespace JxHost::Gfx
