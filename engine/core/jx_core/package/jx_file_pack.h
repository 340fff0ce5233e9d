// Packages (.jxp) and the package manager.
//
// A package is one file holding a folder tree of entries, each stored plain,
// zlib- or LZO1X-compressed, found by the CRC-32 of its lower-cased path
// components. The manager keeps the mounted packages in search order; the
// file factory asks it first, so any path under a package's mount folder is
// served from the package. A disk folder can be mounted as a package too.
//
// File layout (u32 little-endian, no padding):
//   0  version 0x00050000 or 0x00040000
//   4  not used
//   8  entry count (non-zero)
//   12 CRC-32 of the entry table bytes
//   16 version 5: name pool size; 20: the pool (zero-terminated names)
//   then the table: count x 28-byte records; entry 0 is the root folder and
//   the children of a folder are consecutive records.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/system/jx_singleton.h"

constexpr u32 KPACKAGE_VERSION_4 = 0x00040000;
constexpr u32 KPACKAGE_VERSION_5 = 0x00050000;

// Entry flags.
enum : u32
{
    KPACKAGE_ENTRY_LZO = 0x1,
    KPACKAGE_ENTRY_ZLIB = 0x2,
    KPACKAGE_ENTRY_FOLDER = 0x4,
    KPACKAGE_ENTRY_COMPRESSED = KPACKAGE_ENTRY_LZO | KPACKAGE_ENTRY_ZLIB,
};

// Mount mode bits.
enum : u32
{
    KPACKAGE_MOUNT_ASYNC = 0x01, // load the whole package asynchronously (implies 0x02)
    KPACKAGE_MOUNT_WHOLE = 0x02, // read the whole package into memory at mount
    KPACKAGE_MOUNT_MASK = 0x9B,
};

// One 28-byte record of the entry table, as stored.
struct SKPackageEntry
{
    u32 m_Hash;       // CRC-32 of the lower-cased name
    u32 m_Flags;      // KPACKAGE_ENTRY_*
    u32 m_Checksum;   // KChecksum32 of the stored bytes
    u32 m_Size;       // decompressed size (0 for a folder)
    u32 m_NameOffset; // offset of the name in the pool
    u32 m_Offset;     // file: offset of the stored bytes; folder: child count
    u32 m_StoredSize; // file: stored byte count; folder: index of the first child

    bool IsFolder() const { return (m_Flags & KPACKAGE_ENTRY_FOLDER) != 0; }
    bool IsCompressed() const { return !IsFolder() && (m_Flags & KPACKAGE_ENTRY_COMPRESSED) != 0; }
    bool IsLzo() const { return (m_Flags & KPACKAGE_ENTRY_LZO) != 0; }
    u32 GetChildCount() const { return m_Offset; }
    u32 GetFirstChild() const { return m_StoredSize; }
};
static_assert(sizeof(SKPackageEntry) == 28, "package records are 28 bytes");

class CKPackage
{
public:
    enum EMounted : u32
    {
        eNotMounted = 0,
        ePackageFile = 1,
        eDiskFolder = 2,
    };

    CKPackage();
    ~CKPackage();
    CKPackage(const CKPackage&) = delete;
    CKPackage& operator=(const CKPackage&) = delete;

    // Opens a package file (under the data root) with the mount mode; root
    // null means the package path without its extension. With 0x01 the
    // header is read later (CKPackageManager::Update / Wait).
    bool Open(const char* path, u32 mode, const char* root, KMemory::CAllocator* allocator);
    // Mounts package bytes the caller keeps alive until the package closes;
    // name stands for the package file's path (the default root is made from
    // it). With 0x02 entries are served from the bytes as from a package
    // held whole; without it through read handles over the bytes, as a
    // streamed package file is read.
    bool OpenMemory(const void* data, u32 size, const char* name, u32 mode, const char* root,
                    KMemory::CAllocator* allocator);
    // Builds the table from a disk folder's tree (mounted = 2).
    bool OpenFolder(const char* folder, const char* root, KMemory::CAllocator* allocator);
    void Close();
    // Reads and checks the header and the whole table; mounted = 1 on
    // success. Any inconsistency (version, count, CRC, child ranges, name
    // offsets, data ranges) fails and frees what was read.
    bool ReadHeader(CKFile* file);

    // Walks the tree from the root for a path relative to the root (any
    // case, either separator). Null when nothing matches.
    const SKPackageEntry* FindEntry(const char* path) const;
    // A resolved path (normalised with '\\', as KFileResolvePath gives it)
    // with the root removed when it begins with it, then looked up.
    const SKPackageEntry* FindFullPath(const char* resolvedPath) const;

    // The file an entry is read through: the whole-package file, a pooled
    // handle, or a new read handle (disk folders: the entry's disk file).
    // path is the resolved path of the entry (used for disk folders).
    CKFile* OpenEntryFile(const char* path, KMemory::CAllocator* allocator, u32 flags);
    void ReleaseEntryFile(CKFile* file);

    bool IsMounted() const { return m_Mounted != eNotMounted; }
    u32 GetMounted() const { return m_Mounted; }
    u32 GetMode() const { return m_Mode; }
    u32 GetPriority() const { return m_Priority; }
    void SetPriorityValue(u32 priority) { m_Priority = priority; }
    const char* GetPath() const { return m_Path; }
    const CKFilePath& GetRoot() const { return m_Root; }
    const CKFilePath& GetFolderPath() const { return m_FolderPath; }
    CKFile* GetWholeFile() const { return m_WholeFile; }
    KMemory::CAllocator* GetAllocator() const { return m_Allocator; }

    u32 GetEntryCount() const { return m_Entries.GetCount(); }
    const SKPackageEntry* GetEntry(u32 index) const { return m_Entries.ElementAt(index); }
    u32 GetEntryIndex(const SKPackageEntry* entry) const;
    // The entry's name from the pool, "" when the package has none.
    const char* GetEntryName(const SKPackageEntry* entry) const;
    bool HasNames() const { return m_NamePool != nullptr; }

    // Polls an asynchronous mount; true once mounted. A mount whose file
    // failed is closed; with closedFile given, its file is handed out there
    // instead of destroyed (for callers that hold a lock).
    bool PollAsync(bool wait, CKFile** closedFile = nullptr);

private:
    struct SHandle
    {
        CKFile* m_File;
        bool m_InUse;
    };

    CKFile* OpenPackageFile(u32 flags, KMemory::CAllocator* allocator) const;
    CKFile* OpenMemoryHandle(KMemory::CAllocator* allocator) const;
    bool SetPaths(const char* path, const char* root);
    void FreeTable();
    // Child of a folder with a name hash (the first in table order), or 0.
    u32 FindChild(u32 folder, u32 hash) const;
    void BuildChildIndex();

    // Open addressing over (folder, hash) -> first child with that hash;
    // empty when the table's folders claim more children than a tree has.
    struct SChildSlot
    {
        u32 m_Folder;
        u32 m_Hash;
        u32 m_Child; // 0: free (the root is nobody's child)
    };

    u32 m_Mode;
    CKArray<SKPackageEntry> m_Entries;
    mutable KSystem::CMutex m_Lock;
    char* m_NamePool;
    u32 m_NamePoolSize;
    KMemory::CAllocator* m_Allocator;
    char m_Path[KFILE_MAX_PATH];
    CKFile* m_WholeFile;
    SHandle m_Handles[2];
    CKFilePath m_Root;
    CKFilePath m_FolderPath;
    u32 m_Mounted;
    u32 m_Priority;
    CKArray<SChildSlot> m_ChildIndex;
    const void* m_Memory; // the bytes of a package mounted from memory
    u32 m_MemorySize;
};

class CKPackageManager : public CKSingleton<CKPackageManager>, public IKFileProvider
{
public:
    CKPackageManager();
    ~CKPackageManager() override;

    // The instance, created when none exists.
    static CKPackageManager* Create();

    // root null: the package path without its extension. Null on failure.
    CKPackage* Mount(const char* path, u32 mode, const char* root);
    // Package bytes held by the caller (see CKPackage::OpenMemory).
    CKPackage* MountMemory(const void* data, u32 size, const char* name, u32 mode, const char* root);
    // root null: the data root.
    CKPackage* MountFolder(const char* folder, const char* root, KMemory::CAllocator* allocator);
    // False when the package is not mounted here.
    bool Unmount(CKPackage* package);

    // Path under the data root; packageOut (optional) receives the package.
    const SKPackageEntry* FindEntry(const char* path, CKPackage** packageOut = nullptr);
    // The same for a path already resolved by KFileResolvePath.
    const SKPackageEntry* FindResolved(const char* resolvedPath, CKPackage** packageOut = nullptr);
    bool Exists(const char* path);

    // Stores the priority and re-sorts the search order, highest first.
    void SetPriority(CKPackage* package, u32 priority);
    // Reads the headers of asynchronous mounts whose file has arrived.
    void Update();
    // Waits for the package's asynchronous file, then reads its header.
    bool Wait(CKPackage* package);

    u32 GetPackageCount();
    CKPackage* GetPackage(u32 index);

    // IKFileProvider.
    bool FindEntry(const char* resolvedPath, bool* readWhole) override;
    CKFile* OpenEntry(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                      KMemory::CAllocator* allocator, bool cached) override;
    CKFile* FindAndOpen(const char* resolvedPath, u32 mode, u32 flags, void* buffer, u32 bufferSize,
                        KMemory::CAllocator* allocator, bool cache, bool* found) override;
    u32 ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list) override;

private:
    CKPackage* Add(CKPackage* package);
    static CKFile* OpenRecord(CKPackage* package, const SKPackageEntry* entry, const char* resolvedPath, u32 mode,
                              u32 flags, void* buffer, u32 bufferSize, KMemory::CAllocator* allocator, bool cached);

    CKArray<CKPackage*> m_Packages;
    KSystem::CMutex m_Lock;
};

// True when every entry of the package, folder by folder, has an entry with
// the same hash and kind in the disk folder's tree, and every file the same
// size.
bool KPackageMatchesFolder(CKPackage* package, const char* folder);
