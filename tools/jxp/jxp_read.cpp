/*
 * Lists and extracts packages through the engine's package manager, so the result shows what the
 * engine itself sees. Both jobs mount the package for their own duration and walk its record tree
 * from record 0, the root. The walk visits a record once at most and stops at a fixed depth, which
 * lets it end even on a table whose folders point back at each other. Listing copies each record's
 * fields; extraction first collects the records with their parents, then creates folders and
 * writes files in that order. Nameless records appear under their hash in both.
 */
#include "jxp.h"

#include "cli/tool_cli.h"

#include "jx_core/package/jx_file_pack.h"
#include "jx_core/package/jx_file_packed.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace JxJxp
{

namespace
{

// A mount of the package for the time of one listing or extraction.
class CMount
{
public:
    // A mount that fails shows as a null Get(), which callers must test before use.
    CMount(const std::string& osPackage, bool whole)
    {
        m_Manager = CKPackageManager::Create();
        m_Package = m_Manager->Mount(EnginePath(osPackage).c_str(), whole ? u32(KPACKAGE_MOUNT_WHOLE) : 0u, nullptr);
    }
    // Unmounting here covers every early return. The package and the entries taken from it are to
    // be used only while this object lives.
    ~CMount()
    {
        if (m_Package)
            m_Manager->Unmount(m_Package);
    }
    CKPackage* Get() const { return m_Package; }

private:
    CKPackageManager* m_Manager;
    CKPackage* m_Package;
};

// Zero padded to eight digits: 0x1a2b gives "#00001a2b", ten bytes with the closing zero.
std::string HashName(u32 hash)
{
    char text[16];
    std::snprintf(text, sizeof(text), "#%08x", hash);
    return text;
}

// Walks the tree depth first; every record is visited at most once (a table
// may point two folders at one block), and the depth is bounded.
template <class F>
void Walk(CKPackage* package, u32 folderIndex, const std::string& prefix, int depth, std::set<u32>& seen, F&& visit)
{
    const SKPackageEntry* folder = package->GetEntry(folderIndex);
    if (!folder || !folder->IsFolder() || depth > 64)
        return;
    // A folder's children are one run of neighbouring records, so the first index and the count
    // are enough to find them.
    for (u32 i = 0; i < folder->GetChildCount(); ++i)
    {
        u32 index = folder->GetFirstChild() + i;
        const SKPackageEntry* child = package->GetEntry(index);
        // The index is marked before the descent; a folder that leads back to a record already
        // seen is cut off here and does not loop.
        if (!child || !seen.insert(index).second)
            continue;
        std::string name = package->GetEntryName(child);
        std::string path = prefix + (name.empty() ? HashName(child->m_Hash) : name);
        // The folder is visited before its children, so a listing shows it above its contents.
        visit(index, child, name, path);
        if (child->IsFolder())
            Walk(package, index, path + "/", depth + 1, seen, visit);
    }
}

// Why a package did not mount: the system's reason when the file cannot be
// read at all, else that its bytes are no package.
std::string MountFailure(const std::string& osPackage)
{
    // Reads the file again only to learn whether the system can open it; the bytes themselves are
    // not looked at.
    std::vector<u8> bytes;
    std::string error;
    if (!JxToolCli::ReadFile(osPackage, bytes, &error))
        return error;
    return osPackage + " is not a package the engine mounts";
}

// A name that passes becomes one component of an OS path. With a separator or ".." it could name a
// place outside the folder of its parent.
bool PlainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7F)
            return false;
    return true;
}

} // namespace

// Entries are appended to *out, which is not cleared first.
bool ListPackage(const std::string& osPackage, bool whole, std::vector<SListedEntry>* out, std::string* error)
{
    CMount mount(osPackage, whole);
    CKPackage* package = mount.Get();
    if (!package)
    {
        if (error)
            *error = MountFailure(osPackage);
        return false;
    }
    std::set<u32> seen;
    Walk(package, 0, "", 0, seen,
         [&](u32, const SKPackageEntry* entry, const std::string&, const std::string& path)
         {
             SListedEntry listed;
             listed.m_Path = path;
             listed.m_IsFolder = entry->IsFolder();
             listed.m_Flags = entry->m_Flags;
             listed.m_Size = entry->m_Size;
             // For a folder record this field holds the index of the first child and no byte
             // count, so it is listed as 0.
             listed.m_StoredSize = entry->IsFolder() ? 0 : entry->m_StoredSize;
             out->push_back(listed);
         });
    return true;
}

std::string FormatListing(const std::vector<SListedEntry>& entries)
{
    std::string text;
    for (const SListedEntry& entry : entries)
    {
        // Holds just the fixed columns, 35 characters at the most; the path is added to the string
        // separately, so its length does not matter.
        char line[64];
        if (entry.m_IsFolder)
            std::snprintf(line, sizeof(line), "folder -     %10s %10s ", "-", "-");
        else
        {
            // LZO is tested first, so a record carrying both flags is shown as lzo.
            const char* storage = (entry.m_Flags & KPACKAGE_ENTRY_LZO)    ? "lzo  "
                                  : (entry.m_Flags & KPACKAGE_ENTRY_ZLIB) ? "zlib "
                                                                          : "plain";
            std::snprintf(line, sizeof(line), "file   %s %10u %10u ", storage, entry.m_Size, entry.m_StoredSize);
        }
        text += line;
        text += entry.m_Path;
        text += '\n';
    }
    return text;
}

bool ExtractPackage(const std::string& osPackage, const std::string& osFolder, u32* written, std::string* error)
{
    namespace fs = std::filesystem;
    // Set before anything can fail, so the count is valid even when the mount does not succeed.
    if (written)
        *written = 0;
    CMount mount(osPackage, false);
    CKPackage* package = mount.Get();
    if (!package)
    {
        if (error)
            *error = MountFailure(osPackage);
        return false;
    }
    bool ok = true;
    std::string failures;
    // OS path of each folder record written so far.
    std::map<u32, fs::path> folders;
    // Record 0 is the package root and stands for the output folder itself. The other folders are
    // added once they exist on disk.
    folders[0] = fs::path(osFolder);
    if (!JxToolCli::MakeFolders(osFolder, error))
        return false;

    // Keeps the parent's index, which Walk does not hand to its visitor; extraction needs it to
    // find the OS folder and to tell equal names apart.
    struct SItem
    {
        u32 m_Index;
        u32 m_Parent;
        std::string m_Name;
        std::string m_Path;
    };
    std::vector<SItem> items;
    std::set<u32> seen;
    struct SWalker
    {
        // Follows the same rules as Walk (depth limit, one visit a record, hash for a missing
        // name), so a change to one belongs in the other too. Parents are stored before their
        // children.
        static void Run(CKPackage* package, u32 folderIndex, const std::string& prefix, int depth, std::set<u32>& seen,
                        std::vector<SItem>& items)
        {
            const SKPackageEntry* folder = package->GetEntry(folderIndex);
            if (!folder || !folder->IsFolder() || depth > 64)
                return;
            for (u32 i = 0; i < folder->GetChildCount(); ++i)
            {
                u32 index = folder->GetFirstChild() + i;
                const SKPackageEntry* child = package->GetEntry(index);
                if (!child || !seen.insert(index).second)
                    continue;
                std::string name = package->GetEntryName(child);
                std::string path = prefix + (name.empty() ? HashName(child->m_Hash) : name);
                items.push_back({index, folderIndex, name, path});
                if (child->IsFolder())
                    Run(package, index, path + "/", depth + 1, seen, items);
            }
        }
    };
    SWalker::Run(package, 0, "", 0, seen, items);

    // Names taken so far in each folder, by the folder's record index.
    std::map<u32, std::set<std::string>> usedNames;
    for (const SItem& item : items)
    {
        const SKPackageEntry* entry = package->GetEntry(item.m_Index);
        // A folder is visited before its children.
        auto parent = folders.find(item.m_Parent);
        // The parent is missing when its folder could not be created. A skipped folder is not
        // recorded either, so everything below it is passed over in turn, with the one message
        // already noted.
        if (parent == folders.end())
            continue;
        std::string name = PlainFileName(item.m_Name) ? item.m_Name : HashName(entry->m_Hash);
        // The first record keeps the name; a later one with the same spelling becomes
        // "#<hash>_<index>", where the index differs for every record. Upper and lower case count
        // as different here.
        if (!usedNames[item.m_Parent].insert(name).second)
            name = HashName(entry->m_Hash) + "_" + std::to_string(item.m_Index);
        fs::path target = parent->second / name;
        if (entry->IsFolder())
        {
            std::string why;
            if (!JxToolCli::MakeFolders(target.string(), &why))
            {
                ok = false;
                failures += why + "\n";
                continue;
            }
            folders[item.m_Index] = target;
            continue;
        }
        CKCachePackedFile file;
        std::string bytes;
        // A record that does not open is noted and the loop goes on, so one damaged entry does not
        // cost the others.
        if (!file.OpenRecord(package, entry, item.m_Path.c_str(), eRead, 0, nullptr, 0))
        {
            ok = false;
            failures += "cannot read the entry " + item.m_Path + ": its stored bytes do not read or decode\n";
            continue;
        }
        // The content is copied out of the file's buffer before Close, and the copy is what gets
        // written.
        bytes.assign(static_cast<const char*>(file.GetCacheBuffer()), file.GetFileSize());
        file.Close();
        std::string why;
        if (!WriteOsFile(target.string(), bytes, &why))
        {
            ok = false;
            failures += why + "\n";
            continue;
        }
        // Counts files that reached the disk; folders are not included.
        if (written)
            ++*written;
    }
    if (!ok && error)
        *error = failures;
    return ok;
}

} // namespace JxJxp
