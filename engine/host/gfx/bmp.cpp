#include "host/gfx/bmp.h"

#include <algorithm>

namespace JxHost::Gfx
{

namespace
{
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}
} // namespace

Result EncodeBmp24(Surface* surface, const Rect* rect, std::vector<uint8_t>* out)
{
    if (!surface || !out)
        return InvalidCall;
    SurfaceDesc d;
    surface->GetDesc(&d);
    if (surface->GetKind() != Surface::Kind::Plain)
        return InvalidCall;
    Rect r = rect ? *rect : Rect{0, 0, int32_t(d.m_Width), int32_t(d.m_Height)};
    r.m_Left = std::max(r.m_Left, 0);
    r.m_Top = std::max(r.m_Top, 0);
    r.m_Right = std::min(r.m_Right, int32_t(d.m_Width));
    r.m_Bottom = std::min(r.m_Bottom, int32_t(d.m_Height));
    if (r.m_Right <= r.m_Left || r.m_Bottom <= r.m_Top)
        return InvalidCall;
    const uint32_t w = uint32_t(r.m_Right - r.m_Left), h = uint32_t(r.m_Bottom - r.m_Top);
    const uint32_t row = (3 * w + 3) & ~3u;
    LockedRect lr;
    if (surface->LockRect(&lr, LockReadOnly) != Ok)
        return InvalidCall;
    std::vector<uint8_t>& v = *out;
    v.assign(54 + size_t(row) * h, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 10, 54);
    Put32(v, 14, 40);
    Put32(v, 18, w);
    Put32(v, 22, h);
    v[26] = 1;
    v[28] = 24;
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* src =
            static_cast<const uint8_t*>(lr.m_Bits) + size_t(r.m_Top + y) * lr.m_Pitch + size_t(r.m_Left) * 4;
        uint8_t* dst = &v[54 + size_t(h - 1 - y) * row]; // bottom-up
        for (uint32_t x = 0; x < w; ++x)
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
