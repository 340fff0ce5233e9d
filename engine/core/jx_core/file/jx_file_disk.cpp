#include "jx_core/file/jx_file_disk.h"

#include "host/file/host_file.h"

#include <cstring>

namespace
{
// Reads until size bytes arrived. A failed read goes through the retry rule;
// the end of the file (it shrank under us) is no error a retry can mend: under
// 0x080 it would spin for ever, so it fails at once.
template <typename ReadCall> bool ReadFully(const char* name, u32 flags, u8* out, u32 size, ReadCall read)
{
    u32 done = 0;
    u32 attempt = 0;
    while (done < size)
    {
        size_t got = 0;
        int error = 0;
        bool ok = read(out + done, size - done, done, &got, &error);
        if (ok && got > 0)
        {
            done += u32(got);
            continue;
        }
        if (ok || !KFileShouldRetry(name, flags, eFileOpRead, u32(error), attempt++))
            return false;
    }
    return true;
}
} // namespace

CKDiskFile::CKDiskFile() : m_Position(0), m_Size(0), m_Handle(nullptr), m_WriteFailed(false) {}

CKDiskFile::~CKDiskFile()
{
    CKDiskFile::Close();
}

bool CKDiskFile::Open(const char* path, u32 mode, u32 flags)
{
    Close();
    if (!path || !path[0])
        return false;
    // A path the name field cannot hold would open a shortened name (another
    // file); a root that names nothing here would reach the system's root.
    if (std::strlen(path) >= KFILE_MAX_PATH || KFileHasForeignRoot(path))
        return false;
    SetOpenInfo(path, mode, flags);
    m_Position = 0;
    m_Size = 0;
    m_WriteFailed = false;

    JxHost::FileAccess access;
    switch (mode)
    {
    case eRead:
        access = JxHost::eFileRead;
        break;
    case eWrite:
        access = JxHost::eFileWrite;
        break;
    case eAppend:
        access = JxHost::eFileAppend;
        break;
    case eReadWrite:
        access = JxHost::eFileReadWrite;
        break;
    default:
        ClearOpenInfo();
        return false;
    }
    if (mode != eRead)
        KFileCreateParentPath(m_Name);

    s64 size = 0;
    for (u32 attempt = 0;; ++attempt)
    {
        int error = 0;
        m_Handle = JxHost::FileOpen(m_Name, access, &error, &size);
        if (m_Handle)
            break;
        if (!KFileShouldRetry(m_Name, m_Flags, eFileOpOpen, u32(error), attempt))
        {
            ClearOpenInfo();
            return false;
        }
    }
    m_Size = size > 0 ? u32(u64(size)) : 0;
    return true;
}

bool CKDiskFile::Read(void* data, u32 size)
{
    if (!data || size == 0)
        return true;
    // Write mode has write access only.
    if (m_Mode == eClosed || m_Mode == eWrite || !m_Handle)
        return false;
    if (u64(m_Position) + size > m_Size)
        return false;
    const bool read = ReadFully(m_Name, m_Flags, static_cast<u8*>(data), size,
                                [this](u8* out, u32 count, u32, size_t* got, int* error)
                                { return JxHost::FileRead(m_Handle, out, count, got, error); });
    if (!read)
    {
        // Put the system pointer back where the file says it is.
        int seekError = 0;
        JxHost::FileSeek(m_Handle, m_Position, &seekError);
        return false;
    }
    m_Position += size;
    return true;
}

bool CKDiskFile::ReadAt(void* data, u32 size, u32 position)
{
    if (!m_Handle || (m_Mode == eRead && position > m_Size))
        return false;
    if (!data || size == 0)
        return true;
    if (m_Mode == eWrite || u64(position) + size > m_Size)
        return false;
    // One positioned read: the file's own position does not move.
    return ReadFully(m_Name, m_Flags, static_cast<u8*>(data), size,
                     [this, position](u8* out, u32 count, u32 done, size_t* got, int* error)
                     { return JxHost::FileReadAt(m_Handle, out, count, u64(position) + done, got, error); });
}

bool CKDiskFile::Write(const void* data, u32 size)
{
    if (!data || size == 0)
        return true;
    if (m_Mode == eRead || m_Mode == eClosed || !m_Handle)
        return false;
    if (u64(m_Position) + size > 0xFFFFFFFFu)
    {
        m_WriteFailed = true;
        return false;
    }
    const u8* in = static_cast<const u8*>(data);
    u32 done = 0;
    u32 attempt = 0;
    while (done < size)
    {
        size_t written = 0;
        int error = 0;
        bool ok = JxHost::FileWrite(m_Handle, in + done, size - done, &written, &error);
        done += u32(written);
        if (ok)
            break;
        if (!KFileShouldRetry(m_Name, m_Flags, eFileOpWrite, u32(error), attempt++))
        {
            // A short write is a failure: what reached the disk is counted,
            // and the file will not replace an old one on close.
            m_WriteFailed = true;
            m_Position += done;
            if (m_Position > m_Size)
                m_Size = m_Position;
            return false;
        }
    }
    m_Position += size;
    if (m_Position > m_Size)
        m_Size = m_Position;
    return true;
}

bool CKDiskFile::Seek(u32 position)
{
    if (!m_Handle)
        return false;
    if (m_Mode == eRead && position > m_Size)
        return false;
    for (u32 attempt = 0;; ++attempt)
    {
        int error = 0;
        if (JxHost::FileSeek(m_Handle, position, &error))
            break;
        if (!KFileShouldRetry(m_Name, m_Flags, eFileOpSeek, u32(error), attempt))
            return false;
    }
    m_Position = position;
    return true;
}

u32 CKDiskFile::GetFileSize()
{
    return m_Size;
}

u32 CKDiskFile::GetPosition()
{
    return m_Position;
}

void CKDiskFile::Flush()
{
    if (!m_Handle || m_Mode == eRead)
        return;
    int error = 0;
    if (!JxHost::FileFlush(m_Handle, &error))
        m_WriteFailed = true;
}

bool CKDiskFile::CloseHandle(bool commit)
{
    if (!m_Handle)
        return true;
    // A descriptor is gone after close() whatever it answered, so a failed
    // close (or a failed replacement of the old file) is not tried again.
    int error = 0;
    bool ok = JxHost::FileClose(m_Handle, commit && !m_WriteFailed, &error);
    m_Handle = nullptr;
    return ok && !(commit && m_WriteFailed);
}

bool CKDiskFile::CloseChecked()
{
    bool wasOpen = m_Handle != nullptr;
    bool ok = CloseHandle(true);
    bool failed = m_WriteFailed;
    m_Position = 0;
    m_Size = 0;
    m_WriteFailed = false;
    ClearOpenInfo();
    return !wasOpen || (ok && !failed);
}

void CKDiskFile::Close()
{
    CKDiskFile::CloseChecked();
}
