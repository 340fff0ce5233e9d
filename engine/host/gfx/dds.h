// Textures from DDS files held in memory.
#pragma once

#include <cstddef>

#include "host/gfx/device.h"

namespace JxHost::Gfx
{

// DXT1-5 and 8/16/24/32-bit mask formats (to A8R8G8B8 or X8R8G8B8, L8 kept).
// Cube and volume files give their first face or slice. The file's levels are
// kept; a single-level uncompressed file gets a box-filtered chain. The level
// description reports the file's own format (DXT2 stays DXT2). Bad, truncated
// or unknown data: NotAvailable, nothing created.
Result CreateTextureFromDds(Device* device, const void* data, size_t size, Ref<Texture>* out);

} // namespace JxHost::Gfx
