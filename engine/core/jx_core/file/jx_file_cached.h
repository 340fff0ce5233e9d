// A disk file held whole in memory: read at open, written back on close in
// the writing modes.
#pragma once

#include "jx_core/file/jx_file_disk.h"
#include "jx_core/file/jx_file_memory.h"

class CKCacheDiskFile : public CKDiskFile
{
public:
    CKCacheDiskFile();
    ~CKCacheDiskFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    bool ReadAt(void* data, u32 size, u32 position) override;
    void Close() override;
    bool IsOpen() override;
    void Flush() override;

    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;
    const void* GetCacheBuffer() override;
    u32 GetCacheBufferSize() override;
    bool IsCached() override;

    bool Open(const char* path, u32 mode, u32 flags) override;
    virtual bool Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize);

    // Writes the content back (writing modes) and closes; false when the
    // write-back failed (the old file is then left as it was).
    bool CloseChecked() override;

protected:
    CKMemoryFile m_Memory;
    u32 m_OpenedSize;
};
