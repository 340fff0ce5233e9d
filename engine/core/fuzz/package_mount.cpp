// Fuzz target: mounting a package from arbitrary bytes, streamed and whole,
// then looking up, listing, opening and reading every entry it holds.
#include "jx_core/jx_file.h"
#include "jx_core/jx_file_list.h"
#include "jx_core/jx_file_pack.h"
#include "jx_core/jx_file_packed.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const std::string& PackagePath()
{
    static const std::string path = "/tmp/jx_fuzz_package_" + std::to_string(::getpid()) + ".jxp";
    return path;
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
        // Lookups by name where the package has names.
        std::string path = std::string("fz/") + package->GetEntryName(record);
        CKFile* file = KFileOpen(path.c_str(), eRead, 0);
        if (file)
        {
            buffer.resize(file->GetFileSize() + 1);
            file->Read(buffer.data(), file->GetFileSize());
            delete file;
        }
    }
    CKFileList list;
    KFileFindFiles("fz", &list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CKPackageManager* manager = [] {
        KSetDataRoot("Z:/tmp/");
        return CKPackageManager::Create();
    }();
    FILE* out = std::fopen(PackagePath().c_str(), "wb");
    if (!out)
        return 0;
    if (size)
        std::fwrite(data, 1, size, out);
    std::fclose(out);
    const std::string enginePath = "Z:" + PackagePath();
    for (u32 mode : {0u, u32(KPACKAGE_MOUNT_WHOLE)})
    {
        CKPackage* package = manager->Mount(enginePath.c_str(), mode, "Z:/tmp/fz/");
        if (!package)
            continue;
        ReadAllEntries(package);
        manager->Unmount(package);
    }
    return 0;
}
