/*
 * Serves small reads from a memory block filled by larger disk reads, falling back to direct disk
 * reads when no block is set. The base class's m_Position is where the disk stands, and m_Left
 * counts bytes fetched but not yet consumed, so the caller's position is their difference.
 * Anything that moves the disk elsewhere must therefore also drop the buffered bytes.
 */
#include "jx_core/file/jx_file_buffered.h"

#include "jx_core/memory/jx_memory.h"

#include <cstring>

CKBufferDiskFile::CKBufferDiskFile() : m_BufferBorrowed(0), m_Buffer(nullptr), m_BufferSize(0), m_Cursor(0), m_Left(0)
{
}

CKBufferDiskFile::~CKBufferDiskFile()
{
    // The base destructor closes only the disk part, so the buffer has to be released here.
    CKBufferDiskFile::Close();
}

void CKBufferDiskFile::FreeBuffer()
{
    if (m_Buffer && !m_BufferBorrowed)
        KMemory::Free(m_Buffer);
    m_Buffer = nullptr;
    m_BufferBorrowed = 0;
    m_BufferSize = 0;
    m_Cursor = 0;
    m_Left = 0;
}

void CKBufferDiskFile::DropBuffered()
{
    m_Cursor = 0;
    m_Left = 0;
}

bool CKBufferDiskFile::SetBuffer(void* buffer, u32 bufferSize)
{
    // The old buffer goes even if the new one is refused; the file then reads unbuffered.
    FreeBuffer();
    if (!buffer || bufferSize == 0)
        return false;
    m_Buffer = static_cast<u8*>(buffer);
    m_BufferBorrowed = 1;
    m_BufferSize = bufferSize;
    return true;
}

bool CKBufferDiskFile::AllocBuffer(u32 size)
{
    FreeBuffer();
    if (size == 0)
        return false;
    KMemory::CAllocator* allocator = m_Allocator ? m_Allocator : KMemory::GetCurrentAllocator();
    void* block = allocator->Alloc(size, 32);
    if (!block)
        return false;
    m_Buffer = static_cast<u8*>(block);
    m_BufferBorrowed = 0;
    m_BufferSize = size;
    return true;
}

u32 CKBufferDiskFile::GetPosition()
{
    // The disk runs ahead of the caller by what is still buffered.
    return m_Position - m_Left;
}

u32 CKBufferDiskFile::GetRemainingSize()
{
    if (!IsOpen())
        return 0;
    u32 position = GetPosition();
    // Writing modes may seek past the end, where the plain subtraction would wrap.
    return position < m_Size ? m_Size - position : 0;
}

bool CKBufferDiskFile::Seek(u32 position)
{
    // What is buffered stays when the seek fails, so the position is kept.
    if (!CKDiskFile::Seek(position))
        return false;
    DropBuffered();
    return true;
}

bool CKBufferDiskFile::Write(const void* data, u32 size)
{
    // Put the disk back where the caller is before writing there.
    if (m_Left)
    {
        if (!CKDiskFile::Seek(GetPosition()))
        {
            // Marks the file so that closing reports the failure.
            m_WriteFailed = true;
            return false;
        }
        DropBuffered();
    }
    return CKDiskFile::Write(data, size);
}

bool CKBufferDiskFile::Read(void* data, u32 size)
{
    if (!data || size == 0)
        return true;
    if (!m_Buffer)
        return CKDiskFile::Read(data, size);
    if (m_Mode == eClosed || !m_Handle)
        return false;
    const u32 start = GetPosition();
    // The sum is taken in 64 bits so that a large size cannot wrap past the check.
    if (u64(start) + size > m_Size)
        return false;
    u8* out = static_cast<u8*>(data);
    while (size)
    {
        if (m_Left == 0)
        {
            // With a 100-byte file and a 64-byte buffer, reading 10 leaves m_Position 64 and
            // m_Left 54. Reading 60 more copies those 54, refills with the last 36 and copies 6,
            // so the caller stands at 100 - 30 = 70.
            u32 available = m_Size > m_Position ? m_Size - m_Position : 0;
            u32 refill = available < m_BufferSize ? available : m_BufferSize;
            // The file ended, or the refill failed, before the request was
            // met: the read fails and the caller's position is kept.
            if (refill == 0 || !CKDiskFile::Read(m_Buffer, refill))
            {
                Seek(start);
                return false;
            }
            m_Cursor = 0;
            m_Left = refill;
        }
        u32 n = size < m_Left ? size : m_Left;
        std::memcpy(out, m_Buffer + m_Cursor, n);
        out += n;
        m_Cursor += n;
        m_Left -= n;
        size -= n;
    }
    return true;
}

void CKBufferDiskFile::Close()
{
    CKBufferDiskFile::CloseChecked();
}

bool CKBufferDiskFile::CloseChecked()
{
    FreeBuffer();
    return CKDiskFile::CloseChecked();
}
