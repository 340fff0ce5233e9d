// Vectors, quaternions, matrices and 2-D boxes.
//
// Conventions:
// - Points and directions are row vectors multiplied on the left: p' = p * M.
//   The rows of a rotation matrix are the images of the x, y and z axes and
//   the translation is the last row.
// - A product A * B applies A first, then B.
// - Matrices are stored row by row; m[i] numbers the elements in that order.
// - Binary streams hold every matrix column by column of its in-memory form
//   (see the Read/Write functions).
// All arithmetic is single precision; every type is a plain structure of
// floats copied by value.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math.h"

class CKStream;
struct CKMatrix3;
struct CKMatrix4x3;
struct CKMatrix4;
struct CKQuaternion;

struct CKVector2
{
    f32 x = 0.0f, y = 0.0f;

    constexpr CKVector2() = default;
    constexpr CKVector2(f32 ax, f32 ay) : x(ax), y(ay) {}

    CKVector2 operator+(const CKVector2& o) const { return CKVector2(x + o.x, y + o.y); }
    CKVector2 operator-(const CKVector2& o) const { return CKVector2(x - o.x, y - o.y); }
    CKVector2 operator-() const { return CKVector2(-x, -y); }
    CKVector2 operator*(f32 s) const { return CKVector2(x * s, y * s); }
    bool operator==(const CKVector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CKVector2& o) const { return !(*this == o); }

    f32 Dot(const CKVector2& o) const { return x * o.x + y * o.y; }
    f32 LengthSquared() const { return x * x + y * y; }
    f32 Length() const { return KMath::Sqrt(LengthSquared()); }

    static bool Read(CKVector2& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKVector2& v);
};

struct CKVector3
{
    f32 x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr CKVector3() = default;
    constexpr CKVector3(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}

    CKVector3 operator+(const CKVector3& o) const { return CKVector3(x + o.x, y + o.y, z + o.z); }
    CKVector3 operator-(const CKVector3& o) const { return CKVector3(x - o.x, y - o.y, z - o.z); }
    CKVector3 operator-() const { return CKVector3(-x, -y, -z); }
    CKVector3 operator*(f32 s) const { return CKVector3(x * s, y * s, z * s); }
    CKVector3& operator+=(const CKVector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    CKVector3& operator-=(const CKVector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    CKVector3& operator*=(f32 s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const CKVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CKVector3& o) const { return !(*this == o); }
    f32& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    f32 operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    f32 Dot(const CKVector3& o) const { return x * o.x + y * o.y + z * o.z; }
    CKVector3 Cross(const CKVector3& o) const
    {
        return CKVector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    // x^2 + y^2 + z^2, summed in double precision and rounded once.
    f32 LengthSquared() const { return f32(f64(x) * x + f64(y) * y + f64(z) * z); }
    f32 Length() const { return KMath::Sqrt(LengthSquared()); }

    // In place; answers the former length. A vector whose length is not
    // above KMATH_EPSILON is left unchanged and 0 is answered.
    f32 Normalize();
    // In place, for callers that never pass a zero vector; answers the former
    // length. (A zero vector stays zero.)
    f32 NormalizeUnchecked();

    // Direction by a 3x3 matrix: x' = m0 x + m3 y + m6 z, and so on.
    CKVector3 TransformByMatrix3(const CKMatrix3& m) const;
    // Point by a 4x3 matrix (rotation-scale, then translation).
    CKVector3 TransformByMatrix(const CKMatrix4x3& m) const;

    static CKVector3 Subtract(const CKVector3& a, const CKVector3& b) { return a - b; }
    // out = v * (1 / s); no test for s = 0.
    static void DivideByScalar(CKVector3& out, const CKVector3& v, f32 s) { out = v * (1.0f / s); }

    static bool Read(CKVector3& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKVector3& v);
};

struct CKVector4
{
    f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr CKVector4() = default;
    constexpr CKVector4(f32 ax, f32 ay, f32 az, f32 aw) : x(ax), y(ay), z(az), w(aw) {}

    bool operator==(const CKVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CKVector4& o) const { return !(*this == o); }
    f32 Dot(const CKVector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    // Row vector by a 4x4 matrix.
    CKVector4 TransformByMatrix4(const CKMatrix4& m) const;

    static bool Read(CKVector4& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKVector4& v);
};

// Rotation quaternion (x, y, z, w); (0, 0, 0, 1) is the identity.
struct CKQuaternion
{
    f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr CKQuaternion() = default;
    constexpr CKQuaternion(f32 ax, f32 ay, f32 az, f32 aw) : x(ax), y(ay), z(az), w(aw) {}

    bool operator==(const CKQuaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CKQuaternion& o) const { return !(*this == o); }
    f32 Dot(const CKQuaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }

    void SetIdentity()
    {
        x = y = z = 0.0f;
        w = 1.0f;
    }
    // Unit axis, angle in radians; the result is normalised.
    void SetAxisAngle(const CKVector3& axis, f32 angle);
    // The rotation that turns `from` onto `to` (both normalised first). Equal
    // directions give the identity, opposite ones the half turn about the X
    // axis.
    void SetRotationArc(const CKVector3& from, const CKVector3& to);
    // Rotation part of a matrix; the result is normalised.
    void FromMatrix3(const CKMatrix3& m);
    void FromMatrix4x3(const CKMatrix4x3& m);
    CKMatrix3 ToMatrix3() const;
    // The rotation with a zero translation row.
    CKMatrix4x3 ToMatrix4x3() const;

    // Divide by the norm; a zero quaternion is left unchanged.
    void Normalize();

    // Hamilton product b * a: the rotation that applies a first, then b,
    // matching CKMatrix3 a * b. Neither operand nor result is normalised.
    static CKQuaternion Multiply(const CKQuaternion& a, const CKQuaternion& b);
    // Along the shorter arc; linear when the two are within 0.00001 of each
    // other. The result is not normalised.
    static CKQuaternion Slerp(const CKQuaternion& from, const CKQuaternion& to, f32 t);
    CKQuaternion Exp() const;
    CKQuaternion Log() const;

    // Rotation axis (x, y, z) / sqrt(1 - w^2); (1, 0, 0) when w is +-1.
    CKVector3 GetAxis() const;
    // 2 acos(w), in radians.
    f32 GetAngle() const;

    // Euler angles (radians): the rotation about x, then about y, then about
    // z (matrix Rx * Ry * Rz).
    void SetEuler(const CKVector3& angles);
    CKVector3 GetEuler() const;

    static bool Read(CKQuaternion& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKQuaternion& q);
};

// 3x3 matrix, row by row.
struct CKMatrix3
{
    f32 m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    constexpr CKMatrix3() = default;
    constexpr CKMatrix3(f32 m0, f32 m1, f32 m2, f32 m3, f32 m4, f32 m5, f32 m6, f32 m7, f32 m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8}
    {
    }

    f32& operator()(int row, int col) { return m[row * 3 + col]; }
    f32 operator()(int row, int col) const { return m[row * 3 + col]; }
    bool operator==(const CKMatrix3& o) const;
    bool operator!=(const CKMatrix3& o) const { return !(*this == o); }
    // a * b applies a first.
    CKMatrix3 operator*(const CKMatrix3& b) const { return Multiply(*this, b); }

    void SetIdentity() { *this = CKMatrix3(); }
    void Copy(const CKMatrix3& src) { *this = src; }
    void Transpose();
    f32 Determinant() const;
    // False, output untouched, when |det| < KMATH_EPSILON. src and dst may be
    // the same matrix.
    static bool Invert(const CKMatrix3& src, CKMatrix3& dst);
    bool Invert() { return Invert(*this, *this); }
    static CKMatrix3 Multiply(const CKMatrix3& a, const CKMatrix3& b);

    // Fast split: the column lengths as scale and the normalised columns as
    // a rotation. No mirroring test; a zero column keeps scale 0.
    void ExtractScale(CKVector3& scale, CKQuaternion& rotation) const;

    // Polar decomposition: *this = stretch * rotation (row vectors: the
    // symmetric stretch first, then the orthogonal factor). Answers the
    // determinant sign of the orthogonal factor: 1, or -1 for a mirroring.
    f32 PolarDecompose(CKMatrix3& rotation, CKMatrix3& stretch) const;

    // Euler angles as in CKQuaternion::SetEuler.
    void SetEuler(const CKVector3& angles);
    CKVector3 GetEuler() const;

    static bool Read(CKMatrix3& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKMatrix3& mat);
};

// Affine 4x3 matrix: the three rows of the 3x3 part, then the translation.
struct CKMatrix4x3
{
    f32 m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

    constexpr CKMatrix4x3() = default;
    CKMatrix4x3(const CKMatrix3& r, const CKVector3& t)
    {
        SetMatrix3(r);
        SetTranslation(t);
    }

    f32& operator()(int row, int col) { return m[row * 3 + col]; }
    f32 operator()(int row, int col) const { return m[row * 3 + col]; }
    bool operator==(const CKMatrix4x3& o) const;
    bool operator!=(const CKMatrix4x3& o) const { return !(*this == o); }
    CKMatrix4x3 operator*(const CKMatrix4x3& b) const { return Multiply(*this, b); }

    void SetIdentity() { *this = CKMatrix4x3(); }
    CKMatrix3 GetMatrix3() const;
    void SetMatrix3(const CKMatrix3& r);
    CKVector3 GetTranslation() const { return CKVector3(m[9], m[10], m[11]); }
    void SetTranslation(const CKVector3& t)
    {
        m[9] = t.x;
        m[10] = t.y;
        m[11] = t.z;
    }

    // a * b: the 3x3 parts multiply and a's translation is transformed by b's
    // 3x3 part and added to b's translation.
    static CKMatrix4x3 Multiply(const CKMatrix4x3& a, const CKMatrix4x3& b);
    // a * b * c.
    static CKMatrix4x3 Multiply(const CKMatrix4x3& a, const CKMatrix4x3& b, const CKMatrix4x3& c);
    // Of the 3x3 part.
    f32 Determinant() const;
    // False, output untouched, when |det| < KMATH_EPSILON. src and dst may be
    // the same matrix.
    static bool Invert(const CKMatrix4x3& src, CKMatrix4x3& dst);
    bool Invert() { return Invert(*this, *this); }

    // Fast decomposition: column lengths, the rotation of the normalised
    // columns and the translation row. No mirroring test.
    void ExtractScale(CKVector3& scale, CKQuaternion& rotation, CKVector3& translation) const;
    // Full decomposition by the polar decomposition of the 3x3 part. The
    // scale factors are the stretch's eigenvalues and never negative, so a
    // mirroring is not represented; the rotation is always proper.
    void Decompose(CKVector3& translation, CKQuaternion& rotation, CKVector3& scale) const;

    // 12 floats: for each column 0, 1, 2 its three 3x3 entries, then its
    // translation component.
    static bool Read(CKMatrix4x3& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKMatrix4x3& mat);
};

// 4x4 matrix, row by row.
struct CKMatrix4
{
    f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    constexpr CKMatrix4() = default;

    f32& operator()(int row, int col) { return m[row * 4 + col]; }
    f32 operator()(int row, int col) const { return m[row * 4 + col]; }
    bool operator==(const CKMatrix4& o) const;
    bool operator!=(const CKMatrix4& o) const { return !(*this == o); }
    CKMatrix4 operator*(const CKMatrix4& b) const { return Multiply(*this, b); }

    void SetIdentity() { *this = CKMatrix4(); }
    // Rotation of q, zero translation, 1 in the corner.
    void SetRotation(const CKQuaternion& q);
    // The affine matrix with (0, 0, 0, 1) as last column.
    void Set(const CKMatrix4x3& a);

    static CKMatrix4 Multiply(const CKMatrix4& a, const CKMatrix4& b);
    static CKMatrix4 Multiply(const CKMatrix4& a, const CKMatrix4& b, const CKMatrix4& c);
    void Transpose();
    void TransposeTo(CKMatrix4& out) const;
    f32 Determinant() const;
    // By cofactors; false, output untouched, when |det| < KMATH_EPSILON.
    static bool Invert(const CKMatrix4& src, CKMatrix4& dst);
    bool Invert() { return Invert(*this, *this); }

    static bool Read(CKMatrix4& out, CKStream* stream);
    static bool Write(CKStream* stream, const CKMatrix4& mat);
};

// Axis-aligned 2-D box.
struct CKBox2
{
    f32 minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;

    constexpr CKBox2() = default;
    constexpr CKBox2(f32 x0, f32 y0, f32 x1, f32 y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {}

    void Set(f32 x0, f32 y0, f32 x1, f32 y1)
    {
        minX = x0;
        minY = y0;
        maxX = x1;
        maxY = y1;
    }
    void Extend(const CKVector2& p)
    {
        minX = KMath::Min(minX, p.x);
        maxX = KMath::Max(maxX, p.x);
        minY = KMath::Min(minY, p.y);
        maxY = KMath::Max(maxY, p.y);
    }
    void Extend(const CKBox2& b)
    {
        minX = KMath::Min(minX, b.minX);
        maxX = KMath::Max(maxX, b.maxX);
        minY = KMath::Min(minY, b.minY);
        maxY = KMath::Max(maxY, b.maxY);
    }
};

static_assert(sizeof(CKVector3) == 12 && sizeof(CKQuaternion) == 16, "plain float records");
static_assert(sizeof(CKMatrix3) == 36 && sizeof(CKMatrix4x3) == 48 && sizeof(CKMatrix4) == 64, "plain float records");
