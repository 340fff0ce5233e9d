// Vectors and quaternions.
#include "jx_core/math/jx_math_vector.h"

#include <cmath>

// Transforms row vectors by matrices and builds, converts, combines and interpolates rotation
// quaternions. The axis-angle setter is the base for the arc and Euler setters, and both it and
// the matrix conversion end in the quaternion Normalize. Multiply, Slerp, Exp and Log return raw
// results, so long chains drift from unit length unless the caller normalises; the conversion to a
// matrix and the axis and angle getters rely on unit length.
f32 CKVector3::Normalize()
{
    // The tolerance applies to the length: on the squared length it would
    // leave every vector shorter than 0.0032 unnormalised.
    f32 len = Length();
    // Written as a negated test so that a NaN length also leaves here.
    if (!(len > KMATH_EPSILON))
        return 0.0f;
    *this *= 1.0f / len;
    return len;
}

f32 CKVector3::NormalizeUnchecked()
{
    f32 len = KMath::Sqrt(x * x + y * y + z * z);
    // Unlike Normalize, this scales tiny vectors too; the test only prevents a division by zero.
    if (len > 0.0f)
        *this *= 1.0f / len;
    return len;
}

CKVector3 CKVector3::TransformByMatrix3(const CKMatrix3& mat) const
{
    const f32* m = mat.m;
    return CKVector3(m[0] * x + m[3] * y + m[6] * z, m[1] * x + m[4] * y + m[7] * z, m[2] * x + m[5] * y + m[8] * z);
}

CKVector3 CKVector3::TransformByMatrix(const CKMatrix4x3& mat) const
{
    const f32* m = mat.m;
    // The translation row is added unscaled, as if the point had w = 1.
    return CKVector3(m[0] * x + m[3] * y + m[6] * z + m[9], m[1] * x + m[4] * y + m[7] * z + m[10],
                     m[2] * x + m[5] * y + m[8] * z + m[11]);
}

CKVector4 CKVector4::TransformByMatrix4(const CKMatrix4& mat) const
{
    const f32* m = mat.m;
    // No division by the resulting w takes place; projecting is left to the caller.
    return CKVector4(m[0] * x + m[4] * y + m[8] * z + m[12] * w, m[1] * x + m[5] * y + m[9] * z + m[13] * w,
                     m[2] * x + m[6] * y + m[10] * z + m[14] * w, m[3] * x + m[7] * y + m[11] * z + m[15] * w);
}

// ---------------------------------------------------------------------------
// Quaternions

void CKQuaternion::SetAxisAngle(const CKVector3& axis, f32 angle)
{
    f32 h = angle * 0.5f;
    f32 s = KMath::Sin(h);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = KMath::Cos(h);
    // Removes rounding error only. An axis of length 2 with a 90 degree angle would come out as a
    // turn of about 127 degrees.
    Normalize();
}

void CKQuaternion::SetRotationArc(const CKVector3& fromIn, const CKVector3& toIn)
{
    CKVector3 from = fromIn, to = toIn;
    from.Normalize();
    to.Normalize();
    f32 d = from.Dot(to);
    if (KMath::Fabs(d - 1.0f) < KMATH_EPSILON)
    {
        SetAxisAngle(CKVector3(1, 0, 0), 0.0f);
        return;
    }
    if (KMath::Fabs(d + 1.0f) < KMATH_EPSILON)
    {
        SetAxisAngle(CKVector3(1, 0, 0), KMATH_PI);
        return;
    }
    // A zero input vector gives a zero axis here, and SetAxisAngle then normalises (0, 0, 0, w) to
    // the identity.
    CKVector3 axis = from.Cross(to);
    axis.Normalize();
    SetAxisAngle(axis, KACosClamped(d));
}

void CKQuaternion::FromMatrix3(const CKMatrix3& mat)
{
    const f32* m = mat.m;
    // For a rotation the trace is 4w^2 - 1, so s below starts as 2w. A quarter turn about z has t
    // = 1, s = 1.414 and w = z = 0.707.
    f32 t = m[0] + m[4] + m[8];
    if (t > 0.0f)
    {
        f32 s = KMath::Sqrt(t + 1.0f);
        w = s * 0.5f;
        s = 0.5f / s;
        x = (m[5] - m[7]) * s;
        y = (m[6] - m[2]) * s;
        z = (m[1] - m[3]) * s;
    }
    else
    {
        static const int next[3] = {1, 2, 0};
        int i = 0;
        // Starting from the largest diagonal element keeps the divisor s away from zero. A half
        // turn about y has diagonal (-1, 1, -1), so i = 1, s = 2 and y = 1.
        if (m[4] > m[0])
            i = 1;
        if (m[8] > mat(i, i))
            i = 2;
        int j = next[i], k = next[j];
        f32 q[3];
        // Rounding can take a rotation's value a hair below zero.
        f32 s = KMath::Sqrt(KMath::Max(mat(i, i) - (mat(j, j) + mat(k, k)) + 1.0f, 0.0f));
        q[i] = s * 0.5f;
        if (s != 0.0f)
            s = 0.5f / s;
        w = (mat(j, k) - mat(k, j)) * s;
        q[j] = (mat(i, j) + mat(j, i)) * s;
        q[k] = (mat(i, k) + mat(k, i)) * s;
        x = q[0];
        y = q[1];
        z = q[2];
    }
    Normalize();
}

void CKQuaternion::FromMatrix4x3(const CKMatrix4x3& m)
{
    FromMatrix3(m.GetMatrix3());
}

CKMatrix3 CKQuaternion::ToMatrix3() const
{
    // Holds for a unit quaternion only; another length would bring in scale and skew.
    return CKMatrix3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w),
                     2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w),
                     2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y));
}

CKMatrix4x3 CKQuaternion::ToMatrix4x3() const
{
    return CKMatrix4x3(ToMatrix3(), CKVector3(0, 0, 0));
}

void CKQuaternion::Normalize()
{
    f32 n = KMath::Sqrt(x * x + y * y + z * z + w * w);
    if (n == 0.0f)
        return;
    f32 inv = 1.0f / n;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

CKQuaternion CKQuaternion::Multiply(const CKQuaternion& a, const CKQuaternion& b)
{
    return CKQuaternion(a.x * b.w + b.x * a.w + a.z * b.y - a.y * b.z, a.y * b.w + b.y * a.w + b.z * a.x - a.z * b.x,
                        b.z * a.w + a.z * b.w + a.y * b.x - b.y * a.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

CKQuaternion CKQuaternion::Slerp(const CKQuaternion& from, const CKQuaternion& toIn, f32 t)
{
    CKQuaternion to = toIn;
    f32 c = from.Dot(to);
    // q and -q are the same rotation, so flipping one end selects the shorter arc.
    if (c < 0.0f)
    {
        to = CKQuaternion(-to.x, -to.y, -to.z, -to.w);
        c = -c;
    }
    f32 k0, k1;
    // Near-equal ends would make sin(theta) a vanishing divisor.
    if (1.0f - c > KMATH_EPSILON)
    {
        c = KMath::Clamp(c, -1.0f, 1.0f);
        f32 theta = KACos(c);
        f32 s = KMath::Sin(theta);
        k0 = KMath::Sin((1.0f - t) * theta) / s;
        k1 = KMath::Sin(t * theta) / s;
    }
    else
    {
        k0 = 1.0f - t;
        k1 = t;
    }
    return CKQuaternion(from.x * k0 + to.x * k1, from.y * k0 + to.y * k1, from.z * k0 + to.z * k1,
                        from.w * k0 + to.w * k1);
}

CKQuaternion CKQuaternion::Exp() const
{
    f32 a = KMath::Sqrt(x * x + y * y + z * z);
    f32 e = std::exp(w);
    // A vanishing vector part is dropped to avoid 0 / 0.
    f32 k = a >= KMATH_EPSILON ? e * KMath::Sin(a) / a : 0.0f;
    return CKQuaternion(x * k, y * k, z * k, e * KMath::Cos(a));
}

CKQuaternion CKQuaternion::Log() const
{
    f32 a = KMath::Sqrt(x * x + y * y + z * z);
    // Atan2 needs no unit length and stays accurate near w = 1; the norm goes separately into w as
    // its logarithm.
    f32 k = a > KMATH_EPSILON ? KMath::Atan2(a, w) / a : 0.0f;
    f32 n = KMath::Sqrt(x * x + y * y + z * z + w * w);
    return CKQuaternion(x * k, y * k, z * k, std::log(n));
}

CKVector3 CKQuaternion::GetAxis() const
{
    // Equals the squared length of (x, y, z) for a unit quaternion; rounding may push it below
    // zero.
    f32 s2 = 1.0f - w * w;
    if (!(s2 > 0.0f))
        return CKVector3(1, 0, 0);
    f32 inv = 1.0f / KMath::Sqrt(s2);
    return CKVector3(x * inv, y * inv, z * inv);
}

f32 CKQuaternion::GetAngle() const
{
    // Exceeds pi when w is negative, which matches the axis direction from GetAxis.
    return 2.0f * KACosClamped(w);
}

void CKQuaternion::SetEuler(const CKVector3& angles)
{
    CKQuaternion qx, qy, qz;
    qx.SetAxisAngle(CKVector3(1, 0, 0), angles.x);
    qy.SetAxisAngle(CKVector3(0, 1, 0), angles.y);
    qz.SetAxisAngle(CKVector3(0, 0, 1), angles.z);
    *this = Multiply(Multiply(qx, qy), qz);
}

CKVector3 CKQuaternion::GetEuler() const
{
    return ToMatrix3().GetEuler();
}
