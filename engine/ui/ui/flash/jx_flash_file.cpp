/*
 * Reads an engine file for the SWF kit and turns its raw bytes into integers, floating-point
 * values and text lines. Multi-byte reads go through ReadOrdered, which draws on ReadBytes, where
 * a request is cut to what the file still holds. The object owns the engine file from construction
 * until Close or destruction; without a file, reads give zero and IsAtEnd is true. A failed open
 * is only recorded in the object, so FlashOpenFile checks for it before handing the object out.
 */
#include "ui/flash/jx_flash_file.h"

#include "jx_core/file/jx_file.h"

#include <cstring>

CKFlashFile::CKFlashFile(const char* path) : m_File(path != nullptr ? KFileOpen(path, eRead, OPEN_FLAGS) : nullptr)
{
    m_Error = m_File == nullptr;
}

CKFlashFile::CKFlashFile(CKFile* file) : m_File(file), m_Error(file == nullptr) {}

CKFlashFile::~CKFlashFile()
{
    Close();
}

// Clearing the pointer makes a second call harmless, such as the destructor's after an explicit
// Close. m_Error keeps the value set at construction.
void CKFlashFile::Close()
{
    if (m_File == nullptr)
    {
        return;
    }
    m_File->Close();
    delete m_File;
    m_File = nullptr;
}

s64 CKFlashFile::Size()
{
    return m_File != nullptr ? s64(m_File->GetFileSize()) : 0;
}

std::size_t CKFlashFile::ReadBytes(void* buffer, std::size_t count)
{
    if (m_File == nullptr || buffer == nullptr)
    {
        return 0;
    }
    const u32 size = m_File->GetFileSize(), position = m_File->GetPosition();
    // A position at or past the end leaves 0 bytes; the bare unsigned difference would wrap to a
    // huge count.
    const u32 left = position < size ? size - position : 0;
    const u32 n = count < left ? u32(count) : left;
    if (n == 0)
    {
        return 0;
    }
    return m_File->Read(buffer, n) ? n : 0;
}

// n must not exceed 8, the size of the local buffer. Bytes 34 12 (hexadecimal) with n = 2 give
// 0x1234 when littleEndian, because the walk starts at index 1, and 0x3412 otherwise.
u64 CKFlashFile::ReadOrdered(u32 n, bool littleEndian)
{
    u8 bytes[8] = {};
    ReadBytes(bytes, n);
    u64 value = 0;
    for (u32 i = 0; i < n; ++i)
    {
        const u32 at = littleEndian ? n - 1 - i : i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

u8 CKFlashFile::ReadU8()
{
    return u8(ReadOrdered(1, true));
}

// A swapped file keeps the orders the reads name; a native one trades them.
u16 CKFlashFile::ReadLE16()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return u16(ReadOrdered(2, !native));
}

u32 CKFlashFile::ReadLE32()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return u32(ReadOrdered(4, !native));
}

u64 CKFlashFile::ReadLE64()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return ReadOrdered(8, !native);
}

u16 CKFlashFile::ReadBE16()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return u16(ReadOrdered(2, native));
}

u32 CKFlashFile::ReadBE32()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return u32(ReadOrdered(4, native));
}

u64 CKFlashFile::ReadBE64()
{
    const bool native = m_File != nullptr && m_File->IsNativeByteOrder();
    return ReadOrdered(8, native);
}

// Floating-point values in the file's own order: big-endian when swapped.
f32 CKFlashFile::ReadFloat()
{
    const u32 bits = ReadBE32();
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

f64 CKFlashFile::ReadDouble()
{
    const u64 bits = ReadBE64();
    f64 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// For "ab" followed by a carriage return and a line feed, the line feed is met at i = 3, the
// terminator goes to index 2 and the answer is 3.
u32 CKFlashFile::ReadLine(char* buffer, u32 capacity)
{
    if (buffer == nullptr || capacity == 0)
    {
        return 0;
    }
    // At most capacity - 1 bytes: a cut line goes on at the next read
    // without losing the byte the terminator would have replaced.
    for (u32 i = 0; i + 1 < capacity; ++i)
    {
        // At the end a zero stands in for the missing byte, so a read there gives an empty line
        // and answers 1.
        const char c = IsAtEnd() ? 0 : char(ReadRaw8());
        buffer[i] = c;
        if (c == '\n' || c == 0)
        {
            const u32 length = i > 0 && buffer[i - 1] == '\r' ? i - 1 : i;
            buffer[length] = 0;
            return length + 1;
        }
        // The last line of a file may end without a line feed.
        if (IsAtEnd())
        {
            // The loop bound keeps i + 1 inside the buffer. A final "ab" without a line feed stops
            // at i = 1 and answers 3.
            buffer[i + 1] = 0;
            return i + 2;
        }
    }
    buffer[capacity - 1] = 0;
    return capacity;
}

u32 CKFlashFile::Tell()
{
    return m_File != nullptr ? m_File->GetPosition() : 0;
}

bool CKFlashFile::Seek(u32 position)
{
    return m_File != nullptr && m_File->Seek(position);
}

bool CKFlashFile::SeekToEnd()
{
    return m_File != nullptr && m_File->Seek(m_File->GetFileSize());
}

bool CKFlashFile::IsAtEnd()
{
    return m_File == nullptr || m_File->GetPosition() >= m_File->GetFileSize();
}

JxHost::Swf::InputFile* FlashOpenFile(const char* path)
{
    CKFlashFile* file = new CKFlashFile(path);
    if (file->HasError())
    {
        delete file;
        return nullptr;
    }
    return file;
}
