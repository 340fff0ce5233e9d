// Runs of floats through a stream, each in the stream's byte order; false at
// the first one that does not fit.
#pragma once

#include "jx_core/stream/jx_stream.h"

inline bool KStreamWriteFloats(CKStream* stream, const f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamWriteFloat(stream, values[i]))
        {
            return false;
        }
    }
    return true;
}

inline bool KStreamReadFloats(CKStream* stream, f32* values, u32 count)
{
    for (u32 i = 0; i < count; ++i)
    {
        if (!KStreamReadFloat(stream, &values[i]))
        {
            return false;
        }
    }
    return true;
}
