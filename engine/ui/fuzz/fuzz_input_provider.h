// One file of a target's data root served from memory with the input's
// bytes, read-only, as a package held in memory serves a file: writing each
// input into a file and reading it back cost more than most inputs run.
// Every other path goes on to the disk. Optionally the file is listed in
// its folder, for targets that find their inputs by listing.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_list.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/file/jx_file_system.h"
#include "jx_core/string/jx_string_format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class CFuzzInputProvider : public IKFileProvider
{
public:
    // The input answers for `path`; with `folder` and `name` (the path's
    // folder and file name) a listing of that folder shows it too.
    explicit CFuzzInputProvider(const char* path, const char* folder = nullptr, const char* name = nullptr)
        : m_Name(name)
    {
        KFileResolvePath(path, 0, m_Path, sizeof m_Path);
        if (folder == nullptr || name == nullptr)
        {
            return;
        }
        KFileResolvePath(folder, 0, m_Folder, sizeof m_Folder - 1);
        const size_t n = std::strlen(m_Folder);
        if (n != 0 && m_Folder[n - 1] != '\\')
        {
            m_Folder[n] = '\\';
            m_Folder[n + 1] = 0;
        }
    }
    void SetInput(const uint8_t* data, size_t size)
    {
        static uint8_t empty = 0;
        m_Data = size != 0 ? const_cast<uint8_t*>(data) : &empty;
        m_Size = u32(size);
    }
    bool FindEntry(const char* resolvedPath, bool* readWhole) override
    {
        *readWhole = true;
        return m_Path[0] != 0 && KStrEqualsNoCase(resolvedPath, m_Path);
    }
    CKFile* OpenEntry(const char* resolvedPath, u32 mode, u32 flags, void*, u32, KMemory::CAllocator*, bool) override
    {
        bool whole = true;
        if (mode != eRead || !FindEntry(resolvedPath, &whole))
        {
            return nullptr;
        }
        std::unique_ptr<CKMemoryFile> file(new CKMemoryFile());
        if (!file->OpenMemory(m_Data, m_Size, m_Size, mode, flags, resolvedPath))
        {
            return nullptr;
        }
        return file.release();
    }
    u32 ListFolder(const char* resolvedFolder, CKFileNameSet* seen, CKFileList* list) override
    {
        if (m_Folder[0] == 0 || !KStrEqualsNoCase(resolvedFolder, m_Folder))
        {
            return 0;
        }
        const u32 hash = CKFileNameSet::HashName(m_Name);
        if (seen->Contains(hash))
        {
            return 0;
        }
        list->Append(m_Name, false, m_Size);
        seen->Insert(hash);
        return 1;
    }

private:
    char m_Path[KFILE_MAX_PATH] = {};
    char m_Folder[KFILE_MAX_PATH] = {};
    const char* m_Name = nullptr;
    uint8_t* m_Data = nullptr;
    u32 m_Size = 0;
};
