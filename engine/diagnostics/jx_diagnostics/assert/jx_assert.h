// Failed checks, unfinished places and fatal errors: one report path.
//
// A failed check formats "Assertion '<expression>' failed in '<file>' on line
// <line>" (plus a message line when given) and hands it to the assertion
// handler; a true answer asks the caller to stop in the debugger. The
// default handler adds the call stack, traces the whole report as FATAL on
// channel 0 and ends the process with exit code -1, unless a debugger is
// attached.
//
// The same default report serves the engine's other fatal paths: the
// out-of-memory path of operator new and the display's fatal hook route to
// it through KInstallFatalHandlers and KRenderFatalHook.
#pragma once

#include "jx_core/base/jx_types.h"

constexpr u32 KASSERT_TEXT_SIZE = 1024;
constexpr u32 KASSERT_REPORT_SIZE = 4096;
constexpr u32 KASSERT_MAX_FRAMES = 16;

// (report text) -> true to stop in the debugger at the failing check.
typedef bool (*KAssertHandler)(const char* text);
// Answers the previous handler; null restores the default.
KAssertHandler KSetAssertHandler(KAssertHandler handler);
KAssertHandler KGetAssertHandler();

bool KAssertFailed(const char* file, s32 line, const char* expression, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
bool KTodo(const char* file, s32 line, const char* format, ...) __attribute__((format(printf, 3, 4)));

bool KDefaultAssertHandler(const char* text);

// The fatal report without the ending: the text, the caller's call stack
// (the reporter's own frames skipped), an empty line and "The application
// will be closed!", traced as FATAL on channel 0. skipFrames counts the
// caller's own frames to leave out as well.
void KFatalReport(const char* text, u32 skipFrames = 0);
// The report, then the end of the process with exit code -1.
[[noreturn]] void KFatalError(const char* text);
// Stops in an attached debugger; nothing without one.
void KDebugBreak();

// Routes the out-of-memory path of operator new through the fatal report
// (it still ends with exit code -1 after writing "out of memory").
void KInstallFatalHandlers();
// Has the signature of the display's fatal hook: traces the report (the
// display then ends the process as it always does).
void KRenderFatalHook(s32 category, const char* report);

#ifndef JX_NO_ASSERTS
#define KASSERT(expression)                                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(expression) && KAssertFailed(__FILE__, __LINE__, #expression, nullptr))                                  \
            KDebugBreak();                                                                                             \
    } while (0)
#define KASSERT_MSG(expression, ...)                                                                                   \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(expression) && KAssertFailed(__FILE__, __LINE__, #expression, __VA_ARGS__))                              \
            KDebugBreak();                                                                                             \
    } while (0)
#define KTODO(...)                                                                                                     \
    do                                                                                                                 \
    {                                                                                                                  \
        if (KTodo(__FILE__, __LINE__, __VA_ARGS__))                                                                    \
            KDebugBreak();                                                                                             \
    } while (0)
#else
#define KASSERT(expression) ((void)0)
#define KASSERT_MSG(expression, ...) ((void)0)
#define KTODO(...) ((void)0)
#endif
