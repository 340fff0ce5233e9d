/*
 * Mounts package files, memory blocks and disk folders as one kind of flat entry table, and finds
 * paths in it by walking name hashes down from entry 0, the root. A package file or block gets its
 * table from ReadHeader, which validates it; a folder has one built from a directory listing. The
 * manager keeps the packages in priority order under its lock, and the first mounted one that
 * knows a path answers for it. Asynchronous mounts join the list unmounted and are completed later
 * by PollAsync, through Update or Wait.
 */
#include "jx_core/package/jx_file_pack.h"

#include "jx_core/file/jx_file_async.h"
#include "jx_core/file/jx_file_disk.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_file_packed.h"
#include "jx_core/string/jx_string_text_private.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Lower case with '\\' separators.
void LowerPath(const char* in, char* out, u32 outSize)
{
    u32 i = 0;
    // Stops one byte short of outSize so that the terminator fits; a longer path is cut silently.
    // outSize must be at least 1.
    for (; in[i] && i + 1 < outSize; ++i)
        out[i] = in[i] == '/' ? '\\' : JxStrText::LowerASCII(in[i]);
    out[i] = 0;
}

// Opens of the package file itself go through the factory (a package may
// sit inside another); a package that holds its own path must not send the
// factory round in circles.
thread_local int t_PackageFileDepth = 0;

// Read handles over the bytes of a package mounted from memory: read like a
// package file (seek and read), not as a whole-package file.
class CKMemoryStreamFile : public CKMemoryFile
{
public:
    const void* GetCacheBuffer() override { return nullptr; }
    u32 GetCacheBufferSize() override { return 0; }
    bool IsCached() override { return false; }
};

// Makes an allocator current for the scope's lifetime, so that the arrays filled inside it draw on
// the package's allocator. It records whether a push really happened: with a null or already
// current allocator nothing is pushed, and the destructor must not pop somebody else's entry.
struct SAllocatorScope
{
    explicit SAllocatorScope(KMemory::CAllocator* allocator)
        : m_Pushed(allocator && allocator != KMemory::GetCurrentAllocator() && KMemory::PushAllocator(allocator))
    {
    }
    ~SAllocatorScope()
    {
        if (m_Pushed)
            KMemory::PopAllocator();
    }
    bool m_Pushed;
};

} // namespace

// ---------------------------------------------------------------------------
// CKPackage

CKPackage::CKPackage()
    : m_Mode(0), m_NamePool(nullptr), m_NamePoolSize(0), m_Allocator(nullptr), m_WholeFile(nullptr),
      m_Mounted(eNotMounted), m_Priority(0), m_Memory(nullptr), m_MemorySize(0)
{
    m_Lock.Create();
    m_Path[0] = 0;
    m_Handles[0] = {nullptr, false};
    m_Handles[1] = {nullptr, false};
    // Both paths use the separator LowerPath writes; FindFullPath relies on it when it compares
    // the root character by character.
    m_Root.SetSeparator('\\');
    m_FolderPath.SetSeparator('\\');
}

CKPackage::~CKPackage()
{
    Close();
    m_Lock.Destroy();
}

// The three parts go together: the index holds positions in the entries, and the entries hold
// offsets into the pool.
void CKPackage::FreeTable()
{
    m_Entries.Free();
    m_ChildIndex.Free();
    KMemory::Free(m_NamePool);
    m_NamePool = nullptr;
    m_NamePoolSize = 0;
}

// The three mounting methods call this first, so mounting again replaces the previous mount. Every
// entry pointer handed out before is invalid afterwards, because the table is freed.
void CKPackage::Close()
{
    // An asynchronous whole-package file in flight is safe to drop: its
    // close waits for a read the worker is carrying out.
    FreeTable();
    m_Path[0] = 0;
    m_Root.Set("");
    m_FolderPath.Set("");
    delete m_WholeFile;
    m_WholeFile = nullptr;
    for (SHandle& handle : m_Handles)
    {
        delete handle.m_File;
        handle = {nullptr, false};
    }
    m_Allocator = nullptr;
    m_Mode = 0;
    m_Mounted = eNotMounted;
    m_Priority = 0;
    // The block is forgotten, not freed: it still belongs to whoever passed it to OpenMemory.
    m_Memory = nullptr;
    m_MemorySize = 0;
}

CKFile* CKPackage::OpenPackageFile(u32 flags, KMemory::CAllocator* allocator) const
{
    // Depths 0 to 3 may open; a fifth nested open on the same thread gets null, which unwinds the
    // chain. The counter is per thread, so opens on other threads don't use up the allowance.
    if (t_PackageFileDepth >= 4)
        return nullptr;
    ++t_PackageFileDepth;
    CKFile* file = KFileOpen(m_Path, eRead, flags | KFILE_FLAG_RAW_PATH, nullptr, 0, allocator);
    --t_PackageFileDepth;
    return file;
}

// Opens the package in one of three ways: loaded asynchronously, loaded whole, or streamed through
// two handles. True means mounted for the last two, but only that the load has begun for the
// first; IsMounted stays false until PollAsync has read the header.
bool CKPackage::Open(const char* path, u32 mode, const char* root, KMemory::CAllocator* allocator)
{
    Close();
    if (!path || !path[0])
        return false;
    m_Mode = mode & KPACKAGE_MOUNT_MASK;
    m_Allocator = allocator ? allocator : KGetFileAllocator();

    u32 flags = mode & 0x98;
    // The asynchronous bit is tested first, so it wins when both bits are set. Either way the file
    // is opened with the cache flag and kept as m_WholeFile.
    if (mode & KPACKAGE_MOUNT_ASYNC)
        flags |= KFILE_FLAG_ASYNC | KFILE_FLAG_CACHE;
    else if (mode & KPACKAGE_MOUNT_WHOLE)
        flags |= KFILE_FLAG_CACHE;
    else
        flags |= KFILE_FLAG_NO_CACHE;

    // Must come before the open, because OpenPackageFile takes its path from m_Path.
    if (!SetPaths(path, root))
    {
        Close();
        return false;
    }

    CKFile* file = OpenPackageFile(flags, m_Allocator);
    if (!file)
    {
        Close();
        return false;
    }
    if (m_Mode & (KPACKAGE_MOUNT_ASYNC | KPACKAGE_MOUNT_WHOLE))
        m_WholeFile = file;
    else
    {
        // Two handles let two entries be read at once without opening the package again. The
        // second open is not checked: if it gives null, OpenEntryFile passes over that slot and
        // opens an extra file when needed.
        m_Handles[0] = {file, false};
        m_Handles[1] = {OpenPackageFile(flags, m_Allocator), false};
    }

    // An asynchronous file may not have its bytes yet, so its header is left to PollAsync.
    if (!(m_Mode & KPACKAGE_MOUNT_ASYNC) && !ReadHeader(file))
    {
        Close();
        return false;
    }
    return true;
}

// Sets m_Path and m_Root. Only an unresolvable package path is a failure; a root that can't be
// resolved falls back to the data root.
bool CKPackage::SetPaths(const char* path, const char* root)
{
    if (!KFileResolvePath(path, 0, m_Path, KFILE_MAX_PATH))
        return false;
    char rootPath[KFILE_MAX_PATH];
    // A given root is taken as it is; otherwise the package's own path without its extension
    // serves, so that a/b.ext stands in for the folder a/b.
    if (root)
        std::snprintf(rootPath, sizeof(rootPath), "%s", root);
    else
        KPathStripExtension(path, rootPath, KFILE_MAX_PATH);
    char rootFull[KFILE_MAX_PATH];
    if (!KFileResolvePath(rootPath, 0, rootFull, KFILE_MAX_PATH))
        std::snprintf(rootFull, sizeof(rootFull), "%s", KGetDataRoot());
    char rootLower[KFILE_MAX_PATH];
    // Folded once here, so that FindFullPath only has to fold the path it is asked about.
    LowerPath(rootFull, rootLower, KFILE_MAX_PATH);
    m_Root.Set(rootLower);
    return true;
}

// Opens one more read handle over the mounted block, or gives null when the allocation or the open
// fails. The const_cast only suits OpenMemory's parameter; the file is opened with eRead.
CKFile* CKPackage::OpenMemoryHandle(KMemory::CAllocator* allocator) const
{
    CKMemoryStreamFile* file = KPackNewFile<CKMemoryStreamFile>(allocator);
    if (file &&
        !file->OpenMemory(const_cast<void*>(m_Memory), m_MemorySize, m_MemorySize, eRead, m_Mode & 0x18, m_Path))
    {
        delete file;
        return nullptr;
    }
    return file;
}

bool CKPackage::OpenMemory(const void* data, u32 size, const char* name, u32 mode, const char* root,
                           KMemory::CAllocator* allocator)
{
    Close();
    if (!data || !name || !name[0])
        return false;
    // The bytes are already in memory, so the asynchronous bit is dropped and the header is read
    // before this method returns.
    m_Mode = mode & KPACKAGE_MOUNT_MASK & ~u32(KPACKAGE_MOUNT_ASYNC);
    m_Allocator = allocator ? allocator : KGetFileAllocator();
    m_Memory = data;
    m_MemorySize = size;
    if (!SetPaths(name, root))
    {
        Close();
        return false;
    }
    CKFile* file = nullptr;
    if (m_Mode & KPACKAGE_MOUNT_WHOLE)
    {
        CKMemoryFile* whole = KPackNewFile<CKMemoryFile>(m_Allocator);
        // file is set only when the open succeeds. After a failure it stays null, and the test
        // below closes the package.
        if (whole && whole->OpenMemory(const_cast<void*>(data), size, size, eRead, m_Mode & 0x18, m_Path))
            file = m_WholeFile = whole;
        else
            delete whole;
    }
    else
    {
        m_Handles[0] = {OpenMemoryHandle(m_Allocator), false};
        m_Handles[1] = {OpenMemoryHandle(m_Allocator), false};
        file = m_Handles[0].m_File;
    }
    if (!file || !ReadHeader(file))
    {
        Close();
        return false;
    }
    return true;
}

// Reads and checks the table: four u32 (version, one value not looked at, entry count, CRC-32 of
// the table), then for version 5 a pool size and the name pool, then the entries. The package
// becomes mounted only if everything agrees; a failure leaves no table behind.
bool CKPackage::ReadHeader(CKFile* file)
{
    FreeTable();
    m_Mounted = eNotMounted;
    if (!file || !file->Seek(0))
        return false;
    const u64 fileSize = file->GetFileSize();

    u32 head[4];
    if (!file->Read(head, sizeof(head)))
        return false;
    const u32 version = head[0];
    const u32 count = head[2];
    const u32 tableCrc = head[3];
    if ((version != KPACKAGE_VERSION_5 && version != KPACKAGE_VERSION_4) || count == 0)
        return false;
    u64 position = sizeof(head);

    u32 poolSize = 0;
    if (version == KPACKAGE_VERSION_5)
    {
        if (!file->Read(&poolSize, 4))
            return false;
        position += 4;
        // Checked against the bytes left in the file before allocating, so a damaged size can't
        // request up to 4 GB.
        if (poolSize > fileSize - position)
            return false;
        if (poolSize)
        {
            m_NamePool =
                static_cast<char*>(m_Allocator ? m_Allocator->Alloc(poolSize, 16) : KMemory::Alloc(poolSize, 16));
            if (!m_NamePool)
                return false;
            m_NamePoolSize = poolSize;
            if (!file->Read(m_NamePool, poolSize))
            {
                FreeTable();
                return false;
            }
            position += poolSize;
        }
    }

    // Worked out in 64 bits, because a large count would wrap in 32 and slip past the check below.
    const u64 tableBytes = u64(count) * sizeof(SKPackageEntry);
    if (tableBytes > fileSize - position)
    {
        FreeTable();
        return false;
    }
    {
        // The array takes its memory from the current allocator, hence the scope; it ends before
        // the file is read.
        SAllocatorScope scope(m_Allocator);
        m_Entries.AllocateZeroed(count);
    }
    // A count that differs from the one asked for means the allocation failed. The CRC covers the
    // raw entry bytes, so it is checked before any field is used.
    if (m_Entries.GetCount() != count || !file->Read(m_Entries.GetData(), u32(tableBytes)) ||
        KCRC32Buffer(m_Entries.GetData(), u32(tableBytes)) != tableCrc)
    {
        FreeTable();
        return false;
    }

    // The whole table must be consistent before anything walks it.
    u32 lastTerminator = 0;
    bool poolTerminated = false;
    // Finds the last zero byte of the pool: a name starting at or before it is sure to end inside
    // the pool. With the six bytes a, 0, b, c, 0, x the last terminator is at 4, so offset 2 is
    // accepted and offset 5 is refused.
    for (u32 i = m_NamePoolSize; i > 0; --i)
        if (m_NamePool[i - 1] == 0)
        {
            lastTerminator = i - 1;
            poolTerminated = true;
            break;
        }
    for (u32 i = 0; i < count; ++i)
    {
        const SKPackageEntry& entry = m_Entries[i];
        bool ok = true;
        if (entry.IsFolder())
        {
            u32 children = entry.GetChildCount();
            u32 first = entry.GetFirstChild();
            // A folder's children are one run of entries that must lie inside the table: with 10
            // entries, a run of 2 from 8 fits and a run of 3 does not. The run may not start at 0,
            // since that is the root and FindChild returns 0 for "not found". The sum is taken in
            // 64 bits so that it can't wrap.
            if (children && (first == 0 || u64(first) + children > count))
                ok = false;
        }
        else
        {
            if (u64(entry.m_Offset) + entry.m_StoredSize > fileSize)
                ok = false;
            // A plain entry is read for its size.
            if (!(entry.m_Flags & KPACKAGE_ENTRY_COMPRESSED) && u64(entry.m_Offset) + entry.m_Size > fileSize)
                ok = false;
        }
        if (m_NamePool && (!poolTerminated || entry.m_NameOffset > lastTerminator))
            ok = false;
        if (!ok)
        {
            FreeTable();
            return false;
        }
    }
    BuildChildIndex();
    // Set last, once the table and the index are complete, because look-ups go by this state.
    m_Mounted = ePackageFile;
    return true;
}

// Builds an open-addressing table from (folder, name hash) to child position, so that FindChild
// need not scan big folders. It is optional: when it is left empty, FindChild scans and gives the
// same answers.
void CKPackage::BuildChildIndex()
{
    m_ChildIndex.Free();
    const u32 count = m_Entries.GetCount();
    u64 children = 0;
    for (u32 i = 0; i < count; ++i)
        if (m_Entries[i].IsFolder())
            children += m_Entries[i].GetChildCount();
    // A tree has fewer children than entries; a table whose folders share
    // children keeps the plain scan rather than an index of count^2 slots.
    if (children == 0 || children >= count)
        return;
    // A power of two, so that a mask can replace the modulo, and at least twice the number of
    // children, so that probes end at a free slot. For 20 children it goes 16, 32, 64 and stops,
    // as 64 is not below 40.
    u32 slots = 16;
    while (slots < children * 2)
        slots <<= 1;
    {
        SAllocatorScope scope(m_Allocator);
        m_ChildIndex.AllocateZeroed(slots);
    }
    // Running out of memory here is no mount failure; the package just goes without the index.
    if (m_ChildIndex.GetCount() != slots)
    {
        m_ChildIndex.Free();
        return;
    }
    const u32 mask = slots - 1;
    for (u32 folder = 0; folder < count; ++folder)
    {
        const SKPackageEntry& entry = m_Entries[folder];
        if (!entry.IsFolder())
            continue;
        const u32 first = entry.GetFirstChild();
        for (u32 child = first; child < first + entry.GetChildCount(); ++child)
        {
            const u32 hash = m_Entries[child].m_Hash;
            // The folder number is mixed in so that the same name in many folders doesn't pile up
            // on one slot. FindChild must use exactly this formula and step, or it would miss
            // entries.
            for (u32 slot = (hash ^ (folder * 0x9E3779B1u)) & mask;; slot = (slot + 1) & mask)
            {
                SChildSlot& s = m_ChildIndex[slot];
                // 0 can mark a free slot because no child sits at position 0, the root's place.
                if (s.m_Child == 0)
                {
                    s = {folder, hash, child};
                    break;
                }
                if (s.m_Folder == folder && s.m_Hash == hash)
                    break; // an earlier sibling with that hash wins
            }
        }
    }
}

// Gives the position of the folder's child with that name hash, or 0 when there is none. Only
// hashes are compared, so of two siblings with equal hashes the first in the run is found, with or
// without the index.
u32 CKPackage::FindChild(u32 folder, u32 hash) const
{
    const SKPackageEntry& entry = m_Entries[folder];
    if (m_ChildIndex.IsEmpty())
    {
        const u32 first = entry.GetFirstChild();
        const u32 last = first + entry.GetChildCount();
        for (u32 i = first; i < last; ++i)
            if (m_Entries[i].m_Hash == hash)
                return i;
        return 0;
    }
    const u32 mask = m_ChildIndex.GetCount() - 1;
    // Ends at the latest on a free slot, since at most half of them are filled.
    for (u32 slot = (hash ^ (folder * 0x9E3779B1u)) & mask;; slot = (slot + 1) & mask)
    {
        const SChildSlot& s = m_ChildIndex[slot];
        if (s.m_Child == 0)
            return 0;
        if (s.m_Folder == folder && s.m_Hash == hash)
            return s.m_Child;
    }
}

// Completes an asynchronous mount once its bytes are there and answers whether the package is
// mounted. The manager calls it under its lock and so passes wait as false; waiting there could
// hold up the worker's own look-ups.
bool CKPackage::PollAsync(bool wait, CKFile** closedFile)
{
    if (closedFile)
        *closedFile = nullptr;
    if (m_Mounted != eNotMounted)
        return true;
    // Nothing is pending without a whole file, which is also how a failed load leaves the package.
    if (!m_WholeFile || !m_Entries.IsEmpty())
        return false;
    u32 state = wait ? m_WholeFile->WaitAsync() : m_WholeFile->GetAsyncState();
    if (state == eAsyncStateSucceed && ReadHeader(m_WholeFile))
        return true;
    // Also reached when the load succeeded but ReadHeader refused the contents. The package is
    // closed, yet it stays in the manager's list, unmounted, until someone unmounts it.
    if (state == eAsyncStateSucceed || state == eAsyncStateFailed)
    {
        if (closedFile)
        {
            // The caller destroys the file once it holds no lock: closing an
            // asynchronous file may wait for the worker, and the worker's
            // opens look paths up in the package manager.
            *closedFile = m_WholeFile;
            // Cleared before Close, which would otherwise delete the file just handed to the
            // caller.
            m_WholeFile = nullptr;
        }
        Close();
    }
    return false;
}

// Mounts a snapshot of a disk folder: names, sizes and structure are taken once, here, while the
// contents are opened from disk on demand. Files added later are not found until the folder is
// mounted again.
bool CKPackage::OpenFolder(const char* folder, const char* root, KMemory::CAllocator* allocator)
{
    Close();
    if (!folder)
        return false;
    m_Allocator = allocator ? allocator : KGetFileAllocator();

    CKFileListEntry top;
    {
        SAllocatorScope scope(m_Allocator);
        KFileFindFilesTree(folder, &top);
    }

    // Count entries and name bytes.
    u64 entries = 1;
    u64 poolSize = 0;
    struct SCounter
    {
        static void Count(const CKFileList& list, u64& entries, u64& poolSize)
        {
            for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next)
            {
                ++entries;
                poolSize += std::strlen(e->m_Name) + 1;
                if (e->m_IsFolder)
                    Count(e->m_Children, entries, poolSize);
            }
        }
    };
    // Counts first, so that the entries and the pool can be sized in one go. Append copies names
    // without checking for room, so both walks must visit the same list and count the same bytes,
    // terminators included. The count starts at 1 for the root.
    SCounter::Count(top.m_Children, entries, poolSize);
    if (entries > 0x0FFFFFFF || poolSize > 0xFFFFFFF0u)
        return false;

    {
        SAllocatorScope scope(m_Allocator);
        m_Entries.Reset(u32(entries), KCollection::NO_MAXIMUM);
    }
    if (poolSize)
    {
        m_NamePool = static_cast<char*>(m_Allocator->Alloc(uptr(poolSize), 16));
        if (!m_NamePool)
        {
            Close();
            return false;
        }
        m_NamePoolSize = u32(poolSize);
    }

    // The root is entry 0 and its children follow at 1. Its name hash is 0, which does no harm, as
    // look-ups start at the root and never search for it.
    SKPackageEntry rootEntry = {0, KPACKAGE_ENTRY_FOLDER, 0, 0, 0, top.m_Children.m_Count, 1};
    m_Entries.PushBack(rootEntry);
    u32 poolUsed = 0;
    struct SBuilder
    {
        CKPackage* m_Package;
        u32* m_PoolUsed;
        // Writes a whole folder level before going down, which keeps siblings in one run. For a
        // root with folders a (holding x, y) and b (holding z) the table becomes root, a, b, x, y,
        // z: a's children start at 3 and b's at 5.
        void Append(const CKFileList& list)
        {
            u32 start = m_Package->m_Entries.GetCount();
            for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next)
            {
                char lower[KFILE_MAX_PATH];
                // The hash is taken from the lower-case name, as FindEntry expects, while the pool
                // keeps the spelling found on disk for listings.
                LowerPath(e->m_Name, lower, KFILE_MAX_PATH);
                SKPackageEntry record = {KCRC32String(lower), 0, 0, 0, *m_PoolUsed, 0, 0};
                u32 length = u32(std::strlen(e->m_Name)) + 1;
                std::memcpy(m_Package->m_NamePool + *m_PoolUsed, e->m_Name, length);
                *m_PoolUsed += length;
                if (e->m_IsFolder)
                {
                    record.m_Flags = KPACKAGE_ENTRY_FOLDER;
                    // A folder has no data, so m_Offset holds its number of children and
                    // m_StoredSize, filled in below, the position of the first.
                    record.m_Offset = e->m_Children.m_Count;
                }
                else
                    record.m_Size = record.m_StoredSize = e->m_Size;
                m_Package->m_Entries.PushBack(record);
            }
            u32 index = start;
            for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next, ++index)
                if (e->m_IsFolder)
                {
                    // The children start where the table ends now, so this must be read before
                    // Append adds them. An empty folder may get a position past the last entry,
                    // which is harmless with a child count of 0.
                    m_Package->m_Entries[index].m_StoredSize = m_Package->m_Entries.GetCount();
                    Append(e->m_Children);
                }
        }
    };
    SBuilder builder = {this, &poolUsed};
    builder.Append(top.m_Children);

    char full[KFILE_MAX_PATH];
    if (!KFileResolvePath(folder, 0, full, KFILE_MAX_PATH))
    {
        Close();
        return false;
    }
    m_FolderPath.Set(full);
    std::snprintf(m_Path, sizeof(m_Path), "%s", m_FolderPath.GetPath());
    char rootFull[KFILE_MAX_PATH];
    // Unlike a package file, a folder mounted without a root stands at the data root, not at its
    // own path.
    if (!root || !KFileResolvePath(root, 0, rootFull, KFILE_MAX_PATH))
        std::snprintf(rootFull, sizeof(rootFull), "%s", KGetDataRoot());
    char rootLower[KFILE_MAX_PATH];
    LowerPath(rootFull, rootLower, KFILE_MAX_PATH);
    m_Root.Set(rootLower);
    BuildChildIndex();
    m_Mounted = eDiskFolder;
    return true;
}

// Walks a path relative to the package root, one component at a time. Either separator works, and
// leading, doubled and trailing ones are skipped, so "Ui//a.txt" looks up "ui" and then "a.txt",
// and an empty path gives the root entry. The pointer leads into the table and is valid until the
// package is closed.
const SKPackageEntry* CKPackage::FindEntry(const char* path) const
{
    if (!path || m_Entries.IsEmpty())
        return nullptr;
    // Each component is hashed lower-cased as it is read.
    const u32* table = KCRC32::kTable.m_Entries;
    u32 current = 0;
    for (;;)
    {
        while (*path == '\\' || *path == '/')
            ++path;
        if (!*path)
            return &m_Entries[current];
        const SKPackageEntry& folder = m_Entries[current];
        // Path is left over but there is nothing below this entry, as when a file's name is
        // followed by another component.
        if (!folder.IsFolder() || folder.GetChildCount() == 0)
            return nullptr;
        u32 crc = 0xFFFFFFFFu;
        // The same steps as KCRC32String on the lower-cased component, without copying it out; the
        // complement is applied in the call below.
        for (; *path && *path != '\\' && *path != '/'; ++path)
            crc = table[(crc ^ u8(JxStrText::LowerASCII(*path))) & 0xFF] ^ (crc >> 8);
        current = FindChild(current, ~crc);
        if (current == 0)
            return nullptr;
    }
}

const SKPackageEntry* CKPackage::FindFullPath(const char* resolvedPath) const
{
    if (!resolvedPath)
        return nullptr;
    // The root is lower case and ends in a separator.
    const char* root = m_Root.GetPath();
    const char* rest = resolvedPath;
    u32 i = 0;
    for (; root[i]; ++i)
    {
        const char c = resolvedPath[i];
        // A path shorter than the root stops here at its terminator, which equals no root
        // character, so nothing is read past its end.
        if (JxStrText::LowerASCII(c) != root[i] && !(c == '/' && root[i] == '\\'))
            break;
    }
    // Skips the prefix only when the whole root matched. Otherwise the path is tried from its
    // beginning, as if it were already relative to the package.
    if (i > 0 && !root[i])
        rest += i;
    return FindEntry(rest);
}

u32 CKPackage::GetEntryIndex(const SKPackageEntry* entry) const
{
    // Tells by address whether the entry belongs to this table; null and entries of other packages
    // give 0xFFFFFFFF.
    if (!entry || entry < m_Entries.GetData() || entry >= m_Entries.GetData() + m_Entries.GetCount())
        return 0xFFFFFFFFu;
    return u32(entry - m_Entries.GetData());
}

// Gives an empty text when there is no pool, as in version 4 packages, which carry hashes but no
// names.
const char* CKPackage::GetEntryName(const SKPackageEntry* entry) const
{
    if (!entry || !m_NamePool || entry->m_NameOffset >= m_NamePoolSize)
        return "";
    return m_NamePool + entry->m_NameOffset;
}

// Lends a file to read an entry through: the shared whole file, a free handle, or a newly opened
// file. Whatever it returns must go back through ReleaseEntryFile, not be deleted by the borrower.
// A reused handle is not rewound here, so the borrower has to seek first.
CKFile* CKPackage::OpenEntryFile(const char* path, KMemory::CAllocator* allocator, u32 flags)
{
    if (m_Mounted == ePackageFile)
    {
        if (m_WholeFile)
            return m_WholeFile;
        {
            // Finding and claiming a handle must be one step, or two threads could take the same
            // one. The lock is let go before a further file is opened.
            KSystem::CMutexScope lock(m_Lock);
            for (SHandle& handle : m_Handles)
                if (handle.m_File && !handle.m_InUse)
                {
                    handle.m_InUse = true;
                    // The handle may still carry the error mode of its last user.
                    KFileSetErrorMode(handle.m_File, flags & KFILE_ERROR_MODE_MASK);
                    return handle.m_File;
                }
        }
        // Asked before opening by path, since m_Path is only a name for a block in memory and need
        // not exist on disk.
        if (m_Memory)
            return OpenMemoryHandle(allocator);
        return OpenPackageFile((flags & KFILE_ERROR_MODE_MASK) | (m_Mode & 0x18) | KFILE_FLAG_NO_CACHE, allocator);
    }
    if (m_Mounted == eDiskFolder && path)
    {
        char relative[KFILE_MAX_PATH];
        m_Root.GetRelativePath(path, relative, KFILE_MAX_PATH);
        char disk[KFILE_MAX_PATH];
        m_FolderPath.GetFullPath(relative, disk, KFILE_MAX_PATH);
        if (!disk[0])
            return nullptr;
        // A plain disk file, opened directly: a folder mounted over itself
        // must not lead the factory back here.
        CKDiskFile* file = KPackNewFile<CKDiskFile>(allocator);
        if (!file)
            return nullptr;
        if (!file->Open(disk, eRead, (flags & ~0x23u) | KFILE_FLAG_NO_CACHE | KFILE_FLAG_RAW_PATH))
        {
            delete file;
            return nullptr;
        }
        return file;
    }
    return nullptr;
}

// Tells by pointer what was lent: the whole file stays open, one of the two handles becomes free
// again, and anything else was opened for this borrower alone and is deleted, outside the lock.
void CKPackage::ReleaseEntryFile(CKFile* file)
{
    if (!file || file == m_WholeFile)
        return;
    {
        KSystem::CMutexScope lock(m_Lock);
        for (SHandle& handle : m_Handles)
            if (handle.m_File == file)
            {
                handle.m_InUse = false;
                return;
            }
    }
    delete file;
}

// ---------------------------------------------------------------------------
// CKPackageManager

CKPackageManager::CKPackageManager() : m_Packages(16, KCollection::NO_MAXIMUM)
{
    m_Lock.Create();
    KAsyncFileInstall();
    // Done last: from here on the file system may call in from any thread, and those calls need
    // the lock.
    KFileSetProvider(this);
}

CKPackageManager::~CKPackageManager()
{
    // Unregisters before the packages go, so that file opens stop reaching this manager, and only
    // if no other provider has taken its place.
    if (KFileGetProvider() == this)
        KFileSetProvider(nullptr);
    // Packages are destroyed outside the lock: closing an asynchronous mount
    // waits for an open the worker is carrying out, and that open may be
    // looking a path up here. Latest mount first: a package opened from
    // inside another one may still be reading the other's memory.
    std::vector<CKPackage*> packages;
    {
        KSystem::CMutexScope lock(m_Lock);
        packages.assign(m_Packages.begin(), m_Packages.end());
        m_Packages.Free();
    }
    for (auto it = packages.rbegin(); it != packages.rend(); ++it)
        delete *it;
    m_Lock.Destroy();
}

CKPackageManager* CKPackageManager::Create()
{
    static KSystem::CMutex s_CreateLock{KSystem::CMutex::CREATED};
    // Makes the check and the construction one step, so that two threads calling at once get the
    // same manager.
    KSystem::CMutexScope lock(s_CreateLock);
    if (CKPackageManager* instance = GetInstance())
        return instance;
    return new CKPackageManager();
}

// The package is opened before it joins the list, so no lock is held while its table is read. An
// asynchronous mount is returned while still loading; use Wait to learn how it ended.
CKPackage* CKPackageManager::Mount(const char* path, u32 mode, const char* root)
{
    CKPackage* package = KPackNew<CKPackage>(KGetFileAllocator());
    if (!package)
        return nullptr;
    if (!package->Open(path, mode, root, nullptr))
    {
        delete package;
        return nullptr;
    }
    return Add(package);
}

// The data must stay valid until the package is unmounted, because OpenEntryFile may open further
// handles over it.
CKPackage* CKPackageManager::MountMemory(const void* data, u32 size, const char* name, u32 mode, const char* root)
{
    CKPackage* package = KPackNew<CKPackage>(KGetFileAllocator());
    if (!package)
        return nullptr;
    if (!package->OpenMemory(data, size, name, mode, root, nullptr))
    {
        delete package;
        return nullptr;
    }
    return Add(package);
}

CKPackage* CKPackageManager::Add(CKPackage* package)
{
    KSystem::CMutexScope lock(m_Lock);
    // A new package has priority 0, the lowest there is, so adding it at the end keeps the list
    // sorted and puts it behind all earlier mounts.
    m_Packages.PushBack(package);
    return package;
}

CKPackage* CKPackageManager::MountFolder(const char* folder, const char* root, KMemory::CAllocator* allocator)
{
    CKPackage* package = KPackNew<CKPackage>(KGetFileAllocator());
    if (!package)
        return nullptr;
    if (!package->OpenFolder(folder, root, allocator))
    {
        delete package;
        return nullptr;
    }
    return Add(package);
}

// Destroys the package, so entries found in it and files borrowed from it must no longer be in
// use.
bool CKPackageManager::Unmount(CKPackage* package)
{
    {
        KSystem::CMutexScope lock(m_Lock);
        u32 index = m_Packages.Find(package);
        if (!package || index >= m_Packages.GetCount())
            return false;
        m_Packages.RemoveAt(index);
    }
    // Outside the lock for the same reason as in the destructor: closing may wait for a worker
    // that needs the lock.
    delete package;
    return true;
}

// Searches in list order, so the package with the highest priority wins, and the earlier one among
// equals. The lock is released on return, so the entry and package pointers hold only as long as
// the package stays mounted.
const SKPackageEntry* CKPackageManager::FindResolved(const char* resolvedPath, CKPackage** packageOut)
{
    if (packageOut)
        *packageOut = nullptr;
    if (!resolvedPath)
        return nullptr;
    KSystem::CMutexScope lock(m_Lock);
    for (CKPackage* package : m_Packages)
    {
        if (!package->IsMounted())
            continue;
        if (const SKPackageEntry* entry = package->FindFullPath(resolvedPath))
        {
            if (packageOut)
                *packageOut = package;
            return entry;
        }
    }
    return nullptr;
}

const SKPackageEntry* CKPackageManager::FindEntry(const char* path, CKPackage** packageOut)
{
    char full[KFILE_MAX_PATH];
    if (!KFileResolvePath(path, 0, full, KFILE_MAX_PATH))
    {
        if (packageOut)
            *packageOut = nullptr;
        return nullptr;
    }
    return FindResolved(full, packageOut);
}

bool CKPackageManager::Exists(const char* path)
{
    // Folders count too, as a folder path also leads to an entry.
    return FindEntry(path) != nullptr;
}

void CKPackageManager::SetPriority(CKPackage* package, u32 priority)
{
    if (!package)
        return;
    KSystem::CMutexScope lock(m_Lock);
    package->SetPriorityValue(priority);
    // Sorted from high to low; stability keeps equal priorities in their present order. From A, B,
    // C, all at 0, giving C priority 5 yields C, A, B, and giving A 5 as well leaves it behind C.
    std::stable_sort(m_Packages.begin(), m_Packages.end(),
                     [](const CKPackage* a, const CKPackage* b) { return a->GetPriority() > b->GetPriority(); });
}

void CKPackageManager::Update()
{
    // Files of failed loads are collected under the lock and deleted after it, as PollAsync asks.
    std::vector<CKFile*> closed;
    {
        KSystem::CMutexScope lock(m_Lock);
        for (CKPackage* package : m_Packages)
        {
            CKFile* file = nullptr;
            package->PollAsync(false, &file);
            if (file)
                closed.push_back(file);
        }
    }
    for (CKFile* file : closed)
        delete file;
}

bool CKPackageManager::Wait(CKPackage* package)
{
    // The package's file is only touched under the lock (an update on
    // another thread may close it at any time); the wait itself is done on
    // the asynchronous manager by handle, which is safe once the file is gone.
    for (u32 round = 0;; ++round)
    {
        CKAsyncFileManager* asyncManager = nullptr;
        s32 handle = CKAsyncFileManager::INVALID_HANDLE;
        CKFile* closed = nullptr;
        bool done = false;
        bool mounted = false;
        {
            KSystem::CMutexScope lock(m_Lock);
            // Checked anew each round, because another thread may have unmounted the package
            // during the wait. The pointer is compared with the list before it is used.
            if (!package || m_Packages.Find(package) >= m_Packages.GetCount())
                return false;
            mounted = package->PollAsync(false, &closed);
            CKFile* file = package->GetWholeFile();
            // No file and not mounted means the load failed, so the answer is false.
            if (mounted || !file)
                done = true;
            else if (CKAsyncFile* async = dynamic_cast<CKAsyncFile*>(file))
            {
                // For a file of another kind both values stay unset, and the loop just polls with
                // a short sleep.
                asyncManager = async->GetManager();
                handle = async->GetHandle();
            }
        }
        delete closed;
        if (done)
            return mounted;
        // The first round goes straight to the wait. Later ones pause, so the loop doesn't spin if
        // the wait returns before the package can be mounted.
        if (round)
            KSystem::Sleep(1);
        if (asyncManager && handle != CKAsyncFileManager::INVALID_HANDLE)
            asyncManager->Wait(handle);
    }
}

u32 CKPackageManager::GetPackageCount()
{
    KSystem::CMutexScope lock(m_Lock);
    return m_Packages.GetCount();
}

CKPackage* CKPackageManager::GetPackage(u32 index)
{
    KSystem::CMutexScope lock(m_Lock);
    // The index is a place in priority order, so it can mean another package after a mount, an
    // unmount or SetPriority.
    return index < m_Packages.GetCount() ? m_Packages[index] : nullptr;
}

bool CKPackageManager::FindEntry(const char* resolvedPath, bool* readWhole)
{
    CKPackage* package = nullptr;
    const SKPackageEntry* entry = FindResolved(resolvedPath, &package);
    if (!entry)
        return false;
    // The same conditions under which FindAndOpen insists on a cached file; the two must be
    // changed together.
    if (readWhole)
        *readWhole = entry->IsCompressed() || package->GetWholeFile() != nullptr;
    return true;
}

// Opens an entry already found, as a cached or a streaming file, and gives null if that fails.
// Only the cached kind uses buffer and bufferSize.
CKFile* CKPackageManager::OpenRecord(CKPackage* package, const SKPackageEntry* entry, const char* resolvedPath,
                                     u32 mode, u32 flags, void* buffer, u32 bufferSize, KMemory::CAllocator* allocator,
                                     bool cached)
{
    flags |= KFILE_FLAG_RAW_PATH;
    if (cached)
    {
        CKCachePackedFile* file = KPackNewFile<CKCachePackedFile>(allocator);
        if (file && !file->OpenRecord(package, entry, resolvedPath, mode, flags, buffer, bufferSize))
        {
            delete file;
            file = nullptr;
        }
        return file;
    }
    CKPackedFile* file = KPackNewFile<CKPackedFile>(allocator);
    if (file && !file->OpenRecord(package, entry, resolvedPath, mode, flags))
    {
        delete file;
        file = nullptr;
    }
    return file;
}

// Unlike FindAndOpen, this leaves the choice between cached and streaming to the caller. Entries
// can only be read, so other modes give null.
CKFile* CKPackageManager::OpenEntry(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                                    KMemory::CAllocator* allocator, bool cached)
{
    if (mode != eRead)
        return nullptr;
    char path[KFILE_MAX_PATH];
    CKPackage* package = nullptr;
    const SKPackageEntry* entry = nullptr;
    if (KFileResolvePath(resolvedPath, KFILE_FLAG_RAW_PATH, path, KFILE_MAX_PATH))
        entry = FindResolved(path, &package);
    if (!entry)
        return nullptr;
    return OpenRecord(package, entry, path, mode, flags, buffer, bufferSize, allocator, cached);
}

// Looks up and opens in one call. found must not be null: it separates a path no package holds
// from one that is held but can't be opened this way, where the result is null and found is true.
CKFile* CKPackageManager::FindAndOpen(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                                      KMemory::CAllocator* allocator, bool cache, bool* found)
{
    CKPackage* package = nullptr;
    const SKPackageEntry* entry = FindResolved(resolvedPath, &package);
    *found = entry != nullptr;
    if (!entry || mode != eRead || (flags & KFILE_FLAG_BUFFERED))
        return nullptr;
    // A compressed entry, or one in a package held whole, is opened as a cached file even if the
    // caller didn't ask for that.
    cache = cache || entry->IsCompressed() || package->GetWholeFile() != nullptr;
    return OpenRecord(package, entry, resolvedPath, mode, flags, buffer, bufferSize, allocator, cache);
}

// Appends the folder's children from all mounted packages and returns how many were added. The
// lock is held throughout, so no package can be unmounted while its entries are being read.
u32 CKPackageManager::ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list)
{
    if (!resolvedFolder || !seen || !list)
        return 0;
    u32 added = 0;
    KSystem::CMutexScope lock(m_Lock);
    for (CKPackage* package : m_Packages)
    {
        if (!package->IsMounted())
            continue;
        const SKPackageEntry* folder = package->FindFullPath(resolvedFolder);
        if (!folder || !folder->IsFolder())
            continue;
        u32 first = folder->GetFirstChild();
        for (u32 i = 0; i < folder->GetChildCount(); ++i)
        {
            const SKPackageEntry* child = package->GetEntry(first + i);
            // Names already in seen are left out, whether the caller or an earlier package put
            // them there. If two packages hold a.txt, it is listed once, with the size from the
            // one of higher priority.
            if (!child || seen->Contains(child->m_Hash))
                continue;
            list->Append(package->GetEntryName(child), child->IsFolder(), child->m_Size);
            seen->Insert(child->m_Hash);
            ++added;
        }
    }
    return added;
}

// ---------------------------------------------------------------------------
// Package against folder

namespace
{

// Checks that every package entry has a counterpart on disk with the same name hash, kind and, for
// files, size. Contents are not compared, and extra files on disk don't count as a difference.
bool MatchFolder(CKPackage* package, const SKPackageEntry* folder, const CKFileList& list, int depth)
{
    // ReadHeader checks that child runs lie inside the table, not that they form a tree, so the
    // depth limit is what ends the recursion if a folder contains itself.
    if (depth > 64)
        return false;
    u32 first = folder->GetFirstChild();
    for (u32 i = 0; i < folder->GetChildCount(); ++i)
    {
        const SKPackageEntry* child = package->GetEntry(first + i);
        if (!child)
            return false;
        const CKFileListEntry* match = nullptr;
        for (CKFileListEntry* e = list.m_Head; e; e = e->m_Next)
            if (CKFileNameSet::HashName(e->m_Name) == child->m_Hash && (e->m_IsFolder != 0) == child->IsFolder())
            {
                match = e;
                break;
            }
        if (!match)
            return false;
        if (child->IsFolder())
        {
            if (!MatchFolder(package, child, match->m_Children, depth + 1))
                return false;
        }
        else if (match->m_Size != child->m_Size)
            return false;
    }
    return true;
}

} // namespace

bool KPackageMatchesFolder(CKPackage* package, const char* folder)
{
    // An asynchronous mount that is still loading has no table to compare, so it doesn't match.
    if (!package || !package->IsMounted() || !folder)
        return false;
    CKFileListEntry top;
    KFileFindFilesTree(folder, &top);
    const SKPackageEntry* root = package->GetEntry(0);
    return root && root->IsFolder() && MatchFolder(package, root, top.m_Children, 0);
}
