// Kavu::CAabb: an axis-aligned box as centre and half size. The empty box has
// centre 0 and every half size -1.7014117e38 (float bits 0xFEFFFFFF), so any
// point added makes it exactly that point.
#pragma once

#include "jx_core/math/jx_math_vector.h"

class CKStream;

namespace Kavu
{

constexpr f32 AABB_EMPTY_HALF_SIZE = -1.7014117e38f;

struct CAabb
{
    CKVector3 m_Centre;
    CKVector3 m_HalfSize = CKVector3(AABB_EMPTY_HALF_SIZE, AABB_EMPTY_HALF_SIZE, AABB_EMPTY_HALF_SIZE);

    void Reset() { *this = CAabb(); }
    bool IsEmpty() const { return m_HalfSize.x < 0.0f || m_HalfSize.y < 0.0f || m_HalfSize.z < 0.0f; }
    // min must not exceed max on any axis.
    void SetMinMax(const CKVector3& max, const CKVector3& min);
    CKVector3 GetMin() const { return m_Centre - m_HalfSize; }
    CKVector3 GetMax() const { return m_Centre + m_HalfSize; }
    // Per axis the maximum when its bit is set (4 x, 2 y, 1 z), else the
    // minimum; any index outside 1-7 gives the minimum corner.
    CKVector3 GetCorner(s32 index) const;
    void GetCorners(CKVector3 out[8]) const;
    // Faces included.
    bool ContainsPoint(const CKVector3& p) const;
    void AddPoint(const CKVector3& p);
    void AddAabb(const CAabb& box);
    // Six floats: centre, then half size.
    bool Write(CKStream* stream) const;
    bool Read(CKStream* stream);
    // The half size of a box of half size half turned by the 3x3 part of m.
    static CKVector3 RotateHalfSize(const CKVector3& half, const CKMatrix4x3& m);
};

static_assert(sizeof(CAabb) == 24, "six floats");

} // namespace Kavu
