// Software decoding of DXT blocks, for contexts without S3TC (and tests).
#include <cstring>

#include "host/gfx/impl.h"

namespace JxHost::Gfx
{

namespace
{

void Color565(uint16_t c, uint8_t* out)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = uint8_t((r << 3) | (r >> 2));
    out[1] = uint8_t((g << 2) | (g >> 4));
    out[2] = uint8_t((b << 3) | (b >> 2));
}

// Colour part of a block: 4x4 RGBA into `px` (alpha set by `dxt1` rules).
void DecodeColor(const uint8_t* b, bool dxt1, uint8_t px[16][4])
{
    const uint16_t c0 = uint16_t(b[0] | (b[1] << 8)), c1 = uint16_t(b[2] | (b[3] << 8));
    uint8_t pal[4][4];
    Color565(c0, pal[0]);
    Color565(c1, pal[1]);
    pal[0][3] = pal[1][3] = 255;
    if (!dxt1 || c0 > c1)
    {
        for (int k = 0; k < 3; ++k)
        {
            pal[2][k] = uint8_t((2 * pal[0][k] + pal[1][k]) / 3);
            pal[3][k] = uint8_t((pal[0][k] + 2 * pal[1][k]) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    }
    else
    {
        for (int k = 0; k < 3; ++k)
        {
            pal[2][k] = uint8_t((pal[0][k] + pal[1][k]) / 2);
            pal[3][k] = 0;
        }
        pal[2][3] = 255;
        pal[3][3] = 0; // transparent black
    }
    const uint32_t bits = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(px[i], pal[(bits >> (2 * i)) & 3], 4);
}

void DecodeAlpha5(const uint8_t* b, uint8_t px[16][4])
{
    uint8_t a[8];
    a[0] = b[0];
    a[1] = b[1];
    if (a[0] > a[1])
    {
        for (int i = 1; i < 7; ++i)
            a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
    }
    else
    {
        for (int i = 1; i < 5; ++i)
            a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        px[i][3] = a[(bits >> (3 * i)) & 7];
}

} // namespace

void DecodeDxt(Format format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* rgba)
{
    const bool dxt1 = format == Format::DXT1;
    const bool dxt3 = format == Format::DXT2 || format == Format::DXT3;
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4, bsize = dxt1 ? 8 : 16;
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx)
        {
            const uint8_t* b = blocks + (size_t(by) * bw + bx) * bsize;
            uint8_t px[16][4];
            DecodeColor(dxt1 ? b : b + 8, dxt1, px);
            if (dxt3)
            {
                for (int i = 0; i < 16; ++i)
                {
                    const uint32_t n = (b[i / 2] >> (4 * (i & 1))) & 0xF;
                    px[i][3] = uint8_t(n * 17);
                }
            }
            else if (!dxt1)
            {
                DecodeAlpha5(b, px);
            }
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                {
                    const uint32_t ix = bx * 4 + x, iy = by * 4 + y;
                    if (ix >= width || iy >= height)
                        continue;
                    std::memcpy(rgba + (size_t(iy) * width + ix) * 4, px[y * 4 + x], 4);
                }
        }
}

uint16_t FloatToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    int32_t exp = int32_t((x >> 23) & 0xFF) - 127 + 15;
    uint32_t mant = x & 0x7FFFFF;
    if (((x >> 23) & 0xFF) == 0xFF)
        return uint16_t(sign | 0x7C00 | (mant ? 0x200 : 0));
    if (exp >= 31)
        return uint16_t(sign | 0x7C00);
    if (exp <= 0)
    {
        if (exp < -10)
            return uint16_t(sign);
        mant |= 0x800000;
        const uint32_t shift = uint32_t(14 - exp);
        uint32_t h = mant >> shift;
        const uint32_t rem = mant & ((1u << shift) - 1), half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1)))
            ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (uint32_t(exp) << 10) | (mant >> 13);
    const uint32_t rem = mant & 0x1FFF;
    if (rem > 0x1000 || (rem == 0x1000 && (h & 1)))
        ++h;
    return uint16_t(sign | h);
}

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FF, x;
    if (exp == 0)
    {
        if (!mant)
        {
            x = sign;
        }
        else
        {
            exp = 127 - 15 + 1;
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
