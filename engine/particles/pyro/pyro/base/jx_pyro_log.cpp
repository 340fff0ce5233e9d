/*
 * Writes printf-style messages to a text log, optionally with a time and an indent before each
 * line. The public write calls go through WriteV, which formats into one growing buffer with
 * FormatV and passes it to Output. Open has to succeed first, and Close returns the writer to a
 * state where writes do nothing. The file is either held open and flushed after each message or
 * opened again for each one. Sections raise the indent between their begin and end lines.
 */
#include "pyro/base/jx_pyro_log.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Engine
{

namespace
{
constexpr s32 LOG_BUFFER_SIZE = 1024;
// Doubling stops here, as the next step would overflow s32.
constexpr s32 LOG_BUFFER_LIMIT = 1 << 30;
} // namespace

CLogWriter* CLogWriter::GetInstance()
{
    static CLogWriter writer;
    return &writer;
}

CLogWriter::~CLogWriter()
{
    Close();
}

// A null name is a valid way to turn logging off: it returns true and later writes are dropped.
bool CLogWriter::Open(const char* fileName, bool reopenPerWrite)
{
    Close();
    m_Level = 0;
    m_FileName = fileName;
    m_ReopenPerWrite = reopenPerWrite;
    m_Disabled = fileName == nullptr;
    if (m_Disabled)
    {
        return true;
    }
    // Mode "w" empties an earlier log. When reopening per write, this also tests the name before
    // Output appends to it.
    m_File = std::fopen(fileName, "w");
    if (m_File == nullptr)
    {
        return false;
    }
    if (reopenPerWrite)
    {
        std::fclose(m_File);
        m_File = nullptr;
    }
    m_Buffer = static_cast<char*>(std::malloc(LOG_BUFFER_SIZE));
    if (m_Buffer == nullptr)
    {
        Close();
        return false;
    }
    m_BufferSize = LOG_BUFFER_SIZE;
    return true;
}

// May be called repeatedly, since freed pointers are set to null. The null buffer then makes
// WriteV return early.
void CLogWriter::Close()
{
    m_Sections.clear();
    std::free(m_Buffer);
    m_Buffer = nullptr;
    m_BufferSize = 0;
    if (m_File != nullptr)
    {
        std::fclose(m_File);
        m_File = nullptr;
    }
    m_Level = 0;
}

// reserve is the room kept after the text: 1 for the terminator, 2 for a newline as well. With
// 1024 bytes and reserve 2, up to 1022 characters fit.
bool CLogWriter::FormatV(s32 reserve, const char* format, va_list args)
{
    for (;;)
    {
        // vsnprintf uses up its list, and a second pass may be needed after growing.
        va_list copy;
        va_copy(copy, args);
        int r = std::vsnprintf(m_Buffer, size_t(m_BufferSize - reserve + 1), format, copy);
        va_end(copy);
        if (r < 0)
        {
            return false;
        }
        if (r <= m_BufferSize - reserve)
        {
            return true;
        }
        // The whole length is known: double until it fits.
        s32 size = m_BufferSize;
        // For 3000 characters and reserve 1, 1024 grows to 2048 and then 4096.
        while (size - reserve < r)
        {
            if (size >= LOG_BUFFER_LIMIT)
            {
                return false;
            }
            size *= 2;
        }
        // Kept apart from m_Buffer, which remains valid if realloc fails.
        char* grown = static_cast<char*>(std::realloc(m_Buffer, size_t(size)));
        if (grown == nullptr)
        {
            return false;
        }
        m_Buffer = grown;
        m_BufferSize = size;
    }
}

void CLogWriter::WriteV(bool line, bool prefix, const char* format, va_list args)
{
    if (m_Disabled || m_Buffer == nullptr)
    {
        return;
    }
    if (!FormatV(line ? 2 : 1, format, args))
    {
        return;
    }
    if (line)
    {
        std::strcat(m_Buffer, "\n");
    }
    Output(prefix);
}

void CLogWriter::WritePrefix()
{
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    std::fprintf(m_File, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    for (s32 i = 0; i < m_Level; ++i)
    {
        std::fputs("    ", m_File);
    }
}

void CLogWriter::Output(bool prefix)
{
    if (m_ReopenPerWrite && m_File == nullptr)
    {
        m_File = std::fopen(m_FileName, "a");
    }
    if (m_File == nullptr)
    {
        return;
    }
    const char* text = m_Buffer;
    // Stops at a newline that ends the text, so "a\nb\n" gets two prefixes and no third, empty
    // line.
    for (const char* cut = std::strchr(text, '\n'); cut != nullptr && cut[1] != 0; cut = std::strchr(text, '\n'))
    {
        if (prefix)
        {
            WritePrefix();
        }
        std::fwrite(text, 1, size_t(cut - text), m_File);
        std::fputc('\n', m_File);
        text = cut + 1;
    }
    if (prefix)
    {
        WritePrefix();
    }
    std::fputs(text, m_File);
    if (m_ReopenPerWrite)
    {
        std::fclose(m_File);
        m_File = nullptr;
    }
    else
    {
        std::fflush(m_File);
    }
}

void CLogWriter::Write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(false, true, format, args);
    va_end(args);
}

void CLogWriter::WriteLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(true, true, format, args);
    va_end(args);
}

void CLogWriter::WriteRaw(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(false, false, format, args);
    va_end(args);
}

void CLogWriter::WriteRawLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteV(true, false, format, args);
    va_end(args);
}

void CLogWriter::BeginSection(const CString& name)
{
    if (m_Disabled)
    {
        return;
    }
    // Pushed before the level rises, so the begin line has the same indent as the end line.
    m_Sections.push_back(name);
    Write("[%s begin]\n", name.CStr());
    m_Level += 1;
}

void CLogWriter::EndSection()
{
    // An end without a begin is ignored, which keeps the level from going below 0.
    if (m_Disabled || m_Sections.empty())
    {
        return;
    }
    m_Level -= 1;
    Write("[%s end]\n", m_Sections.back().CStr());
    m_Sections.pop_back();
}

} // namespace Engine
