/*
 * Does the affine and colour arithmetic for placing and tinting shapes. Both products compose so
 * that the right operand acts first, which lets a parent's transform stand on the left of its
 * child's. Nothing here keeps state: results are returned by value or through out pointers, which
 * must not be null.
 */
#include "host/swf/swf_types.h"

#include <algorithm>
#include <cmath>

namespace JxHost
{
namespace Swf
{

Matrix Matrix::operator*(const Matrix& o) const
{
    Matrix r;
    for (int i = 0; i < 2; ++i)
    {
        r.m_M[i][0] = m_M[i][0] * o.m_M[0][0] + m_M[i][1] * o.m_M[1][0];
        r.m_M[i][1] = m_M[i][0] * o.m_M[0][1] + m_M[i][1] * o.m_M[1][1];
        r.m_M[i][2] = m_M[i][0] * o.m_M[0][2] + m_M[i][1] * o.m_M[1][2] + m_M[i][2];
    }
    return r;
}

void Matrix::Transform(float x, float y, float* outX, float* outY) const
{
    *outX = m_M[0][0] * x + m_M[0][1] * y + m_M[0][2];
    *outY = m_M[1][0] * x + m_M[1][1] * y + m_M[1][2];
}

Rect Matrix::TransformRect(const Rect& r) const
{
    if (r.IsEmpty())
        return Rect();
    float xs[4], ys[4];
    // A rotation or skew can make any corner the extreme one, so all four are mapped before the
    // bounds are taken.
    Transform(r.m_XMin, r.m_YMin, &xs[0], &ys[0]);
    Transform(r.m_XMax, r.m_YMin, &xs[1], &ys[1]);
    Transform(r.m_XMin, r.m_YMax, &xs[2], &ys[2]);
    Transform(r.m_XMax, r.m_YMax, &xs[3], &ys[3]);
    Rect out;
    out.m_XMin = *std::min_element(xs, xs + 4);
    out.m_XMax = *std::max_element(xs, xs + 4);
    out.m_YMin = *std::min_element(ys, ys + 4);
    out.m_YMax = *std::max_element(ys, ys + 4);
    return out;
}

Matrix Matrix::Inverse() const
{
    double det = double(m_M[0][0]) * m_M[1][1] - double(m_M[0][1]) * m_M[1][0];
    Matrix r;
    // A matrix without a usable determinant, such as scale 0, yields a plain shift back by its
    // offset.
    if (det == 0 || !std::isfinite(det))
    {
        r.m_M[0][2] = -m_M[0][2];
        r.m_M[1][2] = -m_M[1][2];
        return r;
    }
    double inv = 1.0 / det;
    r.m_M[0][0] = float(m_M[1][1] * inv);
    r.m_M[0][1] = float(-m_M[0][1] * inv);
    r.m_M[1][0] = float(-m_M[1][0] * inv);
    r.m_M[1][1] = float(m_M[0][0] * inv);
    // Uses the inverted 2x2 part just computed: scale 2 with offset 10 gives scale 0.5 and offset
    // -5.
    r.m_M[0][2] = -(r.m_M[0][0] * m_M[0][2] + r.m_M[0][1] * m_M[1][2]);
    r.m_M[1][2] = -(r.m_M[1][0] * m_M[0][2] + r.m_M[1][1] * m_M[1][2]);
    return r;
}

ColorTransform ColorTransform::operator*(const ColorTransform& o) const
{
    ColorTransform r;
    for (int i = 0; i < 4; ++i)
    {
        r.m_Mult[i] = m_Mult[i] * o.m_Mult[i];
        r.m_Add[i] = m_Mult[i] * o.m_Add[i] + m_Add[i];
    }
    return r;
}

} // namespace Swf
} // namespace JxHost
