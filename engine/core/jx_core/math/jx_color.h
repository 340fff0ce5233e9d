// Colour packing shared by the engine's 2-D code.
#pragma once

#include "jx_core/base/jx_types.h"

// Four components in 0..1 (clamped) to 0xAARRGGBB, each times 255, truncated.
inline u32 ColorToARGB(f32 r, f32 g, f32 b, f32 a)
{
    const auto byte = [](f32 c) -> u32 { return c <= 0.0f ? 0u : c >= 1.0f ? 255u : u32(c * 255.0f); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}
