// The script layer's one fatal path: a failure it cannot recover from (no
// room for another script state, an error while the classes are created, an
// error that escapes every protected call). The default writes the message to
// standard error and ends the process with exit code -1; the application (or
// a test) may install its own handler, which must not return.
#pragma once

namespace KScript
{

typedef void (*FatalHandler)(const char* message);

// Null restores the default. Answers the previous handler.
FatalHandler SetFatalHandler(FatalHandler handler);
// Runs the handler; when it returns, the default path runs.
[[noreturn]] void Fatal(const char* message);

} // namespace KScript
