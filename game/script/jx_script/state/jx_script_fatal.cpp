/*
 * Keeps one process-wide handler in an atomic, so one thread may swap it while another fails; the
 * failing path reads it once, calls it and ends the process itself should it return.
 */
#include "jx_script/state/jx_script_fatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace KScript
{

namespace
{
std::atomic<FatalHandler> sFatalHandler{nullptr};
}

FatalHandler SetFatalHandler(FatalHandler handler)
{
    return sFatalHandler.exchange(handler, std::memory_order_acq_rel);
}

void Fatal(const char* message)
{
    const char* text = message != nullptr ? message : "script: fatal error";
    FatalHandler handler = sFatalHandler.load(std::memory_order_acquire);
    if (handler != nullptr)
    {
        handler(text);
    }
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(-1);
}

} // namespace KScript
