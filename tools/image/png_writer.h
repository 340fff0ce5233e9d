// A PNG writer for the tools: 8-bit RGBA or RGB images, one IDAT chunk,
// every row with filter 0, zlib at level 9. Written from the PNG format, not
// with the engine's reader in view.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

// rgba: width x height pixels of R, G, B, A, top row first. With alpha off
// the file is of colour type 2 (the alpha bytes are dropped).
std::vector<u8> WritePng(u32 width, u32 height, const std::vector<u8>& rgba, bool alpha);
