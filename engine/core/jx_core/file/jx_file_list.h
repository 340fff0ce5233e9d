// Folder listings: a singly linked list of entries (bare name, folder flag,
// size, nested children for recursive listings), filled from the mounted
// packages first and then from the disk; a package entry hides the disk
// entry of the same name.
#pragma once

#include "jx_core/file/jx_file.h"

struct CKFileListEntry;

struct CKFileList
{
    CKFileList() : m_Head(nullptr), m_Tail(nullptr), m_Count(0) {}
    ~CKFileList() { Clear(); }
    CKFileList(const CKFileList&) = delete;
    CKFileList& operator=(const CKFileList&) = delete;

    // Frees every entry (each entry's children first) and leaves the list empty.
    void Clear();
    // Appends a new entry (from the current allocator) at the tail.
    CKFileListEntry* Append(const char* name, bool isFolder, u32 size);
    // First entry with this name (compared without case), or null.
    CKFileListEntry* Find(const char* name) const;

    CKFileListEntry* m_Head;
    CKFileListEntry* m_Tail;
    u32 m_Count;
};

struct CKFileListEntry
{
    CKFileListEntry() : m_IsFolder(0), m_Size(0), m_Next(nullptr) { m_Name[0] = 0; }

    char m_Name[KFILE_MAX_PATH]; // bare file or folder name, no path
    u32 m_IsFolder;              // 1 for a folder
    u32 m_Size;                  // low 32 bits of the size in bytes
    CKFileList m_Children;       // filled by the recursive listing only
    CKFileListEntry* m_Next;
};

// The set of name hashes (case-folding CRC-32 of the bare names) already
// listed, shared by the package half and the disk half of a listing.
class CKFileNameSet
{
public:
    CKFileNameSet();
    ~CKFileNameSet();
    CKFileNameSet(const CKFileNameSet&) = delete;
    CKFileNameSet& operator=(const CKFileNameSet&) = delete;

    bool Contains(u32 hash) const;
    // False when the hash was present already.
    bool Insert(u32 hash);
    void Clear();
    u32 GetCount() const;

    // Hash of a bare name as the listing computes it.
    static u32 HashName(const char* name);

private:
    struct Impl;
    Impl* m_Impl;
};

// Lists a folder (under the data root) into list: mounted packages first, in
// mount order, then the disk; "." and ".." are skipped. Answers the number of
// entries added.
u32 KFileFindFiles(const char* folder, CKFileList* list);
// The same into entry's children, recursively; entry becomes a folder.
// Answers the number of entries added at every level.
u32 KFileFindFilesTree(const char* folder, CKFileListEntry* entry);
