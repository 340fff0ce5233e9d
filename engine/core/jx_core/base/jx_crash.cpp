/*
 * Builds the crash report in a static buffer and writes it to standard error. InstallCrashHandler
 * registers Reporter with the host, and a fault arriving there goes to ShowCrashReport, which
 * captures the stack, names each frame and may then call the message handler. The window, the
 * handler and the message switch are atomics, so the fault path can read them without taking a
 * lock.
 */
#include "jx_core/base/jx_crash.h"

#include <atomic>

namespace KSystem
{
namespace
{

std::atomic<bool> s_ReportMade{false};
std::atomic<bool> s_ShowMessage{false};
std::atomic<void*> s_Window{nullptr};
std::atomic<CrashMessageHandler> s_MessageHandler{nullptr};
std::atomic<s32> s_SymbolRefs{0};

// The report is built here, not on the (alternate) stack.
char s_Report[CRASH_REPORT_SIZE];

void Reporter(const JxHost::CrashInfo& info, void*)
{
    ShowCrashReport(&info);
}

} // namespace

s32 ShowCrashReport(const SExceptionInfo* info)
{
    // The flag is never cleared, and the exchange lets exactly one caller through. Two threads
    // faulting together, or a second fault while the report is being built, therefore cannot both
    // write s_Report; the later caller returns without waiting for the first to finish.
    if (s_ReportMade.exchange(true, std::memory_order_acq_rel))
        return CRASH_EXECUTE_HANDLER;

    std::size_t length = 0;
    length =
        JxHost::SafeAppend(s_Report, sizeof s_Report, length, "Application has encountered an issue!\nCallstack :");
    // GetSymbolName answers only while the reference count is above 0, so the report holds its own
    // reference during the loop.
    SymbolsInit();
    void* frames[CRASH_MAX_FRAMES];
    // With a null info the report has no frames, although CaptureStack itself would then walk the
    // calling thread.
    u32 count = info ? CaptureStack(info, frames, CRASH_MAX_FRAMES) : 0;
    for (u32 i = 0; i < count; ++i)
    {
        char name[SYMBOL_NAME_SIZE];
        // An unnamed frame keeps its line: the address is still printed, with nothing after the
        // colon.
        if (!GetSymbolName(frames[i], name, sizeof name))
            name[0] = 0;
        length = JxHost::SafeAppend(s_Report, sizeof s_Report, length, "\n        0x");
        length = JxHost::SafeAppendHex(s_Report, sizeof s_Report, length, u64(uptr(frames[i])), 16);
        length = JxHost::SafeAppend(s_Report, sizeof s_Report, length, " : ");
        length = JxHost::SafeAppend(s_Report, sizeof s_Report, length, name);
    }
    SymbolsRelease();

    JxHost::SafeWrite(JxHost::kStandardError, s_Report, length);
    JxHost::SafeWrite(JxHost::kStandardError, "\n", 1);

    CrashMessageHandler handler = s_MessageHandler.load(std::memory_order_acquire);
    if (handler && s_ShowMessage.load(std::memory_order_acquire))
        handler(s_Report, s_Window.load(std::memory_order_acquire));
    return CRASH_EXECUTE_HANDLER;
}

void SetCrashWindow(void* window)
{
    s_Window.store(window, std::memory_order_release);
}

void* GetCrashWindow()
{
    return s_Window.load(std::memory_order_acquire);
}

void EnableCrashMessage(bool enable)
{
    s_ShowMessage.store(enable, std::memory_order_release);
}

bool IsCrashMessageEnabled()
{
    return s_ShowMessage.load(std::memory_order_acquire);
}

void SetCrashMessageHandler(CrashMessageHandler handler)
{
    s_MessageHandler.store(handler, std::memory_order_release);
}

bool IsDebuggerPresent()
{
    return JxHost::IsDebuggerPresent();
}

bool InstallCrashHandler()
{
    JxHost::CrashSetReporter(&Reporter, nullptr);
    return JxHost::CrashInstallHandlers();
}

bool BeginCrashGuard()
{
    // The guard is entered only once the handlers are installed, so a false answer leaves nothing
    // to undo.
    return InstallCrashHandler() && JxHost::CrashGuardEnter(-1);
}

void EndCrashGuard()
{
    JxHost::CrashGuardLeave();
}

bool SymbolsInit()
{
    s_SymbolRefs.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool SymbolsRelease()
{
    // A failed exchange reloads refs, and the loop stops at 0 so the count never goes negative.
    // With a count of 1 and two releasing threads, one gets true and the other sees 0 and gets
    // false.
    s32 refs = s_SymbolRefs.load(std::memory_order_acquire);
    while (refs > 0 && !s_SymbolRefs.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel))
    {
    }
    return refs > 0;
}

bool GetSymbolName(const void* address, char* name, u32 size)
{
    if (!name || size == 0)
        return false;
    name[0] = 0;
    if (s_SymbolRefs.load(std::memory_order_acquire) <= 0)
        return false;
    return JxHost::CrashSymbolName(address, name, size);
}

__attribute__((noinline)) u32 CaptureStack(const SExceptionInfo* info, void** addresses, u32 maximum)
{
    if (!addresses || maximum == 0)
        return 0;
    // Clamped before the conversion to int: 5000 becomes 1024.
    int max = maximum > 1024 ? 1024 : int(maximum);
    if (info)
        return u32(JxHost::CrashCaptureStack(info, addresses, max));
    // From the caller of this function (the barrier keeps this frame from
    // becoming a tail call, which would shift the skipped frames).
    int n = JxHost::CaptureBackTrace(1, addresses, max);
    asm volatile("" ::: "memory");
    return u32(n);
}

__attribute__((noinline)) u32 CaptureBackTrace(u32 count, void** addresses)
{
    if (!addresses || count == 0)
        return 0;
    int max = count > 1024 ? 1024 : int(count);
    int n = JxHost::CaptureBackTrace(1, addresses, max);
    asm volatile("" ::: "memory");
    return u32(n);
}

} // namespace KSystem
