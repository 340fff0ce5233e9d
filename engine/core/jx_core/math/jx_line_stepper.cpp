/*
 * Steps one point per call along the longer axis, while a running fraction decides when the
 * shorter axis moves too. Init must come first: until then Next answers false. From (0, 0) to (4,
 * 2) it gives (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
 */
#include "jx_core/math/jx_line_stepper.h"

void CKLineStepper::Init(s32 x0, s32 y0, s32 x1, s32 y1)
{
    m_StartX = x0;
    m_StartY = y0;
    m_EndX = x1;
    m_EndY = y1;
    m_X = x0;
    m_Y = y0;
    m_Finished = false;
    m_Fraction = 0.0f;
    // 64-bit differences: the full s32 range never overflows.
    s64 dx = s64(x1) - x0, dy = s64(y1) - y0;
    if (dx < 0)
        dx = -dx;
    if (dy < 0)
        dy = -dy;
    if (dx == 0 && dy == 0)
        return;
    m_StepX = x0 < x1 ? 1 : -1;
    m_StepY = y0 < y1 ? 1 : -1;
    m_XMajor = dy < dx;
    m_Slope = m_XMajor ? f32(dy) / f32(dx) : f32(dx) / f32(dy);
}

bool CKLineStepper::Next(s32& x, s32& y)
{
    if (m_Finished)
        return false;
    x = m_X;
    y = m_Y;
    if (m_X == m_EndX && m_Y == m_EndY)
    {
        m_Finished = true;
        return true;
    }
    m_Fraction += m_Slope;
    if (m_XMajor)
    {
        m_X += m_StepX;
        if (m_Fraction >= 0.5f)
        {
            m_Y += m_StepY;
            m_Fraction -= 1.0f;
        }
        // Rounding in the fraction could leave the other coordinate off the end, and the end test,
        // which needs both equal, would then be missed.
        if (m_X == m_EndX)
            m_Y = m_EndY;
    }
    else
    {
        m_Y += m_StepY;
        if (m_Fraction >= 0.5f)
        {
            m_X += m_StepX;
            m_Fraction -= 1.0f;
        }
        if (m_Y == m_EndY)
            m_X = m_EndX;
    }
    return true;
}
