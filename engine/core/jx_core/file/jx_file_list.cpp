/*
 * Collects the contents of a folder into a linked list that the caller owns, either one level deep
 * or as a tree. A listing resolves the folder to a full path, lets the mounted provider append its
 * entries and then walks the disk through a callback. A set of name hashes links the two halves:
 * the provider half has to come before the disk half that consults it, and a tree listing empties
 * the set again for every folder.
 */
#include "jx_core/file/jx_file_list.h"

#include "jx_core/file/jx_file_system.h"
#include "jx_core/names/jx_crc32.h"

#include "host/file/host_file.h"

#include <cstring>
#include <unordered_set>

// ---------------------------------------------------------------------------
// CKFileList

void CKFileList::Clear()
{
    CKFileListEntry* entry = m_Head;
    while (entry)
    {
        // Read before the delete, because the link lives inside the entry being freed.
        CKFileListEntry* next = entry->m_Next;
        entry->m_Children.Clear();
        delete entry;
        entry = next;
    }
    m_Head = nullptr;
    m_Tail = nullptr;
    m_Count = 0;
}

CKFileListEntry* CKFileList::Append(const char* name, bool isFolder, u32 size)
{
    CKFileListEntry* entry = new CKFileListEntry();
    if (name)
    {
        // A name longer than KFILE_MAX_PATH - 1 is cut; strncpy writes no terminator in that case,
        // so the last byte is set by hand.
        std::strncpy(entry->m_Name, name, KFILE_MAX_PATH - 1);
        entry->m_Name[KFILE_MAX_PATH - 1] = 0;
    }
    entry->m_IsFolder = isFolder ? 1 : 0;
    entry->m_Size = size;
    if (m_Tail)
        m_Tail->m_Next = entry;
    else
        m_Head = entry;
    m_Tail = entry;
    ++m_Count;
    return entry;
}

CKFileListEntry* CKFileList::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (CKFileListEntry* entry = m_Head; entry; entry = entry->m_Next)
    {
        const char* a = entry->m_Name;
        const char* b = name;
        for (; *a && *b; ++a, ++b)
        {
            char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
            char y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
            if (x != y)
                break;
        }
        // Both texts must end together: "tex" against "texture" leaves the loop with b at the
        // second 't' and does not match.
        if (*a == 0 && *b == 0)
            return entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// CKFileNameSet

struct CKFileNameSet::Impl
{
    std::unordered_set<u32> m_Hashes;
};

CKFileNameSet::CKFileNameSet() : m_Impl(new Impl())
{
    m_Impl->m_Hashes.reserve(128);
}

CKFileNameSet::~CKFileNameSet()
{
    delete m_Impl;
}

bool CKFileNameSet::Contains(u32 hash) const
{
    return m_Impl->m_Hashes.count(hash) != 0;
}

bool CKFileNameSet::Insert(u32 hash)
{
    return m_Impl->m_Hashes.insert(hash).second;
}

void CKFileNameSet::Clear()
{
    m_Impl->m_Hashes.clear();
}

u32 CKFileNameSet::GetCount() const
{
    return u32(m_Impl->m_Hashes.size());
}

u32 CKFileNameSet::HashName(const char* name)
{
    // The case-folding CRC-32: the same value a package stores for the
    // lower-cased name.
    return KCRC32StringNoCase(name ? name : "");
}

// ---------------------------------------------------------------------------
// Listing

namespace
{

struct SListContext
{
    CKFileNameSet* m_Seen;
    CKFileList* m_List;
    u32 m_Added;
};

void OnDiskEntry(const JxHost::FolderEntry& entry, void* context)
{
    SListContext* ctx = static_cast<SListContext*>(context);
    // Append would cut a longer name into one that is not on the disk, so the entry is left out.
    if (std::strlen(entry.m_Name) >= KFILE_MAX_PATH)
        return;
    u32 hash = CKFileNameSet::HashName(entry.m_Name);
    // A package entry of the same name hides the disk entry.
    if (ctx->m_Seen->Contains(hash))
        return;
    // The size keeps its low 32 bits: a 5 GiB file is listed as 1 GiB.
    ctx->m_List->Append(entry.m_Name, entry.m_IsFolder, u32(entry.m_Size));
    ++ctx->m_Added;
}

bool ResolveFolder(const char* folder, char* full)
{
    // One byte of the buffer is held back for the separator that may be added below.
    if (!KFileResolvePath(folder ? folder : "", 0, full, KFILE_MAX_PATH - 1))
        return false;
    size_t n = std::strlen(full);
    if (n == 0 || full[n - 1] != '\\')
    {
        full[n] = '\\';
        full[n + 1] = 0;
    }
    return true;
}

u32 FindFiles(const char* folder, CKFileList* list, CKFileNameSet* seen)
{
    if (!list)
        return 0;
    char full[KFILE_MAX_PATH];
    if (!ResolveFolder(folder, full))
        return 0;
    u32 added = 0;
    if (IKFileProvider* provider = KFileGetProvider())
        added += provider->ListFolder(full, seen, list);
    // The disk half only looks names up and does not add them to the set, so running it first
    // would list a name found in both places twice.
    SListContext ctx = {seen, list, 0};
    JxHost::FolderList(full, OnDiskEntry, &ctx, nullptr);
    return added + ctx.m_Added;
}

u32 FindFilesTree(const char* folder, CKFileListEntry* entry, CKFileNameSet* seen)
{
    entry->m_IsFolder = 1;
    // One set serves the whole recursion: this level's listing is complete before a child folder
    // is entered, so the child may empty the set.
    seen->Clear();
    u32 count = FindFiles(folder, &entry->m_Children, seen);
    size_t folderLength = std::strlen(folder);
    for (CKFileListEntry* child = entry->m_Children.m_Head; child; child = child->m_Next)
    {
        if (!child->m_IsFolder)
            continue;
        char path[KFILE_MAX_PATH];
        size_t nameLength = std::strlen(child->m_Name);
        bool needSeparator = folderLength > 0 && folder[folderLength - 1] != '\\' && folder[folderLength - 1] != '/';
        // The 2 covers the trailing separator and the terminator. A folder whose path would not
        // fit stays in the list, without children.
        if (folderLength + needSeparator + nameLength + 2 > KFILE_MAX_PATH)
            continue;
        std::memcpy(path, folder, folderLength);
        size_t n = folderLength;
        if (needSeparator)
            path[n++] = '\\';
        std::memcpy(path + n, child->m_Name, nameLength);
        n += nameLength;
        path[n++] = '\\';
        path[n] = 0;
        count += FindFilesTree(path, child, seen);
    }
    return count;
}

} // namespace

u32 KFileFindFiles(const char* folder, CKFileList* list)
{
    // The set starts empty on each call and entries already in the list are not compared, so
    // listing into the same list twice repeats the names.
    CKFileNameSet seen;
    return FindFiles(folder, list, &seen);
}

u32 KFileFindFilesTree(const char* folder, CKFileListEntry* entry)
{
    if (!entry || !folder)
        return 0;
    CKFileNameSet seen;
    return FindFilesTree(folder, entry, &seen);
}
