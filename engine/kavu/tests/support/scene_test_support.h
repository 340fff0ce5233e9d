// Helpers shared by the scene tests: float comparisons of vectors and
// matrices, and the class factory every scene test needs.
#pragma once

#include "jx_core/math/jx_math_vector.h"
#include "kavu/scene/kavu_factory.h"

#include <gtest/gtest.h>

#include <memory>

namespace KavuTest
{

inline ::testing::AssertionResult Near(const CKVector3& a, const CKVector3& b, f32 eps = 1e-4f)
{
    if (KMath::Fabs(a.x - b.x) <= eps && KMath::Fabs(a.y - b.y) <= eps && KMath::Fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

template <class M>::testing::AssertionResult NearMatrix(const M& a, const M& b, f32 eps = 1e-4f)
{
    for (size_t i = 0; i < sizeof(a.m) / sizeof(a.m[0]); ++i)
    {
        if (!(KMath::Fabs(a.m[i] - b.m[i]) <= eps))
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    }
    return ::testing::AssertionSuccess();
}

// The factory for the duration of a test.
class CFactoryScope
{
public:
    CFactoryScope() : m_Factory(new Kavu::CFactory) {}
    Kavu::CFactory* Get() const { return m_Factory.get(); }

private:
    std::unique_ptr<Kavu::CFactory> m_Factory;
};

} // namespace KavuTest
