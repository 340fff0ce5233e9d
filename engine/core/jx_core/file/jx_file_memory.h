// A file held in one memory block: either a caller's buffer (borrowed) or a
// block of its own allocated from the file's allocator.
#pragma once

#include "jx_core/file/jx_file.h"

class CKMemoryFile : public CKFile
{
public:
    CKMemoryFile();
    ~CKMemoryFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;
    bool IsOpen() override;

    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;
    const void* GetCacheBuffer() override;
    u32 GetCacheBufferSize() override;
    bool IsCached() override;

    // Borrows data (not owned); size = min(size, capacity); position 0.
    // Fails for null data.
    virtual bool OpenMemory(void* data, u32 size, u32 capacity, u32 mode, u32 flags, const char* name);
    // Allocates capacity bytes of its own; size 0, position 0.
    virtual bool Create(u32 capacity, u32 mode, u32 flags, const char* name);

    // Fails when size > capacity.
    bool SetFileSize(u32 size);
    u32 GetCapacity() const { return m_Capacity; }
    u8* GetData() const { return m_Buffer; }
    bool IsOwned() const { return m_Owned != 0; }

protected:
    u32 m_Capacity;
    u32 m_Size;
    u8* m_Buffer;
    u8 m_Owned;
    u32 m_Position;
};
