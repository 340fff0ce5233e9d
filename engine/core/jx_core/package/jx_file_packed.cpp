/*
 * Reads package entries in two ways. CKPackedFile streams an uncompressed entry through the file
 * its package hands out, while CKCachePackedFile makes the entire entry available in memory and is
 * the one that decompresses. In both, Open resolves the path and finds the record through Lookup,
 * then OpenRecord does the work. A file taken with OpenEntryFile has to go back through
 * ReleaseEntryFile: the streaming class holds it until Close, the memory class only while
 * OpenRecord runs. Both keep a plain pointer to the package and their own copy of the record.
 */
#include "jx_core/package/jx_file_packed.h"

#include "jx_core/package/jx_checksum.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <cstring>
#include <mutex>

namespace
{

CKPackageManager* Manager()
{
    return CKPackageManager::GetInstance();
}

// Finds a path (resolved by the flags) in the mounted packages.
const SKPackageEntry* Lookup(const char* path, u32 flags, char* resolved, CKPackage** package)
{
    *package = nullptr;
    CKPackageManager* manager = Manager();
    // resolved must hold KFILE_MAX_PATH characters. On failure *package is already null, so
    // callers need only test the returned record.
    if (!manager || !path || !KFileResolvePath(path, flags, resolved, KFILE_MAX_PATH))
        return nullptr;
    return manager->FindResolved(resolved, package);
}

// zlib's allocations come from the temporary allocator.
voidpf PackedZAlloc(voidpf, uInt items, uInt size)
{
    // The product is formed in 64 bits: 65536 items of 65536 bytes would come out as 0 in 32 bits.
    // The uptr comparison then refuses sizes that a 32-bit address space cannot hold.
    u64 bytes = u64(items) * size;
    if (bytes == 0 || bytes != uptr(bytes))
        return nullptr;
    // When the temporary allocator cannot be pushed, the block is requested from it directly
    // instead. PackedZFree releases blocks from either route.
    if (KMemory::PushTemporaryAllocator())
    {
        void* block = KMemory::Alloc(uptr(bytes), 16);
        KMemory::PopAllocator();
        return block;
    }
    return KMemory::GetTemporaryAllocator()->Alloc(uptr(bytes), 16);
}

void PackedZFree(voidpf, voidpf block)
{
    KMemory::Free(block);
}

bool LzoReady()
{
    static std::once_flag once;
    static bool ready = false;
    // lzo_init runs once even if several threads open entries together. Its result is kept, so a
    // failure is not retried and later LZO opens fail too.
    std::call_once(once, [] { ready = lzo_init() == LZO_E_OK; });
    return ready;
}

// One byte for empty entries, which need a buffer to count as open.
u8 g_EmptyEntry[16];

} // namespace

// ---------------------------------------------------------------------------
// CKPackedFile

CKPackedFile::CKPackedFile() : m_Position(0), m_Package(nullptr), m_Record(), m_EntryFile(nullptr) {}

CKPackedFile::~CKPackedFile()
{
    Close();
}

bool CKPackedFile::Write(const void*, u32)
{
    return false;
}

bool CKPackedFile::Open(const char* path, u32 mode, u32 flags)
{
    Close();
    if (mode != eRead)
        return false;
    char resolved[KFILE_MAX_PATH];
    CKPackage* package = nullptr;
    const SKPackageEntry* record = Lookup(path, flags, resolved, &package);
    if (!record)
        return false;
    return OpenRecord(package, record, resolved, mode, flags);
}

bool CKPackedFile::OpenRecord(CKPackage* package, const SKPackageEntry* record, const char* name, u32 mode, u32 flags)
{
    Close();
    if (mode != eRead || !package || !record)
        return false;
    // Set before the entry's file is opened, because OpenEntryFile is given m_Name. The failure
    // paths below undo it through Close.
    SetOpenInfo(name, mode, flags);
    m_Package = package;
    m_Record = *record;
    m_Position = 0;
    if (m_Record.IsFolder())
    {
        // A folder opens as an empty file.
        m_Record.m_Size = 0;
        return true;
    }
    // Read maps a position straight to an offset in the stored bytes, which cannot work for
    // compressed data. Such entries have to be opened with CKCachePackedFile.
    if (m_Record.m_Flags & KPACKAGE_ENTRY_COMPRESSED)
    {
        Close();
        return false;
    }
    m_EntryFile = package->OpenEntryFile(m_Name, m_Allocator, flags);
    if (!m_EntryFile)
    {
        Close();
        return false;
    }
    // A disk folder's file may have changed since it was listed.
    if (package->GetMounted() == CKPackage::eDiskFolder)
        m_Record.m_Size = m_EntryFile->GetFileSize();
    return true;
}

bool CKPackedFile::Read(void* data, u32 size)
{
    // A read is all or nothing: one that runs past the end fails instead of returning fewer bytes.
    // The sum is 64-bit because position 16 plus size 0xFFFFFFF8 would wrap to 8 and pass the
    // test.
    if (!IsOpen() || u64(m_Position) + size > m_Record.m_Size || (size && !data))
        return false;
    if (size == 0)
        return true;
    if (!m_EntryFile)
        return false;
    bool ok;
    if (m_EntryFile->IsCached())
    {
        // The whole-package file is shared: read its memory, not its
        // position. Ranges were checked at mount.
        const u8* bytes = static_cast<const u8*>(m_EntryFile->GetCacheBuffer());
        ok = bytes != nullptr;
        if (ok)
            std::memcpy(data, bytes + m_Record.m_Offset + m_Position, size);
    }
    else
        ok = m_EntryFile->ReadAt(data, size, Base() + m_Position);
    // A failed read leaves the position where it was.
    if (ok)
        m_Position += size;
    return ok;
}

bool CKPackedFile::Seek(u32 position)
{
    // Seeking exactly to the end is allowed; from there only a read of size 0 succeeds.
    if (!IsOpen() || position > m_Record.m_Size)
        return false;
    m_Position = position;
    return true;
}

u32 CKPackedFile::Base() const
{
    // A disk folder's entry is a file of its own and starts at 0, while a package entry starts at
    // its recorded offset. With offset 4096 and position 100, Read asks for byte 4196.
    return m_Package && m_Package->GetMounted() == CKPackage::eDiskFolder ? 0 : m_Record.m_Offset;
}

u32 CKPackedFile::GetFileSize()
{
    return IsOpen() ? m_Record.m_Size : 0;
}

u32 CKPackedFile::GetPosition()
{
    return m_Position;
}

void CKPackedFile::Close()
{
    // The release needs m_Package, so it comes before the pointers are cleared. A second Close
    // finds them null and releases nothing.
    if (m_EntryFile && m_Package)
        m_Package->ReleaseEntryFile(m_EntryFile);
    m_EntryFile = nullptr;
    m_Package = nullptr;
    m_Record = SKPackageEntry();
    m_Position = 0;
    ClearOpenInfo();
}

// ---------------------------------------------------------------------------
// CKCachePackedFile

CKCachePackedFile::CKCachePackedFile() : m_Package(nullptr), m_Record() {}

CKCachePackedFile::~CKCachePackedFile()
{
    Close();
}

bool CKCachePackedFile::Write(const void*, u32)
{
    return false;
}

// Refuses memory supplied from outside. OpenRecord gets past this by calling
// CKMemoryFile::OpenMemory by its qualified name.
bool CKCachePackedFile::OpenMemory(void*, u32, u32, u32, u32, const char*)
{
    return false;
}

void CKCachePackedFile::Close()
{
    m_Package = nullptr;
    m_Record = SKPackageEntry();
    CKMemoryFile::Close();
}

u64 CKCachePackedFile::GetNeededCapacity(const SKPackageEntry& record)
{
    u64 size = record.IsFolder() ? 0 : record.m_Size;
    // LZO entries need slack because they are decompressed inside their own buffer. A size of 1000
    // gives 1000 + 62 + 194 = 1256, rounded down to a multiple of 32: 1248.
    if (!record.IsFolder() && record.IsLzo())
        size = (size + size / 16 + 194) & ~u64(31);
    return size;
}

bool CKCachePackedFile::Open(const char* path, u32 mode, u32 flags)
{
    return Open(path, mode, flags, nullptr, 0);
}

bool CKCachePackedFile::Open(const char* path, u32 mode, u32 flags, void* buffer, u32 bufferSize)
{
    Close();
    if (mode != eRead)
        return false;
    char resolved[KFILE_MAX_PATH];
    CKPackage* package = nullptr;
    const SKPackageEntry* record = Lookup(path, flags, resolved, &package);
    if (!record)
        return false;
    return OpenRecord(package, record, resolved, mode, flags, buffer, bufferSize);
}

bool CKCachePackedFile::OpenRecord(CKPackage* package, const SKPackageEntry* recordIn, const char* name, u32 mode,
                                   u32 flags, void* buffer, u32 bufferSize)
{
    Close();
    if (mode != eRead || !package || !recordIn)
        return false;
    // Worked on as a copy, since sizes are changed below for folders and disk files while the
    // package's table must stay as it is.
    SKPackageEntry record = *recordIn;
    // The name may be this file's own, which opening the memory clears.
    char nameCopy[KFILE_MAX_PATH];
    const size_t nameLength = name ? strnlen(name, KFILE_MAX_PATH - 1) : 0;
    std::memcpy(nameCopy, name ? name : "", nameLength);
    nameCopy[nameLength] = 0;

    // Opening the memory stores name, mode and flags and clears the rest.
    auto restore = [&]
    {
        m_Package = package;
        m_Record = record;
    };

    if (record.IsFolder())
    {
        // A folder opens as an empty file.
        record.m_Size = 0;
        bool ok = buffer ? CKMemoryFile::OpenMemory(buffer, 0, bufferSize, mode, flags, nameCopy)
                         : CKMemoryFile::OpenMemory(g_EmptyEntry, 0, 0, mode, flags, nameCopy);
        if (ok)
            restore();
        return ok;
    }

    const bool isDiskFolder = package->GetMounted() == CKPackage::eDiskFolder;
    const bool compressed = !isDiskFolder && (record.m_Flags & KPACKAGE_ENTRY_COMPRESSED) != 0;
    const bool lzo = compressed && record.IsLzo();
    // Neither codec expands by more than about 1032 : 1; a larger recorded
    // size is bad data, not a reason for a huge allocation.
    if (compressed && (record.m_StoredSize == 0 || u64(record.m_Size) > u64(record.m_StoredSize) * 1100 + 1024))
        return false;
    // For anything but LZO, a record without flags is passed, so the result is exactly the entry's
    // size with no slack.
    const u64 needed = GetNeededCapacity(lzo ? record : SKPackageEntry{0, 0, 0, record.m_Size, 0, 0, 0});
    if (needed > 0xFFFFFFFFu || (buffer && bufferSize < needed))
        return false;
    const u32 capacity = u32(needed);

    // From here until it is released, each early return must give entryFile back to the package.
    CKFile* entryFile = package->OpenEntryFile(nameCopy, m_Allocator, flags);
    if (!entryFile)
        return false;
    if (isDiskFolder)
    {
        // A disk folder's file is read as it is now.
        record.m_Size = record.m_StoredSize = entryFile->GetFileSize();
        // The earlier check used the listed size; the file may have grown since, so the caller's
        // buffer is measured again.
        if (buffer && bufferSize < record.m_Size)
        {
            package->ReleaseEntryFile(entryFile);
            return false;
        }
    }
    const u8* packageMemory = nullptr;
    // Record offsets count from the start of the package, so they may index a cache buffer only
    // when it belongs to the whole-package file.
    if (entryFile->IsCached() && entryFile == package->GetWholeFile())
    {
        packageMemory = static_cast<const u8*>(entryFile->GetCacheBuffer());
        if (!packageMemory)
        {
            package->ReleaseEntryFile(entryFile);
            return false;
        }
    }
    const u32 base = isDiskFolder ? 0 : record.m_Offset;

    // The memory.
    bool memoryOk;
    const u32 size = record.m_Size;
    // The memory is the caller's buffer, a new allocation, the shared empty block, or, for a plain
    // entry of a package held in memory, the package's own bytes without a copy. In that last case
    // the package must stay open as long as this file is used.
    if (buffer)
        memoryOk = CKMemoryFile::OpenMemory(buffer, size, isDiskFolder ? bufferSize : capacity, mode, flags, nameCopy);
    else if (!packageMemory || compressed)
    {
        memoryOk = isDiskFolder ? Create(size, mode, flags, nameCopy) : Create(capacity, mode, flags, nameCopy);
        // Create was given the capacity, which for LZO includes slack; this sets the file size to
        // the entry's real size.
        if (memoryOk)
            memoryOk = SetFileSize(size);
    }
    else if (size == 0)
        memoryOk = CKMemoryFile::OpenMemory(g_EmptyEntry, 0, 0, mode, flags, nameCopy);
    else
        memoryOk = CKMemoryFile::OpenMemory(const_cast<u8*>(packageMemory + record.m_Offset), size, size, mode, flags,
                                            nameCopy);
    if (!memoryOk)
    {
        package->ReleaseEntryFile(entryFile);
        Close();
        return false;
    }
    restore();

    auto fail = [&]
    {
        // After an early release entryFile is set to null, so a later failure does not release it
        // twice.
        if (entryFile)
            package->ReleaseEntryFile(entryFile);
        entryFile = nullptr;
        Close();
        return false;
    };

    if (!compressed)
    {
        // True only when the file was opened directly on the package's bytes; a caller's buffer
        // still has to be filled.
        const bool inPlace = packageMemory && m_Buffer == packageMemory + record.m_Offset;
        if (!inPlace && size)
        {
            if (packageMemory)
                std::memcpy(m_Buffer, packageMemory + record.m_Offset, size);
            else if (!entryFile->ReadAt(m_Buffer, size, base))
                return fail();
        }
        package->ReleaseEntryFile(entryFile);
        return true;
    }

    const u32 stored = record.m_StoredSize;
    if (stored == 0)
        return fail();

    if (!lzo)
    {
        // zlib: inflate in one call, straight from the package memory when
        // it is there.
        const u8* input = packageMemory ? packageMemory + record.m_Offset : nullptr;
        u8* temporary = nullptr;
        if (!input)
        {
            temporary = static_cast<u8*>(KMemory::Alloc(stored, 16));
            if (!temporary || !entryFile->ReadAt(temporary, stored, base))
            {
                KMemory::Free(temporary);
                return fail();
            }
            input = temporary;
        }
        package->ReleaseEntryFile(entryFile);
        entryFile = nullptr;
        // The checksum covers the stored, still compressed bytes, so damaged data is rejected
        // before inflating.
        bool ok = KChecksum32(input, stored) == record.m_Checksum;
        if (ok)
        {
            z_stream stream;
            std::memset(&stream, 0, sizeof(stream));
            stream.zalloc = PackedZAlloc;
            stream.zfree = PackedZFree;
            stream.next_in = const_cast<Bytef*>(input);
            stream.avail_in = stored;
            // zlib compares only the first character of this version string with its own, along
            // with the structure size.
            ok = inflateInit_(&stream, "1.2.5", int(sizeof(z_stream))) == Z_OK;
            if (ok)
            {
                stream.next_out = m_Buffer;
                stream.avail_out = size;
                int result = inflate(&stream, Z_FINISH);
                // The stream must end within this one call and fill the recorded size exactly. If
                // 1000 bytes are recorded but the stream ends after 900, total_out differs and the
                // open fails.
                ok = result == Z_STREAM_END && stream.total_out == size;
                inflateEnd(&stream);
            }
        }
        KMemory::Free(temporary);
        if (!ok)
            return fail();
        return true;
    }

    // LZO1X: the stored bytes go to the end of the buffer and are
    // decompressed in place towards its start.
    if (stored > capacity)
        return fail();
    // With capacity 1248 and 600 stored bytes, 648 rounds down to 640, so the input occupies 640
    // to 1239. Rounding down keeps it inside the buffer, and the gap before it keeps the output
    // from overrunning unread input.
    const u32 inputOffset = (capacity - stored) & ~63u;
    u8* input = m_Buffer + inputOffset;
    if (packageMemory)
        std::memcpy(input, packageMemory + record.m_Offset, stored);
    else if (!entryFile->ReadAt(input, stored, base))
        return fail();
    package->ReleaseEntryFile(entryFile);
    entryFile = nullptr;
    // The checksum has to be taken first, because decompressing in place overwrites the stored
    // bytes.
    if (KChecksum32(input, stored) != record.m_Checksum || !LzoReady())
        return fail();
    // Goes in as the room for output, which the decompressor will not exceed, and comes back as
    // the number of bytes written.
    lzo_uint outLength = size;
    int result = lzo1x_decompress_safe(input, stored, m_Buffer, &outLength, nullptr);
    if (result != LZO_E_OK || outLength != size)
        return fail();
    return true;
}
