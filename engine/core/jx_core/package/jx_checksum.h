// The additive checksum that guards package entries.
#pragma once

#include "jx_core/base/jx_types.h"

// Wrap-around sum of the first length / 4 little-endian u32 words, plus each
// of the length mod 4 remaining bytes as an unsigned byte value. Null bytes or
// length 0 give 0.
u32 KChecksum32(const void* bytes, u32 length);
