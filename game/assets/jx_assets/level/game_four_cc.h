// Four-character sound codes and their text: the first character sits in
// the most significant byte.
#pragma once

#include "jx_assets/settings/game_settings_block.h"

#include "jx_core/base/jx_types.h"

namespace game
{

// StringToFourCC (text to code) comes with the settings blocks.
// The four characters, most significant first, and a terminating zero.
void FourCCToText(u32 code, char (&text)[5]);
// The same in one of eight buffers used in turn: eight results may be in use
// at once (main thread only).
const char* FourCCToString(u32 code);

} // namespace game
