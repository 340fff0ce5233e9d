// Geometry and colour records of SWF movies.
#pragma once

#include "host/base/host_types.h"

namespace JxHost
{
namespace Swf
{

// Twips unless said otherwise.
struct Rect
{
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool IsEmpty() const { return xMax <= xMin || yMax <= yMin; }
};

struct Rgba
{
    u8 r = 0, g = 0, b = 0, a = 255;
};

// x' = m[0][0]·x + m[0][1]·y + m[0][2], y' = m[1][0]·x + m[1][1]·y + m[1][2].
struct Matrix
{
    float m[2][3] = {{1, 0, 0}, {0, 1, 0}};

    Matrix operator*(const Matrix& o) const; // this after o
    void Transform(float x, float y, float* outX, float* outY) const;
    Rect TransformRect(const Rect& r) const;
    Matrix Inverse() const;
};

// Multipliers (1 = identity) and offsets in colour units, r, g, b, a.
struct ColorTransform
{
    float mult[4] = {1, 1, 1, 1};
    float add[4] = {0, 0, 0, 0};

    ColorTransform operator*(const ColorTransform& o) const; // this after o
};

} // namespace Swf
} // namespace JxHost
