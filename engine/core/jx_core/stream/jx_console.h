// Console streams: write-only streams that send text to the debugger's
// output and, for the log console, append it to a log file, or, for the
// DOS console, print it to standard output. They add no time stamps.
//
// All console writes of all console objects share one text buffer of
// 131,072 bytes behind one lock: a write longer than 131,071 bytes writes
// nothing and answers false.
#pragma once

#include "jx_core/stream/jx_stream.h"

constexpr u32 KCONSOLE_BUFFER_SIZE = 131072;
constexpr u32 KCONSOLE_LOG_NAME_SIZE = 256;

class CKStreamConsole : public CKStream
{
public:
    CKStreamConsole();
    ~CKStreamConsole() override;

    // The debugger output.
    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    u32 GetRemainingSize() override;
    bool Skip(u32 size) override;
    void Close() override;
    bool IsOpen() override;
    void Flush() override;
};

class CKStreamLogConsole : public CKStreamConsole
{
public:
    // Copies the name (255 characters at most) and creates or truncates the
    // file. When it cannot be created, only the debugger output is written.
    explicit CKStreamLogConsole(const char* fileName);
    ~CKStreamLogConsole() override;

    // The debugger output, then appended to the log file (opened, written,
    // flushed and closed each time). A failed reopen stops the logging to
    // the file for good.
    bool Write(const void* data, u32 size) override;

    const char* GetFileName() const { return m_FileName; }
    bool IsLogging() const { return m_Logging; }

private:
    char m_FileName[KCONSOLE_LOG_NAME_SIZE];
    bool m_Logging; // the log file could be written last time
};

class CKStreamDosConsole : public CKStream
{
public:
    CKStreamDosConsole();
    ~CKStreamDosConsole() override;

    // The debugger output and standard output.
    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    u32 GetRemainingSize() override;
    bool Skip(u32 size) override;
    void Close() override;
    bool IsOpen() override;
    void Flush() override;
};
