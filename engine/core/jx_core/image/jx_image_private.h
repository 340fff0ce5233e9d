// Helpers shared by the image readers and the writer.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/stream/jx_stream.h"

namespace KImagePrivate
{
// Scratch memory from the temporary allocator; null for 0 bytes, sizes that
// do not fit in 32 bits and allocation failures.
void* TempAlloc(u64 size);
void TempFree(void* block);

// Bytes left in the stream when it can tell (an open file), else 0xFFFFFFFF.
// The readers refuse sizes the stream cannot hold before they allocate.
inline u32 KnownRemaining(CKStream* stream)
{
    return KStreamKnownRemaining(stream);
}

inline u16 LE16(const u8* p)
{
    return u16(p[0] | (p[1] << 8));
}
inline u32 LE32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline u32 BE32(const u8* p)
{
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}
inline void PutLE16(u8* p, u16 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
inline void PutLE32(u8* p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Reads exactly size bytes (size 0 succeeds).
inline bool ReadBytes(CKStream* stream, void* data, u32 size)
{
    return size == 0 || stream->Read(data, size);
}

// Skips size bytes, reading through a small buffer when the stream cannot
// skip by itself.
inline bool SkipBytes(CKStream* stream, u32 size)
{
    return KStreamSkipOrRead(stream, size);
}
} // namespace KImagePrivate
