// The 16-step beat mask of a rhythmic object, from its "tempo" setting:
// words separated by ";", word i sets step i when it is "true" in any letter
// case. Words past the sixteenth are ignored; spaces are not trimmed, so a
// padded word counts as false; an empty word is false and keeps its place.
#pragma once

#include "jx_core/base/jx_types.h"

namespace game
{

void ParseBeatMask(const char* tempo, bool (&mask)[16]);

} // namespace game
