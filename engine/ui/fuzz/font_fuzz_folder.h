// The data root of the font targets: a temporary folder with its
// "common/fonts", removed when the target exits. Inputs are written with
// the C library, since the engine's writer syncs every file to the disk,
// which took a good part of each input. The folder is in memory where the
// system has one (/dev/shm): rewriting the file on a disk's file system
// (truncate, write, the journal) was a quarter of each input.
#pragma once

#include "jx_core/file/jx_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class CFontFuzzFolder
{
public:
    explicit CFontFuzzFolder(const char* prefix)
    {
        for (const char* base : {"/dev/shm/", "/tmp/"})
        {
            std::string pattern = base + std::string(prefix) + "_XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr)
            {
                m_Folder = pattern;
                break;
            }
        }
        if (m_Folder.empty())
        {
            std::abort();
        }
        KSetDataRoot(("Z:" + m_Folder + "/").c_str());
        KFileCreatePath((m_Folder + "/common/fonts").c_str());
    }
    ~CFontFuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    CFontFuzzFolder(const CFontFuzzFolder&) = delete;
    CFontFuzzFolder& operator=(const CFontFuzzFolder&) = delete;

    // The bytes as the file at relative below the root.
    bool Write(const char* relative, const uint8_t* data, size_t size) const
    {
        std::FILE* f = std::fopen((m_Folder + "/" + relative).c_str(), "wb");
        if (f == nullptr)
        {
            return false;
        }
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && written;
    }

private:
    std::string m_Folder;
};
