// Included by the test files that need the sanitizer's allocator to answer
// null for an impossible size instead of stopping the program (the
// out-of-memory tests). The hook is program-wide: inline and kept, one
// definition however many files of a program include it.
#pragma once

#ifdef JX_SANITIZER_BUILD
extern "C" inline __attribute__((used)) const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
