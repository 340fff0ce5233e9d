/*
 * Describes each pixel and index format in one table and derives memory sizes from it.
 * GetFormatInfo is the single way in, and the pitch, row and size helpers build on it, so a table
 * entry decides both the GL upload parameters and the byte counts.
 */
#include "host/gfx/gl.h"
#include "host/gfx/types.h"

namespace JxHost::Gfx
{

namespace
{
using namespace Gl;
// I1 yields a constant 1, which makes alpha opaque for formats such as X8R8G8B8.
constexpr s32 R = 0x1903, G = 0x1904, B = 0x1905, A = 0x1906, I0 = 0, I1 = 1;

// Indexed by the Format value, so rows must keep the enum's order. After the GL formats and type
// come bytes per pixel and bytes per block; compressed rows set only the latter.
const FormatInfo kInfo[] = {
    {"Unknown", 0, 0, 0, 0, 0, {R, G, B, A}, false},
    {"A8R8G8B8", RGBA8, BGRA, UNSIGNED_BYTE, 4, 0, {R, G, B, A}, true},
    {"X8R8G8B8", RGBA8, BGRA, UNSIGNED_BYTE, 4, 0, {R, G, B, I1}, true},
    {"A16B16G16R16F", RGBA16F, RGBA, HALF_FLOAT, 8, 0, {R, G, B, A}, true},
    {"DepthTexture", DEPTH24_STENCIL8, DEPTH_STENCIL, UNSIGNED_INT_24_8, 4, 0, {R, R, R, I1}, false},
    {"DXT1", COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 0, 8, {R, G, B, A}, true},
    {"DXT2", COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {R, G, B, A}, true},
    {"DXT3", COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 0, 16, {R, G, B, A}, true},
    {"DXT4", COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {R, G, B, A}, true},
    {"DXT5", COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 0, 16, {R, G, B, A}, true},
    {"L8", R8, RED, UNSIGNED_BYTE, 1, 0, {R, R, R, I1}, true},
    {"R16F", R16F, RED, HALF_FLOAT, 2, 0, {R, I1, I1, I1}, true},
    {"R32F", R32F, RED, FLOAT, 4, 0, {R, I1, I1, I1}, true},
    {"NullColor", 0, 0, 0, 0, 0, {R, G, B, A}, false},
    {"D24S8", DEPTH24_STENCIL8, DEPTH_STENCIL, UNSIGNED_INT_24_8, 4, 0, {R, R, R, I1}, false},
    {"Index16", 0, 0, UNSIGNED_SHORT, 2, 0, {R, G, B, A}, false},
    {"Index32", 0, 0, UNSIGNED_INT, 4, 0, {R, G, B, A}, false},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(sizeof(kInfo) / sizeof(kInfo[0]) == u32(Format::Index32) + 1, "format table");
static_assert(I0 == 0, "swizzle zero");
} // namespace

const FormatInfo& GetFormatInfo(Format f)
{
    // Out-of-range values share the Unknown row, whose zero sizes make the helpers below answer 0.
    u32 i = u32(f);
    if (i >= sizeof(kInfo) / sizeof(kInfo[0]))
        i = 0;
    return kInfo[i];
}

bool IsCompressed(Format f)
{
    return GetFormatInfo(f).m_BlockBytes != 0;
}

// Partial blocks count as whole ones: DXT1 at width 10 has 3 blocks, so 24 bytes.
u32 RowPitch(Format f, u32 width)
{
    const FormatInfo& fi = GetFormatInfo(f);
    if (fi.m_BlockBytes)
        return fi.m_BlockBytes * ((width + 3) / 4);
    return fi.m_BytesPerPixel * width;
}

// Counts rows of blocks for compressed formats, to match RowPitch.
u32 RowCount(Format f, u32 height)
{
    return IsCompressed(f) ? (height + 3) / 4 : height;
}

u32 LevelBytes(Format f, u32 width, u32 height)
{
    return RowPitch(f, width) * RowCount(f, height);
}

} // namespace JxHost::Gfx
