// Walks the integer points of a 2-D line one by one, end points included.
#pragma once

#include "jx_core/base/jx_types.h"

class CKLineStepper
{
public:
    void Init(s32 x0, s32 y0, s32 x1, s32 y1);
    // Outputs the next point; false once the end point has been given.
    bool Next(s32& x, s32& y);

private:
    s32 m_StartX = 0, m_StartY = 0, m_EndX = 0, m_EndY = 0;
    s32 m_X = 0, m_Y = 0;
    s32 m_StepX = 1, m_StepY = 1;
    f32 m_Slope = 0.0f;
    f32 m_Fraction = 0.0f;
    bool m_XMajor = false;
    bool m_Finished = true;
};
