// The host's input stream, as the library sees it: the engine implements it
// over its own files. The library only reads, seeks and tells.
#pragma once

#include "jx_core/base/jx_types.h"

namespace PyroParticles
{

class IPyroFileIO
{
public:
    virtual ~IPyroFileIO() = default;
    virtual s32 Read(void* buffer, s32 count) = 0;
    virtual s32 Write(const void* buffer, s32 count) = 0;
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    virtual s32 Seek(s32 offset, s32 origin) = 0;
    virtual s32 Tell() = 0;
};

} // namespace PyroParticles
