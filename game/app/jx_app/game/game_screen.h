// The virtual screen: every 2-D layout of the game (menus, HUD, splash,
// loading screen, credits) is made for 1280 x 720 units, shown at 16:9
// inside the back buffer with black bars where the back buffer's shape
// differs. The functions without a size read the display's current size.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include <ctime>

namespace game
{

constexpr f32 VIRTUAL_WIDTH = 1280.0f;
constexpr f32 VIRTUAL_HEIGHT = 720.0f;
constexpr f32 VIRTUAL_ASPECT = 1.7777778f;

enum EScreenShape
{
    eScreen169,    // exactly 16:9 (within 0.00001 of a pixel)
    eScreenWider,  // pillars left and right
    eScreenTaller, // bars above and below
};

struct SScreenSize
{
    f32 m_Width;
    f32 m_Height;
    // The height beyond 16:9: positive when taller, negative when wider.
    f32 Excess() const { return m_Height - m_Height * (m_Width / m_Height) / VIRTUAL_ASPECT; }
    EScreenShape Shape() const;
};

// The display's back buffer (1280 x 720 without a display).
SScreenSize GetScreenSize();

f32 GetScreenScale(const SScreenSize& screen);
CKVector2 VirtualToScreen(const SScreenSize& screen, const CKVector2& point);
f32 AdjustHorizontalFovForAspect(const SScreenSize& screen, f32 fieldOfView);

f32 GetScreenScale();
f32 ScaleScreenX(f32 length);
f32 ScaleScreenY(f32 length);
CKVector2 VirtualToScreen(const CKVector2& point);
f32 AdjustHorizontalFovForAspect(f32 fieldOfView);

// The black bars of a frame: up to two rectangles (centre and size) for the
// pillars of a wider screen, then up to two for the letterbox, whose height
// is the excess height (on a screen that is not wider) plus the cinema bars.
struct SScreenBars
{
    u32 m_Count = 0;
    CKVector2 m_Centre[4];
    CKVector2 m_Size[4];
};
SScreenBars ComputeScreenBars(const SScreenSize& screen, s32 cinemaBarHeight);

// "./screenshots/screen_YYYYMMDD_HHMMSS.bmp" of a UTC time, fields zero-padded
// so that two moments never share a name.
void FormatScreenshotName(const std::tm& utc, char* out, u32 outSize);
constexpr const char* SCREENSHOT_FOLDER = "./screenshots";

} // namespace game
