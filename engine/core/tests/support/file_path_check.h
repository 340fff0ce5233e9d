#pragma once

// Test helpers for path normalisation.

#include "jx_core/file/jx_file_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace JxTestSupport
{

// KPathNormalize into a buffer of size bytes; what it leaves there.
inline std::string NormalizedPath(const char* path, char separator = '\\', u32 size = KPATH_MAX)
{
    char out[KPATH_MAX];
    KPathNormalize(path, out, size, separator);
    return out;
}

// Normalising path, into a buffer and in place, gives result.
inline void ExpectNormalizes(const char* path, const char* result)
{
    EXPECT_EQ(NormalizedPath(path), result) << path;
    char buffer[KPATH_MAX];
    std::strcpy(buffer, path);
    KPathNormalizeInPlace(buffer);
    EXPECT_STREQ(buffer, result) << path;
}

} // namespace JxTestSupport
