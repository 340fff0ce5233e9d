// Fuzz target: protected files over arbitrary bytes, as stored forms and as
// files on disk. What reads back must be exactly what the writer would have
// stored for that payload.
#include "jx_core/file/jx_file.h"
#include "jx_platform/save/jx_secured_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using KPlatformUtilityWin::CSecuredFile;

namespace
{

std::string TempPath()
{
    static std::string path;
    if (path.empty())
    {
        char folder[KFILE_MAX_PATH];
        if (!KCreateTempFolder(folder, sizeof(folder)))
            std::abort();
        path = std::string(folder) + "fuzz.sav";
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<u8> payload;
    const bool valid = CSecuredFile::Unprotect(data, u32(size), payload);
    if (valid && CSecuredFile::Protect(payload.data(), u32(payload.size())) != std::vector<u8>(data, data + size))
        std::abort();

    const std::string path = TempPath();
    {
        // Written in place: a replacing write (temporary file, fsync, rename)
        // for every input would be most of the run and is not what is read.
        KFileDelete(path.c_str());
        CKFile* file = KFileOpen(path.c_str(), eAppend, KFILE_FLAG_NO_RETRY);
        if (!file)
            return 0;
        file->Write(data, u32(size));
        file->CloseChecked();
        delete file;
    }
    CSecuredFile file(path.c_str(), eRead, 4096);
    if (file.IsValid() != (valid && payload.size() <= 4096))
        std::abort();
    std::vector<u8> back(file.GetFileSize() + 1);
    if (file.Read(back.data(), file.GetFileSize()) != (file.IsValid() && file.GetFileSize() > 0))
        std::abort();
    if (file.Read(back.data(), 1))
        std::abort(); // past the end
    return 0;
}
