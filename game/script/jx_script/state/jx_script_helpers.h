// Small shared helpers kept with the scripting code. Containers, bounded
// formatting and vectors come from the engine core (CKArray, CKHashMap,
// KStrFormat260, CKVector3); this adds what the core does not have.
#pragma once

#include "jx_core/string/jx_string.h"

// True when the string's text equals the text byte for byte, terminator
// included. A null text is taken as the empty text, as CKStr::Assign does.
bool CKStrEqualsCString(const CKStr& string, const char* text);
