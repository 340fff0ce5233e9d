/*
 * Fits the virtual layout into a back buffer of any shape by scaling both axes equally and
 * centring the result. SScreenSize::Shape makes the one decision the rest depends on: scale,
 * offset, field of view and bars all branch on it, so that they agree about where the picture
 * lies. The overloads without a size fetch the current one through GetScreenSize and forward to
 * the sized versions, which depend on their arguments alone.
 */
#include "jx_app/game/game_screen.h"

#include "jx_core/string/jx_string_format.h"
#include "kavu/display/kavu_display.h"

#include <cmath>

namespace game
{

// Excess is the height minus width / VIRTUAL_ASPECT. For 1024 x 768 it is 768 - 576 = 192, taller;
// for 2560 x 1080 it is 1080 - 1440 = -360, wider.
EScreenShape SScreenSize::Shape() const
{
    const f32 d = Excess();
    if (d < -0.00001f)
    {
        return eScreenWider;
    }
    return d > 0.00001f ? eScreenTaller : eScreen169;
}

SScreenSize GetScreenSize()
{
    Kavu::CDisplay* display = Kavu::CDisplay::GetInstance();
    // A zero size would make Excess divide by zero, so it is treated like a missing display.
    if (display == nullptr || display->GetWidth() == 0 || display->GetHeight() == 0)
    {
        return SScreenSize{VIRTUAL_WIDTH, VIRTUAL_HEIGHT};
    }
    return SScreenSize{f32(display->GetWidth()), f32(display->GetHeight())};
}

// Uses the axis that limits the picture: 2560 x 1080 gives 1080 / 720 = 1.5, where the width would
// give 2 and overflow the height.
f32 GetScreenScale(const SScreenSize& screen)
{
    return screen.Shape() == eScreenWider ? screen.m_Height / VIRTUAL_HEIGHT : screen.m_Width / VIRTUAL_WIDTH;
}

CKVector2 VirtualToScreen(const SScreenSize& screen, const CKVector2& point)
{
    const f32 w = screen.m_Width, h = screen.m_Height;
    switch (screen.Shape())
    {
    case eScreenWider:
        // The added term is the width of the left pillar. At 2560 x 1080 it is (2560 - 1920) / 2 =
        // 320, so virtual x 640 lands on 960 + 320 = 1280, the middle.
        return CKVector2(point.x * h / VIRTUAL_HEIGHT + (w - h * VIRTUAL_ASPECT) / 2, point.y * h / VIRTUAL_HEIGHT);
    case eScreenTaller:
        return CKVector2(point.x * w / VIRTUAL_WIDTH, point.y * w / VIRTUAL_WIDTH + screen.Excess() / 2);
    default:
        return CKVector2(point.x * w / VIRTUAL_WIDTH, point.y * w / VIRTUAL_WIDTH);
    }
}

// Angles are in radians. A wider screen keeps the vertical angle of the 16:9 view and opens the
// horizontal one: at 2560 x 1080 an angle equal to 90 degrees becomes about 106.3. Other shapes
// keep the horizontal angle.
f32 AdjustHorizontalFovForAspect(const SScreenSize& screen, f32 fieldOfView)
{
    if (screen.Shape() != eScreenWider)
    {
        return fieldOfView;
    }
    const f32 vertical = 2.0f * std::atan(std::tan(fieldOfView / 2.0f) / VIRTUAL_ASPECT);
    return 2.0f * std::atan(std::tan(vertical / 2.0f) * (screen.m_Width / screen.m_Height));
}

f32 GetScreenScale()
{
    return GetScreenScale(GetScreenSize());
}

f32 ScaleScreenX(f32 length)
{
    return length * GetScreenScale();
}

f32 ScaleScreenY(f32 length)
{
    return length * GetScreenScale();
}

CKVector2 VirtualToScreen(const CKVector2& point)
{
    return VirtualToScreen(GetScreenSize(), point);
}

f32 AdjustHorizontalFovForAspect(f32 fieldOfView)
{
    return AdjustHorizontalFovForAspect(GetScreenSize(), fieldOfView);
}

SScreenBars ComputeScreenBars(const SScreenSize& screen, s32 cinemaBarHeight)
{
    SScreenBars bars;
    const f32 w = screen.m_Width, h = screen.m_Height;
    f32 letterbox = f32(cinemaBarHeight);
    if (screen.Shape() == eScreenWider)
    {
        // Both pillars together: 640 at 2560 x 1080, so each is 320 wide, with centres at x 160
        // and 2400.
        const f32 p = w - h * VIRTUAL_ASPECT;
        bars.m_Centre[0] = CKVector2(p / 4, h / 2);
        bars.m_Centre[1] = CKVector2(w - p / 4, h / 2);
        bars.m_Size[0] = bars.m_Size[1] = CKVector2(p / 2, h);
        bars.m_Count = 2;
    }
    else
    {
        // Excess and cinema bars merge into one pair of rectangles. At 1024 x 768 with a cinema
        // height of 90 the sum is 282, so each bar is 141 high.
        letterbox += screen.Excess();
    }
    if (letterbox > 0.00001f)
    {
        bars.m_Centre[bars.m_Count] = CKVector2(w / 2, letterbox / 4);
        // The count moves on only here, after centre and size have gone to the same index.
        bars.m_Size[bars.m_Count++] = CKVector2(w, letterbox / 2);
        bars.m_Centre[bars.m_Count] = CKVector2(w / 2, h - letterbox / 4);
        bars.m_Size[bars.m_Count++] = CKVector2(w, letterbox / 2);
    }
    return bars;
}

void FormatScreenshotName(const std::tm& utc, char* out, u32 outSize)
{
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    KStrFormatN(out, outSize, "%s/screen_%04d%02d%02d_%02d%02d%02d.bmp", SCREENSHOT_FOLDER, utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace game
