// Stops the calling thread in an attached debugger (SIGTRAP); does nothing
// when no debugger is attached, so a stray break never ends the process.
#pragma once

namespace JxHost
{

void DebugBreak();

} // namespace JxHost
