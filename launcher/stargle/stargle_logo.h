// The launcher's logo, drawn in code: a dark band with a row of equaliser
// bars shaped like a sound wave, 200 x 100 pixels, 24-bit RGB.
#pragma once

#include "jx_core/base/jx_types.h"

#include <vector>

namespace Stargle
{

constexpr u32 LOGO_WIDTH = 200;
constexpr u32 LOGO_HEIGHT = 100;

// Rows top to bottom, 3 bytes per pixel (R, G, B), no padding.
std::vector<u8> MakeLogo();

} // namespace Stargle
