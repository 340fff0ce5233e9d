/*
 * Turns a DDS file in memory into a texture. The header is checked and mapped to a format first,
 * then the size of the complete level chain is compared with the data, and only after that is a
 * texture created. Compressed blocks and L8 are copied as they are, while other pixels pass
 * through one Channel per colour to become four bytes in blue, green, red, alpha order. A single
 * uncompressed level is extended to a full chain, each level averaged from the one before.
 */
#include "host/gfx/dds.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace JxHost::Gfx
{

namespace
{

// Builds the value from single bytes, so neither alignment nor the host's byte order matters.
u32 U32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

constexpr u32 FourCC(char a, char b, char c, char d)
{
    return u32(u8(a)) | u32(u8(b)) << 8 | u32(u8(c)) << 16 | u32(u8(d)) << 24;
}

// Extracts one colour from a packed pixel by its bit mask and scales it to 0..255. An empty mask
// means the file lacks that colour, and Get returns the caller's substitute.
struct Channel
{
    u32 m_Mask = 0, m_Shift = 0, m_Max = 0;
    void Set(u32 m)
    {
        m_Mask = m;
        m_Shift = 0;
        // The loop below looks for the lowest set bit and would find none in an empty mask.
        if (!m)
            return;
        while (!((m >> m_Shift) & 1))
            ++m_Shift;
        m_Max = m >> m_Shift;
    }
    u8 Get(u32 px, u8 absent) const
    {
        if (!m_Mask)
            return absent;
        const u32 v = (px & m_Mask) >> m_Shift;
        // Rounds to nearest: mask 0xF800 gives shift 11 and maximum 31, so a value of 16 becomes
        // (4080 + 15) / 31 = 132. The product is 64-bit because a wide mask times 255 overflows 32
        // bits.
        return u8((u64(v) * 255 + m_Max / 2) / m_Max);
    }
};

// Averages 2x2 blocks of `bpp`-byte pixels into the next level.
std::vector<u8> Downsample(const std::vector<u8>& src, u32 w, u32 h, u32 bpp)
{
    const u32 nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
    std::vector<u8> dst(size_t(nw) * nh * bpp);
    for (u32 y = 0; y < nh; ++y)
        for (u32 x = 0; x < nw; ++x)
            for (u32 c = 0; c < bpp; ++c)
            {
                // The clamp matters once a side has shrunk to 1: with w = 1 both x0 and x1 are 0,
                // and the single column is counted twice.
                const u32 x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const u32 y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                const u32 s = src[(size_t(y0) * w + x0) * bpp + c] + src[(size_t(y0) * w + x1) * bpp + c] +
                              src[(size_t(y1) * w + x0) * bpp + c] + src[(size_t(y1) * w + x1) * bpp + c];
                dst[(size_t(y) * nw + x) * bpp + c] = u8((s + 2) / 4);
            }
    return dst;
}

} // namespace

Result CreateTextureFromDds(Device* device, const void* data, size_t size, Ref<Texture>* out)
{
    // Null data with size 0 passes here and is turned away by the length check below.
    if (!device || !out || (!data && size))
        return InvalidCall;
    const u8* b = static_cast<const u8*>(data);
    if (size < 128 || std::memcmp(b, "DDS ", 4) != 0)
        return NotAvailable;
    // Offsets from here on count from behind the four-byte magic; 4 + 124 header bytes give the
    // 128 at which the pixels start.
    const u8* h = b + 4;
    if (U32(h) != 124 || U32(h + 72) != 32)
        return NotAvailable;
    const u32 flags = U32(h + 4), height = U32(h + 8), width = U32(h + 12);
    // Depth and level count are used only if the header flags them as present, and a stored 0
    // counts as 1.
    const u32 depth = (flags & 0x800000) ? std::max(1u, U32(h + 20)) : 1;
    u32 levels = (flags & 0x20000) ? std::max(1u, U32(h + 24)) : 1;
    const u32 pfFlags = U32(h + 76), fourcc = U32(h + 80), bits = U32(h + 84);
    const u32 caps2 = U32(h + 108);
    if (!width || !height || width > 16384 || height > 16384 || depth > 2048)
        return NotAvailable;
    // Length of a chain down to 1x1: 256x64 halves eight times, so full is 9. A file that claims
    // more levels is refused.
    u32 full = 1;
    for (u32 m = std::max(width, height); m > 1; m >>= 1)
        ++full;
    if (levels > full)
        return NotAvailable;
    const bool cube = (caps2 & 0x200) != 0;
    const bool volume = (caps2 & 0x200000) != 0 && depth > 1;

    Format fileFormat = Format::Unknown; // as in the file (DXT2 stays DXT2)
    Format texFormat = Format::Unknown;  // as stored
    u32 srcBpp = 0;                      // bytes per pixel of uncompressed data
    Channel r, g, bl, a;
    bool luminance = false;
    if (pfFlags & 0x4)
    {
        switch (fourcc)
        {
        case FourCC('D', 'X', 'T', '1'):
            fileFormat = Format::DXT1;
            break;
        case FourCC('D', 'X', 'T', '2'):
            fileFormat = Format::DXT2;
            break;
        case FourCC('D', 'X', 'T', '3'):
            fileFormat = Format::DXT3;
            break;
        case FourCC('D', 'X', 'T', '4'):
            fileFormat = Format::DXT4;
            break;
        case FourCC('D', 'X', 'T', '5'):
            fileFormat = Format::DXT5;
            break;
        default:
            return NotAvailable;
        }
        texFormat = fileFormat;
    }
    else if (pfFlags & (0x40 | 0x20000 | 0x2))
    {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return NotAvailable;
        srcBpp = bits / 8;
        luminance = (pfFlags & 0x20000) != 0;
        r.Set(U32(h + 88));
        g.Set(U32(h + 92));
        bl.Set(U32(h + 96));
        // Without an alpha flag the channel keeps its empty mask, and every pixel is decoded as
        // opaque.
        if (pfFlags & 0x3)
            a.Set(U32(h + 100));
        if (luminance && !a.m_Mask && bits == 8)
        {
            fileFormat = texFormat = Format::L8;
        }
        else
        {
            if (!r.m_Mask && !g.m_Mask && !bl.m_Mask && !a.m_Mask)
                return NotAvailable;
            fileFormat = texFormat = a.m_Mask ? Format::A8R8G8B8 : Format::X8R8G8B8;
        }
    }
    else
    {
        return NotAvailable;
    }

    // sizes of the levels in the file, then check that the data covers them all
    const bool compressed = IsCompressed(fileFormat);
    // Returns the bytes of one slice and hands back the slice count, which callers multiply in.
    // Only volumes have more than one slice, halved per level like the other sides.
    auto levelBytes = [&](u32 l, u32* slices)
    {
        const u32 lw = std::max(1u, width >> l), lh = std::max(1u, height >> l);
        *slices = volume ? std::max(1u, depth >> l) : 1;
        if (compressed)
            return u64(LevelBytes(fileFormat, lw, lh));
        return u64(lw) * lh * srcBpp;
    };
    u64 chain = 0;
    for (u32 l = 0; l < levels; ++l)
    {
        u32 slices;
        chain += levelBytes(l, &slices) * slices;
    }
    // A cube must contain all six faces even though only the first is used. The subtraction below
    // cannot wrap, since size was checked to be at least 128.
    const u64 need = chain * (cube ? 6 : 1);
    if (need > size - 128)
        return NotAvailable;

    const bool makeChain = !compressed && levels == 1 && full > 1;
    const u32 outLevels = makeChain ? full : levels;
    // An early return drops this local reference and the half-filled texture with it; *out is
    // assigned only after the last level.
    Ref<Texture> t;
    Result res = device->CreateTexture(width, height, outLevels, 0, texFormat, &t);
    if (res != Ok)
        return res;
    const u8* p = b + 128; // face 0 (+x) of a cube comes first
    std::vector<u8> prev;
    for (u32 l = 0; l < outLevels; ++l)
    {
        const u32 lw = std::max(1u, width >> l), lh = std::max(1u, height >> l);
        LockedRect lr;
        res = t->LockRect(l, &lr, LockWriteOnly);
        if (res != Ok)
            return res;
        u8* dst = static_cast<u8*>(lr.m_Bits);
        // prev holds the texels of the level before, so generated levels need nothing from the
        // file and p stays put.
        if (l > 0 && makeChain)
        {
            prev = Downsample(prev, std::max(1u, width >> (l - 1)), std::max(1u, height >> (l - 1)),
                              texFormat == Format::L8 ? 1 : 4);
            std::memcpy(dst, prev.data(), prev.size());
        }
        else if (compressed)
        {
            std::memcpy(dst, p, LevelBytes(fileFormat, lw, lh));
        }
        else if (texFormat == Format::L8)
        {
            std::memcpy(dst, p, size_t(lw) * lh);
            if (makeChain)
                prev.assign(dst, dst + size_t(lw) * lh);
        }
        else
        {
            for (size_t i = 0; i < size_t(lw) * lh; ++i)
            {
                u32 px = 0;
                // The lowest byte comes first: 10 20 30 (hex) in a 24-bit pixel gives 0x302010,
                // which the masks then take apart.
                for (u32 k = 0; k < srcBpp; ++k)
                    px |= u32(p[i * srcBpp + k]) << (8 * k);
                u8* o = dst + i * 4;
                if (luminance)
                {
                    // A luminance file keeps its grey value under the red mask, so it is spread
                    // over all three colours.
                    o[0] = o[1] = o[2] = r.Get(px, 0);
                }
                else
                {
                    o[0] = bl.Get(px, 0);
                    o[1] = g.Get(px, 0);
                    o[2] = r.Get(px, 0);
                }
                o[3] = a.Get(px, 255);
            }
            if (makeChain)
                prev.assign(dst, dst + size_t(lw) * lh * 4);
        }
        t->UnlockRect(l);
        if (!(l > 0 && makeChain))
        {
            u32 slices;
            p += levelBytes(l, &slices) * slices; // later slices of a volume are skipped
        }
    }
    *out = std::move(t);
    return Ok;
}

} // namespace JxHost::Gfx
