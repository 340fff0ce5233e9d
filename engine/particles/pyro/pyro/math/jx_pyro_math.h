// The particle library's own small math types. The vertex writer builds the
// transform of a mesh particle with SetAxisAngle, FromQuaternion,
// ScaleColumns and Multiply; the rest is kept for tools and effects that
// want it. Matrices are stored row by row and act on column vectors.
// Every type moves through an archive as its elements in declaration order.
#pragma once

#include "pyro/io/jx_pyro_archive.h"

namespace PyroParticles
{

constexpr f32 PYRO_MATH_EPSILON = 0.00001f;

f32 Acos(f32 f);

struct CPyroAxisAngle
{
    f32 Angle;
    f32 x, y, z;
};

struct CPyroVector2
{
    f32 x, y;

    void Set(f32 ax, f32 ay)
    {
        x = ax;
        y = ay;
    }
    f32 Length() const;
    f32 SquaredDistance(const CPyroVector2& o) const { return (x - o.x) * (x - o.x) + (y - o.y) * (y - o.y); }
    f32 Distance(const CPyroVector2& o) const;
    void Normalize();
    void Rotate(f32 angle);
    CPyroVector2 Midpoint(const CPyroVector2& o) const { return {(x + o.x) * 0.5f, (y + o.y) * 0.5f}; }
    CPyroVector2 Lerp(const CPyroVector2& b, f32 t) const { return {x + (b.x - x) * t, y + (b.y - y) * t}; }
    CPyroVector2 Min(const CPyroVector2& o) const { return {x < o.x ? x : o.x, y < o.y ? y : o.y}; }
    CPyroVector2 Max(const CPyroVector2& o) const { return {x > o.x ? x : o.x, y > o.y ? y : o.y}; }
    bool operator==(const CPyroVector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPyroVector2& o) const { return !(*this == o); }
};

struct CPyroVector3
{
    f32 x, y, z;

    f32 SquaredLength() const { return x * x + y * y + z * z; }
    f32 Length() const;
    f32 SquaredDistance(const CPyroVector3& o) const;
    f32 Distance(const CPyroVector3& o) const;
    void Normalize();
    CPyroVector3 Midpoint(const CPyroVector3& o) const { return Lerp(o, 0.5f); }
    CPyroVector3 Lerp(const CPyroVector3& b, f32 t) const
    {
        return {x + (b.x - x) * t, y + (b.y - y) * t, z + (b.z - z) * t};
    }
    CPyroVector3 Min(const CPyroVector3& o) const;
    CPyroVector3 Max(const CPyroVector3& o) const;
};

struct CPyroVector4
{
    f32 x, y, z, w;

    f32 Length() const;
    f32 SquaredDistance(const CPyroVector4& o) const;
    f32 Distance(const CPyroVector4& o) const;
    void Normalize();
    CPyroVector4 Midpoint(const CPyroVector4& o) const { return Lerp(o, 0.5f); }
    CPyroVector4 Lerp(const CPyroVector4& b, f32 t) const
    {
        return {x + (b.x - x) * t, y + (b.y - y) * t, z + (b.z - z) * t, w + (b.w - w) * t};
    }
    CPyroVector4 Min(const CPyroVector4& o) const;
    CPyroVector4 Max(const CPyroVector4& o) const;
    bool operator==(const CPyroVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CPyroVector4& o) const { return !(*this == o); }
};

struct CPyroPoint
{
    s32 x, y;

    void Set(s32 ax, s32 ay)
    {
        x = ax;
        y = ay;
    }
    // Each coordinate rounded half up.
    static CPyroPoint ToPoint(f32 fx, f32 fy);
};

struct CPyroRect
{
    s32 left, top, right, bottom;

    s32 Width() const { return right - left; }
    s32 Height() const { return bottom - top; }
    // Touching rectangles overlap.
    bool Overlaps(const CPyroRect& o) const;
};

struct CPyroRectF
{
    f32 left, top, right, bottom;

    void Set(f32 l, f32 t, f32 r, f32 b);
    void Clear() { Set(0, 0, 0, 0); }
    static CPyroRectF FromPoints(const CPyroVector2& a, const CPyroVector2& b);
    static CPyroRectF FromPointSize(const CPyroVector2& p, const CPyroVector2& size, bool centred);
    void Offset(const CPyroVector2& d);
    CPyroRectF Offsetted(const CPyroVector2& d) const;
    // Grows (positive) or shrinks (negative) each side; a rectangle shrunk
    // past nothing collapses to its right or bottom edge.
    void Inflate(f32 dx, f32 dy) { Inflate(dx, dy, dx, dy); }
    void Inflate(f32 l, f32 t, f32 r, f32 b);
    void Deflate(f32 dx, f32 dy) { Inflate(-dx, -dy, -dx, -dy); }
    void Deflate(f32 l, f32 t, f32 r, f32 b) { Inflate(-l, -t, -r, -b); }
    bool IsValid() const { return right >= left && bottom >= top; }
    CPyroVector2 Centre() const { return {(left + right) * 0.5f, (top + bottom) * 0.5f}; }
    void ScaleAboutCentre(f32 sx, f32 sy);
    bool Overlaps(const CPyroRectF& o) const;
    // False (and nothing written) when they do not overlap.
    bool Intersect(const CPyroRectF& o, CPyroRectF* out) const;
    CPyroRectF Union(const CPyroRectF& o) const;
    f32 Width() const { return right - left; }
    f32 Height() const { return bottom - top; }

private:
    void Clamp();
};

struct CPyroMatrix33;

struct CPyroQuaternion
{
    f32 w, x, y, z;

    void GetAxisAngle(CPyroAxisAngle* out) const;
    // The rotation matrix of FromQuaternion, transposed.
    void ToMatrixTransposed(CPyroMatrix33* out) const;
};

void SetAxisAngle(CPyroQuaternion* out, const CPyroAxisAngle& in);

struct CPyroMatrix23;

struct CPyroMatrix22
{
    f32 m[2][2];

    void Clear();
    void Identity();
    void Set(f32 a, f32 b, f32 c, f32 d);
    void Diagonal(f32 a, f32 b);
    void Diagonal(const CPyroVector2& v) { Diagonal(v.x, v.y); }
    void ScaleRows(f32 a, f32 b);
    void ScaleColumns(f32 a, f32 b);
    void Rotation(f32 angle);
    // this = this · rotation.
    void PostRotate(f32 angle);
    void Transpose();
    // Unchanged when the determinant is (nearly) 0.
    CPyroMatrix22 Inverse() const;
    CPyroVector2 Row(s32 i) const { return {m[i][0], m[i][1]}; }
    CPyroVector2 Column(s32 j) const { return {m[0][j], m[1][j]}; }
    CPyroVector2 Transform(const CPyroVector2& v) const;
    CPyroMatrix22 operator*(const CPyroMatrix22& b) const;
    CPyroMatrix23 To23() const;
};

struct CPyroMatrix23
{
    f32 m[2][3];

    CPyroMatrix22 Part22() const;
    void SetPart22(const CPyroMatrix22& a);
    void Identity();
    void Translate(const CPyroVector2& v);
    // Translation minus the transformed vector.
    void TranslateBack(const CPyroVector2& v);
    CPyroVector2 TransformPoint(const CPyroVector2& p) const;
    CPyroMatrix23 Inverse() const;
    // A applied first.
    static CPyroMatrix23 Multiply(const CPyroMatrix23& a, const CPyroMatrix23& b);
};

struct CPyroMatrix34;

struct CPyroMatrix33
{
    f32 m[3][3];

    void Clear();
    void Identity();
    void Diagonal(const CPyroVector3& v);
    // Set to a rotation, or rotate this one further (rotation · this).
    void RotationX(f32 angle);
    void RotationY(f32 angle);
    void RotationZ(f32 angle);
    void RotateX(f32 angle);
    void RotateY(f32 angle);
    void RotateZ(f32 angle);
    void ScaleRows(const CPyroVector3& v);
    void ScaleColumns(const CPyroVector3& v);
    void Transpose();
    f32 Determinant() const;
    CPyroMatrix33 Inverse() const;
    CPyroMatrix33 operator*(const CPyroMatrix33& b) const;
    CPyroMatrix34 To34() const;
    CPyroVector3 Row(s32 i) const { return {m[i][0], m[i][1], m[i][2]}; }
    CPyroVector3 Column(s32 j) const { return {m[0][j], m[1][j], m[2][j]}; }
};

struct CPyroMatrix34
{
    f32 m[3][4];

    void Clear();
    void Identity();
    void Diagonal(const CPyroVector3& v);
    void RotationX(f32 angle);
    void RotationY(f32 angle);
    void RotationZ(f32 angle);
    void RotateX(f32 angle);
    void RotateY(f32 angle);
    void RotateZ(f32 angle);
    void Scale(const CPyroVector3& v) { ScaleColumns(v.x, v.y, v.z, 1.0f); }
    // Every row multiplied element by element with (a, b, c, d).
    void ScaleColumns(f32 a, f32 b, f32 c, f32 d);
    void Transpose33();
    void Translate(const CPyroVector3& v);
    void TranslateBack(const CPyroVector3& v);
    CPyroMatrix34 Inverse() const;
    CPyroMatrix33 Part33() const;
    void SetPart33(const CPyroMatrix33& a);
    CPyroVector3 TransformPoint(const CPyroVector3& p) const;
};

void FromQuaternion(CPyroMatrix34* out, const CPyroQuaternion& q);
// B · A: A applied first.
CPyroMatrix34 Multiply(const CPyroMatrix34& a, const CPyroMatrix34& b);

// Archive transfer: written when the archive stores, read otherwise.
void Transfer(Engine::CArchive& ar, CPyroPoint& v);
void Transfer(Engine::CArchive& ar, CPyroRect& v);
void Transfer(Engine::CArchive& ar, CPyroRectF& v);
void Transfer(Engine::CArchive& ar, CPyroVector2& v);
void Transfer(Engine::CArchive& ar, CPyroVector3& v);
void Transfer(Engine::CArchive& ar, CPyroVector4& v);
void Transfer(Engine::CArchive& ar, CPyroQuaternion& v);
void Transfer(Engine::CArchive& ar, CPyroMatrix22& v);
void Transfer(Engine::CArchive& ar, CPyroMatrix23& v);
void Transfer(Engine::CArchive& ar, CPyroMatrix33& v);
void Transfer(Engine::CArchive& ar, CPyroMatrix34& v);

} // namespace PyroParticles
