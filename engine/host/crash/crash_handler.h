// Crash handling on POSIX: handlers for the fault signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) running on a per-thread alternate stack, stack
// capture with glibc's backtrace, symbol names with dladdr (and the ELF
// symbol table of the module when its dynamic table has no name), and text
// helpers that use only async-signal-safe calls.
//
// A fault is reported only on a guarded thread (CrashGuardEnter): the
// reporter runs once for the process, then the process ends with the
// guard's exit code. A fault on an unguarded thread gets the action that was
// installed before ours (the default action, or a sanitizer's handler).
#pragma once

#include "host/base/host_types.h"

#include <cstddef>

namespace JxHost
{

struct CrashInfo
{
    int m_Signal;
    int m_Code;                 // si_code
    const void* m_FaultAddress; // si_addr
    void* m_Context;            // the ucontext_t of the fault, or null
    uptr m_InstructionPointer;
    uptr m_FramePointer;
    uptr m_StackPointer;
    u32 m_ThreadId;
};

// Called on the faulting thread, inside the signal handler, on the
// alternate stack: it must use async-signal-safe calls only.
typedef void (*CrashReporter)(const CrashInfo& info, void* user);
void CrashSetReporter(CrashReporter reporter, void* user);

// Installs the process's fault handlers (once; later calls answer true).
bool CrashInstallHandlers();
// Puts the previous actions back (used by tests).
void CrashUninstallHandlers();

// Guards the calling thread: its faults are reported and end the process
// with exitCode (the innermost guard's code). The first guard of a thread
// gives it an alternate signal stack, so a stack overflow is reported too.
// Guards nest; each Enter that answered true needs one Leave.
bool CrashGuardEnter(int exitCode);
void CrashGuardLeave();
bool CrashIsGuarded();

// A tracer (debugger) is attached to the process.
bool IsDebuggerPresent();

// Return addresses of the faulting thread, innermost first, starting at the
// fault's instruction (info given) or at the caller of this function (info
// null). Answers the count stored (at most max).
int CrashCaptureStack(const CrashInfo* info, void** out, int max);
// The caller's return addresses, skipping `skip` further frames.
int CaptureBackTrace(int skip, void** out, int max);

// Name of the function holding the address (cut to size - 1 characters);
// false when no symbol holds it. Async-signal-safe after CrashInstallHandlers.
bool CrashSymbolName(const void* address, char* out, std::size_t size);

// Async-signal-safe text building: each appends to buffer[0, size) at
// `length`, cuts at size - 1, terminates, and answers the new length.
std::size_t SafeAppend(char* buffer, std::size_t size, std::size_t length, const char* text);
// Upper-case hex with at least `digits` digits (zero padded), no prefix.
std::size_t SafeAppendHex(char* buffer, std::size_t size, std::size_t length, u64 value, int digits);
std::size_t SafeAppendUnsigned(char* buffer, std::size_t size, std::size_t length, u64 value);
// The standard error descriptor, for SafeWrite.
constexpr int kStandardError = 2;
// Writes every byte (retrying partial writes and EINTR).
void SafeWrite(int fd, const char* text, std::size_t length);
std::size_t SafeLength(const char* text);

} // namespace JxHost
