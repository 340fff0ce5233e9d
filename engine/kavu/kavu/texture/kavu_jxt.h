// The engine's texture file (".jxt"): magic "JXI ", flags, then chunks
// (u32 size counted from the chunk start, u32 tag, payload) until 'END\0'.
// HEAD gives the format, size and level count; each DATA chunk gives one
// level (and cube face) stored with the pitch the device uses for it.
//
// The decoder only parses and checks; a target creates the device texture
// and hands out locked levels. Every count, level and face of the file is
// checked against what the target holds before a byte is written.
#pragma once

#include "jx_core/base/jx_types.h"

class CKStream;

namespace Kavu
{

enum : u32
{
    JXT_MAGIC = 0x2049584A, // the bytes "JXI "
    JXT_FLAG_PUNCH_THROUGH = 0x04,
    JXT_FLAG_REQUIRED = 0x08,
    JXT_FLAG_CUBE = 0x10,
    JXT_FLAG_ALPHA = 0x20,
    JXT_TAG_HEAD = 'HEAD',
    JXT_TAG_DATA = 'DATA',
    JXT_TAG_END = 'END\0',
    JXT_PLATFORM_X86 = 'X86\0',
    JXT_MAX_EDGE = 16384,
};

struct SJxtInfo
{
    u32 m_Flags = 0;
    u32 m_Format = 0; // engine texture format
    u32 m_Width = 0;  // after dropped levels
    u32 m_Height = 0;
    u32 m_Levels = 0; // after dropped levels
    u32 m_Dropped = 0;
    u32 m_AlphaMode = 0;
    bool m_Cube = false;
    u32 m_Memory = 0; // bytes of the DATA chunks that were kept
};

class CJxtTarget
{
public:
    virtual ~CJxtTarget() = default;
    // After HEAD (not called when reloading): create the texture.
    virtual bool Create(const SJxtInfo& info) = 0;
    // The level's memory and its size in bytes; null when it cannot be locked.
    virtual u8* Lock(u32 level, u32 face, u32* size) = 0;
    virtual bool Unlock(u32 level, u32 face) = 0;
};

// Levels dropped so that the top level fits maxSize (0: none), at most
// half of them.
u32 GetJxtDroppedLevels(u32 width, u32 height, u32 levels, u32 maxSize);

// Decodes a whole file into target. Reloading skips HEAD's creation and
// writes every level as stored. False for a bad magic or flags, a format
// outside the table, a chunk smaller than its header or beyond the stream,
// DATA outside the target's levels, faces or locked size, a failed lock, or
// a stream that ends before END.
bool DecodeJxt(CKStream* stream, u32 maxSize, bool reload, CJxtTarget* target, SJxtInfo* info);

} // namespace Kavu
