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
    float m_XMin = 0, m_XMax = 0, m_YMin = 0, m_YMax = 0;
    bool IsEmpty() const { return m_XMax <= m_XMin || m_YMax <= m_YMin; }
};

struct Rgba
{
    u8 r = 0, g = 0, b = 0, a = 255;
};

// x' = m[0][0]·x + m[0][1]·y + m[0][2], y' = m[1][0]·x + m[1][1]·y + m[1][2].
struct Matrix
{
    float m_M[2][3] = {{1, 0, 0}, {0, 1, 0}};

    Matrix operator*(const Matrix& o) const; // this after o
    void Transform(float x, float y, float* outX, float* outY) const;
    Rect TransformRect(const Rect& r) const;
    Matrix Inverse() const;
};

// Multipliers (1 = identity) and offsets in colour units, r, g, b, a.
struct ColorTransform
{
    float m_Mult[4] = {1, 1, 1, 1};
    float m_Add[4] = {0, 0, 0, 0};

    ColorTransform operator*(const ColorTransform& o) const; // this after o
};

} // namespace Swf
} // namespace JxHost
