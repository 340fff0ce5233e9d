/*
 * Builds a DDS file in memory: the magic word, a 124-byte header, then the levels from largest to
 * smallest. WriteDds takes the number of levels from DdsLevelCount and their bytes from
 * DdsLevelData, so a test calling those two gets exactly what the file holds. The pixels come from
 * a generator seeded by level and format and show no picture.
 */
#include "dds/dds_writer.h"

#include <algorithm>

namespace
{

// DDS fields are little-endian, so the low byte goes first whatever the host's byte order.
void PutU32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(u8(v >> (8 * i)));
    }
}

u32 FourCC(const char* c)
{
    return u32(u8(c[0])) | (u32(u8(c[1])) << 8) | (u32(u8(c[2])) << 16) | (u32(u8(c[3])) << 24);
}

bool IsBlock(EDdsKind k)
{
    return k == EDdsKind::DXT1 || k == EDdsKind::DXT3 || k == EDdsKind::DXT5;
}

u32 LevelBytes(EDdsKind k, u32 w, u32 h)
{
    // Sides round up to whole 4x4 blocks: 5x5 needs 2 * 2 = 4 blocks, and a 1x1 level still takes
    // one.
    const u32 blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (k)
    {
    case EDdsKind::DXT1:
        return blocks * 8;
    case EDdsKind::DXT3:
    case EDdsKind::DXT5:
        return blocks * 16;
    case EDdsKind::RGB24:
        return w * h * 3;
    case EDdsKind::L8:
        return w * h;
    default:
        return w * h * 4;
    }
}

} // namespace

u32 DdsLevelCount(const SDdsSpec& spec)
{
    if (!spec.m_Mips)
    {
        return 1;
    }
    u32 levels = 1;
    // The longer side sets the count: 8x2 gives 8, 4, 2, 1, so four levels.
    for (u32 m = std::max(spec.m_Width, spec.m_Height); m > 1; m /= 2)
    {
        ++levels;
    }
    return levels;
}

std::vector<u8> DdsLevelData(const SDdsSpec& spec, u32 level)
{
    // The shorter side reaches zero first and is held at 1.
    const u32 w = std::max(1u, spec.m_Width >> level), h = std::max(1u, spec.m_Height >> level);
    std::vector<u8> bytes(LevelBytes(spec.m_Kind, w, h));
    // The seed depends on level and format but not on size, so repeated calls give the same bytes.
    u32 state = 977u * (level + 1) + u32(spec.m_Kind);
    for (u8& b : bytes)
    {
        state = state * 214013u + 2531011u;
        b = u8(state >> 16);
    }
    return bytes;
}

std::vector<u8> WriteDds(const SDdsSpec& spec)
{
    const EDdsKind k = spec.m_Kind;
    const u32 levels = DdsLevelCount(spec);
    std::vector<u8> out;
    PutU32(out, FourCC("DDS "));
    PutU32(out, 124);
    u32 flags = 0x1 | 0x2 | 0x4 | 0x1000 | (IsBlock(k) ? 0x80000u : 0x8u) | (spec.m_Mips ? 0x20000u : 0u);
    PutU32(out, flags);
    PutU32(out, spec.m_Height);
    PutU32(out, spec.m_Width);
    // Block formats store the size of the whole top level, the others the bytes of one row; the
    // flags above say which.
    PutU32(out, IsBlock(k) ? LevelBytes(k, spec.m_Width, spec.m_Height) : LevelBytes(k, spec.m_Width, 1));
    PutU32(out, 0);
    PutU32(out, spec.m_Mips ? levels : 0);
    for (int i = 0; i < 11; ++i)
    {
        PutU32(out, 0);
    }
    // Pixel format.
    PutU32(out, 32);
    u32 pfFlags = 0, fourcc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    switch (k)
    {
    case EDdsKind::DXT1:
        pfFlags = 0x4, fourcc = FourCC("DXT1");
        break;
    case EDdsKind::DXT3:
        pfFlags = 0x4, fourcc = FourCC("DXT3");
        break;
    case EDdsKind::DXT5:
        pfFlags = 0x4, fourcc = FourCC("DXT5");
        break;
    case EDdsKind::ARGB32:
        pfFlags = 0x41, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0xFF000000u;
        break;
    case EDdsKind::XRGB32:
        pfFlags = 0x40, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF;
        break;
    case EDdsKind::RGB24:
        pfFlags = 0x40, bits = 24, r = 0xFF0000, g = 0xFF00, b = 0xFF;
        break;
    case EDdsKind::L8:
        pfFlags = 0x20000, bits = 8, r = 0xFF;
        break;
    }
    for (u32 v : {pfFlags, fourcc, bits, r, g, b, a})
    {
        PutU32(out, v);
    }
    PutU32(out, 0x1000 | (spec.m_Mips ? 0x400008u : 0u));
    for (int i = 0; i < 4; ++i)
    {
        PutU32(out, 0);
    }
    for (u32 level = 0; level < levels; ++level)
    {
        const std::vector<u8> data = DdsLevelData(spec, level);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}
