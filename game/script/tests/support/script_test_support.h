// Helpers of the script tests: a temporary data root with script files, an
// allocator that fails on demand, and a print collector.
#pragma once

#include "jx_core/file/jx_file.h"
#include "jx_core/memory/jx_memory.h"
#include "jx_script/state/jx_script_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ScriptTest
{

// Serves blocks from the global heap, counting them, until told to fail.
class CFailingAllocator : public KMemory::CAllocator
{
public:
    ~CFailingAllocator() override { Destroy(); }

    bool m_Fail = false;
    u32 m_Allocs = 0;

protected:
    void* DoAlloc(uptr size, u32 alignment) override
    {
        if (m_Fail)
        {
            return nullptr;
        }
        ++m_Allocs;
        return KMemory::GetGlobalHeap()->Alloc(size, alignment);
    }
    void DoFree(void* block) override { KMemory::GetGlobalHeap()->Free(block); }
    bool DoIsEmpty() override { return true; }
    bool DoDestroy() override { return true; }

public:
    uptr GetFreeSize() override { return 0; }
    uptr GetBlockSize(void*) override { return 0; }
};

// A fresh data root under the temporary folder, removed afterwards.
class ScriptFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[KFILE_MAX_PATH];
        ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
        m_Engine = folder;
        m_Os = m_Engine.substr(2);
        m_PreviousRoot = KGetDataRoot();
        KSetDataRoot(folder);
    }
    void TearDown() override
    {
        KSetDataRoot(m_PreviousRoot.c_str());
        std::error_code ignored;
        if (m_Os.size() > 8)
        {
            std::filesystem::remove_all(m_Os, ignored);
        }
    }

    void Write(const std::string& name, const std::string& text) const
    {
        std::filesystem::path path(m_Os + name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // Opens a file of the tree; the caller deletes it.
    CKFile* Open(const std::string& name, u32 flags = 0) const
    {
        return KFileOpen(name.c_str(), eRead, flags | KFILE_FLAG_QUIET);
    }

    std::string m_Engine;
    std::string m_Os;
    std::string m_PreviousRoot;
};

inline std::vector<std::string>& PrintedTexts()
{
    static std::vector<std::string> texts;
    return texts;
}
inline void CollectPrint(const char* text)
{
    PrintedTexts().push_back(text);
}

} // namespace ScriptTest
