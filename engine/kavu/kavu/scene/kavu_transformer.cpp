/*
 * Implements the shared transform operations and the plain transform that caches its matrix. The
 * base class works only through the virtual getters and setters, so saving, loading and blending
 * run on whatever storage a derived kind has. In CTransformer, writes to position, scale or
 * rotation raise m_MatrixStale, and the next GetMatrix rebuilds the matrix; Reset and SetZero
 * leave it current instead. Free functions add a 3x3 inverse and a tolerance comparison.
 */
#include "kavu/scene/kavu_transformer.h"

#include "jx_core/stream/jx_stream_floats.h"

namespace Kavu
{

bool CTransformerBase::Save(CKStream* stream)
{
    CKVector3 p, s;
    CKQuaternion r;
    GetPosition(p);
    GetRotation(r);
    GetScale(s);
    const f32 values[11] = {p.x, p.y, p.z, r.x, r.y, r.z, r.w, s.x, s.y, s.z, GetTime()};
    return KStreamWriteFloats(stream, values, 11);
}

// Reads the whole record into a local array before any setter runs, so a failed read leaves the
// value as it was. The indices must match the order Save writes: 0-2 position, 3-6 rotation, 7-9
// scale, 10 time.
bool CTransformerBase::Load(CKStream* stream)
{
    f32 v[11];
    if (!KStreamReadFloats(stream, v, 11))
    {
        return false;
    }
    SetPosition(CKVector3(v[0], v[1], v[2]));
    SetRotation(CKQuaternion(v[3], v[4], v[5], v[6]));
    SetScale(CKVector3(v[7], v[8], v[9]));
    SetTime(v[10]);
    return true;
}

// Goes through the virtual setters, so a kind that ignores one of them, such as a key with no
// scale, silently drops that part.
void CTransformerBase::Set(const CKQuaternion& rotation, const CKVector3& scale, const CKVector3& position)
{
    SetRotation(rotation);
    SetScale(scale);
    SetPosition(position);
}

void CTransformerBase::Interpolate(CTransformerBase& a, CTransformerBase& b, f32 t)
{
    const bool atA = KMath::Fabs(t) <= KMATH_EPSILON;
    const bool atB = KMath::Fabs(t - 1.0f) <= KMATH_EPSILON;
    CKVector3 pa, sa;
    CKQuaternion ra;
    // Both ends share one path: b is read first only when t is at 1, and at 0 or in between it is
    // a. Everything lands in locals before Set, which is what lets the result be a or b itself.
    CTransformerBase& first = atB ? b : a;
    first.GetPosition(pa);
    first.GetScale(sa);
    first.GetRotation(ra);
    if (atA || atB)
    {
        Set(ra, sa, pa);
        return;
    }
    CKVector3 pb, sb;
    CKQuaternion rb;
    b.GetPosition(pb);
    b.GetScale(sb);
    b.GetRotation(rb);
    // With t = 0.25, a position x of 0 in a and 8 in b gives 0 x 0.75 + 8 x 0.25 = 2.
    Set(CKQuaternion::Slerp(ra, rb, t), sa * (1.0f - t) + sb * t, pa * (1.0f - t) + pb * t);
}

CTransformer::CTransformer(const CTransformer& a, const CTransformer& b)
{
    // Gives the cached matrix defined contents; the flag raised at the end then makes GetMatrix
    // replace them.
    Reset();
    m_Position = a.m_Position + b.m_Position;
    m_Rotation = CKQuaternion::Multiply(a.m_Rotation, b.m_Rotation);
    m_Scale = CKVector3(a.m_Scale.x * b.m_Scale.x, a.m_Scale.y * b.m_Scale.y, a.m_Scale.z * b.m_Scale.z);
    m_MatrixStale = 1;
}

void CTransformer::Reset()
{
    m_Position = CKVector3();
    m_Scale = CKVector3(1.0f, 1.0f, 1.0f);
    m_Rotation = CKQuaternion();
    m_Matrix.SetIdentity();
    m_MatrixStale = 0;
}

void CTransformer::SetZero()
{
    m_Position = CKVector3();
    m_Scale = CKVector3();
    m_Rotation = CKQuaternion();
    RebuildMatrix();
}

void CTransformer::InitTransformer(u32 kind)
{
    if (kind == 1)
    {
        SetZero();
    }
    else
    {
        Reset();
    }
}

// Scaling whole rows applies the scale before the rotation for row vectors: a scale of (2, 1, 1)
// doubles row 0 only. Code that writes the members directly must call this or raise the stale
// flag.
void CTransformer::RebuildMatrix()
{
    CKMatrix3 r = m_Rotation.ToMatrix3();
    const f32 scale[3] = {m_Scale.x, m_Scale.y, m_Scale.z};
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            r(row, col) *= scale[row];
        }
    }
    m_Matrix = CKMatrix4x3(r, m_Position);
    m_MatrixStale = 0;
}

void CTransformer::CopyTransform(const CTransformerBase& source)
{
    // The getters write straight into the members and bypass the setters, so the flag has to be
    // raised by hand below.
    source.GetPosition(m_Position);
    source.GetRotation(m_Rotation);
    source.GetScale(m_Scale);
    m_MatrixStale = 1;
}

bool CTransformer::IsIdentity() const
{
    return m_Position == CKVector3() && m_Scale == CKVector3(1.0f, 1.0f, 1.0f) && m_Rotation == CKQuaternion();
}

bool CTransformer::Save(CKStream* stream)
{
    const f32 values[10] = {m_Position.x, m_Position.y, m_Position.z, m_Rotation.x, m_Rotation.y,
                            m_Rotation.z, m_Rotation.w, m_Scale.x,    m_Scale.y,    m_Scale.z};
    return KStreamWriteFloats(stream, values, 10);
}

bool CTransformer::Load(CKStream* stream)
{
    f32 v[10];
    if (!KStreamReadFloats(stream, v, 10))
    {
        return false;
    }
    Set(CKQuaternion(v[3], v[4], v[5], v[6]), CKVector3(v[7], v[8], v[9]), CKVector3(v[0], v[1], v[2]));
    return true;
}

// The reference is to the cached member, so its contents change when a later call rebuilds the
// matrix.
const CKMatrix4x3& CTransformer::GetMatrix()
{
    if (m_MatrixStale != 0)
    {
        RebuildMatrix();
    }
    return m_Matrix;
}

void CTransformer::SetPosition(const CKVector3& position)
{
    m_Position = position;
    m_MatrixStale = 1;
}

void CTransformer::SetScale(const CKVector3& scale)
{
    m_Scale = scale;
    m_MatrixStale = 1;
}

void CTransformer::SetRotation(const CKQuaternion& rotation)
{
    m_Rotation = rotation;
    m_MatrixStale = 1;
}

void CTransformer::Set(const CKQuaternion& rotation, const CKVector3& scale, const CKVector3& position)
{
    m_Rotation = rotation;
    m_Scale = scale;
    m_Position = position;
    m_MatrixStale = 1;
}

// For a diagonal of 2, 4, 5 the determinant is 40 and c00 is 20, so the first element becomes 20 /
// 40 = 0.5. The limit is absolute: a uniform scale of 0.02 has determinant 0.000008 and is
// refused.
bool InvertMatrix3(const CKMatrix3& m, CKMatrix3& out)
{
    const f32 c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const f32 c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const f32 c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const f32 det = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
    // Written as a negated test so that a NaN determinant is refused too.
    if (!(KMath::Fabs(det) > KMATH_EPSILON))
    {
        return false;
    }
    const f32 inv = 1.0f / det;
    out = CKMatrix3(
        c00 * inv, (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) * inv, (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) * inv,
        c01 * inv, (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) * inv, (m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)) * inv,
        c02 * inv, (m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1)) * inv, (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) * inv);
    return true;
}

f32 QuaternionDot(const CKQuaternion& a, const CKQuaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

bool CompareTransformers(const CTransformerBase& a, const CTransformerBase& b, f32 scaleTolerance,
                         f32 positionTolerance, f32 rotationTolerance)
{
    CKVector3 sa, sb, pa, pb;
    CKQuaternion ra, rb;
    a.GetScale(sa);
    b.GetScale(sb);
    a.GetPosition(pa);
    b.GetPosition(pb);
    a.GetRotation(ra);
    b.GetRotation(rb);
    // The comparisons are strict, so a tolerance of 0 fails even for equal values. For unit
    // rotations the last term is 1 - cos(half the angle between them): 10 degrees apart gives
    // about 0.0038.
    return (sa - sb).Length() < scaleTolerance && (pa - pb).Length() < positionTolerance &&
           KMath::Fabs(1.0f - QuaternionDot(ra, rb)) < rotationTolerance;
}

} // namespace Kavu
