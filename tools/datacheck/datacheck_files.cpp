// The run folder through the engine's file layer, and the small text helpers
// the sections share.
#include "datacheck/datacheck_private.h"

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_value.h"

#include <cstdio>
#include <filesystem>

namespace JxDataCheck
{

namespace
{

// The game's packages in its mount order; a pack's two packages count only
// together.
struct SMount
{
    const char* m_File;
    // Whether the package is mounted with KPACKAGE_MOUNT_WHOLE or with no flags.
    bool m_Whole;
    // Index into m_Packs, or -1 for a package of the base game, which is not counted towards a
    // pack.
    s32 m_Pack;
};

const SMount kGameMounts[] = {
    {"data_cache.jxp", true, -1},      {"data.jxp", false, -1},           {"init_cache.jxp", true, -1},
    {"data_dlc_1.jxp", false, 0},      {"data_cache_dlc_1.jxp", true, 0}, {"data_dlc_2.jxp", false, 1},
    {"data_cache_dlc_2.jxp", true, 1},
};

} // namespace

// Undoes Open, also after an Open that failed halfway: only packages recorded in m_Packages are
// unmounted. The manager may already be gone, hence the null test.
CFiles::~CFiles()
{
    if (CKPackageManager* packages = CKPackageManager::GetInstance())
    {
        for (CKPackage* package : m_Packages)
        {
            packages->Unmount(package);
        }
    }
    // Empty when Open never changed the folder, and then there is nothing to restore. The
    // error_code form is used because a destructor must not throw.
    if (!m_Previous.empty())
    {
        std::error_code ignored;
        std::filesystem::current_path(m_Previous, ignored);
    }
}

// Changes the current folder of the whole process until this object is destroyed, so relative
// paths used elsewhere move with it.
bool CFiles::Open(const std::string& runFolder, std::string* error)
{
    std::error_code failure;
    m_Previous = std::filesystem::current_path(failure).string();
    std::filesystem::current_path(runFolder, failure);
    if (failure)
    {
        *error = "cannot enter the run folder " + runFolder + ": " + failure.message();
        // The folder was not changed, so the destructor must not try to go back.
        m_Previous.clear();
        return false;
    }
    // Follows the change of folder, since "./" means the run folder only from then on.
    KSetDataRoot("./");
    CKPackageManager* packages = CKPackageManager::Create();
    u32 packFiles[2] = {0, 0};
    for (const SMount& mount : kGameMounts)
    {
        // An absent package is no error, as the run folder may hold loose files or lack a pack.
        // One that exists but does not mount ends Open with an error.
        if (!KFileExists(mount.m_File))
        {
            continue;
        }
        CKPackage* package = packages->Mount(mount.m_File, mount.m_Whole ? u32(KPACKAGE_MOUNT_WHOLE) : 0u, "./");
        if (package == nullptr)
        {
            *error = std::string("the package ") + mount.m_File + " does not mount";
            return false;
        }
        m_Packages.push_back(package);
        if (mount.m_Pack >= 0)
        {
            ++packFiles[mount.m_Pack];
        }
    }
    // With data_dlc_1.jxp alone the count is 1 and the pack is absent; only data_cache_dlc_1.jxp
    // as well brings it to 2.
    m_Packs[0] = packFiles[0] == 2;
    m_Packs[1] = packFiles[1] == 2;
    return true;
}

// Accepts any number, including the -1 a theme without a pack id gives: the range is tested before
// the array is indexed.
bool CFiles::IsPackPresent(s32 pack) const
{
    return pack >= 0 && pack < 2 && m_Packs[pack];
}

bool CFiles::Exists(const std::string& path) const
{
    return KFileExists(path.c_str());
}

// Gives the entry names as the file layer lists them, without descending into subfolders;
// ReadDescriptions puts the folder in front itself.
std::vector<std::string> CFiles::ListFiles(const std::string& folder) const
{
    CKFileList list;
    KFileFindFiles(folder.c_str(), &list);
    std::vector<std::string> names;
    for (const CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
    {
        if (entry->m_IsFolder == 0)
        {
            names.push_back(entry->m_Name);
        }
    }
    return names;
}

std::vector<std::string> CFiles::ListFolders(const std::string& folder) const
{
    CKFileList list;
    KFileFindFiles(folder.c_str(), &list);
    std::vector<std::string> names;
    for (const CKFileListEntry* entry = list.m_Head; entry != nullptr; entry = entry->m_Next)
    {
        if (entry->m_IsFolder != 0)
        {
            names.push_back(entry->m_Name);
        }
    }
    return names;
}

bool CFiles::Read(const std::string& path, std::vector<u8>* bytes) const
{
    std::unique_ptr<CKFile> file(KFileOpen(path.c_str(), eRead, KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return false;
    }
    const u32 size = file->GetSize();
    bytes->assign(size, 0);
    // An empty file counts as read and skips the call. After a failed read the buffer already has
    // the file's size, so callers must go by the result and not by the contents.
    const bool whole = size == 0 || file->Read(bytes->data(), size);
    file->Close();
    return whole;
}

// Null stands both for a file that does not open and for one that does not parse. A caller that
// must tell them apart asks Exists first. The caller owns the returned tree, and its nodes die
// with it.
std::unique_ptr<CKXmlNodeLite> CFiles::LoadXml(const std::string& path) const
{
    std::unique_ptr<CKFile> file(KFileOpen(path.c_str(), eRead, KFILE_FLAG_QUIET));
    if (file == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<CKXmlNodeLite> root(new CKXmlNodeLite());
    const bool loaded = root->Load(file.get());
    file->Close();
    return loaded ? std::move(root) : nullptr;
}

bool CFiles::ExistsInPackage(const std::string& bank, const std::string& folder, const std::vector<std::string>& paths,
                             std::vector<bool>* found) const
{
    // Filled before the mount, so even on failure there is one false entry per path and the
    // indices match.
    found->assign(paths.size(), false);
    CKPackageManager* packages = CKPackageManager::Create();
    CKPackage* package = packages->Mount(bank.c_str(), KPACKAGE_MOUNT_WHOLE, folder.c_str());
    if (package == nullptr)
    {
        return false;
    }
    for (size_t i = 0; i < paths.size(); ++i)
    {
        (*found)[i] = KFileExists(paths[i].c_str());
    }
    // The bank is mounted only for this query; left mounted, its files would also answer later
    // lookups.
    packages->Unmount(package);
    return true;
}

// ---- text helpers ----------------------------------------------------------------------------

std::string Attribute(const CKXmlNode& node, const char* name)
{
    CKStrUTF8 value;
    // An absent attribute and an empty one both give an empty string, so callers test with empty()
    // and cannot tell the two apart.
    if (!node.GetAttribute(name, value))
    {
        return std::string();
    }
    return std::string(value.GetText(), value.GetByteCount());
}

std::string LowerText(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
    {
        // Changes ASCII letters only and does not depend on the locale, so the bytes of UTF-8
        // characters pass through untouched.
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return lower;
}

// Lower case makes names that differ only in case give the same key.
std::string KeyBaseName(const std::string& path)
{
    char base[KFILE_MAX_PATH];
    KPathGetBaseName(path.c_str(), base, sizeof base);
    return LowerText(base);
}

std::string StripExtension(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    // The dot must come after the last separator: "a/b.dae" gives "a/b", while "a.b/c" has its dot
    // in a folder name and is returned whole.
    return dot != std::string::npos && (cut == std::string::npos || dot > cut) ? path.substr(0, dot) : path;
}

u32 FourCCOf(const std::string& text)
{
    return KXmlValueFourCC(text.c_str());
}

std::string FourCCText(u32 code)
{
    std::string text;
    // Reads from the highest byte down and leaves out zero bytes, so 0x41420000 gives "AB".
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((code >> shift) & 0xFF);
        if (c != 0)
        {
            text += c;
        }
    }
    return text;
}

std::string HexText(u32 value)
{
    // Ten characters and the terminator fit in the buffer; the value is padded to eight digits, so
    // 42 gives "0x0000002A".
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace JxDataCheck
