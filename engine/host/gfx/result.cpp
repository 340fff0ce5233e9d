/*
 * Turns result codes into fixed names and sends formatted diagnostics to one process-wide handler,
 * or to standard error when none is set.
 */
#include "host/gfx/result.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace JxHost::Gfx
{

const char* ResultName(u32 code)
{
    switch (code)
    {
    case Ok:
        return "GFX_OK";
    case OutOfVideoMemory:
        return "GFX_OUTOFVIDEOMEMORY";
    case OutOfMemory:
        return "GFX_OUTOFMEMORY";
    case InvalidCall:
        return "GFX_INVALIDCALL";
    case NotAvailable:
        return "GFX_NOTAVAILABLE";
    case Fail:
        return "GFX_FAIL";
    case DeviceLost:
        return "GFX_DEVICELOST";
    }
    return "GFX_UNKNOWN";
}

namespace
{
std::atomic<LogHandler> g_handler{nullptr};
}

void SetLogHandler(LogHandler handler)
{
    g_handler.store(handler);
}

void Log(const char* fmt, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // A message longer than 2047 characters is cut to fit and still gets its terminator.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // handler in between.
    LogHandler h = g_handler.load();
    if (h)
        h(buf);
    else
        std::fprintf(stderr, "gfx: %s\n", buf);
}

} // namespace JxHost::Gfx
