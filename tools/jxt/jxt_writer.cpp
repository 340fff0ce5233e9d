/*
 * Builds texture files in memory from a spec and a list of level data. WriteJxt puts down the
 * magic and flags, then passes each chunk through PutChunk. Without given data, JxtDefaultData
 * makes it, sizing levels with JxtLevelBytes and filling them with JxtLevelPattern. Spec values
 * are not validated, so deliberately wrong ones reach the output.
 */
#include "jxt/jxt_writer.h"

#include <algorithm>

namespace
{

// Writes the lowest byte first whatever the host's byte order: 0x2049584A becomes 4A 58 49 20,
// "JXI ".
void AppendU32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(u8(v >> (8 * i)));
    }
}

void PutChunk(std::vector<u8>& out, u32 tag, const std::vector<u8>& payload, s32 delta)
{
    // The size counts its own field and the tag, so the 28-byte HEAD payload is stored as 36. The
    // delta changes this number only, never the bytes that follow.
    AppendU32(out, u32(s64(8 + payload.size()) + delta));
    AppendU32(out, tag);
    out.insert(out.end(), payload.begin(), payload.end());
}

} // namespace

u32 JxtLevelBytes(u32 fourcc, u32 width, u32 height)
{
    // Partial 4x4 blocks round up: 5x3 pixels take 2x1 blocks, 16 bytes in DXT1 or 32 in DXT5.
    const u32 bw = (width + 3) / 4, bh = (height + 3) / 4;
    if (fourcc == 'DXT1')
    {
        return bw * bh * 8;
    }
    if (fourcc == 'DXT5')
    {
        return bw * bh * 16;
    }
    return width * height * 4;
}

std::vector<u8> JxtLevelPattern(u32 fourcc, u32 width, u32 height, u32 seed)
{
    std::vector<u8> bytes(JxtLevelBytes(fourcc, width, height));
    u32 state = seed * 2654435761u + 12345u;
    for (u8& b : bytes)
    {
        // The arithmetic wraps at 32 bits by design. The byte comes from bits 16 to 23 because the
        // low bits of such a generator repeat quickly.
        state = state * 214013u + 2531011u;
        b = u8(state >> 16);
    }
    if (fourcc == 'XRGB')
    {
        for (size_t i = 3; i < bytes.size(); i += 4)
        {
            bytes[i] = 255; // the device reads X8R8G8B8 alpha as 255
        }
    }
    return bytes;
}

std::vector<SJxtData> JxtDefaultData(const SJxtSpec& spec)
{
    std::vector<SJxtData> data;
    const u32 faces = spec.m_Cube ? 6 : 1;
    for (u32 level = 0; level < spec.m_MipCount; ++level)
    {
        // Sides stop at 1 instead of reaching 0: an 8x2 image has a 2x1 level 2. Cube faces are
        // square, so both sides come from the width.
        const u32 w = std::max(1u, spec.m_Width >> level);
        const u32 h = std::max(1u, (spec.m_Cube ? spec.m_Width : spec.m_Height) >> level);
        for (u32 face = 0; face < faces; ++face)
        {
            SJxtData d;
            d.m_Level = level;
            d.m_Face = face;
            // Faces run from 0 to 5, so a step of 8 per level keeps seeds apart: level 1, face 2
            // gets 11.
            d.m_Bytes = JxtLevelPattern(spec.m_FourCC, w, h, level * 8 + face + 1);
            data.push_back(std::move(d));
        }
    }
    return data;
}

std::vector<u8> WriteJxt(const SJxtSpec& spec, const std::vector<SJxtData>& data)
{
    std::vector<u8> out;
    AppendU32(out, spec.m_Magic);
    AppendU32(out, spec.m_Flags | (spec.m_Cube ? 0x10u : 0u));
    if (spec.m_WriteHead)
    {
        std::vector<u8> head;
        for (u32 v : {spec.m_Platform, spec.m_FourCC, spec.m_Width, spec.m_Height, 0u, 0u, spec.m_MipCount})
        {
            AppendU32(head, v);
        }
        PutChunk(out, 'HEAD', head, 0);
    }
    for (const SJxtChunk& extra : spec.m_Extra)
    {
        PutChunk(out, extra.m_Tag, extra.m_Payload, extra.m_SizeDelta);
    }
    for (const SJxtData& d : data)
    {
        std::vector<u8> payload;
        AppendU32(payload, d.m_Level);
        AppendU32(payload, d.m_Face);
        // Only the stored count is bent here; the chunk size still matches the real payload.
        AppendU32(payload, u32(s64(d.m_Bytes.size()) + d.m_CountDelta));
        payload.insert(payload.end(), d.m_Bytes.begin(), d.m_Bytes.end());
        PutChunk(out, 'DATA', payload, 0);
    }
    if (spec.m_WriteEnd)
    {
        PutChunk(out, 'END\0', {}, 0);
    }
    return out;
}

std::vector<u8> WriteJxt(const SJxtSpec& spec)
{
    return WriteJxt(spec, JxtDefaultData(spec));
}
