// Software decoding of DXT blocks, for contexts without S3TC (and tests).
#include <cstring>

#include "host/gfx/impl.h"

namespace JxHost::Gfx
{

namespace
{

// Widens each channel to 8 bits by repeating its top bits in the low ones, so that full scale
// stays full: 31 becomes 248 | 7 = 255, where a plain shift would stop at 248.
void Color565(u16 c, u8* out)
{
    const u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = u8((r << 3) | (r >> 2));
    out[1] = u8((g << 2) | (g >> 4));
    out[2] = u8((b << 3) | (b >> 2));
}

// Colour part of a block: 4x4 RGBA into `px` (alpha set by `dxt1` rules).
void DecodeColor(const u8* b, bool dxt1, u8 px[16][4])
{
    const u16 c0 = u16(b[0] | (b[1] << 8)), c1 = u16(b[2] | (b[3] << 8));
    u8 pal[4][4];
    Color565(c0, pal[0]);
    Color565(c1, pal[1]);
    pal[0][3] = pal[1][3] = 255;
    // The order of the raw 16-bit colours selects the mode, but only DXT1 has the three-colour
    // one. For other formats the order is ignored and four opaque colours are built.
    if (!dxt1 || c0 > c1)
    {
        for (int k = 0; k < 3; ++k)
        {
            pal[2][k] = u8((2 * pal[0][k] + pal[1][k]) / 3);
            pal[3][k] = u8((pal[0][k] + 2 * pal[1][k]) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    }
    else
    {
        for (int k = 0; k < 3; ++k)
        {
            pal[2][k] = u8((pal[0][k] + pal[1][k]) / 2);
            pal[3][k] = 0;
        }
        pal[2][3] = 255;
        pal[3][3] = 0; // transparent black
    }
    // Two bits per pixel, lowest bits first, row by row from the top left.
    const u32 bits = u32(b[4]) | (u32(b[5]) << 8) | (u32(b[6]) << 16) | (u32(b[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(px[i], pal[(bits >> (2 * i)) & 3], 4);
}

// Replaces only the alpha that DecodeColor wrote, so it has to run after it.
void DecodeAlpha5(const u8* b, u8 px[16][4])
{
    u8 a[8];
    a[0] = b[0];
    a[1] = b[1];
    if (a[0] > a[1])
    {
        // Six steps between the endpoints: 255 and 0 give 218 for the first and 36 for the last.
        for (int i = 1; i < 7; ++i)
            a[i + 1] = u8(((7 - i) * a[0] + i * a[1]) / 7);
    }
    else
    {
        // Four steps only, which leaves room for exact 0 and 255 in the last two entries.
        for (int i = 1; i < 5; ++i)
            a[i + 1] = u8(((5 - i) * a[0] + i * a[1]) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits and cross byte borders, so they are gathered into one
    // integer first.
    u64 bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= u64(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        px[i][3] = a[(bits >> (3 * i)) & 7];
}

} // namespace

// Writes tightly packed RGBA, width * height * 4 bytes. `format` must be one of the DXT formats,
// as whatever is not DXT1, DXT2 or DXT3 is read as having interpolated alpha. Colours of DXT2 and
// DXT4 are left as stored.
void DecodeDxt(Format format, const u8* blocks, u32 width, u32 height, u8* rgba)
{
    const bool dxt1 = format == Format::DXT1;
    const bool dxt3 = format == Format::DXT2 || format == Format::DXT3;
    const u32 bw = (width + 3) / 4, bh = (height + 3) / 4, bsize = dxt1 ? 8 : 16;
    for (u32 by = 0; by < bh; ++by)
        for (u32 bx = 0; bx < bw; ++bx)
        {
            const u8* b = blocks + (size_t(by) * bw + bx) * bsize;
            u8 px[16][4];
            // The 16-byte blocks hold alpha in the first half and colour in the second.
            DecodeColor(dxt1 ? b : b + 8, dxt1, px);
            if (dxt3)
            {
                for (int i = 0; i < 16; ++i)
                {
                    const u32 n = (b[i / 2] >> (4 * (i & 1))) & 0xF;
                    // Spreads 4 bits over 0 to 255: 15 * 17 = 255.
                    px[i][3] = u8(n * 17);
                }
            }
            else if (!dxt1)
            {
                DecodeAlpha5(b, px);
            }
            for (u32 y = 0; y < 4; ++y)
                for (u32 x = 0; x < 4; ++x)
                {
                    const u32 ix = bx * 4 + x, iy = by * 4 + y;
                    // Blocks at the right and bottom edges may reach past the image; a 5x5 image
                    // uses 2x2 blocks and drops the excess.
                    if (ix >= width || iy >= height)
                        continue;
                    std::memcpy(rgba + (size_t(iy) * width + ix) * 4, px[y * 4 + x], 4);
                }
        }
}

// Rounds to nearest, ties to even. Values too large become infinity, and a NaN stays a NaN but
// loses its payload.
u16 FloatToHalf(float f)
{
    u32 x;
    std::memcpy(&x, &f, 4);
    const u32 sign = (x >> 16) & 0x8000;
    s32 exp = s32((x >> 23) & 0xFF) - 127 + 15;
    u32 mant = x & 0x7FFFFF;
    if (((x >> 23) & 0xFF) == 0xFF)
        return u16(sign | 0x7C00 | (mant ? 0x200 : 0));
    if (exp >= 31)
        return u16(sign | 0x7C00);
    if (exp <= 0)
    {
        // Less than half of the smallest subnormal, so it rounds to a signed zero.
        if (exp < -10)
            return u16(sign);
        // A subnormal half has no implied leading one, so it is made explicit before shifting. For
        // 2^-24, exp is -9, the shift 23 and the result 1.
        mant |= 0x800000;
        const u32 shift = u32(14 - exp);
        u32 h = mant >> shift;
        const u32 rem = mant & ((1u << shift) - 1), half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1)))
            ++h;
        return u16(sign | h);
    }
    u32 h = (u32(exp) << 10) | (mant >> 13);
    const u32 rem = mant & 0x1FFF;
    // A carry may run into the exponent, which is still right: 65520 goes from 0x7BFF to 0x7C00,
    // infinity.
    if (rem > 0x1000 || (rem == 0x1000 && (h & 1)))
        ++h;
    return u16(sign | h);
}

float HalfToFloat(u16 h)
{
    const u32 sign = u32(h & 0x8000) << 16;
    u32 exp = (h >> 10) & 0x1F, mant = h & 0x3FF, x;
    if (exp == 0)
    {
        if (!mant)
        {
            x = sign;
        }
        else
        {
            exp = 127 - 15 + 1;
            // A float can hold each half subnormal as a normal number, so the leading one is
            // shifted into place. Input 1 takes ten shifts and ends with exponent 103, which is
            // 2^-24.
            while (!(mant & 0x400))
            {
                mant <<= 1;
                --exp;
            }
            x = sign | (exp << 23) | ((mant & 0x3FF) << 13);
        }
    }
    else if (exp == 31)
    {
        x = sign | 0x7F800000 | (mant << 13);
    }
    else
    {
        x = sign | ((exp + 127 - 15) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

} // namespace JxHost::Gfx
