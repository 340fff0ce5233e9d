#pragma once

// Test helpers for the math types: near-equality checks and rotations.

#include "jx_core/math/jx_math_vector.h"

#include <gtest/gtest.h>

namespace JxTestSupport
{

inline void ExpectNear(const CKVector3& a, const CKVector3& b, f32 tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void ExpectMatrixNear(const CKMatrix3& a, const CKMatrix3& b, f32 tol = 1e-5f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Same rotation: q and -q both qualify.
inline void ExpectSameRotation(const CKQuaternion& a, const CKQuaternion& b, f32 tol = 1e-5f)
{
    f32 s = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

// The rotation by angle about the axis (x, y, z), which need not be unit.
inline CKQuaternion AxisAngle(f32 x, f32 y, f32 z, f32 angle)
{
    CKVector3 axis(x, y, z);
    axis.Normalize();
    CKQuaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

} // namespace JxTestSupport
