// Crash report: the call stack of a fault, named frame by frame, written to
// standard error (and shown through the crash message handler when the
// crash message is enabled), made once per process.
//
// The fault signals of a guarded thread (every engine thread, and the main
// thread inside BeginCrashGuard) reach ShowCrashReport on an alternate
// stack; the process then ends with exit code -1. Everything on that path
// uses async-signal-safe calls only (no allocation, no stdio), except the
// crash message handler, which a window layer may install.
#pragma once

#include "jx_core/base/jx_types.h"

#include "host/crash/crash_handler.h"

namespace KSystem
{

// What the fault handler hands the report: signal, fault address and the
// processor context of the faulting thread.
typedef JxHost::CrashInfo SExceptionInfo;

// Filter result of ShowCrashReport: the handler is to run (the process ends).
constexpr s32 CRASH_EXECUTE_HANDLER = 1;

constexpr u32 CRASH_REPORT_SIZE = 4096;
constexpr u32 CRASH_MAX_FRAMES = 16;
constexpr u32 SYMBOL_NAME_SIZE = 128;

// Builds "Application has encountered an issue!\nCallstack :" and one line
// "\n        0x<16 hex digits> : <symbol>" per frame (16 innermost frames
// at most; cut at 4,095 characters), writes it to standard error, and, when
// the crash message is enabled and a handler is installed, hands it to that
// handler. Only the first call of the process reports; later calls answer
// at once. Always answers CRASH_EXECUTE_HANDLER.
s32 ShowCrashReport(const SExceptionInfo* info);

// The window to hide when the crash message is shown.
void SetCrashWindow(void* window);
void* GetCrashWindow();
void EnableCrashMessage(bool enable);
bool IsCrashMessageEnabled();

// Shows the report to the user (hides the window, releases the cursor, shows
// a message box titled "Fatal error"). Runs inside the fault handler.
typedef void (*CrashMessageHandler)(const char* text, void* window);
void SetCrashMessageHandler(CrashMessageHandler handler);

// A debugger (any tracer) is attached to the process. The game enables the
// crash message only when none is.
bool IsDebuggerPresent();

// Installs the fault handlers with ShowCrashReport as the report (once).
bool InstallCrashHandler();
// Guards the calling thread: its faults are reported and end the process
// with exit code -1. Nests; each true answer needs one EndCrashGuard.
bool BeginCrashGuard();
void EndCrashGuard();

// Reference-counted symbol handler; names are only given while it is open.
bool SymbolsInit();
bool SymbolsRelease();
// The symbol holding the address, at most size - 1 characters (size 128 by
// default). False when the handler is not open or no symbol holds it.
bool GetSymbolName(const void* address, char* name, u32 size = SYMBOL_NAME_SIZE);

// The stack of the fault described by info (or of the calling thread when
// null), innermost first, at most maximum addresses. Answers the count.
u32 CaptureStack(const SExceptionInfo* info, void** addresses, u32 maximum);
// The caller's return addresses, skipping this function; 0 for a count of 0.
u32 CaptureBackTrace(u32 count, void** addresses);

} // namespace KSystem
