// Fuzz target: mounting a package from arbitrary bytes, streamed and whole,
// then looking up, listing, opening and reading every entry it holds. Each
// input is tried as it is and with its table CRC and entry checksums made to
// match, so that mutations reach the table checks and the decoders.
//
// The bytes are mounted where they are (no file per input). The data root is
// an empty folder of this process's own, so that the folder listings and the
// disk look-ups that miss the package touch nothing else.
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/package/jx_checksum.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/package/jx_file_packed.h"
#include "jx_core/system/jx_thread.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{

std::string g_Folder;

void RemoveFolder()
{
    std::error_code error;
    std::filesystem::remove_all(g_Folder, error);
}

// A folder of this process under the temporary folder, removed at exit.
void MakeFolder()
{
    char name[64];
    std::snprintf(name, sizeof(name), "/tmp/jx_fuzz_package_%u", KSystem::CThread::GetMainThreadId()); // the pid
    g_Folder = name;
    RemoveFolder();
    std::error_code error;
    // The mount folder exists (empty) on disk too, so that listing it
    // finds the folder at once.
    std::filesystem::create_directories(g_Folder + "/fz", error);
    std::atexit(RemoveFolder);
}

bool IsPlainName(const char* name)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\:") == nullptr;
}

// Opens the entries through the file factory by their paths, walking the
// tree from the root. Tables may loop: depth and visits are bounded. Only
// plain names are followed, so every path stays under the mount folder.
void OpenByPath(CKPackage* package, u32 index, const std::string& path, int depth, u32* budget,
                std::vector<char>& buffer)
{
    if (depth > 8 || *budget == 0)
        return;
    --*budget;
    if (CKFile* file = KFileOpen(path.c_str(), eRead, 0))
    {
        buffer.resize(file->GetFileSize() + 1);
        file->Read(buffer.data(), file->GetFileSize());
        delete file;
    }
    const SKPackageEntry* entry = package->GetEntry(index);
    if (!entry || !entry->IsFolder())
        return;
    for (u32 i = 0; i < entry->GetChildCount(); ++i)
    {
        const u32 child = entry->GetFirstChild() + i;
        const char* name = package->GetEntryName(package->GetEntry(child));
        if (IsPlainName(name))
            OpenByPath(package, child, path + name + (package->GetEntry(child)->IsFolder() ? "/" : ""), depth + 1,
                       budget, buffer);
    }
}

void ReadAllEntries(CKPackage* package)
{
    std::vector<char> buffer;
    for (u32 i = 0; i < package->GetEntryCount(); ++i)
    {
        const SKPackageEntry* record = package->GetEntry(i);
        CKCachePackedFile whole;
        if (whole.OpenRecord(package, record, "fz", eRead, 0, nullptr, 0))
        {
            volatile u8 sum = 0;
            const u8* bytes = static_cast<const u8*>(whole.GetCacheBuffer());
            for (u32 k = 0; k < whole.GetFileSize(); ++k)
                sum = u8(sum + bytes[k]);
            (void)sum;
        }
        CKPackedFile streamed;
        if (streamed.OpenRecord(package, record, "fz", eRead, 0))
        {
            buffer.resize(streamed.GetFileSize() + 1);
            streamed.Read(buffer.data(), streamed.GetFileSize());
            streamed.Read(buffer.data(), 1);
            streamed.Seek(streamed.GetFileSize() / 2);
        }
    }
    u32 budget = package->GetEntryCount() + 16;
    OpenByPath(package, 0, "fz/", 0, &budget, buffer);
    CKFileList list;
    KFileFindFiles("fz", &list);
}

u32 Get(const std::vector<u8>& b, size_t at)
{
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Makes checksums and the table CRC match where the layout allows.
bool FixUp(std::vector<u8>& b)
{
    if (b.size() < 20)
        return false;
    size_t table = 16;
    if (Get(b, 0) == KPACKAGE_VERSION_5)
        table = 20 + size_t(Get(b, 16));
    u64 count = Get(b, 8);
    if (table > b.size() || count * 28 > b.size() - table)
        return false;
    for (u64 i = 0; i < count; ++i)
    {
        size_t at = table + size_t(i) * 28;
        SKPackageEntry record;
        std::memcpy(&record, b.data() + at, 28);
        if (!record.IsFolder() && u64(record.m_Offset) + record.m_StoredSize <= b.size())
        {
            record.m_Checksum = KChecksum32(b.data() + record.m_Offset, record.m_StoredSize);
            std::memcpy(b.data() + at + 8, &record.m_Checksum, 4);
        }
    }
    u32 crc = KCRC32Buffer(b.data() + table, u32(count * 28));
    std::memcpy(b.data() + 12, &crc, 4);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKPackageManager* manager = []
    {
        MakeFolder();
        KSetDataRoot(("Z:" + g_Folder + "/").c_str());
        return CKPackageManager::Create();
    }();
    std::vector<u8> bytes(data, data + size);
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1 && !FixUp(bytes))
            break;
        for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
        {
            CKPackage* package = manager->MountMemory(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()),
                                                      "package.jxp", mode, "fz");
            if (!package)
                continue;
            ReadAllEntries(package);
            manager->Unmount(package);
        }
    }
    return 0;
}
