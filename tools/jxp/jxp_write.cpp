/*
 * Collects entries from a folder or a list file and lays them out as a package. BuildPackage runs
 * in stages: entry paths become a tree, the tree becomes a numbered table, the names go into a
 * pool, and the contents are compressed one after another while the records are filled in. The
 * output is header, pool (version 5), table, data, and since records hold absolute offsets, the
 * sizes of the first three must be known before any data is placed. AddFolder and ReadEntryList
 * append to a caller's list and can be combined. OS file access goes through the shared tool
 * helpers.
 */
#include "jxp.h"

#include "cli/tool_cli.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_checksum.h"
#include "jx_core/package/jx_file_pack.h"

#include <lzo/lzo1x.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace JxJxp
{

namespace
{

// Changes ASCII letters only and ignores the locale, so the same name hashes alike on every
// machine; other bytes, such as those of UTF-8 letters, stay as they are.
std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// One file or folder of the tree. m_Children owns the nodes and keeps the order in which they were
// added; the two maps merely point into it, for finding a name again and for spotting equal
// hashes. m_Input stays null for folders, and for files it points into the caller's entries, which
// must not move during the build. m_Index is the node's place in the table, set once the tree is
// complete.
struct SNode
{
    std::string m_Name;
    bool m_IsFolder = false;
    const SInputEntry* m_Input = nullptr;
    std::vector<std::unique_ptr<SNode>> m_Children;
    std::map<std::string, SNode*> m_ByLowerName;
    std::map<u32, SNode*> m_ByHash;
    u32 m_Index = 0;
};

// Puts the stored form of in into *out. Plain data is copied unchanged, and a compressed result is
// kept even when it is larger than the input.
bool Compress(EStorage storage, const std::string& in, std::string* out)
{
    if (storage == eStoreZlib)
    {
        // Starts as the worst-case size and comes back as the real one, to which the string is
        // then cut.
        uLongf length = compressBound(uLong(in.size()));
        out->resize(length);
        if (compress2(reinterpret_cast<Bytef*>(&(*out)[0]), &length, reinterpret_cast<const Bytef*>(in.data()),
                      uLong(in.size()), Z_BEST_COMPRESSION) != Z_OK)
            return false;
        out->resize(length);
        return true;
    }
    if (storage == eStoreLzo)
    {
        if (lzo_init() != LZO_E_OK)
            return false;
        std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
        // Data that does not compress grows a little, so the buffer needs spare room: 1600 input
        // bytes get 1600 + 100 + 67 = 1767.
        out->resize(in.size() + in.size() / 16 + 64 + 3);
        lzo_uint length = out->size();
        if (lzo1x_999_compress(reinterpret_cast<const unsigned char*>(in.data()), in.size(),
                               reinterpret_cast<unsigned char*>(&(*out)[0]), &length, work.data()) != LZO_E_OK)
            return false;
        out->resize(length);
        return true;
    }
    *out = in;
    return true;
}

// Lowest byte first, whatever the machine: 0x12345678 is written as 78 56 34 12.
void PutU32(std::string* out, u32 value)
{
    char bytes[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
    out->append(bytes, 4);
}

} // namespace

// Upper and lower case are equal, and "lzo1x" is taken as another spelling of "lzo". *out is left
// alone when the text is unknown.
bool ParseStorage(const std::string& text, EStorage* out)
{
    std::string t = Lower(text);
    if (t == "plain")
        *out = eStorePlain;
    else if (t == "zlib")
        *out = eStoreZlib;
    else if (t == "lzo" || t == "lzo1x")
        *out = eStoreLzo;
    else
        return false;
    return true;
}

// ParseStorage reads each of these names back to the same value.
const char* StorageName(EStorage storage)
{
    switch (storage)
    {
    case eStoreZlib:
        return "zlib";
    case eStoreLzo:
        return "lzo";
    default:
        return "plain";
    }
}

bool BuildPackage(const std::vector<SInputEntry>& entries, u32 version, std::string* out, std::string* error)
{
    auto fail = [&](const std::string& message)
    {
        if (error)
            *error = message;
        return false;
    };
    // The version may be given as the plain number or as the engine's constant; both lead to the
    // same output.
    if (version != 4 && version != 5 && version != KPACKAGE_VERSION_4 && version != KPACKAGE_VERSION_5)
        return fail("unknown package version");
    const bool v5 = version == 5 || version == KPACKAGE_VERSION_5;

    // The tree.
    SNode root;
    root.m_IsFolder = true;
    for (const SInputEntry& entry : entries)
    {
        // Empty parts are dropped, so "/a//b/" and "a\b" name the same entry. A path made of
        // separators alone has no parts and is refused.
        std::vector<std::string> parts;
        std::string part;
        for (char c : entry.m_Path)
        {
            if (c == '/' || c == '\\')
            {
                if (!part.empty())
                    parts.push_back(part);
                part.clear();
            }
            else
                part += c;
        }
        if (!part.empty())
            parts.push_back(part);
        if (parts.empty())
            return fail("empty entry path");
        SNode* folder = &root;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const bool last = i + 1 == parts.size();
            // Every part before the last is a folder, whether or not it has an entry of its own.
            const bool wantFolder = !last || entry.m_IsFolder;
            const std::string lower = Lower(parts[i]);
            auto found = folder->m_ByLowerName.find(lower);
            if (found != folder->m_ByLowerName.end())
            {
                SNode* node = found->second;
                // An existing node may be met again only as a folder. Listing "a/x" and then the
                // empty folder "a" is fine; a second "a/x", or a file called "a", is not.
                if (node->m_IsFolder != wantFolder || (!wantFolder))
                    return fail("entry given twice or as file and folder: " + entry.m_Path);
                folder = node;
                continue;
            }
            // Records carry the hash of the lower-case name, and version 4 stores no names at all,
            // so two siblings with equal hashes could not be told apart.
            u32 hash = KCRC32String(lower.c_str());
            if (folder->m_ByHash.count(hash))
                return fail("two names in one folder share a hash: " + entry.m_Path);
            std::unique_ptr<SNode> node(new SNode());
            // The first spelling wins: after "Data/a", the entry "data/b" goes into the same
            // folder, which stays "Data".
            node->m_Name = parts[i];
            node->m_IsFolder = wantFolder;
            if (!wantFolder)
                node->m_Input = &entry;
            // Taken before the move below, which leaves node empty.
            SNode* raw = node.get();
            folder->m_ByLowerName[lower] = raw;
            folder->m_ByHash[hash] = raw;
            folder->m_Children.push_back(std::move(node));
            folder = raw;
        }
    }

    // Table order: each folder's children as one block, depth first.
    std::vector<SNode*> order;
    order.push_back(&root);
    struct SOrder
    {
        // Numbers all children of a folder before going into any of them, because a record can
        // describe its children only as a first index and a count. With a folder a holding x, and
        // a file b beside it, the order is root 0, a 1, b 2, x 3.
        static void Add(SNode* folder, std::vector<SNode*>& order)
        {
            for (auto& child : folder->m_Children)
            {
                child->m_Index = u32(order.size());
                order.push_back(child.get());
            }
            for (auto& child : folder->m_Children)
                if (child->m_IsFolder)
                    Add(child.get(), order);
        }
    };
    SOrder::Add(&root, order);
    if (order.size() > 0x0FFFFFFF)
        return fail("too many entries");

    // Name pool: the root's empty name first.
    std::string pool(1, '\0');
    // Offset 0 points at the empty name that opens the pool. The root keeps it, and so does every
    // record in version 4, where no pool is written.
    std::vector<u32> nameOffsets(order.size(), 0);
    if (v5)
        for (size_t i = 1; i < order.size(); ++i)
        {
            nameOffsets[i] = u32(pool.size());
            pool += order[i]->m_Name;
            pool += '\0';
        }

    // Four 32-bit fields make 16 bytes; version 5 adds the pool's size and the pool itself. This
    // must match what is written further down, or all data offsets are wrong.
    const u64 headerSize = v5 ? 20 + pool.size() : 16;
    // The table is written as seven 32-bit fields a record, so the offsets hold only while
    // sizeof(SKPackageEntry) is 28.
    const u64 tableSize = u64(order.size()) * sizeof(SKPackageEntry);
    std::vector<SKPackageEntry> table(order.size());
    std::string data;
    for (size_t i = 0; i < order.size(); ++i)
    {
        SNode* node = order[i];
        SKPackageEntry& record = table[i];
        // Hashed from the lower-case name exactly as in the check for collisions above; the root
        // has no name and gets 0.
        record.m_Hash = i == 0 ? 0 : KCRC32String(Lower(node->m_Name).c_str());
        record.m_NameOffset = nameOffsets[i];
        if (node->m_IsFolder)
        {
            record.m_Flags = KPACKAGE_ENTRY_FOLDER;
            record.m_Checksum = 0;
            record.m_Size = 0;
            // Folders use two fields differently from files: m_Offset is the number of children
            // and m_StoredSize the table index of the first one. An empty folder has 0 in both.
            record.m_Offset = u32(node->m_Children.size());
            record.m_StoredSize = node->m_Children.empty() ? 0 : node->m_Children.front()->m_Index;
            continue;
        }
        const SInputEntry& input = *node->m_Input;
        std::string stored;
        if (!Compress(input.m_Storage, input.m_Data, &stored))
            return fail("compression failed: " + input.m_Path);
        // Counted from the start of the package. In version 4, a root with a single file puts that
        // file's data at 16 + 2 * 28 = 72.
        const u64 offset = headerSize + tableSize + data.size();
        // Checked in 64 bits before the casts below, which would silently drop the upper half. The
        // end of the data is tested, not just its start.
        if (input.m_Data.size() > 0xFFFFFFFFu || offset + stored.size() > 0xFFFFFFFFu)
            return fail("package larger than 4 GB");
        record.m_Flags = u32(input.m_Storage);
        // Covers the stored bytes, so it can be verified without unpacking them.
        record.m_Checksum = KChecksum32(stored.data(), u32(stored.size()));
        record.m_Size = u32(input.m_Data.size());
        record.m_Offset = u32(offset);
        record.m_StoredSize = u32(stored.size());
        data += stored;
    }

    // Nothing is written to *out before this point, so a failed build leaves the caller's string
    // unchanged.
    out->clear();
    PutU32(out, v5 ? KPACKAGE_VERSION_5 : KPACKAGE_VERSION_4);
    PutU32(out, 0);
    PutU32(out, u32(order.size()));
    // Taken over the table in memory, whereas the records go out field by field. The two agree
    // only if the struct holds these seven values in the written order, without padding, on a
    // little-endian machine; a change to the struct or to the loop below must keep that.
    PutU32(out, KCRC32Buffer(table.data(), u32(tableSize)));
    if (v5)
    {
        PutU32(out, u32(pool.size()));
        out->append(pool);
    }
    for (const SKPackageEntry& record : table)
    {
        PutU32(out, record.m_Hash);
        PutU32(out, record.m_Flags);
        PutU32(out, record.m_Checksum);
        PutU32(out, record.m_Size);
        PutU32(out, record.m_NameOffset);
        PutU32(out, record.m_Offset);
        PutU32(out, record.m_StoredSize);
    }
    out->append(data);
    return true;
}

bool ReadOsFile(const std::string& osPath, std::string* out, std::string* error)
{
    return JxToolCli::ReadFile(osPath, *out, error);
}

bool WriteOsFile(const std::string& osPath, const std::string& bytes, std::string* error)
{
    return JxToolCli::WriteFile(osPath, bytes.data(), bytes.size(), error);
}

// Makes the path absolute from the current folder, so "/data/a.jxp" becomes "Z:/data/a.jxp". A
// failure to do so is not reported.
std::string EnginePath(const std::string& osPath)
{
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(osPath, ignored).string();
    return "Z:" + absolute;
}

bool AddFolder(const std::string& osFolder, EStorage storage, std::vector<SInputEntry>* entries, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The test can fail with ec clear, for instance on a plain file; the message is then worked
    // out by asking whether the path exists.
    if (!fs::is_directory(osFolder, ec))
    {
        if (error)
            *error = "cannot read the folder " + osFolder + ": " +
                     (ec                         ? ec.message()
                      : fs::exists(osFolder, ec) ? "Not a directory"
                                                 : "No such file or directory");
        return false;
    }
    std::vector<fs::path> paths;
    // An error ends the loop just as the last entry does, so ec has to be tested afterwards to
    // tell a full listing from a broken one.
    for (fs::recursive_directory_iterator it(osFolder, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(it->path());
    if (ec)
    {
        if (error)
            *error = "cannot list " + osFolder + ": " + ec.message();
        return false;
    }
    // The system returns directory entries in no fixed order; sorting gives the same package for
    // the same folder content.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths)
    {
        // Relative to the folder given and with '/' between the parts, so the folder's own name
        // does not appear in the package.
        std::string relative = fs::relative(path, osFolder, ec).generic_string();
        SInputEntry entry;
        entry.m_Path = relative;
        entry.m_Storage = storage;
        if (fs::is_directory(path, ec))
        {
            // A folder with content needs no entry, because BuildPackage creates it from the paths
            // of what lies inside.
            if (!fs::is_empty(path, ec))
                continue;
            entry.m_IsFolder = true;
        }
        else if (!ReadOsFile(path.string(), &entry.m_Data, error))
            return false;
        entries->push_back(std::move(entry));
    }
    return true;
}

bool ReadEntryList(const std::string& osListFile, std::vector<SInputEntry>* entries, std::string* error)
{
    std::string text;
    if (!ReadOsFile(osListFile, &text, error))
        return false;
    std::filesystem::path base = std::filesystem::path(osListFile).parent_path();
    std::istringstream lines(text);
    std::string line;
    u32 number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        // Lists with Windows line ends would otherwise carry the '\r' into the source file name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string storageText, path, source;
        fields >> storageText >> path;
        // Takes the rest of the line, so a source name may contain spaces while a package path may
        // not: "zlib ui/a.png my art/a.png" reads the file "my art/a.png".
        std::getline(fields >> std::ws, source);
        SInputEntry entry;
        if (!ParseStorage(storageText, &entry.m_Storage) || path.empty() || source.empty())
        {
            if (error)
                *error = osListFile + ":" + std::to_string(number) + ": expected <storage> <path> <source>";
            return false;
        }
        std::filesystem::path sourcePath(source);
        if (sourcePath.is_relative())
            sourcePath = base / sourcePath;
        // Kept apart from *error so that the list's name and line number can be put in front of
        // the reason.
        std::string why;
        if (!ReadOsFile(sourcePath.string(), &entry.m_Data, &why))
        {
            if (error)
                *error = osListFile + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        entry.m_Path = path;
        // Entries are added as they are read; after a failure the caller's list still holds those
        // from the lines before.
        entries->push_back(std::move(entry));
    }
    return true;
}

} // namespace JxJxp
