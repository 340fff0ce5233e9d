// The debugger's output channel. Linux has no system-wide debug output: the
// text goes to standard error while a debugger is attached, and to a sink
// when one is installed (tests, tools); otherwise it is dropped.
#pragma once

namespace JxHost
{

void DebugOutput(const char* text);

typedef void (*DebugOutputSink)(const char* text, void* user);
// Null removes the sink. Answers nothing; the sink is called under no lock.
void SetDebugOutputSink(DebugOutputSink sink, void* user);

} // namespace JxHost
