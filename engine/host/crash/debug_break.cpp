/*
 * Raises SIGTRAP only under a tracer, as its default action kills.
 */
#include "host/crash/debug_break.h"

#include "host/crash/crash_handler.h"

#include <signal.h>

namespace JxHost
{

void DebugBreak()
{
    if (IsDebuggerPresent())
        raise(SIGTRAP);
}

} // namespace JxHost
