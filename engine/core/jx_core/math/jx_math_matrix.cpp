// 3x3, 4x3 and 4x4 matrices.
#include "jx_core/math/jx_math_vector.h"

#include <cmath>

// ---------------------------------------------------------------------------
// 3x3

bool CKMatrix3::operator==(const CKMatrix3& o) const
{
    // Exact comparison without a tolerance: matrices that differ by rounding are unequal, and one
    // holding NaN is unequal even to itself.
    for (int i = 0; i < 9; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

void CKMatrix3::Transpose()
{
    f32 t;
    t = m[1];
    m[1] = m[3];
    m[3] = t;
    t = m[2];
    m[2] = m[6];
    m[6] = t;
    t = m[5];
    m[5] = m[7];
    m[7] = t;
}

f32 CKMatrix3::Determinant() const
{
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

bool CKMatrix3::Invert(const CKMatrix3& src, CKMatrix3& dst)
{
    const f32* a = src.m;
    // The cofactors of the first row serve twice, for the determinant and for the first column of
    // the inverse.
    f32 c0 = a[4] * a[8] - a[5] * a[7];
    f32 c1 = a[5] * a[6] - a[3] * a[8];
    f32 c2 = a[3] * a[7] - a[4] * a[6];
    f32 det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    // The limit is absolute, so small scales fail as well: a uniform scale of 0.02 has determinant
    // 0.000008 and is refused. On failure dst keeps its old value.
    if (KMath::Fabs(det) < KMATH_EPSILON)
        return false;
    f32 inv = 1.0f / det;
    CKMatrix3 r(c0 * inv, (a[2] * a[7] - a[1] * a[8]) * inv, (a[1] * a[5] - a[2] * a[4]) * inv, c1 * inv,
                (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv, c2 * inv,
                (a[1] * a[6] - a[0] * a[7]) * inv, (a[0] * a[4] - a[1] * a[3]) * inv);
    dst = r;
    return true;
}

CKMatrix3 CKMatrix3::Multiply(const CKMatrix3& a, const CKMatrix3& b)
{
    CKMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

void CKMatrix3::ExtractScale(CKVector3& scale, CKQuaternion& rotation) const
{
    CKMatrix3 r = *this;
    for (int c = 0; c < 3; ++c)
    {
        // Scale is read from the columns, which suits a rotation followed by a scale for row
        // vectors. The rows (2, 0, 0), (0, 3, 0), (0, 0, 4) give scale (2, 3, 4) and leave the
        // identity as rotation.
        CKVector3 col(m[c], m[3 + c], m[6 + c]);
        f32 len = col.NormalizeUnchecked();
        scale[c] = len;
        r.m[c] = col.x;
        r.m[3 + c] = col.y;
        r.m[6 + c] = col.z;
    }
    rotation.FromMatrix3(r);
}

// Rows of Rx * Ry * Rz:
//   (cy cz,                cy sz,                -sy)
//   (sx sy cz - cx sz,     sx sy sz + cx cz,     sx cy)
//   (cx sy cz + sx sz,     cx sy sz - sx cz,     cx cy)
void CKMatrix3::SetEuler(const CKVector3& a)
{
    f32 sx = KMath::Sin(a.x), cx = KMath::Cos(a.x);
    f32 sy = KMath::Sin(a.y), cy = KMath::Cos(a.y);
    f32 sz = KMath::Sin(a.z), cz = KMath::Cos(a.z);
    *this = CKMatrix3(cy * cz, cy * sz, -sy, sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy,
                      cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy);
}

CKVector3 CKMatrix3::GetEuler() const
{
    // m[2] holds -sin(y); rounding can push it just past 1, where asin would give NaN.
    f32 sy = KMath::Clamp(-m[2], -1.0f, 1.0f);
    f32 y = std::asin(sy);
    // y lies within 90 degrees of zero, so cos(y) is positive here and cancels inside both Atan2
    // calls. Close to 90 degrees those four elements shrink towards zero and their angles mean
    // nothing.
    if (KMath::Fabs(sy) < 0.99999f)
        return CKVector3(KMath::Atan2(m[5], m[8]), y, KMath::Atan2(m[1], m[0]));
    // Gimbal lock: only x + z (or x - z) is defined; put it all in x.
    return CKVector3(KMath::Atan2(-m[7], m[4]), y, 0.0f);
}

// ---------------------------------------------------------------------------
// 4x3

bool CKMatrix4x3::operator==(const CKMatrix4x3& o) const
{
    for (int i = 0; i < 12; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

CKMatrix3 CKMatrix4x3::GetMatrix3() const
{
    return CKMatrix3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

void CKMatrix4x3::SetMatrix3(const CKMatrix3& r)
{
    // Only the first nine elements change; the translation in the last three stays.
    for (int i = 0; i < 9; ++i)
        m[i] = r.m[i];
}

CKMatrix4x3 CKMatrix4x3::Multiply(const CKMatrix4x3& a, const CKMatrix4x3& b)
{
    CKMatrix4x3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    // Points are row vectors, so a acts first: its translation passes through the 3x3 part of b
    // before that of b is added. A translation (1, 0, 0) in a, with scale 2 and translation (0, 5,
    // 0) in b, gives (2, 5, 0).
    for (int j = 0; j < 3; ++j)
        r(3, j) = a(3, 0) * b(0, j) + a(3, 1) * b(1, j) + a(3, 2) * b(2, j) + b(3, j);
    return r;
}

CKMatrix4x3 CKMatrix4x3::Multiply(const CKMatrix4x3& a, const CKMatrix4x3& b, const CKMatrix4x3& c)
{
    return Multiply(Multiply(a, b), c);
}

f32 CKMatrix4x3::Determinant() const
{
    // The translation has no influence on the determinant, so the 3x3 part is enough.
    return GetMatrix3().Determinant();
}

bool CKMatrix4x3::Invert(const CKMatrix4x3& src, CKMatrix4x3& dst)
{
    CKMatrix3 r;
    if (!CKMatrix3::Invert(src.GetMatrix3(), r))
        return false;
    // From p' = p R + t follows p = p' R^-1 - t R^-1, so the translation must go through the
    // inverted 3x3 part. Scale 2 with translation (4, 0, 0) inverts to scale 0.5 with translation
    // (-2, 0, 0).
    CKVector3 t = -src.GetTranslation().TransformByMatrix3(r);
    dst = CKMatrix4x3(r, t);
    return true;
}

void CKMatrix4x3::ExtractScale(CKVector3& scale, CKQuaternion& rotation, CKVector3& translation) const
{
    GetMatrix3().ExtractScale(scale, rotation);
    translation = GetTranslation();
}

// ---------------------------------------------------------------------------
// 4x4

bool CKMatrix4::operator==(const CKMatrix4& o) const
{
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i])
            return false;
    return true;
}

void CKMatrix4::SetRotation(const CKQuaternion& q)
{
    // The whole matrix is overwritten: a translation it held before is lost.
    CKMatrix3 r = q.ToMatrix3();
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            (*this)(i, j) = r(i, j);
        (*this)(i, 3) = 0.0f;
        (*this)(3, i) = 0.0f;
    }
    (*this)(3, 3) = 1.0f;
}

void CKMatrix4::Set(const CKMatrix4x3& a)
{
    // The fourth column becomes (0, 0, 0, 1), so a product of such matrices stays affine and the
    // translation sits in the last row.
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
            (*this)(i, j) = a(i, j);
        (*this)(i, 3) = i == 3 ? 1.0f : 0.0f;
    }
}

CKMatrix4 CKMatrix4::Multiply(const CKMatrix4& a, const CKMatrix4& b)
{
    CKMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
    return r;
}

CKMatrix4 CKMatrix4::Multiply(const CKMatrix4& a, const CKMatrix4& b, const CKMatrix4& c)
{
    return Multiply(Multiply(a, b), c);
}

void CKMatrix4::Transpose()
{
    CKMatrix4 t;
    TransposeTo(t);
    *this = t;
}

void CKMatrix4::TransposeTo(CKMatrix4& out) const
{
    // Filled apart from the output because Transpose and other callers may relate out to this
    // matrix; with out being this object, direct writes would destroy elements not yet read.
    CKMatrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t(j, i) = (*this)(i, j);
    out = t;
}

namespace
{
// The 2x2 minors of rows 0-1 and rows 2-3 that every cofactor is built from.
struct Minors
{
    // s comes from rows 0-1 and c from rows 2-3. The index names the same column pair in both: 0
    // to 5 stand for columns 01, 02, 03, 12, 13, 23.
    f32 s[6], c[6];
};

Minors ComputeMinors(const f32* a)
{
    Minors r;
    r.s[0] = a[0] * a[5] - a[4] * a[1];
    r.s[1] = a[0] * a[6] - a[4] * a[2];
    r.s[2] = a[0] * a[7] - a[4] * a[3];
    r.s[3] = a[1] * a[6] - a[5] * a[2];
    r.s[4] = a[1] * a[7] - a[5] * a[3];
    r.s[5] = a[2] * a[7] - a[6] * a[3];
    r.c[5] = a[10] * a[15] - a[14] * a[11];
    r.c[4] = a[9] * a[15] - a[13] * a[11];
    r.c[3] = a[9] * a[14] - a[13] * a[10];
    r.c[2] = a[8] * a[15] - a[12] * a[11];
    r.c[1] = a[8] * a[14] - a[12] * a[10];
    r.c[0] = a[8] * a[13] - a[12] * a[9];
    return r;
}

f32 MinorsDeterminant(const Minors& n)
{
    // Each pair of columns in the upper rows meets the two remaining columns in the lower rows,
    // hence s[k] with c[5 - k]. For the diagonal 2, 3, 4, 5 only s[0] = 6 and c[5] = 20 are
    // nonzero, and the result is 120.
    return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] - n.s[4] * n.c[1] + n.s[5] * n.c[0];
}
} // namespace

f32 CKMatrix4::Determinant() const
{
    return MinorsDeterminant(ComputeMinors(m));
}

bool CKMatrix4::Invert(const CKMatrix4& src, CKMatrix4& dst)
{
    const f32* a = src.m;
    Minors n = ComputeMinors(a);
    f32 det = MinorsDeterminant(n);
    // dst is left as it was when the matrix counts as singular.
    if (KMath::Fabs(det) < KMATH_EPSILON)
        return false;
    f32 k = 1.0f / det;
    const f32* s = n.s;
    const f32* c = n.c;
    CKMatrix4 r;
    f32* b = r.m;
    // Each element is a cofactor, taken transposed, times 1 / det. Columns 0 and 1 of the result
    // combine rows 1 and 0 of the source with the c minors; columns 2 and 3 combine rows 3 and 2
    // with the s minors. Result row i leaves out source column i. For the diagonal 2, 3, 4, 5 this
    // first element is 3 * 20 / 120 = 0.5.
    b[0] = (a[5] * c[5] - a[6] * c[4] + a[7] * c[3]) * k;
    b[1] = (-a[1] * c[5] + a[2] * c[4] - a[3] * c[3]) * k;
    b[2] = (a[13] * s[5] - a[14] * s[4] + a[15] * s[3]) * k;
    b[3] = (-a[9] * s[5] + a[10] * s[4] - a[11] * s[3]) * k;
    b[4] = (-a[4] * c[5] + a[6] * c[2] - a[7] * c[1]) * k;
    b[5] = (a[0] * c[5] - a[2] * c[2] + a[3] * c[1]) * k;
    b[6] = (-a[12] * s[5] + a[14] * s[2] - a[15] * s[1]) * k;
    b[7] = (a[8] * s[5] - a[10] * s[2] + a[11] * s[1]) * k;
    b[8] = (a[4] * c[4] - a[5] * c[2] + a[7] * c[0]) * k;
    b[9] = (-a[0] * c[4] + a[1] * c[2] - a[3] * c[0]) * k;
    b[10] = (a[12] * s[4] - a[13] * s[2] + a[15] * s[0]) * k;
    b[11] = (-a[8] * s[4] + a[9] * s[2] - a[11] * s[0]) * k;
    b[12] = (-a[4] * c[3] + a[5] * c[1] - a[6] * c[0]) * k;
    b[13] = (a[0] * c[3] - a[1] * c[1] + a[2] * c[0]) * k;
    b[14] = (-a[12] * s[3] + a[13] * s[1] - a[14] * s[0]) * k;
    b[15] = (a[8] * s[3] - a[9] * s[1] + a[10] * s[0]) * k;
    // Copied only now because a still points into src; src and dst may therefore be the same
    // matrix.
    dst = r;
    return true;
}
