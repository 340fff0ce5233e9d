/*
 * Packs a plain surface of four-byte pixels into a complete BMP file in memory. The rectangle is
 * clipped first; then the rows are copied under a read-only lock, without each pixel's fourth
 * byte.
 */
#include "host/gfx/bmp.h"

#include <algorithm>

namespace JxHost::Gfx
{

namespace
{
void Put32(std::vector<u8>& v, size_t at, u32 x)
{
    // Lowest byte first, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i)
        v[at + i] = u8(x >> (8 * i));
}
} // namespace

Result EncodeBmp24(Surface* surface, const Rect* rect, std::vector<u8>* out)
{
    if (!surface || !out)
        return InvalidCall;
    SurfaceDesc d;
    surface->GetDesc(&d);
    if (surface->GetKind() != Surface::Kind::Plain)
        return InvalidCall;
    Rect r = rect ? *rect : Rect{0, 0, s32(d.m_Width), s32(d.m_Height)};
    r.m_Left = std::max(r.m_Left, 0);
    r.m_Top = std::max(r.m_Top, 0);
    r.m_Right = std::min(r.m_Right, s32(d.m_Width));
    r.m_Bottom = std::min(r.m_Bottom, s32(d.m_Height));
    if (r.m_Right <= r.m_Left || r.m_Bottom <= r.m_Top)
        return InvalidCall;
    const u32 w = u32(r.m_Right - r.m_Left), h = u32(r.m_Bottom - r.m_Top);
    // Rounds the row up to 4 bytes: w = 5 needs 15 and takes 16. The zero fill below supplies the
    // padding.
    const u32 row = (3 * w + 3) & ~3u;
    LockedRect lr;
    if (surface->LockRect(&lr, LockReadOnly) != Ok)
        return InvalidCall;
    std::vector<u8>& v = *out;
    v.assign(54 + size_t(row) * h, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, u32(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, w);
    Put32(v, 22, h);
    v[26] = 1;
    v[28] = 24;
    for (u32 y = 0; y < h; ++y)
    {
        const u8* src = static_cast<const u8*>(lr.m_Bits) + size_t(r.m_Top + y) * lr.m_Pitch + size_t(r.m_Left) * 4;
        // With h = 3, source row 0 lands in file row 2.
        u8* dst = &v[54 + size_t(h - 1 - y) * row]; // bottom-up
        for (u32 x = 0; x < w; ++x)
        {
            dst[3 * x + 0] = src[4 * x + 0];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
        }
    }
    surface->UnlockRect();
    return Ok;
}

} // namespace JxHost::Gfx
