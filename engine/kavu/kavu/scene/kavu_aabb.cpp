/*
 * Grows, tests, streams and turns axis-aligned boxes held as a centre and a half size. The two Add
 * methods work on minimum and maximum corners and store the result through SetMinMax, which takes
 * the maximum first. An empty box has its corners inverted, so growing it needs no special case.
 */
#include "kavu/scene/kavu_aabb.h"

namespace Kavu
{

void CAabb::SetMinMax(const CKVector3& max, const CKVector3& min)
{
    m_Centre = (max + min) * 0.5f;
    m_HalfSize = (max - min) * 0.5f;
}

CKVector3 CAabb::GetCorner(s32 index) const
{
    CKVector3 lo = GetMin();
    if (index < 1 || index > 7)
    {
        return lo;
    }
    CKVector3 hi = GetMax();
    return CKVector3((index & 4) != 0 ? hi.x : lo.x, (index & 2) != 0 ? hi.y : lo.y, (index & 1) != 0 ? hi.z : lo.z);
}

void CAabb::GetCorners(CKVector3 out[8]) const
{
    for (s32 i = 0; i < 8; ++i)
    {
        out[i] = GetCorner(i);
    }
}

bool CAabb::ContainsPoint(const CKVector3& p) const
{
    // An empty box contains nothing, since an absolute value is never at or below a negative half
    // size.
    CKVector3 d = p - m_Centre;
    return KMath::Fabs(d.x) <= m_HalfSize.x && KMath::Fabs(d.y) <= m_HalfSize.y && KMath::Fabs(d.z) <= m_HalfSize.z;
}

void CAabb::AddPoint(const CKVector3& p)
{
    CKVector3 lo = GetMin();
    CKVector3 hi = GetMax();
    SetMinMax(CKVector3(KMath::Max(hi.x, p.x), KMath::Max(hi.y, p.y), KMath::Max(hi.z, p.z)),
              CKVector3(KMath::Min(lo.x, p.x), KMath::Min(lo.y, p.y), KMath::Min(lo.z, p.z)));
}

void CAabb::AddAabb(const CAabb& box)
{
    // Adding an empty box to an empty box leaves it empty: max - min is about -3.4028e38, which
    // still fits a float, and halving it restores the marker.
    CKVector3 lo = GetMin(), hi = GetMax(), blo = box.GetMin(), bhi = box.GetMax();
    SetMinMax(CKVector3(KMath::Max(hi.x, bhi.x), KMath::Max(hi.y, bhi.y), KMath::Max(hi.z, bhi.z)),
              CKVector3(KMath::Min(lo.x, blo.x), KMath::Min(lo.y, blo.y), KMath::Min(lo.z, blo.z)));
}

bool CAabb::Write(CKStream* stream) const
{
    return CKVector3::Write(stream, m_Centre) && CKVector3::Write(stream, m_HalfSize);
}

bool CAabb::Read(CKStream* stream)
{
    return CKVector3::Read(m_Centre, stream) && CKVector3::Read(m_HalfSize, stream);
}

CKVector3 CAabb::RotateHalfSize(const CKVector3& half, const CKMatrix4x3& m)
{
    // Absolute values keep opposite corners from cancelling. A half size of (1, 1, 1) turned 45
    // degrees about z gives x = 0.707 + 0.707 = 1.414.
    const f32* a = m.m;
    return CKVector3(half.x * KMath::Fabs(a[0]) + half.y * KMath::Fabs(a[3]) + half.z * KMath::Fabs(a[6]),
                     half.x * KMath::Fabs(a[1]) + half.y * KMath::Fabs(a[4]) + half.z * KMath::Fabs(a[7]),
                     half.x * KMath::Fabs(a[2]) + half.y * KMath::Fabs(a[5]) + half.z * KMath::Fabs(a[8]));
}

} // namespace Kavu
