/*
 * Moves bytes between callers and stdio streams, sub-ranges of other files, or memory, behind one
 * read, write, seek and tell interface. An open disk file has two layers: a window holds the start
 * and size and clips each request, then passes it to the stdio layer, which calls the C library.
 * The window tracks its own position in the inner file's coordinates, so the inner file must be
 * moved only through the window while that is in use. Memory files keep a position that may lie
 * outside the data and check it on each read or write.
 */
#include "pyro/io/jx_pyro_file.h"

#include "pyro/base/jx_pyro_log.h"
#include "pyro/base/jx_pyro_report.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Engine
{

s32 CAbstractFile::GetSize()
{
    // The size is found by moving to the end, so the position is saved here to be put back
    // afterwards.
    s32 position = Tell();
    Seek(0, SEEK_FROM_END);
    s32 size = Tell();
    Seek(position, SEEK_FROM_START);
    return size;
}

// ---------------------------------------------------------------------------

s32 CStdioFile::Read(void* buffer, s32 count)
{
    // A negative count would turn into a huge size_t in the fread call.
    if (count <= 0)
    {
        return 0;
    }
    return s32(std::fread(buffer, 1, size_t(count), m_File));
}

s32 CStdioFile::Write(const void* buffer, s32 count)
{
    if (count <= 0)
    {
        return 0;
    }
    return s32(std::fwrite(buffer, 1, size_t(count), m_File));
}

s32 CStdioFile::Seek(s32 offset, s32 origin)
{
    int whence = origin == SEEK_FROM_CURRENT ? SEEK_CUR : origin == SEEK_FROM_END ? SEEK_END : SEEK_SET;
    return std::fseek(m_File, offset, whence);
}

s32 CStdioFile::Tell()
{
    return s32(std::ftell(m_File));
}

s32 CStdioFile::GetSize()
{
    // Stays in long until the return, so where long has 64 bits a size above INT_MAX is capped
    // instead of being cut to its low 32 bits.
    long position = std::ftell(m_File);
    std::fseek(m_File, 0, SEEK_END);
    long size = std::ftell(m_File);
    std::fseek(m_File, position, SEEK_SET);
    return size > INT_MAX ? INT_MAX : s32(size);
}

// ---------------------------------------------------------------------------

CInFile::CInFile(CAbstractFile* inner, s32 start, s32 size) : m_Start(start), m_Size(size), m_Inner(inner)
{
    s32 available = inner->GetSize() - start;
    if ((size >= 0 && available < 0) || available < size)
    {
        PyroParticles::Report("CInFile : Requested size is invalid (%d < %d)", available, size);
    }
    // A negative size takes the rest of the inner file: start 100 in a file of 150 bytes gives a
    // window of 50.
    if (size < 0)
    {
        m_Size = available < 0 ? 0 : available;
    }
    inner->Seek(start, SEEK_FROM_START);
    m_Position = start;
}

s32 CInFile::RoomLeft(s32 count) const
{
    // All three values are in inner-file coordinates. With start 100, size 50 and position 140 the
    // room is 10, so a request for 32 becomes 10. The sum is 64-bit because start plus size can
    // pass the s32 range.
    s64 room = s64(m_Start) + m_Size - m_Position;
    if (room < 0)
    {
        room = 0;
    }
    return s32(count < room ? count : room);
}

s32 CInFile::Read(void* buffer, s32 count)
{
    s32 n = m_Inner->Read(buffer, RoomLeft(count));
    // Advances by the bytes really moved, so a short read keeps this position in step with the
    // inner file.
    if (n > 0)
    {
        m_Position += n;
    }
    return n;
}

s32 CInFile::Write(const void* buffer, s32 count)
{
    s32 n = m_Inner->Write(buffer, RoomLeft(count));
    if (n > 0)
    {
        m_Position += n;
    }
    return n;
}

s32 CInFile::Seek(s32 offset, s32 origin)
{
    s64 end = s64(m_Start) + m_Size;
    s64 position = m_Position;
    if (origin == SEEK_FROM_START)
    {
        position = s64(m_Start) + offset;
    }
    else if (origin == SEEK_FROM_CURRENT)
    {
        position += offset;
    }
    else if (origin == SEEK_FROM_END)
    {
        position = end;
    }
    // Clamped into the window with both ends included; at the end itself no room is left for a
    // read or write.
    position = position < m_Start ? m_Start : position > end ? end : position;
    m_Position = s32(position);
    return m_Inner->Seek(m_Position, SEEK_FROM_START) - m_Start;
}

// ---------------------------------------------------------------------------

std::FILE* CFile::OpenStream(const char* path)
{
    // The former file is closed even when the new path is null or cannot be opened.
    Close();
    if (path == nullptr)
    {
        return nullptr;
    }
    std::string slashed(path);
    for (char& c : slashed)
    {
        if (c == '\\')
        {
            c = '/';
        }
    }
    return std::fopen(slashed.c_str(), "rb");
}

bool CFile::Open(const char* path)
{
    std::FILE* stream = OpenStream(path);
    if (stream == nullptr)
    {
        CLogWriter::GetInstance()->WriteLine("CFile::Open(...) : Unable to open file '%s'", path ? path : "");
        return false;
    }
    Attach(stream);
    // Must follow Attach, which calls Close for a new stream and so clears the name.
    m_Name = path;
    return true;
}

bool CFile::OpenReported(const char* path)
{
    std::FILE* stream = OpenStream(path);
    if (stream == nullptr)
    {
        PyroParticles::Report("CFileManager::CFile::Open(...) : FAILED : Can't open file '%s'", path ? path : "");
        return false;
    }
    Attach(stream);
    m_Name = path;
    return true;
}

void CFile::Attach(std::FILE* stream)
{
    Attach(stream, 0, -1);
}

void CFile::Attach(std::FILE* stream, s32 start, s32 size)
{
    Attach(new CStdioFile(stream), start, size);
}

void CFile::Attach(CStdioFile* file, s32 start, s32 size)
{
    if (file != m_Stdio)
    {
        Close();
    }
    m_Stdio = file;
    m_Window = new CInFile(m_Stdio, start, size);
}

void CFile::Close()
{
    m_Name = "";
    // The window points at the stdio object, so it goes first. Deleting the stdio object leaves
    // the stream open, hence the explicit fclose before it.
    delete m_Window;
    m_Window = nullptr;
    if (m_Stdio != nullptr)
    {
        std::fclose(m_Stdio->GetStream());
        delete m_Stdio;
        m_Stdio = nullptr;
    }
}

// ---------------------------------------------------------------------------

namespace
{
// Doubles from 16 until n fits: 100 gives 128, and 16 or less gives 16. The 64-bit counter lets
// the doubling pass the s32 range before the cap is applied.
s32 PowerOfTwoCapacity(s32 n)
{
    s64 capacity = 16;
    while (capacity < n)
    {
        capacity *= 2;
    }
    return capacity > INT_MAX ? INT_MAX : s32(capacity);
}
} // namespace

CMemoryFile::CMemoryFile(s32 initialCapacity)
{
    m_Capacity = PowerOfTwoCapacity(initialCapacity);
    m_Buffer = static_cast<u8*>(std::malloc(size_t(m_Capacity)));
    if (m_Buffer == nullptr)
    {
        m_Capacity = 0;
    }
}

CMemoryFile::CMemoryFile(CAbstractFile* source, s32 count)
{
    if (count <= 0)
    {
        return;
    }
    m_Capacity = PowerOfTwoCapacity(count);
    m_Buffer = static_cast<u8*>(std::malloc(size_t(m_Capacity)));
    if (m_Buffer == nullptr)
    {
        m_Capacity = 0;
        return;
    }
    // A short read only lowers m_Size; the position stays 0, ready to read from the start.
    s32 n = source->Read(m_Buffer, count);
    m_Size = n > 0 ? n : 0;
}

// m_Capacity stays 0 for a borrowed buffer, so the first write goes through Grow.
CMemoryFile::CMemoryFile(void* external, s32 size)
    : m_Size(size < 0 ? 0 : size), m_Buffer(static_cast<u8*>(external)), m_OwnsBuffer(false)
{
}

CMemoryFile::~CMemoryFile()
{
    Reset();
}

s32 CMemoryFile::Read(void* buffer, s32 count)
{
    if (m_Position < 0)
    {
        return 0;
    }
    s32 n = count < m_Size - m_Position ? count : m_Size - m_Position;
    if (n <= 0)
    {
        return 0;
    }
    std::memcpy(buffer, m_Buffer + m_Position, size_t(n));
    m_Position += n;
    return n;
}

bool CMemoryFile::Grow(s64 end)
{
    // Doubling keeps repeated small appends cheap: for an empty file an end of 300 goes 128, 256,
    // 512.
    s64 capacity = m_Capacity == 0 ? 128 : m_Capacity;
    while (capacity < end)
    {
        capacity *= 2;
    }
    if (capacity > INT_MAX)
    {
        capacity = INT_MAX;
    }
    u8* grown = nullptr;
    if (m_OwnsBuffer)
    {
        grown = static_cast<u8*>(std::realloc(m_Buffer, size_t(capacity)));
    }
    else
    {
        // An external buffer is never reallocated: its bytes move into one of
        // our own.
        grown = static_cast<u8*>(std::malloc(size_t(capacity)));
        if (grown != nullptr && m_Size > 0)
        {
            std::memcpy(grown, m_Buffer, size_t(m_Size));
        }
    }
    // A failed realloc leaves the old block valid and no field has changed yet, so the contents
    // survive.
    if (grown == nullptr)
    {
        return false;
    }
    m_Buffer = grown;
    m_Capacity = s32(capacity);
    m_OwnsBuffer = true;
    return true;
}

s32 CMemoryFile::Write(const void* buffer, s32 count)
{
    if (m_Position < 0 || count <= 0)
    {
        return 0;
    }
    s64 end = s64(m_Position) + count;
    if (end > INT_MAX)
    {
        return 0;
    }
    // Also grows when the write would exactly fill the buffer. Failure returns 0 before a byte has
    // changed, so a write is all or nothing.
    if (end >= m_Capacity && !Grow(end))
    {
        return 0;
    }
    if (m_Position > m_Size)
    {
        // A seek past the end leaves a gap: it reads as zeros.
        std::memset(m_Buffer + m_Size, 0, size_t(m_Position - m_Size));
    }
    std::memcpy(m_Buffer + m_Position, buffer, size_t(count));
    m_Position = s32(end);
    if (m_Position > m_Size)
    {
        m_Size = m_Position;
    }
    return count;
}

s32 CMemoryFile::Seek(s32 offset, s32 origin)
{
    if (origin == SEEK_FROM_START)
    {
        m_Position = offset;
    }
    else if (origin == SEEK_FROM_CURRENT)
    {
        // Unsigned addition wraps where signed addition would overflow. The result is not clamped:
        // a negative position makes Read and Write return 0 until the next seek.
        m_Position = s32(u32(m_Position) + u32(offset));
    }
    else if (origin == SEEK_FROM_END)
    {
        m_Position = m_Size;
    }
    return m_Position;
}

void CMemoryFile::Reset()
{
    if (m_OwnsBuffer)
    {
        std::free(m_Buffer);
    }
    m_Buffer = nullptr;
    m_Size = 0;
    m_Capacity = 0;
    m_Position = 0;
    // Owning again, so the emptied file can be written to and will allocate its own buffer.
    m_OwnsBuffer = true;
}

void CMemoryFile::Shrink()
{
    if (m_Buffer == nullptr || m_Size == m_Capacity || !m_OwnsBuffer)
    {
        return;
    }
    // A realloc to zero bytes has no portable result, so the empty case frees the buffer instead.
    if (m_Size == 0)
    {
        Reset();
        return;
    }
    if (u8* shrunk = static_cast<u8*>(std::realloc(m_Buffer, size_t(m_Size))))
    {
        m_Buffer = shrunk;
        m_Capacity = m_Size;
    }
}

} // namespace Engine
