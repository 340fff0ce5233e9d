// A temporary folder tree for the file tests: made fresh for each test under
// the system's temporary folder, removed afterwards. Paths handed to the
// engine are in its OS-absolute form ("Z:/tmp/jx_.../").
#pragma once

#include "jx_core/file/jx_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class FileTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char folder[KFILE_MAX_PATH];
        ASSERT_TRUE(KCreateTempFolder(folder, sizeof(folder)));
        m_Engine = folder;         // "Z:/tmp/jx_xxx/"
        m_Os = m_Engine.substr(2); // "/tmp/jx_xxx/"
        m_PreviousRoot = KGetDataRoot();
    }
    void TearDown() override
    {
        KSetDataRoot(m_PreviousRoot.c_str());
        KSetIOErrorCallback(nullptr);
        std::error_code ignored;
        if (m_Os.size() > 8)
            std::filesystem::remove_all(m_Os, ignored);
    }

    // Engine path of a name inside the tree.
    std::string E(const std::string& name) const { return m_Engine + name; }
    // OS path of a name inside the tree.
    std::string Os(const std::string& name) const { return m_Os + name; }

    void MakeFolder(const std::string& name) const
    {
        std::error_code ignored;
        std::filesystem::create_directory(Os(name), ignored);
    }
    void WriteOs(const std::string& name, const std::string& content) const
    {
        std::ofstream out(Os(name), std::ios::binary);
        out << content;
    }
    std::string ReadOs(const std::string& name) const
    {
        std::ifstream in(Os(name), std::ios::binary);
        if (!in)
            return "<missing>";
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool ExistsOs(const std::string& name) const
    {
        std::error_code ignored;
        return std::filesystem::exists(Os(name), ignored);
    }

    std::string m_Engine;
    std::string m_Os;
    std::string m_PreviousRoot;
};
