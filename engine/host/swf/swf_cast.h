#pragma once

// The character or clip behind a script object (null for any other object),
// for the action interpreter's sources. Internal to the SWF kit.

#include "host/swf/swf_clip.h"

namespace JxHost
{
namespace Swf
{

inline Character* AsCharacter(Object* o)
{
    return dynamic_cast<Character*>(o);
}

inline Clip* AsClip(Object* o)
{
    Character* c = AsCharacter(o);
    return c ? c->AsClip() : nullptr;
}

} // namespace Swf
} // namespace JxHost
