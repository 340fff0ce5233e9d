// A disk file read through a buffer: the whole file's size unless the caller
// gives one.
#pragma once

#include "jx_core/file/jx_file_disk.h"

class CKBufferDiskFile : public CKDiskFile
{
public:
    CKBufferDiskFile();
    ~CKBufferDiskFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;
    bool CloseChecked() override;

    // The position the caller has consumed (the disk position less what is
    // still buffered).
    u32 GetPosition() override;
    u32 GetRemainingSize() override;
    bool Seek(u32 position) override;
    // Through the buffer, as seek, read and seek back.
    bool ReadAt(void* data, u32 size, u32 position) override { return CKFile::ReadAt(data, size, position); }

    // Reads through a caller's buffer (borrowed, never freed here).
    bool SetBuffer(void* buffer, u32 bufferSize);
    // Reads through an own buffer of size bytes (32-byte aligned, from the
    // file's allocator).
    bool AllocBuffer(u32 size);

    u32 GetBufferSize() const { return m_BufferSize; }

protected:
    void FreeBuffer();
    void DropBuffered();

    u8 m_BufferBorrowed;
    u8* m_Buffer;
    u32 m_BufferSize;
    u32 m_Cursor;
    u32 m_Left;
};
