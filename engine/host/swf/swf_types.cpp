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
        r.m[i][0] = m[i][0] * o.m[0][0] + m[i][1] * o.m[1][0];
        r.m[i][1] = m[i][0] * o.m[0][1] + m[i][1] * o.m[1][1];
        r.m[i][2] = m[i][0] * o.m[0][2] + m[i][1] * o.m[1][2] + m[i][2];
    }
    return r;
}

void Matrix::Transform(float x, float y, float* outX, float* outY) const
{
    *outX = m[0][0] * x + m[0][1] * y + m[0][2];
    *outY = m[1][0] * x + m[1][1] * y + m[1][2];
}

Rect Matrix::TransformRect(const Rect& r) const
{
    if (r.IsEmpty())
        return Rect();
    float xs[4], ys[4];
    Transform(r.xMin, r.yMin, &xs[0], &ys[0]);
    Transform(r.xMax, r.yMin, &xs[1], &ys[1]);
    Transform(r.xMin, r.yMax, &xs[2], &ys[2]);
    Transform(r.xMax, r.yMax, &xs[3], &ys[3]);
    Rect out;
    out.xMin = *std::min_element(xs, xs + 4);
    out.xMax = *std::max_element(xs, xs + 4);
    out.yMin = *std::min_element(ys, ys + 4);
    out.yMax = *std::max_element(ys, ys + 4);
    return out;
}

Matrix Matrix::Inverse() const
{
    double det = double(m[0][0]) * m[1][1] - double(m[0][1]) * m[1][0];
    Matrix r;
    if (det == 0 || !std::isfinite(det))
    {
        r.m[0][2] = -m[0][2];
        r.m[1][2] = -m[1][2];
        return r;
    }
    double inv = 1.0 / det;
    r.m[0][0] = float(m[1][1] * inv);
    r.m[0][1] = float(-m[0][1] * inv);
    r.m[1][0] = float(-m[1][0] * inv);
    r.m[1][1] = float(m[0][0] * inv);
    r.m[0][2] = -(r.m[0][0] * m[0][2] + r.m[0][1] * m[1][2]);
    r.m[1][2] = -(r.m[1][0] * m[0][2] + r.m[1][1] * m[1][2]);
    return r;
}

ColorTransform ColorTransform::operator*(const ColorTransform& o) const
{
    ColorTransform r;
    for (int i = 0; i < 4; ++i)
    {
        r.mult[i] = mult[i] * o.mult[i];
        r.add[i] = mult[i] * o.add[i] + add[i];
    }
    return r;
}

} // namespace Swf
} // namespace JxHost
