#include "stargle/stargle_logo.h"

#include <cmath>

namespace Stargle
{

std::vector<u8> MakeLogo()
{
    std::vector<u8> pixels(LOGO_WIDTH * LOGO_HEIGHT * 3);
    const u32 barWidth = 8, gap = 2, mid = LOGO_HEIGHT / 2;
    for (u32 y = 0; y < LOGO_HEIGHT; ++y)
    {
        for (u32 x = 0; x < LOGO_WIDTH; ++x)
        {
            u8* p = &pixels[(y * LOGO_WIDTH + x) * 3];
            // Background: deep blue to violet from left to right.
            p[0] = u8(20 + 40 * x / LOGO_WIDTH);
            p[1] = u8(16 + 10 * y / LOGO_HEIGHT);
            p[2] = u8(60 + 50 * x / LOGO_WIDTH);
            u32 bar = x / (barWidth + gap);
            if (x % (barWidth + gap) >= barWidth)
                continue;
            double phase = double(bar) * 0.55;
            u32 half = u32(8 + 34 * std::fabs(std::sin(phase) * std::cos(phase * 0.37)));
            u32 distance = y > mid ? y - mid : mid - y;
            if (distance > half)
                continue;
            // Bars fade from cyan at the centre line to magenta at their tips.
            u32 t = 255 * distance / (half + 1);
            p[0] = u8(40 + t * 200 / 255);
            p[1] = u8(220 - t * 170 / 255);
            p[2] = u8(230);
        }
    }
    return pixels;
}

} // namespace Stargle
