#pragma once

// printf-style joining for the save sources. Internal to jx_platform.

#include "jx_core/base/jx_types.h"

#include <cstdio>

namespace KPlatformUtilityWin
{

// Joins into out; false (and out empty) when the text would be cut.
template <class... Args> bool FormatUncut(char* out, u32 size, const char* format, Args... args)
{
    const int n = std::snprintf(out, size, format, args...);
    if (n >= 0 && u32(n) < size)
        return true;
    out[0] = 0;
    return false;
}

} // namespace KPlatformUtilityWin
