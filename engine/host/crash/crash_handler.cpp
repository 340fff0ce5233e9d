/*
 * Turns a fault on a guarded thread into one report and a process exit, and supplies the stack
 * capture, symbol lookup and text helpers a reporter needs. Entering a guard installs the handlers
 * and gives the thread an alternate stack; a fault then runs Handler, which fills a CrashInfo,
 * calls the stored reporter and exits with the thread's code. Guard state is per thread, while the
 * saved actions, the reporter and the handling thread's id are shared by the process. Without a
 * reporter set beforehand, a guarded fault only exits.
 */
#include "host/crash/crash_handler.h"

#include "host/crash/elf_symbols.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace JxHost
{
namespace
{

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Large enough for the report, the unwinder and symbol lookups, also in a
// sanitizer build.
constexpr std::size_t kAltStackSize = 256 * 1024;

// Indexed like kSignals. Handler forwards to these actions on unguarded threads, and uninstalling
// puts them back.
struct sigaction s_Previous[kSignalCount];
std::atomic<bool> s_Installed{false};
std::atomic_flag s_InstallLock = ATOMIC_FLAG_INIT;

std::atomic<CrashReporter> s_Reporter{nullptr};
std::atomic<void*> s_ReporterUser{nullptr};

// Thread id of the thread that handles a fault; 0 while none does.
std::atomic<u32> s_Handling{0};

// Load address of the program (the module holding this code).
std::atomic<uptr> s_ProgramBase{0};

// Guard state belongs to the thread, so a Leave must run on the thread that did the Enter.
thread_local int t_GuardDepth = 0;
thread_local int t_ExitCode = -1;
thread_local void* t_AltStack = nullptr;
thread_local stack_t t_PreviousAltStack;

// A Linux thread id is never 0, which leaves 0 free to mean "no thread" in s_Handling.
u32 CurrentThreadId()
{
    return static_cast<u32>(syscall(SYS_gettid));
}

int SignalIndex(int signal)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return i;
    return -1;
}

// The registers stay 0 without a context, or on an architecture other than the two below.
void FillContext(CrashInfo& info, void* uc)
{
    info.m_Context = uc;
    info.m_InstructionPointer = 0;
    info.m_FramePointer = 0;
    info.m_StackPointer = 0;
    if (!uc)
        return;
    const ucontext_t* u = static_cast<const ucontext_t*>(uc);
#if defined(__x86_64__)
    info.m_InstructionPointer = uptr(u->uc_mcontext.gregs[REG_RIP]);
    info.m_FramePointer = uptr(u->uc_mcontext.gregs[REG_RBP]);
    info.m_StackPointer = uptr(u->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    info.m_InstructionPointer = uptr(u->uc_mcontext.pc);
    info.m_FramePointer = uptr(u->uc_mcontext.regs[29]);
    info.m_StackPointer = uptr(u->uc_mcontext.sp);
#else
    (void)u;
#endif
}

void RestorePrevious(int signal)
{
    int i = SignalIndex(signal);
    if (i >= 0)
    {
        sigaction(signal, &s_Previous[i], nullptr);
        return;
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(signal, &dfl, nullptr);
}

// On an unguarded thread this passes the signal on and may return; on a guarded one it never
// returns, ending in _exit or an endless sleep.
void Handler(int signal, siginfo_t* si, void* uc)
{
    const int savedErrno = errno;

    if (t_GuardDepth == 0)
    {
        // Not ours to report: hand the signal to the handler that was there
        // before (a sanitizer's, say), which stays in charge of this thread.
        int index = SignalIndex(signal);
        if (index >= 0)
        {
            const struct sigaction& previous = s_Previous[index];
            // SA_SIGINFO tells which handler member is valid, so the flag is tested before either
            // is called.
            if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
            {
                previous.sa_sigaction(signal, si, uc);
                errno = savedErrno;
                return;
            }
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
            {
                previous.sa_handler(signal);
                errno = savedErrno;
                return;
            }
        }
        // The default action: a fault re-executes and meets it; a sent
        // signal is raised again.
        RestorePrevious(signal);
        // A positive si_code marks a fault the kernel detected, which recurs when the instruction
        // runs again. A signal sent by a process has a code of 0 or less and would be lost on
        // return, so it is raised under the restored action.
        if (!si || si->si_code <= 0 || signal == SIGABRT)
            raise(signal);
        errno = savedErrno;
        return;
    }

    const u32 self = CurrentThreadId();
    u32 expected = 0;
    // Only the first faulting thread swaps 0 for its id. On failure, expected receives the
    // holder's id, which tells a nested fault on this thread from a fault on another.
    if (!s_Handling.compare_exchange_strong(expected, self))
    {
        if (expected == self)
            _exit(t_ExitCode); // a fault inside the report itself
        // Another thread is reporting and will end the process.
        for (;;)
        {
            timespec t = {1, 0};
            nanosleep(&t, nullptr);
        }
    }

    CrashInfo info;
    info.m_Signal = signal;
    info.m_Code = si ? si->si_code : 0;
    info.m_FaultAddress = si ? si->si_addr : nullptr;
    info.m_ThreadId = self;
    FillContext(info, uc);

    CrashReporter reporter = s_Reporter.load(std::memory_order_acquire);
    if (reporter)
        reporter(info, s_ReporterUser.load(std::memory_order_acquire));
    // _exit skips atexit handlers and stdio flushing, which must not run inside a signal handler.
    _exit(t_ExitCode);
}

} // namespace

void CrashSetReporter(CrashReporter reporter, void* user)
{
    // The user pointer goes first: Handler loads the reporter before the user, so if it sees the
    // new reporter it also sees this pointer.
    s_ReporterUser.store(user, std::memory_order_release);
    s_Reporter.store(reporter, std::memory_order_release);
}

bool CrashInstallHandlers()
{
    if (s_Installed.load(std::memory_order_acquire))
        return true;
    while (s_InstallLock.test_and_set(std::memory_order_acquire))
        sched_yield();
    bool ok = true;
    // Checked again under the lock, as another thread may have installed meanwhile. A second pass
    // would save Handler as its own previous action, and forwarding would recurse.
    if (!s_Installed.load(std::memory_order_relaxed))
    {
        // The first backtrace loads the unwinder; never do that in a handler.
        void* warm[4];
        backtrace(warm, 4);
        Dl_info dl;
        if (dladdr(reinterpret_cast<void*>(&CrashInstallHandlers), &dl) && dl.dli_fbase)
            s_ProgramBase.store(uptr(dl.dli_fbase), std::memory_order_relaxed);

        struct sigaction sa = {};
        sa.sa_sigaction = &Handler;
        // SA_NODEFER leaves the signal unblocked, so a second fault inside the reporter re-enters
        // Handler and still exits with the guard's code.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kSignalCount; ++i)
            if (sigaction(kSignals[i], &sa, &s_Previous[i]) != 0)
                ok = false;
        s_Installed.store(true, std::memory_order_release);
    }
    s_InstallLock.clear(std::memory_order_release);
    return ok;
}

void CrashUninstallHandlers()
{
    while (s_InstallLock.test_and_set(std::memory_order_acquire))
        sched_yield();
    if (s_Installed.load(std::memory_order_relaxed))
    {
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &s_Previous[i], nullptr);
        s_Installed.store(false, std::memory_order_release);
    }
    s_InstallLock.clear(std::memory_order_release);
}

bool CrashGuardEnter(int exitCode)
{
    // No guard state has changed yet, so an Enter that answers false needs no Leave.
    if (!CrashInstallHandlers())
        return false;
    if (t_GuardDepth == 0)
    {
        void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack != MAP_FAILED)
        {
            stack_t ss = {};
            ss.ss_sp = stack;
            ss.ss_size = kAltStackSize;
            ss.ss_flags = 0;
            if (sigaltstack(&ss, &t_PreviousAltStack) == 0)
                t_AltStack = stack;
            else
                munmap(stack, kAltStackSize);
        }
        // Without an alternate stack a fault is still reported; only a
        // stack overflow is not.
    }
    // For the outermost guard the depth rises only after the stack setup; until then a fault here
    // counts as unguarded.
    ++t_GuardDepth;
    t_ExitCode = exitCode;
    return true;
}

void CrashGuardLeave()
{
    if (t_GuardDepth == 0)
        return;
    if (--t_GuardDepth == 0 && t_AltStack)
    {
        // The kernel must leave this stack before it is unmapped. A null ss_sp means the thread
        // had no alternate stack, so the feature is switched off instead.
        stack_t previous = t_PreviousAltStack;
        if (previous.ss_sp == nullptr)
            previous.ss_flags = SS_DISABLE;
        sigaltstack(&previous, nullptr);
        munmap(t_AltStack, kAltStackSize);
        t_AltStack = nullptr;
    }
}

bool CrashIsGuarded()
{
    return t_GuardDepth > 0;
}

bool IsDebuggerPresent()
{
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0)
        return false;
    buffer[n] = 0;
    const char key[] = "TracerPid:";
    // sizeof key counts the terminator, hence the - 1: all 10 characters must fit in the n bytes
    // read.
    for (ssize_t i = 0; i + ssize_t(sizeof key) - 1 <= n; ++i)
    {
        std::size_t k = 0;
        while (key[k] && buffer[i + ssize_t(k)] == key[k])
            ++k;
        if (key[k])
            continue;
        const char* p = buffer + i + k;
        while (*p == ' ' || *p == '\t')
            ++p;
        // The value is 0 without a tracer and a process id has no leading zero, so the first digit
        // decides: "0" gives false, "4312" true.
        return *p >= '1' && *p <= '9';
    }
    return false;
}

__attribute__((noinline)) int CrashCaptureStack(const CrashInfo* info, void** out, int max)
{
    if (!out || max <= 0)
        return 0;
    if (!info)
    {
        // Skipping 1 drops this function's own frame, so out[0] lies in its caller.
        int n = CaptureBackTrace(1, out, max);
        asm volatile("" ::: "memory"); // no tail call: the skip counts this frame
        return n;
    }

    // The walk starts in the handler; the frames up to the signal frame are
    // dropped by finding the fault's instruction in it.
    constexpr int kSearch = 64;
    void* frames[kSearch + 64];
    // Up to 64 entries are handler frames to search, plus at most 64 to keep; max 10 asks for 74.
    int total = backtrace(frames, kSearch + (max < 64 ? max : 64));
    int first = -1;
    for (int i = 0; i < total && i < kSearch; ++i)
        if (uptr(frames[i]) == info->m_InstructionPointer)
        {
            first = i;
            break;
        }
    int count = 0;
    if (first < 0)
    {
        // A jump to an address without unwind information (a call through a
        // null pointer): report the instruction alone.
        if (info->m_InstructionPointer)
            out[count++] = reinterpret_cast<void*>(info->m_InstructionPointer);
        return count;
    }
    for (int i = first; i < total && count < max; ++i)
        out[count++] = frames[i];
    return count;
}

__attribute__((noinline)) int CaptureBackTrace(int skip, void** out, int max)
{
    if (!out || max <= 0)
        return 0;
    if (skip < 0)
        skip = 0;
    constexpr int kLimit = 256;
    void* frames[kLimit];
    int wanted = max + skip + 1;
    if (wanted > kLimit)
        wanted = kLimit;
    // Anchored at this function's return address, so that frames of an
    // interposed backtrace (a sanitizer's) do not shift the count.
    void* caller = __builtin_return_address(0);
    // The 4 extra entries make room for interposed frames: max 10 and skip 1 want 12 and ask for
    // 16, never beyond the array's 256.
    int total = backtrace(frames, wanted < kLimit - 4 ? wanted + 4 : kLimit);
    // Used when the return address is not found: frame 0 is then taken as this function and frame
    // 1 as its caller.
    int first = skip + 1;
    for (int i = 0; i < total && i < 8; ++i)
        if (frames[i] == caller)
        {
            first = i + skip;
            break;
        }
    int count = 0;
    for (int i = first; i < total && count < max; ++i)
        out[count++] = frames[i];
    return count;
}

bool CrashSymbolName(const void* address, char* out, std::size_t size)
{
    if (!out || size == 0)
        return false;
    // From here on, a false answer leaves an empty string in out.
    out[0] = 0;
    Dl_info dl;
    if (!address || !dladdr(address, &dl))
        return false;
    if (dl.dli_sname && dl.dli_sname[0])
    {
        std::size_t n = 0;
        while (n + 1 < size && dl.dli_sname[n])
        {
            out[n] = dl.dli_sname[n];
            ++n;
        }
        out[n] = 0;
        return true;
    }

    // Not in the dynamic table: look in the module's own symbol table.
    uptr base = uptr(dl.dli_fbase);
    const char* path = dl.dli_fname;
    // For the program itself dladdr may give the name it was started by, which need not open from
    // the current directory.
    if (base && base == s_ProgramBase.load(std::memory_order_relaxed))
        path = "/proc/self/exe";
    if (!path || !path[0] || !base)
        return false;
    // A position-independent module is biased by its load address.
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    // With base 0x7f0000000000, address 0x7f0000001234 is looked up as 0x1234; a fixed-address
    // program's symbols already hold absolute addresses.
    uptr bias = (eh->e_type == ET_DYN) ? base : 0;
    return ElfSymbolName(path, bias, uptr(address), out, size);
}

std::size_t SafeLength(const char* text)
{
    std::size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

std::size_t SafeAppend(char* buffer, std::size_t size, std::size_t length, const char* text)
{
    if (!buffer || size == 0)
        return 0;
    // A length past the end is pulled back to the terminator's place. With size 8 and length 6,
    // appending "abc" stores only "a" and answers 7.
    if (length >= size)
        length = size - 1;
    if (text)
        while (*text && length + 1 < size)
            buffer[length++] = *text++;
    buffer[length] = 0;
    return length;
}

// Digits come out lowest first and are then reversed behind the padding: 0x1F with 8 digits gives
// "0000001F". Padding never cuts a longer value.
std::size_t SafeAppendHex(char* buffer, std::size_t size, std::size_t length, u64 value, int digits)
{
    char text[17];
    int n = 0;
    char reversed[16];
    do
    {
        reversed[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value && n < 16);
    if (digits > 16)
        digits = 16;
    int pos = 0;
    for (int pad = digits - n; pad > 0; --pad)
        text[pos++] = '0';
    while (n > 0)
        text[pos++] = reversed[--n];
    text[pos] = 0;
    return SafeAppend(buffer, size, length, text);
}

std::size_t SafeAppendUnsigned(char* buffer, std::size_t size, std::size_t length, u64 value)
{
    // The largest 64-bit value has 20 decimal digits, plus one place for the terminator.
    char reversed[21];
    int n = 0;
    do
    {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    char text[21];
    int pos = 0;
    while (n > 0)
        text[pos++] = reversed[--n];
    text[pos] = 0;
    return SafeAppend(buffer, size, length, text);
}

void SafeWrite(int fd, const char* text, std::size_t length)
{
    while (length > 0)
    {
        ssize_t n = write(fd, text, length);
        // Any error but EINTR drops the rest of the text.
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        text += n;
        length -= std::size_t(n);
    }
}

} // namespace JxHost
