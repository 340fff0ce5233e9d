/*
 * Does the arithmetic for vectors, rectangles, quaternions and small matrices, and moves these
 * values to and from an archive. Matrices are indexed row first and act on column vectors, with
 * any translation in the last column. The order of products differs: in a * b the right operand
 * acts first, while Multiply(a, b) applies a first and then b. Inverses hand back the matrix
 * unchanged when its determinant is close to zero, so callers that care must test for that
 * themselves. The archive's storing flag alone decides whether a transfer writes the value or
 * overwrites it.
 */
#include "pyro/math/jx_pyro_math.h"

#include <cmath>
#include <cstdlib>

namespace PyroParticles
{

namespace
{
// Both directions walk the values in the same order, so what is written reads back in place. The
// pointer must lead to count adjacent floats; once the archive has failed, reads fill them with
// zeros.
void TransferFloats(Engine::CArchive& ar, f32* values, s32 count)
{
    for (s32 i = 0; i < count; ++i)
    {
        if (ar.IsStoring())
        {
            ar.WriteF32(values[i]);
        }
        else
        {
            values[i] = ar.ReadF32();
        }
    }
}

void TransferInts(Engine::CArchive& ar, s32* values, s32 count)
{
    for (s32 i = 0; i < count; ++i)
    {
        if (ar.IsStoring())
        {
            ar.WriteS32(values[i]);
        }
        else
        {
            values[i] = ar.ReadS32();
        }
    }
}

// When either argument is NaN the comparison is false and b is returned; MaxF does the same.
inline f32 MinF(f32 a, f32 b)
{
    return a < b ? a : b;
}
inline f32 MaxF(f32 a, f32 b)
{
    return a > b ? a : b;
}

// Rotation rows about one axis (0 = x, 1 = y, 2 = z).
void AxisRotation(f32 r[3][3], s32 axis, f32 angle)
{
    f32 c = std::cos(angle);
    f32 s = std::sin(angle);
    // The two other axes in cyclic order: axis 1 gives a = 2 and b = 0. This puts the minus sign
    // in the right place for each axis, so a positive angle turns axis a towards axis b.
    s32 a = (axis + 1) % 3;
    s32 b = (axis + 2) % 3;
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            r[i][j] = i == j ? 1.0f : 0.0f;
        }
    }
    r[a][a] = c;
    r[a][b] = -s;
    r[b][a] = s;
    r[b][b] = c;
}

void Product33(const f32 a[3][3], const f32 b[3][3], f32 out[3][3])
{
    // Built in a local array because out may be one of the inputs, as in the Rotate methods that
    // pass m as both b and out.
    f32 r[3][3];
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        }
    }
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            out[i][j] = r[i][j];
        }
    }
}
} // namespace

// The argument must lie between -1 and 1; std::acos returns NaN outside that range.
f32 Acos(f32 f)
{
    return f32(std::acos(f));
}

// --- vectors ---------------------------------------------------------------

f32 CPyroVector2::Length() const
{
    return std::sqrt(x * x + y * y);
}

f32 CPyroVector2::Distance(const CPyroVector2& o) const
{
    return std::sqrt(SquaredDistance(o));
}

void CPyroVector2::Normalize()
{
    f32 length = Length();
    // A vector this short is left as it is, which avoids dividing by zero; the result is then not
    // of unit length.
    if (length > PYRO_MATH_EPSILON)
    {
        x /= length;
        y /= length;
    }
}

void CPyroVector2::Rotate(f32 angle)
{
    f32 c = std::cos(angle);
    f32 s = std::sin(angle);
    // Both results are computed before either member is written, since each needs the old x and y.
    // A quarter turn takes (1, 0) to (0, 1).
    f32 nx = x * c - y * s;
    f32 ny = y * c + x * s;
    x = nx;
    y = ny;
}

f32 CPyroVector3::Length() const
{
    return std::sqrt(SquaredLength());
}

f32 CPyroVector3::SquaredDistance(const CPyroVector3& o) const
{
    CPyroVector3 d = {x - o.x, y - o.y, z - o.z};
    return d.SquaredLength();
}

f32 CPyroVector3::Distance(const CPyroVector3& o) const
{
    return std::sqrt(SquaredDistance(o));
}

void CPyroVector3::Normalize()
{
    f32 length = Length();
    if (length > PYRO_MATH_EPSILON)
    {
        x /= length;
        y /= length;
        z /= length;
    }
}

CPyroVector3 CPyroVector3::Min(const CPyroVector3& o) const
{
    return {MinF(x, o.x), MinF(y, o.y), MinF(z, o.z)};
}

CPyroVector3 CPyroVector3::Max(const CPyroVector3& o) const
{
    return {MaxF(x, o.x), MaxF(y, o.y), MaxF(z, o.z)};
}

f32 CPyroVector4::Length() const
{
    return std::sqrt(x * x + y * y + z * z + w * w);
}

f32 CPyroVector4::SquaredDistance(const CPyroVector4& o) const
{
    f32 dx = x - o.x, dy = y - o.y, dz = z - o.z, dw = w - o.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

f32 CPyroVector4::Distance(const CPyroVector4& o) const
{
    return std::sqrt(SquaredDistance(o));
}

void CPyroVector4::Normalize()
{
    f32 length = Length();
    if (length > PYRO_MATH_EPSILON)
    {
        x /= length;
        y /= length;
        z /= length;
        w /= length;
    }
}

CPyroVector4 CPyroVector4::Min(const CPyroVector4& o) const
{
    return {MinF(x, o.x), MinF(y, o.y), MinF(z, o.z), MinF(w, o.w)};
}

CPyroVector4 CPyroVector4::Max(const CPyroVector4& o) const
{
    return {MaxF(x, o.x), MaxF(y, o.y), MaxF(z, o.z), MaxF(w, o.w)};
}

// --- points and rectangles -------------------------------------------------

CPyroPoint CPyroPoint::ToPoint(f32 fx, f32 fy)
{
    // Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. A plain
    // cast would cut towards zero.
    return {s32(std::floor(fx + 0.5f)), s32(std::floor(fy + 0.5f))};
}

bool CPyroRect::Overlaps(const CPyroRect& o) const
{
    // Compares twice the distance between centres with the sum of the sizes, which avoids halving.
    // Spans 0..10 and 10..20 give 20 <= 20, so touching edges count as overlap. The edges must be
    // in order, and 64-bit sums keep large coordinates from overflowing.
    s64 dx = s64(left) + right - (s64(o.left) + o.right);
    s64 dy = s64(top) + bottom - (s64(o.top) + o.bottom);
    return std::llabs(dx) <= s64(right) - left + (s64(o.right) - o.left) &&
           std::llabs(dy) <= s64(bottom) - top + (s64(o.bottom) - o.top);
}

void CPyroRectF::Set(f32 l, f32 t, f32 r, f32 b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

CPyroRectF CPyroRectF::FromPoints(const CPyroVector2& a, const CPyroVector2& b)
{
    // The points are not sorted: a must already be the left top corner and b the right bottom one.
    return {a.x, a.y, b.x, b.y};
}

CPyroRectF CPyroRectF::FromPointSize(const CPyroVector2& p, const CPyroVector2& size, bool centred)
{
    if (centred)
    {
        return {p.x - size.x * 0.5f, p.y - size.y * 0.5f, p.x + size.x * 0.5f, p.y + size.y * 0.5f};
    }
    return {p.x, p.y, p.x + size.x, p.y + size.y};
}

void CPyroRectF::Offset(const CPyroVector2& d)
{
    left += d.x;
    right += d.x;
    top += d.y;
    bottom += d.y;
}

CPyroRectF CPyroRectF::Offsetted(const CPyroVector2& d) const
{
    CPyroRectF r = *this;
    r.Offset(d);
    return r;
}

// Collapses an inverted rectangle to zero size by moving left onto right and top onto bottom; the
// right and bottom edges stay put.
void CPyroRectF::Clamp()
{
    if (right < left)
    {
        left = right;
    }
    if (bottom < top)
    {
        top = bottom;
    }
}

// Negative amounts shrink. A span 0..10 with l and r both -8 becomes 8..2, which Clamp turns into
// an empty span at 2.
void CPyroRectF::Inflate(f32 l, f32 t, f32 r, f32 b)
{
    left -= l;
    top -= t;
    right += r;
    bottom += b;
    Clamp();
}

void CPyroRectF::ScaleAboutCentre(f32 sx, f32 sy)
{
    CPyroVector2 c = Centre();
    // Half of the new size, laid off on either side of the centre: a width of 10 with sx 2 gives
    // 10 each way. A negative factor swaps the edges, and nothing here puts them back in order.
    f32 hw = Width() * 0.5f * sx;
    f32 hh = Height() * 0.5f * sy;
    Set(c.x - hw, c.y - hh, c.x + hw, c.y + hh);
}

bool CPyroRectF::Overlaps(const CPyroRectF& o) const
{
    // The same doubled-centre test as for integer rectangles, so shared edges count here too.
    return std::fabs((left + right) - (o.left + o.right)) <= (right - left) + (o.right - o.left) &&
           std::fabs((top + bottom) - (o.top + o.bottom)) <= (bottom - top) + (o.bottom - o.top);
}

// Rectangles that only touch give true with an intersection of zero width or height. On false, out
// is not written.
bool CPyroRectF::Intersect(const CPyroRectF& o, CPyroRectF* out) const
{
    if (!Overlaps(o))
    {
        return false;
    }
    out->Set(MaxF(left, o.left), MaxF(top, o.top), MinF(right, o.right), MinF(bottom, o.bottom));
    return true;
}

// The smallest rectangle around both, including any gap between them. An empty rectangle still
// counts through its corner position.
CPyroRectF CPyroRectF::Union(const CPyroRectF& o) const
{
    return {MinF(left, o.left), MinF(top, o.top), MaxF(right, o.right), MaxF(bottom, o.bottom)};
}

// --- quaternions -----------------------------------------------------------

void SetAxisAngle(CPyroQuaternion* out, const CPyroAxisAngle& in)
{
    // A quaternion holds half the angle: a quarter turn about z gives w and z of about 0.7071. The
    // axis must have unit length for the quaternion to have it too.
    f32 half = in.Angle * 0.5f;
    f32 s = std::sin(half);
    f32 c = std::cos(half);
    out->w = c;
    out->x = s * in.x;
    out->y = s * in.y;
    out->z = s * in.z;
}

void CPyroQuaternion::GetAxisAngle(CPyroAxisAngle* out) const
{
    out->Angle = 2.0f * Acos(w);
    f32 s = std::sin(out->Angle * 0.5f);
    // Near a zero rotation the sine vanishes and the axis is undefined. Dividing by 1 then keeps
    // the values finite, but the axis comes out close to zero instead of unit length.
    f32 d = std::fabs(s) > 0.0001f ? s : 1.0f;
    out->x = x / d;
    out->y = y / d;
    out->z = z / d;
}

// For a unit quaternion the transposed rotation is also its inverse, so this matrix turns the
// opposite way to the one from FromQuaternion.
void CPyroQuaternion::ToMatrixTransposed(CPyroMatrix33* out) const
{
    CPyroMatrix34 r;
    FromQuaternion(&r, *this);
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            out->m[j][i] = r.m[i][j];
        }
    }
}

// --- 2 x 2 and 2 x 3 -------------------------------------------------------

void CPyroMatrix22::Clear()
{
    Set(0, 0, 0, 0);
}

void CPyroMatrix22::Identity()
{
    Set(1, 0, 0, 1);
}

// The arguments go row by row: a and b form the first row.
void CPyroMatrix22::Set(f32 a, f32 b, f32 c, f32 d)
{
    m[0][0] = a;
    m[0][1] = b;
    m[1][0] = c;
    m[1][1] = d;
}

void CPyroMatrix22::Diagonal(f32 a, f32 b)
{
    Set(a, 0, 0, b);
}

// Equals a diagonal matrix on the left, so the scale acts on the transformed result.
void CPyroMatrix22::ScaleRows(f32 a, f32 b)
{
    m[0][0] *= a;
    m[0][1] *= a;
    m[1][0] *= b;
    m[1][1] *= b;
}

// Equals a diagonal matrix on the right, so the scale acts on the input before the transform.
void CPyroMatrix22::ScaleColumns(f32 a, f32 b)
{
    m[0][0] *= a;
    m[1][0] *= a;
    m[0][1] *= b;
    m[1][1] *= b;
}

void CPyroMatrix22::Rotation(f32 angle)
{
    f32 c = std::cos(angle);
    f32 s = std::sin(angle);
    // The same direction of turn as CPyroVector2::Rotate.
    Set(c, -s, s, c);
}

// The rotation is multiplied on the right, so it acts on a vector before the transform already
// held here. The 3 x 3 and 3 x 4 Rotate methods add theirs after it.
void CPyroMatrix22::PostRotate(f32 angle)
{
    CPyroMatrix22 r;
    r.Rotation(angle);
    *this = *this * r;
}

void CPyroMatrix22::Transpose()
{
    f32 t = m[0][1];
    m[0][1] = m[1][0];
    m[1][0] = t;
}

CPyroMatrix22 CPyroMatrix22::Inverse() const
{
    f32 det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (std::fabs(det) < PYRO_MATH_EPSILON)
    {
        return *this;
    }
    f32 inv = 1.0f / det;
    CPyroMatrix22 r;
    // Swaps the diagonal, negates the other two and divides by the determinant: rows (2, 0) and
    // (0, 4) have determinant 8 and give (0.5, 0) and (0, 0.25).
    r.Set(m[1][1] * inv, -m[0][1] * inv, -m[1][0] * inv, m[0][0] * inv);
    return r;
}

CPyroVector2 CPyroMatrix22::Transform(const CPyroVector2& v) const
{
    return {m[0][0] * v.x + m[0][1] * v.y, m[1][0] * v.x + m[1][1] * v.y};
}

CPyroMatrix22 CPyroMatrix22::operator*(const CPyroMatrix22& b) const
{
    CPyroMatrix22 r;
    for (s32 i = 0; i < 2; ++i)
    {
        for (s32 j = 0; j < 2; ++j)
        {
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j];
        }
    }
    return r;
}

CPyroMatrix23 CPyroMatrix22::To23() const
{
    CPyroMatrix23 r;
    r.SetPart22(*this);
    // SetPart22 leaves the last column alone, so the translation has to be zeroed here.
    r.m[0][2] = 0;
    r.m[1][2] = 0;
    return r;
}

CPyroMatrix22 CPyroMatrix23::Part22() const
{
    CPyroMatrix22 r;
    r.Set(m[0][0], m[0][1], m[1][0], m[1][1]);
    return r;
}

void CPyroMatrix23::SetPart22(const CPyroMatrix22& a)
{
    m[0][0] = a.m[0][0];
    m[0][1] = a.m[0][1];
    m[1][0] = a.m[1][0];
    m[1][1] = a.m[1][1];
}

void CPyroMatrix23::Identity()
{
    CPyroMatrix22 i;
    i.Identity();
    *this = i.To23();
}

// Adds to the last column, so the shift happens after the 2 x 2 part has acted.
void CPyroMatrix23::Translate(const CPyroVector2& v)
{
    m[0][2] += v.x;
    m[1][2] += v.y;
}

// Shifts the input by -v before the transform: A(p - v) + t equals Ap + t - Av, so only the last
// column changes.
void CPyroMatrix23::TranslateBack(const CPyroVector2& v)
{
    CPyroVector2 t = Part22().Transform(v);
    m[0][2] -= t.x;
    m[1][2] -= t.y;
}

CPyroVector2 CPyroMatrix23::TransformPoint(const CPyroVector2& p) const
{
    CPyroVector2 t = Part22().Transform(p);
    return {t.x + m[0][2], t.y + m[1][2]};
}

CPyroMatrix23 CPyroMatrix23::Inverse() const
{
    CPyroMatrix22 a = Part22();
    f32 det = a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0];
    // Tested here as well because the 2 x 2 Inverse returns a singular matrix unchanged, and the
    // translation step below would then alter it.
    if (std::fabs(det) < PYRO_MATH_EPSILON)
    {
        return *this;
    }
    CPyroMatrix23 r = a.Inverse().To23();
    // Undoing Ap + t means subtracting t first and then applying the inverse of A, which is what
    // TranslateBack builds.
    r.TranslateBack({m[0][2], m[1][2]});
    return r;
}

CPyroMatrix23 CPyroMatrix23::Multiply(const CPyroMatrix23& a, const CPyroMatrix23& b)
{
    CPyroMatrix23 r = (b.Part22() * a.Part22()).To23();
    // The translation of a passes through all of b. If a shifts by (1, 0) and b is a quarter turn,
    // the combined shift is (0, 1).
    CPyroVector2 t = b.TransformPoint({a.m[0][2], a.m[1][2]});
    r.m[0][2] = t.x;
    r.m[1][2] = t.y;
    return r;
}

// --- 3 x 3 -----------------------------------------------------------------

void CPyroMatrix33::Clear()
{
    for (auto& row : m)
    {
        row[0] = row[1] = row[2] = 0;
    }
}

void CPyroMatrix33::Identity()
{
    Diagonal({1, 1, 1});
}

void CPyroMatrix33::Diagonal(const CPyroVector3& v)
{
    Clear();
    m[0][0] = v.x;
    m[1][1] = v.y;
    m[2][2] = v.z;
}

void CPyroMatrix33::RotationX(f32 angle)
{
    AxisRotation(m, 0, angle);
}

void CPyroMatrix33::RotationY(f32 angle)
{
    AxisRotation(m, 1, angle);
}

void CPyroMatrix33::RotationZ(f32 angle)
{
    AxisRotation(m, 2, angle);
}

void CPyroMatrix33::RotateX(f32 angle)
{
    f32 r[3][3];
    AxisRotation(r, 0, angle);
    // The new rotation stands on the left, so it acts after what m already does. Product33 allows
    // m as both input and output.
    Product33(r, m, m);
}

void CPyroMatrix33::RotateY(f32 angle)
{
    f32 r[3][3];
    AxisRotation(r, 1, angle);
    Product33(r, m, m);
}

void CPyroMatrix33::RotateZ(f32 angle)
{
    f32 r[3][3];
    AxisRotation(r, 2, angle);
    Product33(r, m, m);
}

// As in the 2 x 2 case, scaling rows scales the output, while ScaleColumns scales the input.
void CPyroMatrix33::ScaleRows(const CPyroVector3& v)
{
    const f32 s[3] = {v.x, v.y, v.z};
    for (s32 i = 0; i < 3; ++i)
    {
        m[i][0] *= s[i];
        m[i][1] *= s[i];
        m[i][2] *= s[i];
    }
}

void CPyroMatrix33::ScaleColumns(const CPyroVector3& v)
{
    for (auto& row : m)
    {
        row[0] *= v.x;
        row[1] *= v.y;
        row[2] *= v.z;
    }
}

void CPyroMatrix33::Transpose()
{
    for (s32 i = 0; i < 3; ++i)
    {
        // Starts beyond the diagonal so that each pair is swapped once; starting at 0 would swap
        // every pair back.
        for (s32 j = i + 1; j < 3; ++j)
        {
            f32 t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
    }
}

f32 CPyroMatrix33::Determinant() const
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

CPyroMatrix33 CPyroMatrix33::Inverse() const
{
    f32 det = Determinant();
    // The raw determinant is tested, so overall scale counts: a uniform scale of 0.01 is compared
    // as 0.000001.
    if (std::fabs(det) < PYRO_MATH_EPSILON)
    {
        return *this;
    }
    f32 inv = 1.0f / det;
    CPyroMatrix33 r;
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            // Cofactor of (j, i): the adjugate is the transposed cofactors.
            s32 r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            // Cyclic indices already carry the cofactor sign, so no alternating factor is needed.
            // For i = 0, j = 1 this is m[2][1] * m[0][2] - m[2][2] * m[0][1], the negated minor.
            r.m[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) * inv;
        }
    }
    return r;
}

CPyroMatrix33 CPyroMatrix33::operator*(const CPyroMatrix33& b) const
{
    CPyroMatrix33 r;
    Product33(m, b.m, r.m);
    return r;
}

CPyroMatrix34 CPyroMatrix33::To34() const
{
    CPyroMatrix34 r;
    // SetPart33 fills only the first three columns; without Clear the translation would be
    // uninitialised.
    r.Clear();
    r.SetPart33(*this);
    return r;
}

// --- 3 x 4 -----------------------------------------------------------------

void CPyroMatrix34::Clear()
{
    for (auto& row : m)
    {
        row[0] = row[1] = row[2] = row[3] = 0;
    }
}

void CPyroMatrix34::Identity()
{
    Diagonal({1, 1, 1});
}

void CPyroMatrix34::Diagonal(const CPyroVector3& v)
{
    Clear();
    m[0][0] = v.x;
    m[1][1] = v.y;
    m[2][2] = v.z;
}

CPyroMatrix33 CPyroMatrix34::Part33() const
{
    CPyroMatrix33 r;
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            r.m[i][j] = m[i][j];
        }
    }
    return r;
}

// Keeps the translation column, which Transpose33 relies on.
void CPyroMatrix34::SetPart33(const CPyroMatrix33& a)
{
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            m[i][j] = a.m[i][j];
        }
    }
}

void CPyroMatrix34::RotationX(f32 angle)
{
    // Resets the translation too, so this replaces the whole transform, whereas RotateX adds to
    // it.
    Clear();
    CPyroMatrix33 r;
    r.RotationX(angle);
    SetPart33(r);
}

void CPyroMatrix34::RotationY(f32 angle)
{
    Clear();
    CPyroMatrix33 r;
    r.RotationY(angle);
    SetPart33(r);
}

void CPyroMatrix34::RotationZ(f32 angle)
{
    Clear();
    CPyroMatrix33 r;
    r.RotationZ(angle);
    SetPart33(r);
}

// Multiply applies its second argument last, so the rotation also swings the existing translation
// about the origin.
void CPyroMatrix34::RotateX(f32 angle)
{
    CPyroMatrix34 r;
    r.RotationX(angle);
    *this = Multiply(*this, r);
}

void CPyroMatrix34::RotateY(f32 angle)
{
    CPyroMatrix34 r;
    r.RotationY(angle);
    *this = Multiply(*this, r);
}

void CPyroMatrix34::RotateZ(f32 angle)
{
    CPyroMatrix34 r;
    r.RotationZ(angle);
    *this = Multiply(*this, r);
}

// The first three factors scale the input axes; d scales the translation.
void CPyroMatrix34::ScaleColumns(f32 a, f32 b, f32 c, f32 d)
{
    for (auto& row : m)
    {
        row[0] *= a;
        row[1] *= b;
        row[2] *= c;
        row[3] *= d;
    }
}

void CPyroMatrix34::Transpose33()
{
    CPyroMatrix33 r = Part33();
    r.Transpose();
    SetPart33(r);
}

void CPyroMatrix34::Translate(const CPyroVector3& v)
{
    m[0][3] += v.x;
    m[1][3] += v.y;
    m[2][3] += v.z;
}

void CPyroMatrix34::TranslateBack(const CPyroVector3& v)
{
    for (s32 i = 0; i < 3; ++i)
    {
        // Reads columns 0 to 2 and writes only column 3, so it can work in place. As in the 2 x 3
        // case, the input is shifted by -v before the transform.
        m[i][3] -= m[i][0] * v.x + m[i][1] * v.y + m[i][2] * v.z;
    }
}

CPyroVector3 CPyroMatrix34::TransformPoint(const CPyroVector3& p) const
{
    f32 r[3];
    for (s32 i = 0; i < 3; ++i)
    {
        r[i] = m[i][0] * p.x + m[i][1] * p.y + m[i][2] * p.z + m[i][3];
    }
    return {r[0], r[1], r[2]};
}

CPyroMatrix34 CPyroMatrix34::Inverse() const
{
    CPyroMatrix33 a = Part33();
    // Checked before inverting so that a singular matrix comes back whole, with its translation
    // untouched.
    if (std::fabs(a.Determinant()) < PYRO_MATH_EPSILON)
    {
        return *this;
    }
    CPyroMatrix34 r = a.Inverse().To34();
    r.TranslateBack({m[0][3], m[1][3], m[2][3]});
    return r;
}

// Expects a unit quaternion, since the 1 - 2(yy + zz) form holds only then. With w and z about
// 0.7071, m[0][0] is 0 and m[1][0] is 1, so x turns to y. The translation is set to zero.
void FromQuaternion(CPyroMatrix34* out, const CPyroQuaternion& q)
{
    f32 x = q.x, y = q.y, z = q.z, w = q.w;
    f32 x2 = x + x, y2 = y + y, z2 = z + z;
    out->m[0][0] = 1.0f - y * y2 - z * z2;
    out->m[0][1] = x * y2 - z * w * 2.0f;
    out->m[0][2] = x * z2 + y * w * 2.0f;
    out->m[0][3] = 0;
    out->m[1][0] = x * y2 + z * w * 2.0f;
    out->m[1][1] = 1.0f - x * x2 - z * z2;
    out->m[1][2] = y * z2 - x * w * 2.0f;
    out->m[1][3] = 0;
    out->m[2][0] = x * z2 - y * w * 2.0f;
    out->m[2][1] = y * z2 + x * w * 2.0f;
    out->m[2][2] = 1.0f - x * x2 - y * y2;
    out->m[2][3] = 0;
}

// Computes b times a, with an implied last row of 0 0 0 1 in both; that row is why b's own
// translation is added at the end. The result is a separate matrix, so callers may assign it to
// either argument.
CPyroMatrix34 Multiply(const CPyroMatrix34& a, const CPyroMatrix34& b)
{
    CPyroMatrix34 out;
    for (s32 i = 0; i < 3; ++i)
    {
        for (s32 j = 0; j < 3; ++j)
        {
            out.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
        }
        out.m[i][3] = b.m[i][0] * a.m[0][3] + b.m[i][1] * a.m[1][3] + b.m[i][2] * a.m[2][3] + b.m[i][3];
    }
    return out;
}

// --- archive transfer ------------------------------------------------------

void Transfer(Engine::CArchive& ar, CPyroPoint& v)
{
    // Relies on the members lying next to each other in memory from x on; the other transfers do
    // the same from their first member. Reordering members would change the stored format.
    TransferInts(ar, &v.x, 2);
}
void Transfer(Engine::CArchive& ar, CPyroRect& v)
{
    TransferInts(ar, &v.left, 4);
}
void Transfer(Engine::CArchive& ar, CPyroRectF& v)
{
    TransferFloats(ar, &v.left, 4);
}
void Transfer(Engine::CArchive& ar, CPyroVector2& v)
{
    TransferFloats(ar, &v.x, 2);
}
void Transfer(Engine::CArchive& ar, CPyroVector3& v)
{
    TransferFloats(ar, &v.x, 3);
}
void Transfer(Engine::CArchive& ar, CPyroVector4& v)
{
    TransferFloats(ar, &v.x, 4);
}
void Transfer(Engine::CArchive& ar, CPyroQuaternion& v)
{
    // Starts at w, so w is the first of the four values in the archive.
    TransferFloats(ar, &v.w, 4);
}
void Transfer(Engine::CArchive& ar, CPyroMatrix22& v)
{
    // The matrices go out row by row, with the column index running fastest.
    TransferFloats(ar, &v.m[0][0], 4);
}
void Transfer(Engine::CArchive& ar, CPyroMatrix23& v)
{
    TransferFloats(ar, &v.m[0][0], 6);
}
void Transfer(Engine::CArchive& ar, CPyroMatrix33& v)
{
    TransferFloats(ar, &v.m[0][0], 9);
}
void Transfer(Engine::CArchive& ar, CPyroMatrix34& v)
{
    // Twelve values, so each row's translation follows its three rotation terms.
    TransferFloats(ar, &v.m[0][0], 12);
}

} // namespace PyroParticles
