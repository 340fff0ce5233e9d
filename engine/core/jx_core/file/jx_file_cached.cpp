/*
 * Loads a file into m_Memory when opened for reading or appending, and starts from empty memory in
 * the other writing modes. Reads, writes and seeks then touch only that memory. A read-only file
 * gives up its disk handle after loading, while writing modes keep it until CloseChecked puts the
 * content on disk. The memory file, not the handle, therefore decides whether the file is open.
 */
#include "jx_core/file/jx_file_cached.h"

CKCacheDiskFile::CKCacheDiskFile() : m_OpenedSize(0) {}

CKCacheDiskFile::~CKCacheDiskFile()
{
    // The result is lost here; a caller that must know whether the write-back worked calls
    // CloseChecked itself.
    CKCacheDiskFile::CloseChecked();
}

bool CKCacheDiskFile::Open(const char* path, u32 mode, u32 flags)
{
    return Open(path, mode, flags, nullptr, 0);
}

bool CKCacheDiskFile::Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize)
{
    // Writes back and closes whatever was open before, since the memory is about to be reused.
    CloseChecked();
    m_Memory.SetAllocator(m_Allocator);
    if (!CKDiskFile::Open(path, mode, flags))
        return false;
    m_Memory.SetNativeByteOrder(m_NativeByteOrder);
    const u32 fileSize = m_Size;
    m_OpenedSize = fileSize;
    bool ok = false;
    if (mode == eRead || mode == eAppend)
    {
        if (buffer && bufferSize < fileSize)
            ok = false;
        else if (buffer)
            ok = m_Memory.OpenMemory(buffer, 0, mode == eRead ? fileSize : bufferSize, mode, flags, path);
        else
        {
            // Appending to a 100-byte file with bufferSize 256 asks for 256 bytes, leaving 156 for
            // new data; a bufferSize of 0 asks for just 100.
            u32 capacity = fileSize;
            if (mode == eAppend && bufferSize > capacity)
                capacity = bufferSize;
            ok = m_Memory.Create(capacity, mode, flags, path);
        }
        if (ok && fileSize)
        {
            // Append mode leaves the system pointer at the end: read from 0.
            ok = CKDiskFile::Seek(0) && CKDiskFile::Read(m_Memory.GetData(), fileSize);
        }
        // The bytes went straight to the data pointer, not through m_Memory.Write, so the size is
        // set separately.
        if (ok)
            ok = m_Memory.SetFileSize(fileSize);
        if (ok && mode == eAppend)
            ok = m_Memory.Seek(fileSize) && CKDiskFile::Seek(fileSize);
        if (ok && mode == eRead)
        {
            // Everything is in memory: give the handle back, keep the name.
            CloseHandle(false);
            m_Position = 0;
        }
    }
    else if (mode == eWrite || mode == eReadWrite)
    {
        if (buffer)
            ok = m_Memory.OpenMemory(buffer, 0, bufferSize, mode, flags, path);
        else if (bufferSize == 0)
            ok = false;
        else
            ok = m_Memory.Create(bufferSize, mode, flags, path);
    }
    if (!ok)
    {
        // Nothing was written: a replacing open leaves the old file alone.
        CloseHandle(false);
        m_Memory.Close();
        m_Position = 0;
        m_Size = 0;
        m_OpenedSize = 0;
        ClearOpenInfo();
        return false;
    }
    return true;
}

bool CKCacheDiskFile::CloseChecked()
{
    bool ok = true;
    // A file opened for reading has no handle by now, so it skips the write-back.
    if (m_Handle && m_Memory.IsOpen())
    {
        const u8* data = m_Memory.GetData();
        const u32 size = m_Memory.GetFileSize();
        if (m_Mode == eWrite || m_Mode == eReadWrite)
            ok = CKDiskFile::Seek(0) && CKDiskFile::Write(data, size);
        else if (m_Mode == eAppend && size > m_OpenedSize)
            ok = CKDiskFile::Seek(m_OpenedSize) && CKDiskFile::Write(data + m_OpenedSize, size - m_OpenedSize);
        // Must be set before the base close, which commits only while this flag is clear; a failed
        // seek does not set it.
        if (!ok)
            m_WriteFailed = true;
    }
    bool closed = CKDiskFile::CloseChecked();
    m_Memory.Close();
    m_OpenedSize = 0;
    return ok && closed;
}

void CKCacheDiskFile::Close()
{
    CKCacheDiskFile::CloseChecked();
}

bool CKCacheDiskFile::IsOpen()
{
    return m_Memory.IsOpen();
}

bool CKCacheDiskFile::Read(void* data, u32 size)
{
    // Read-write mode passes, and reads back what has been written to memory so far.
    if (m_Mode == eWrite || m_Mode == eAppend)
        return false;
    return m_Memory.Read(data, size);
}

bool CKCacheDiskFile::ReadAt(void* data, u32 size, u32 position)
{
    if (m_Mode == eWrite || m_Mode == eAppend)
        return false;
    return m_Memory.ReadAt(data, size, position);
}

bool CKCacheDiskFile::Write(const void* data, u32 size)
{
    if (m_Memory.Write(data, size))
        return true;
    // A write the memory cannot hold (past the buffer) leaves the content
    // short: closing reports it, and a replacing write keeps the old file.
    if (m_Mode != eRead)
        m_WriteFailed = true;
    return false;
}

bool CKCacheDiskFile::Seek(u32 position)
{
    return m_Memory.Seek(position);
}

u32 CKCacheDiskFile::GetFileSize()
{
    // The base's m_Size does not follow writes made to memory.
    return m_Memory.GetFileSize();
}

u32 CKCacheDiskFile::GetPosition()
{
    return m_Memory.GetPosition();
}

const void* CKCacheDiskFile::GetCacheBuffer()
{
    return m_Memory.GetCacheBuffer();
}

u32 CKCacheDiskFile::GetCacheBufferSize()
{
    return m_Memory.GetCacheBufferSize();
}

bool CKCacheDiskFile::IsCached()
{
    return true;
}

void CKCacheDiskFile::Flush()
{
    // The disk is not touched here; written data reaches it on close.
    m_Memory.Flush();
}
