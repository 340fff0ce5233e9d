// The particle library's text log: one writer per process, printf-style
// lines prefixed with the local time and four blanks per open section. It
// stays closed unless somebody opens it; closed, every write is dropped.
#pragma once

#include "pyro/base/jx_pyro_string.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Engine
{

class CLogWriter
{
public:
    static CLogWriter* GetInstance();

    // A null name disables the writer. The name is not copied.
    bool Open(const char* fileName, bool reopenPerWrite);
    void Close();

    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteRaw(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteRawLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void BeginSection(const CString& name);
    void EndSection();

    s32 GetLevel() const { return m_Level; }
    bool IsDisabled() const { return m_Disabled; }
    bool IsOpen() const { return m_Buffer != nullptr; }
    s32 GetBufferSize() const { return m_BufferSize; }
    s32 GetSectionCount() const { return s32(m_Sections.size()); }

    CLogWriter(const CLogWriter&) = delete;
    CLogWriter& operator=(const CLogWriter&) = delete;

private:
    CLogWriter() = default;
    ~CLogWriter();

    void WriteV(bool line, bool prefix, const char* format, va_list args);
    bool FormatV(s32 reserve, const char* format, va_list args);
    void Output(bool prefix);
    void WritePrefix();

    bool m_ReopenPerWrite = false;
    std::FILE* m_File = nullptr;
    const char* m_FileName = nullptr;
    s32 m_Level = 0;
    std::vector<CString> m_Sections;
    bool m_Disabled = false;
    char* m_Buffer = nullptr;
    s32 m_BufferSize = 0;
};

} // namespace Engine
