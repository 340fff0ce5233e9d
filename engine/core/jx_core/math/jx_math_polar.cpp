// Polar decomposition of a 3x3 matrix (the scaled Newton iteration of
// Shoemake and Duff, with Householder-based fall-backs for rank-deficient
// matrices) and the full affine decomposition built on it.
//
// Internally the work is done on the transposed matrix, that is in the
// column-vector form M = Q S with Q orthogonal and S symmetric.
#include "jx_core/math/jx_math_vector.h"

namespace
{
struct Mat
{
    f32 a[3][3];
};

Mat FromRows(const CKMatrix3& m)
{
    Mat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.a[i][j] = m(i, j);
    return r;
}

Mat Transposed(const Mat& m)
{
    Mat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.a[i][j] = m.a[j][i];
    return r;
}

CKMatrix3 ToRows(const Mat& m)
{
    CKMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = m.a[i][j];
    return r;
}

Mat Mul(const Mat& x, const Mat& y)
{
    Mat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.a[i][j] = x.a[i][0] * y.a[0][j] + x.a[i][1] * y.a[1][j] + x.a[i][2] * y.a[2][j];
    return r;
}

Mat Identity()
{
    Mat r = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return r;
}

// Largest absolute column sum.
f32 NormOne(const Mat& m)
{
    f32 best = 0.0f;
    for (int j = 0; j < 3; ++j)
    {
        f32 s = KMath::Fabs(m.a[0][j]) + KMath::Fabs(m.a[1][j]) + KMath::Fabs(m.a[2][j]);
        best = KMath::Max(best, s);
    }
    return best;
}

// Largest absolute row sum.
f32 NormInf(const Mat& m)
{
    f32 best = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        f32 s = KMath::Fabs(m.a[i][0]) + KMath::Fabs(m.a[i][1]) + KMath::Fabs(m.a[i][2]);
        best = KMath::Max(best, s);
    }
    return best;
}

CKVector3 Row(const Mat& m, int i)
{
    return CKVector3(m.a[i][0], m.a[i][1], m.a[i][2]);
}

CKVector3 Col(const Mat& m, int j)
{
    return CKVector3(m.a[0][j], m.a[1][j], m.a[2][j]);
}

void SetRow(Mat& m, int i, const CKVector3& v)
{
    m.a[i][0] = v.x;
    m.a[i][1] = v.y;
    m.a[i][2] = v.z;
}

// Cofactor matrix (adjugate transposed): its rows are the cross products of
// the other two rows, so det = row0 . cofactor row0.
Mat Cofactors(const Mat& m)
{
    Mat c;
    SetRow(c, 0, Row(m, 1).Cross(Row(m, 2)));
    SetRow(c, 1, Row(m, 2).Cross(Row(m, 0)));
    SetRow(c, 2, Row(m, 0).Cross(Row(m, 1)));
    return c;
}

f32 Det(const Mat& m)
{
    return Row(m, 0).Dot(Row(m, 1).Cross(Row(m, 2)));
}

// Column holding the largest absolute element; -1 for a zero matrix.
int MaxColumn(const Mat& m)
{
    int col = -1;
    f32 best = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (KMath::Fabs(m.a[i][j]) > best)
            {
                best = KMath::Fabs(m.a[i][j]);
                col = j;
            }
    return col;
}

// Householder vector u (H = I - u u^T) that maps v onto the z axis.
bool MakeReflector(const CKVector3& v, CKVector3& u)
{
    f32 s = KMath::Sqrt(v.Dot(v));
    u = v;
    u.z += v.z < 0.0f ? -s : s;
    f32 uu = u.Dot(u);
    if (!(uu > 0.0f))
        return false;
    u *= KMath::Sqrt(2.0f / uu);
    return true;
}

// m = H m.
void ReflectCols(Mat& m, const CKVector3& u)
{
    for (int j = 0; j < 3; ++j)
    {
        f32 s = u.x * m.a[0][j] + u.y * m.a[1][j] + u.z * m.a[2][j];
        for (int i = 0; i < 3; ++i)
            m.a[i][j] -= u[i] * s;
    }
}

// m = m H.
void ReflectRows(Mat& m, const CKVector3& u)
{
    for (int i = 0; i < 3; ++i)
    {
        f32 s = u.Dot(Row(m, i));
        for (int j = 0; j < 3; ++j)
            m.a[i][j] -= u[j] * s;
    }
}

// Orthogonal factor of a matrix of rank 1 or 0.
Mat RankOneFactor(Mat m)
{
    Mat q = Identity();
    int col = MaxColumn(m);
    if (col < 0)
        return q; // rank 0: any orthogonal matrix will do
    CKVector3 u1, u2;
    if (!MakeReflector(Col(m, col), u1))
        return q;
    ReflectCols(m, u1); // everything now sits in the last row
    if (!MakeReflector(Row(m, 2), u2))
        return q;
    ReflectRows(m, u2); // ... and in its last element
    if (m.a[2][2] < 0.0f)
        q.a[2][2] = -1.0f;
    ReflectCols(q, u1);
    ReflectRows(q, u2);
    return q;
}

// Orthogonal factor of a matrix of rank 2 (falls to rank 1 when the
// cofactors vanish).
Mat RankTwoFactor(Mat m, const Mat& cof)
{
    int col = MaxColumn(cof);
    if (col < 0)
        return RankOneFactor(m);
    CKVector3 u1, u2;
    if (!MakeReflector(Col(cof, col), u1))
        return RankOneFactor(m);
    ReflectCols(m, u1); // last row becomes zero
    if (!MakeReflector(Row(m, 0).Cross(Row(m, 1)), u2))
        return RankOneFactor(m);
    ReflectRows(m, u2); // last column becomes zero
    f32 w = m.a[0][0], x = m.a[0][1], y = m.a[1][0], z = m.a[1][1];
    Mat q = Identity();
    if (w * z > x * y)
    {
        f32 c = z + w, s = y - x, d = KMath::Sqrt(c * c + s * s);
        if (d > 0.0f)
        {
            c /= d;
            s /= d;
            q.a[0][0] = q.a[1][1] = c;
            q.a[1][0] = s;
            q.a[0][1] = -s;
        }
    }
    else
    {
        f32 c = z - w, s = y + x, d = KMath::Sqrt(c * c + s * s);
        if (d > 0.0f)
        {
            c /= d;
            s /= d;
            q.a[1][1] = c;
            q.a[0][0] = -c;
            q.a[0][1] = q.a[1][0] = s;
        }
    }
    ReflectCols(q, u1);
    ReflectRows(q, u2);
    return q;
}

// Eigenvalues of a symmetric matrix by Jacobi rotations.
CKVector3 SymmetricEigenvalues(const Mat& s)
{
    Mat a = s;
    f32 d[3] = {a.a[0][0], a.a[1][1], a.a[2][2]};
    static const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}}; // p, q, the other
    for (int sweep = 0; sweep < 20; ++sweep)
    {
        f32 off = KMath::Fabs(a.a[0][1]) + KMath::Fabs(a.a[0][2]) + KMath::Fabs(a.a[1][2]);
        if (!(off >= KMATH_EPSILON))
            break;
        for (const auto& pq : pairs)
        {
            int p = pq[0], q = pq[1], r = pq[2];
            f32 apq = a.a[p][q];
            if (apq == 0.0f)
                continue;
            f32 g = 100.0f * KMath::Fabs(apq);
            f32 h = d[q] - d[p];
            f32 t;
            if (KMath::Fabs(h) + g == KMath::Fabs(h))
                t = apq / h;
            else
            {
                f32 theta = 0.5f * h / apq;
                t = 1.0f / (KMath::Fabs(theta) + KMath::Sqrt(theta * theta + 1.0f));
                if (theta < 0.0f)
                    t = -t;
            }
            f32 c = 1.0f / KMath::Sqrt(t * t + 1.0f);
            f32 sn = t * c;
            f32 tau = sn / (1.0f + c);
            f32 ta = t * apq;
            d[p] -= ta;
            d[q] += ta;
            a.a[p][q] = a.a[q][p] = 0.0f;
            f32 arp = a.a[r][p], arq = a.a[r][q];
            a.a[r][p] = a.a[p][r] = arp - sn * (arq + arp * tau);
            a.a[r][q] = a.a[q][r] = arq + sn * (arp - arq * tau);
        }
    }
    return CKVector3(d[0], d[1], d[2]);
}

// M = Q S in the column-vector form. Answers the sign of det(Q).
f32 Polar(const Mat& m, Mat& qOut, Mat& sOut)
{
    const f32 tolerance = 1e-6f;
    const int maxIterations = 64; // the iteration converges in a handful
    Mat x = m;
    f32 mOne = NormOne(x), mInf = NormInf(x);
    for (int it = 0; it < maxIterations; ++it)
    {
        Mat cof = Cofactors(x);
        f32 det = Row(x, 0).Dot(Row(cof, 0));
        if (det == 0.0f)
        {
            x = RankTwoFactor(x, cof);
            break;
        }
        f32 cOne = NormOne(cof), cInf = NormInf(cof);
        f32 gamma = KMath::Sqrt(KMath::Sqrt((cOne * cInf) / (mOne * mInf)) / KMath::Fabs(det));
        f32 g1 = gamma * 0.5f;
        f32 g2 = 0.5f / (gamma * det);
        Mat e = x;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                x.a[i][j] = g1 * x.a[i][j] + g2 * cof.a[i][j];
                e.a[i][j] -= x.a[i][j];
            }
        f32 eOne = NormOne(e);
        mOne = NormOne(x);
        mInf = NormInf(x);
        if (!(eOne > mOne * tolerance))
            break;
    }
    qOut = x;
    Mat s = Mul(Transposed(x), m);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            s.a[i][j] = s.a[j][i] = 0.5f * (s.a[i][j] + s.a[j][i]);
    sOut = s;
    return Det(x) < 0.0f ? -1.0f : 1.0f;
}
} // namespace

f32 CKMatrix3::PolarDecompose(CKMatrix3& rotation, CKMatrix3& stretch) const
{
    // Row form A = M^T = (Q S)^T = S Q^T.
    Mat q, s;
    f32 sign = Polar(Transposed(FromRows(*this)), q, s);
    rotation = ToRows(Transposed(q));
    stretch = ToRows(s);
    return sign;
}

void CKMatrix4x3::Decompose(CKVector3& translation, CKQuaternion& rotation, CKVector3& scale) const
{
    translation = GetTranslation();
    Mat q, s;
    f32 sign = Polar(Transposed(FromRows(GetMatrix3())), q, s);
    if (sign < 0.0f)
        for (auto& row : q.a)
            for (f32& v : row)
                v = -v;
    rotation.FromMatrix3(ToRows(Transposed(q)));
    CKVector3 k = SymmetricEigenvalues(s);
    scale = CKVector3(KMath::Fabs(k.x), KMath::Fabs(k.y), KMath::Fabs(k.z));
}
