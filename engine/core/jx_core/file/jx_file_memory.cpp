/*
 * Gives file semantics to one fixed memory block that never grows. OpenMemory or Create attaches
 * the block, reads and writes then move a shared position, and Close detaches it, freeing it only
 * when it was allocated here. Position <= size <= capacity holds throughout, and the bounds checks
 * rely on it.
 */
#include "jx_core/file/jx_file_memory.h"

#include "jx_core/memory/jx_memory.h"

#include <cstring>

CKMemoryFile::CKMemoryFile() : m_Capacity(0), m_Size(0), m_Buffer(nullptr), m_Owned(0), m_Position(0) {}

CKMemoryFile::~CKMemoryFile()
{
    CKMemoryFile::Close();
}

bool CKMemoryFile::OpenMemory(void* data, u32 size, u32 capacity, u32 mode, u32 flags, const char* name)
{
    // Closing comes first, so a failed open also loses the old contents, and data must not be a
    // block this file owns: it would be freed here.
    Close();
    if (!data)
        return false;
    SetOpenInfo(name, mode, flags);
    m_Buffer = static_cast<u8*>(data);
    m_Owned = 0;
    m_Capacity = capacity;
    m_Size = size < capacity ? size : capacity;
    m_Position = 0;
    return true;
}

bool CKMemoryFile::Create(u32 capacity, u32 mode, u32 flags, const char* name)
{
    Close();
    KMemory::CAllocator* allocator = m_Allocator ? m_Allocator : KMemory::GetCurrentAllocator();
    // Alloc of 0 bytes gives nothing: keep one byte so an empty file is open.
    void* block = allocator->Alloc(capacity ? capacity : 1, KMemory::DEFAULT_ALIGNMENT);
    if (!block)
        return false;
    SetOpenInfo(name, mode, flags);
    m_Buffer = static_cast<u8*>(block);
    m_Owned = 1;
    m_Capacity = capacity;
    m_Size = 0;
    m_Position = 0;
    return true;
}

bool CKMemoryFile::SetFileSize(u32 size)
{
    if (size > m_Capacity)
        return false;
    m_Size = size;
    // Shrinking pulls the position back inside the file; growing exposes the bytes as they are,
    // without clearing them.
    if (m_Position > m_Size)
        m_Position = m_Size;
    return true;
}

bool CKMemoryFile::Read(void* data, u32 size)
{
    if (m_Mode == eWrite || size == 0 || !m_Buffer || !data)
        return false;
    // The sum is taken in 64 bits: position 16 plus size 0xFFFFFFF8 would wrap to 8 in 32 bits and
    // pass.
    if (u64(m_Position) + size > m_Size)
        return false;
    std::memcpy(data, m_Buffer + m_Position, size);
    m_Position += size;
    return true;
}

bool CKMemoryFile::Write(const void* data, u32 size)
{
    if (m_Mode == eRead || !m_Buffer)
        return false;
    if (size == 0)
        return true;
    // All or nothing: with capacity 8 and position 6, two bytes fit and three are refused.
    if (!data || u64(m_Position) + size > m_Capacity)
        return false;
    std::memmove(m_Buffer + m_Position, data, size);
    m_Position += size;
    if (m_Position > m_Size)
        m_Size = m_Position;
    return true;
}

bool CKMemoryFile::Seek(u32 position)
{
    if (!m_Buffer || position > m_Size)
        return false;
    m_Position = position;
    return true;
}

u32 CKMemoryFile::GetFileSize()
{
    return m_Size;
}

u32 CKMemoryFile::GetPosition()
{
    return m_Buffer ? m_Position : 0;
}

bool CKMemoryFile::IsOpen()
{
    return m_Buffer != nullptr;
}

const void* CKMemoryFile::GetCacheBuffer()
{
    return m_Buffer;
}

u32 CKMemoryFile::GetCacheBufferSize()
{
    return m_Capacity;
}

bool CKMemoryFile::IsCached()
{
    return true;
}

void CKMemoryFile::Close()
{
    if (m_Owned && m_Buffer)
        KMemory::Free(m_Buffer);
    m_Buffer = nullptr;
    m_Owned = 0;
    m_Capacity = 0;
    m_Size = 0;
    m_Position = 0;
    ClearOpenInfo();
}
