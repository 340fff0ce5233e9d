/*
 * Tracks size and position as a real file would, but leaves the data pointers untouched.
 */
#include "jx_core/file/jx_file_null.h"

CKNullFile::CKNullFile() : m_Size(0), m_Position(0) {}

CKNullFile::~CKNullFile()
{
    CKNullFile::Close();
}

bool CKNullFile::Open(u32 size, bool native)
{
    Close();
    SetOpenInfo("", eReadWrite, native ? KFILE_FLAG_NATIVE : KFILE_FLAG_SWAPPED);
    m_Size = size;
    m_Position = 0;
    return true;
}

bool CKNullFile::Write(const void*, u32 size)
{
    // The 64-bit sum keeps the 32-bit position from wrapping.
    if (u64(m_Position) + size > 0xFFFFFFFFu)
        return false;
    m_Position += size;
    if (m_Position > m_Size)
        m_Size = m_Position;
    return true;
}

bool CKNullFile::Read(void*, u32 size)
{
    if (u64(m_Position) + size > m_Size)
        return false;
    m_Position += size;
    return true;
}

bool CKNullFile::Seek(u32 position)
{
    if (position > m_Size)
        return false;
    m_Position = position;
    return true;
}

void CKNullFile::Close()
{
    // Size and position are left as they were, so the count can still be read after closing; Open
    // resets them.
    ClearOpenInfo();
}
