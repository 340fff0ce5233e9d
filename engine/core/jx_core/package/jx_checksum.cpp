/*
 * Adds up the input as little-endian words built byte by byte, so neither the buffer's alignment
 * nor the host's byte order matters.
 */
#include "jx_core/package/jx_checksum.h"

u32 KChecksum32(const void* bytes, u32 length)
{
    if (bytes == nullptr)
    {
        return 0;
    }
    const u8* p = static_cast<const u8*>(bytes);
    u32 sum = 0;
    u32 words = length / 4;
    for (u32 i = 0; i < words; ++i, p += 4)
    {
        sum += u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
    }
    for (u32 i = 0; i < length % 4; ++i)
    {
        sum += p[i];
    }
    return sum;
}
