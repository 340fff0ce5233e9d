/*
 * Sends text to the debugger output and, depending on the target, also to standard output or a log
 * file. Each console's Write hands its target to ConsoleWrite, which takes the shared lock, copies
 * the bytes into the one buffer, terminates them and passes them on. The log console creates its
 * file in the constructor and keeps a flag that ConsoleWrite updates at each reopen. Reading and
 * skipping fail; closing and flushing do nothing.
 */
#include "jx_core/stream/jx_console.h"

#include "jx_core/base/jx_critical_section.h"

#include "host/crash/debug_output.h"
#include "host/file/host_file.h"

#include <cstdio>
#include <cstring>

namespace
{

// The one console lock and text buffer. The lock is constant-initialised and
// never destroyed, so a console written from a static destructor still works.
KSystem::CMutex s_Lock{KSystem::CMutex::CREATED};

char s_Buffer[KCONSOLE_BUFFER_SIZE];

enum class Target
{
    Debugger,
    StandardOutput,
    LogFile,
};

// The log file's name for the C library: an engine path ("Z:" stripped,
// '\\' made '/').
bool OsName(const char* name, char* out, size_t outSize)
{
    return JxHost::ToOsPath(name, out, outSize) && out[0];
}

// The result tells only whether the text was accepted: a failed log write still answers true.
// logName and logging are used only for LogFile, so the other targets may pass null.
bool ConsoleWrite(const void* data, u32 size, Target target, const char* logName, bool* logging)
{
    // Held until return, so texts of two threads cannot mix in s_Buffer.
    KSystem::CMutexScope lock(s_Lock);
    if (size > KCONSOLE_BUFFER_SIZE - 1 || (!data && size))
    {
        return false;
    }
    if (size)
        std::memcpy(s_Buffer, data, size);
    s_Buffer[size] = 0;
    JxHost::DebugOutput(s_Buffer);
    if (target == Target::StandardOutput)
    {
        // Printed through "%s" so that percent signs in the text are not taken as conversions.
        // Output ends at the first zero byte in the data.
        std::printf("%s", s_Buffer);
        std::fflush(stdout);
    }
    else if (target == Target::LogFile && *logging)
    {
        char os[4096];
        FILE* f = OsName(logName, os, sizeof os) ? std::fopen(os, "a") : nullptr;
        *logging = f != nullptr;
        if (f)
        {
            std::fprintf(f, "%s", s_Buffer);
            std::fflush(f);
            std::fclose(f);
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------

CKStreamConsole::CKStreamConsole() : CKStream(true) {}

CKStreamConsole::~CKStreamConsole() {}

bool CKStreamConsole::Write(const void* data, u32 size)
{
    return ConsoleWrite(data, size, Target::Debugger, nullptr, nullptr);
}

bool CKStreamConsole::Read(void*, u32)
{
    return false;
}

u32 CKStreamConsole::GetRemainingSize()
{
    return 0;
}

bool CKStreamConsole::Skip(u32)
{
    return false;
}

void CKStreamConsole::Close() {}

// With true here and 0 bytes remaining, KStreamSkipOrRead goes to Skip, which fails, and never
// tries to read.
bool CKStreamConsole::IsOpen()
{
    return true;
}

void CKStreamConsole::Flush() {}

// ---------------------------------------------------------------------------

CKStreamLogConsole::CKStreamLogConsole(const char* fileName) : m_Logging(false)
{
    // n stops at 255 at the latest, which leaves room for the terminator; a null name becomes an
    // empty one.
    std::size_t n = 0;
    if (fileName)
        while (n + 1 < sizeof m_FileName && fileName[n])
        {
            m_FileName[n] = fileName[n];
            ++n;
        }
    m_FileName[n] = 0;

    char os[4096];
    FILE* f = OsName(m_FileName, os, sizeof os) ? std::fopen(os, "w") : nullptr;
    if (f)
    {
        // Closed at once, since ConsoleWrite reopens the file by name for each text.
        std::fclose(f);
        m_Logging = true;
    }
}

CKStreamLogConsole::~CKStreamLogConsole() {}

bool CKStreamLogConsole::Write(const void* data, u32 size)
{
    return ConsoleWrite(data, size, Target::LogFile, m_FileName, &m_Logging);
}

// ---------------------------------------------------------------------------

CKStreamDosConsole::CKStreamDosConsole() : CKStream(true) {}

CKStreamDosConsole::~CKStreamDosConsole() {}

bool CKStreamDosConsole::Write(const void* data, u32 size)
{
    return ConsoleWrite(data, size, Target::StandardOutput, nullptr, nullptr);
}

bool CKStreamDosConsole::Read(void*, u32)
{
    return false;
}

u32 CKStreamDosConsole::GetRemainingSize()
{
    return 0;
}

bool CKStreamDosConsole::Skip(u32)
{
    return false;
}

void CKStreamDosConsole::Close() {}

bool CKStreamDosConsole::IsOpen()
{
    return true;
}

void CKStreamDosConsole::Flush() {}
