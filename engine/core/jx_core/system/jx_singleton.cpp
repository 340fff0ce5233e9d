/*
 * Prints singleton misuse messages to standard error, unless NDEBUG is defined.
 */
#include "jx_core/system/jx_singleton.h"

#include <cstdio>

namespace KSingleton
{

void ReportMisuse(const char* what)
{
#ifndef NDEBUG
    std::fprintf(stderr, "singleton: %s\n", what);
#else
    (void)what;
#endif
}

} // namespace KSingleton
