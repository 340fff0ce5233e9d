// A data root in a fresh temporary folder for the time of a test: files
// written below it are what the engine's file functions find; the previous
// root comes back and the folder goes afterwards.
#pragma once

#include "jx_core/file/jx_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TestCommon
{

class CDataRoot
{
public:
    explicit CDataRoot(const char* prefix = "jx_test")
    {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        m_Os = mkdtemp(pattern.data());
        m_Previous = KGetDataRoot();
        KSetDataRoot(("Z:" + m_Os + "/").c_str());
    }
    ~CDataRoot()
    {
        KSetDataRoot(m_Previous.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_Os, ignored);
    }
    CDataRoot(const CDataRoot&) = delete;
    CDataRoot& operator=(const CDataRoot&) = delete;

    // The folder on the machine, and a path below it.
    const std::string& GetFolder() const { return m_Os; }
    std::string Os(const std::string& relative) const { return m_Os + "/" + relative; }

    void Write(const std::string& relative, const void* bytes, size_t size) const
    {
        std::filesystem::create_directories(std::filesystem::path(Os(relative)).parent_path());
        std::ofstream out(Os(relative), std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(bytes), std::streamsize(size));
    }
    void Write(const std::string& relative, const std::vector<u8>& bytes) const
    {
        Write(relative, bytes.data(), bytes.size());
    }
    void Write(const std::string& relative, const std::string& text) const
    {
        Write(relative, text.data(), text.size());
    }
    // Copies a file of the machine into the data root.
    void Copy(const std::string& from, const std::string& relative) const
    {
        std::filesystem::create_directories(std::filesystem::path(Os(relative)).parent_path());
        std::filesystem::copy_file(from, Os(relative), std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::string m_Os;
    std::string m_Previous;
};

} // namespace TestCommon
