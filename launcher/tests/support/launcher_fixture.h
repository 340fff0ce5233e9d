// Test helpers of the launcher: a scratch folder for "config.xml", file
// helpers on OS paths, and a parsed view of what the launcher wrote.
#pragma once

#include "stargle/stargle_config.h"
#include "stargle/stargle_dialog.h"

#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LauncherTest
{

inline std::string ReadFile(const std::string& osPath)
{
    std::ifstream in(osPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& osPath, const std::string& text)
{
    std::ofstream(osPath, std::ios::binary) << text;
}

inline bool Exists(const std::string& osPath)
{
    struct stat st;
    return stat(osPath.c_str(), &st) == 0;
}

// The names of an element's children, in order.
inline std::vector<std::string> ChildNames(const CKXmlNode& node)
{
    std::vector<std::string> names;
    for (const CKXmlNode* c = node.GetFirstChild(); c; c = c->GetNextSibling())
    {
        CKStrUTF8 name;
        c->GetName(name);
        names.push_back(name.GetText());
    }
    return names;
}

// "name=value" for every attribute of an element, in order.
inline std::vector<std::string> Attributes(const CKXmlNode* node)
{
    std::vector<std::string> out;
    if (node == nullptr)
        return out;
    for (u32 i = 0; i < node->GetAttributeCount(); ++i)
    {
        char name[64], value[256];
        node->GetAttributeName(i, name, sizeof name);
        node->GetAttributeValue(i, value, sizeof value);
        out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

// A scratch folder holding the configuration file, given to the launcher in
// engine form ("Z:/tmp/...").
class ConfigFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/jx_launcher_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        m_OsPath = m_Folder + "/QuorlanStudio/Sonderwave/config.xml";
        m_Path = "Z:" + m_OsPath;
    }
    void TearDown() override { std::system(("rm -rf '" + m_Folder + "'").c_str()); }

    void Store(const std::string& text)
    {
        std::system(("mkdir -p '" + m_Folder + "/QuorlanStudio/Sonderwave'").c_str());
        WriteFile(m_OsPath, text);
    }

    // Parses what is on disk; false when it does not parse.
    bool Written(CKXmlNodeRaw& root)
    {
        std::string text = ReadFile(m_OsPath);
        CKStrUTF8 utf8;
        utf8.AssignUTF8(text.data(), u32(text.size()));
        return root.Parse(utf8);
    }

    std::string m_Folder, m_OsPath, m_Path;
};

// A 1920 x 1200 desktop with a few modes around it.
inline std::vector<Stargle::SVideoMode> DesktopModes()
{
    return {{640, 480, 32, false},  {800, 600, 32, false},   {1280, 720, 32, false}, {1920, 1080, 32, false},
            {1920, 1200, 32, true}, {2560, 1080, 32, false}, {2560, 1440, 32, false}};
}

} // namespace LauncherTest
