// Four-character sound codes and their text: the first character sits in
// the most significant byte.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

// The code of a text's first four characters; a shorter text leaves the low
// bytes 0, a null text gives 0.
u32 StringToFourCC(const char* text);
// The four characters, most significant first, and a terminating zero.
void FourCCToText(u32 code, char (&text)[5]);
// The same in one of eight buffers used in turn: eight results may be in use
// at once (main thread only).
const char* FourCCToString(u32 code);

} // namespace game
