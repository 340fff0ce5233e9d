// Files over entries of mounted packages: CKPackedFile streams a plain entry
// from the package file; CKCachePackedFile reads an entry whole into memory,
// checks the additive checksum of its stored bytes and inflates it (zlib) or
// decompresses it (LZO1X). Both are read-only.
#pragma once

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/package/jx_file_pack.h"

#include <new>

class CKPackedFile : public CKFile
{
public:
    CKPackedFile();
    ~CKPackedFile() override;

    bool Write(const void* data, u32 size) override;
    bool Read(void* data, u32 size) override;
    void Close() override;

    u32 GetFileSize() override;
    u32 GetPosition() override;
    bool Seek(u32 position) override;
    // Path under the data root unless flags hold 0x040.
    bool Open(const char* path, u32 mode, u32 flags) override;
    // Opens one record of a mounted package directly (the name is only
    // stored).
    bool OpenRecord(CKPackage* package, const SKPackageEntry* record, const char* name, u32 mode, u32 flags);

    const SKPackageEntry& GetRecord() const { return m_Record; }

protected:
    // Offset of the entry's bytes in the file it is read through.
    u32 Base() const;

    u32 m_Position;
    CKPackage* m_Package;
    SKPackageEntry m_Record;
    CKFile* m_EntryFile;
};

class CKCachePackedFile : public CKMemoryFile
{
public:
    CKCachePackedFile();
    ~CKCachePackedFile() override;

    bool Write(const void* data, u32 size) override;
    void Close() override;
    bool OpenMemory(void* data, u32 size, u32 capacity, u32 mode, u32 flags, const char* name) override;

    bool Open(const char* path, u32 mode, u32 flags) override;
    // Path under the data root unless flags hold 0x040. A caller buffer must
    // hold the needed capacity (GetNeededCapacity).
    virtual bool Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize);
    bool OpenRecord(CKPackage* package, const SKPackageEntry* record, const char* name, u32 mode, u32 flags,
                    void* buffer, u32 bufferSize);

    // The buffer an entry needs: its size; for LZO1X size + size / 16 + 194
    // rounded down to a multiple of 32. 0 when that does not fit 32 bits.
    static u64 GetNeededCapacity(const SKPackageEntry& record);

    const SKPackageEntry& GetRecord() const { return m_Record; }

protected:
    CKPackage* m_Package;
    SKPackageEntry m_Record;
};

// Makes an object from the given allocator (null: the file allocator):
// pushed for the allocation when the thread has an allocator stack, else
// taken from it directly.
template <class T> T* KPackNew(KMemory::CAllocator* allocator)
{
    if (!allocator)
        allocator = KGetFileAllocator();
    if (allocator == KMemory::GetCurrentAllocator())
        return new T();
    if (KMemory::PushAllocator(allocator))
    {
        T* object = new T();
        KMemory::PopAllocator();
        return object;
    }
    void* block = allocator->Alloc(sizeof(T), KMemory::DEFAULT_ALIGNMENT);
    return block ? new (block) T() : nullptr;
}

// The same for a file object, which also stores the allocator.
template <class T> T* KPackNewFile(KMemory::CAllocator* allocator)
{
    if (!allocator)
        allocator = KGetFileAllocator();
    T* file = KPackNew<T>(allocator);
    if (file)
        file->SetAllocator(allocator);
    return file;
}
