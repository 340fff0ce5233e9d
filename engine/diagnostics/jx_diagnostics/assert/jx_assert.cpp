#include "jx_diagnostics/assert/jx_assert.h"

#include "jx_diagnostics/tracer/jx_tracer.h"

#include "jx_core/base/jx_crash.h"
#include "jx_core/memory/jx_memory.h"

#include "host/crash/debug_break.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
// Initialised with a constant, so a check that fails inside another unit's static constructor
// already finds a handler.
std::atomic<KAssertHandler> s_Handler{&KDefaultAssertHandler};

// Appends to a bounded text: cut at the end of the buffer, always
// terminated. Answers the new length.
u32 AppendV(char* buffer, u32 size, u32 length, const char* format, va_list arguments)
{
    // Keeps one byte for the terminator and stops size - length from wrapping: with size 16 and
    // length 15 nothing more fits.
    if (length + 1 >= size)
        return length;
    int n = std::vsnprintf(buffer + length, size - length, format, arguments);
    if (n < 0)
        return length;
    // vsnprintf answers the length the whole text would have had. With size 16, length 10 and n 9
    // the sum 19 is too long, so the answer is 15, the place of the terminator.
    return length + u32(n) >= size ? size - 1 : length + u32(n);
}

u32 Append(char* buffer, u32 size, u32 length, const char* format, ...) __attribute__((format(printf, 4, 5)));
u32 Append(char* buffer, u32 size, u32 length, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    length = AppendV(buffer, size, length, format, arguments);
    va_end(arguments);
    return length;
}

bool Report(char* text, u32 length, const char* format, va_list arguments)
{
    // A null format means a check without a message; the argument list is then never read.
    if (format != nullptr)
    {
        length = Append(text, KASSERT_TEXT_SIZE, length, "\n");
        AppendV(text, KASSERT_TEXT_SIZE, length, format, arguments);
    }
    return KGetAssertHandler()(text);
}

// The report buffer is static: the fatal paths run when memory may be gone.
char s_Report[KASSERT_REPORT_SIZE];
std::mutex s_ReportLock;
// Kept per thread: another thread waits for s_ReportLock, while the same thread coming back must
// leave before it locks the non-recursive mutex again.
thread_local bool t_Reporting = false;

void OnOutOfMemory(uptr size)
{
    // On the stack, because this runs after an allocation has failed.
    char text[128];
    std::snprintf(text, sizeof text, "Out of memory (%" PRIuPTR " bytes requested)", size);
    KFatalReport(text);
}
} // namespace

KAssertHandler KSetAssertHandler(KAssertHandler handler)
{
    return s_Handler.exchange(handler ? handler : &KDefaultAssertHandler);
}

KAssertHandler KGetAssertHandler()
{
    return s_Handler.load();
}

bool KAssertFailed(const char* file, s32 line, const char* expression, const char* format, ...)
{
    char text[KASSERT_TEXT_SIZE];
    u32 length = Append(text, sizeof text, 0, "Assertion '%s' failed in '%s' on line %d", expression ? expression : "",
                        file ? file : "", line);
    va_list arguments;
    va_start(arguments, format);
    bool stop = Report(text, length, format, arguments);
    va_end(arguments);
    return stop;
}

bool KTodo(const char* file, s32 line, const char* format, ...)
{
    char text[KASSERT_TEXT_SIZE];
    u32 length = Append(text, sizeof text, 0, "TODO in '%s' on line %d", file ? file : "", line);
    va_list arguments;
    va_start(arguments, format);
    bool stop = Report(text, length, format, arguments);
    va_end(arguments);
    return stop;
}

// Kept out of line because the frame skipping below counts on this function having a frame of its
// own.
__attribute__((noinline)) void KFatalReport(const char* text, u32 skipFrames)
{
    // A fatal path reached again while its report is built (a failed check
    // inside the tracer) ends at once instead of recursing.
    if (t_Reporting)
        std::_Exit(-1);
    t_Reporting = true;
    std::lock_guard<std::mutex> hold(s_ReportLock);
    u32 length = Append(s_Report, sizeof s_Report, 0, "%s", text ? text : "");
    KSystem::SymbolsInit();
    void* frames[KASSERT_MAX_FRAMES];
    u32 count = KSystem::CaptureBackTrace(KASSERT_MAX_FRAMES, frames);
    // frames[0] lies in this function and frames[1] in its caller, the
    // reporting function itself.
    for (u32 i = 2 + skipFrames; i < count; ++i)
    {
        char name[KSystem::SYMBOL_NAME_SIZE];
        if (!KSystem::GetSymbolName(frames[i], name, sizeof name))
            name[0] = 0;
        length = Append(s_Report, sizeof s_Report, length, "\n        0x%.16" PRIXPTR " : %s", uptr(frames[i]), name);
    }
    KSystem::SymbolsRelease();
    Append(s_Report, sizeof s_Report, length, "\n\nThe application will be closed!");
    // Traced while the lock is held, since s_Report is shared by all threads.
    KDebug::GetTracer().TracePlain(KDebug::eDefaultChannel, KDebug::eTypeFatal, s_Report);
    t_Reporting = false;
    asm volatile("" ::: "memory"); // keeps this frame (no tail call)
}

__attribute__((noinline)) bool KDefaultAssertHandler(const char* text)
{
    // The 1 leaves out the function that called this handler as well, so the listing starts at
    // frames[3].
    KFatalReport(text, 1);
    if (KSystem::IsDebuggerPresent())
        return true;
    // _Exit does not flush the C streams, so buffered output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(-1);
}

__attribute__((noinline)) void KFatalError(const char* text)
{
    KFatalReport(text);
    std::fflush(nullptr);
    std::_Exit(-1);
}

void KDebugBreak()
{
    JxHost::DebugBreak();
}

void KInstallFatalHandlers()
{
    KMemory::SetOutOfMemoryHandler(&OnOutOfMemory);
}

void KRenderFatalHook(s32 category, const char* report)
{
    char text[KASSERT_TEXT_SIZE];
    std::snprintf(text, sizeof text, "Render error (category %d): %s", category, report ? report : "");
    KFatalReport(text);
}
