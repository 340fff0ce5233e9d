#pragma once

// Test helper: a reference-counted object that counts its own deletions.

#include "jx_core/base/jx_ref_object.h"

namespace JxTestSupport
{

class CCounted : public CRefObject
{
public:
    explicit CCounted(int* deaths) : m_Deaths(deaths) {}
    ~CCounted() override { ++*m_Deaths; }
    int* m_Deaths;
};

} // namespace JxTestSupport
