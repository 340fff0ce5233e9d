// The library's own file family: a host stream, stdio files, a window over
// another file, disk files opened by path and memory files.
#pragma once

#include "pyro/base/jx_pyro_string.h"
#include "pyro/io/jx_pyro_file_io.h"

#include <cstdio>

namespace Engine
{

enum : s32
{
    SEEK_FROM_START = 0,
    SEEK_FROM_CURRENT = 1,
    SEEK_FROM_END = 2,
};

class CAbstractFile
{
public:
    virtual ~CAbstractFile() = default;
    virtual s32 Read(void* buffer, s32 count) = 0;
    virtual s32 Write(const void* buffer, s32 count) = 0;
    virtual s32 Seek(s32 offset, s32 origin) = 0;
    virtual s32 Tell() = 0;
    // Remembers the position, seeks to the end, tells, seeks back.
    virtual s32 GetSize();
    virtual void Skip(s32 offset) { Seek(offset, SEEK_FROM_CURRENT); }
};

} // namespace Engine

namespace PyroParticles
{

// The host's stream seen as a library file (the stream is not owned).
class CPyroFileIO : public Engine::CAbstractFile
{
public:
    explicit CPyroFileIO(IPyroFileIO* stream) : m_Stream(stream) {}
    s32 Read(void* buffer, s32 count) override { return m_Stream->Read(buffer, count); }
    s32 Write(const void* buffer, s32 count) override { return m_Stream->Write(buffer, count); }
    s32 Seek(s32 offset, s32 origin) override { return m_Stream->Seek(offset, origin); }
    s32 Tell() override { return m_Stream->Tell(); }

private:
    IPyroFileIO* m_Stream;
};

} // namespace PyroParticles

namespace Engine
{

// A stdio stream; the destructor does not close it.
class CStdioFile : public CAbstractFile
{
public:
    explicit CStdioFile(std::FILE* file) : m_File(file) {}
    s32 Read(void* buffer, s32 count) override;
    s32 Write(const void* buffer, s32 count) override;
    s32 Seek(s32 offset, s32 origin) override;
    s32 Tell() override;
    s32 GetSize() override;
    std::FILE* GetStream() const { return m_File; }

private:
    std::FILE* m_File;
};

// A window of `size` bytes starting at `start` in an inner file (not owned);
// a negative size means everything from start on.
class CInFile : public CAbstractFile
{
public:
    CInFile(CAbstractFile* inner, s32 start, s32 size);
    s32 Read(void* buffer, s32 count) override;
    s32 Write(const void* buffer, s32 count) override;
    s32 Seek(s32 offset, s32 origin) override;
    s32 Tell() override { return m_Inner->Tell() - m_Start; }

    s32 GetStart() const { return m_Start; }
    s32 GetWindowSize() const { return m_Size; }

private:
    s32 RoomLeft(s32 count) const;

    s32 m_Start;
    s32 m_Size;
    CAbstractFile* m_Inner;
    s32 m_Position;
};

// A disk file opened for binary reading, seen through a window.
class CFile : public CAbstractFile
{
public:
    CFile() = default;
    ~CFile() override { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Backslashes become slashes; the name keeps the path as given. A failure
    // writes a line to the library log.
    bool Open(const char* path);
    bool Open(const CString& path) { return Open(path.CStr()); }
    // The same, reporting a failure instead.
    bool OpenReported(const char* path);
    void Attach(std::FILE* stream);
    void Attach(std::FILE* stream, s32 start, s32 size);
    // Takes the stdio file over.
    void Attach(CStdioFile* file, s32 start, s32 size);
    void Close();
    bool IsOpen() const { return m_Window != nullptr; }
    const CString& GetName() const { return m_Name; }

    s32 Read(void* buffer, s32 count) override { return m_Window != nullptr ? m_Window->Read(buffer, count) : 0; }
    s32 Write(const void*, s32) override { return 0; }
    s32 Seek(s32 offset, s32 origin) override { return m_Window != nullptr ? m_Window->Seek(offset, origin) : -1; }
    s32 Tell() override { return m_Window != nullptr ? m_Window->Tell() : 0; }
    s32 GetSize() override { return m_Window != nullptr ? m_Window->GetSize() : 0; }

private:
    std::FILE* OpenStream(const char* path);

    CStdioFile* m_Stdio = nullptr;
    CInFile* m_Window = nullptr;
    CString m_Name;
};

// Bytes in memory: an owned buffer on the run-time heap that grows on write,
// or an external buffer, copied into an owned one at its first growth.
class CMemoryFile : public CAbstractFile
{
public:
    CMemoryFile() = default;
    explicit CMemoryFile(s32 initialCapacity);
    CMemoryFile(CAbstractFile* source, s32 count);
    CMemoryFile(void* external, s32 size);
    ~CMemoryFile() override;
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    s32 Read(void* buffer, s32 count) override;
    s32 Write(const void* buffer, s32 count) override;
    s32 Seek(s32 offset, s32 origin) override;
    s32 Tell() override { return m_Position; }
    s32 GetSize() override { return m_Size; }

    void Reset();
    void Shrink();

    const u8* GetBuffer() const { return m_Buffer; }
    s32 GetCapacity() const { return m_Capacity; }
    bool OwnsBuffer() const { return m_OwnsBuffer; }

private:
    bool Grow(s64 end);

    s32 m_Size = 0;
    s32 m_Capacity = 0;
    s32 m_Position = 0;
    u8* m_Buffer = nullptr;
    bool m_OwnsBuffer = true;
};

} // namespace Engine
