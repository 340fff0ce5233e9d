// The text of a data or fixture file the objects' tests read from the tree.
#pragma once

#include <gtest/gtest.h>

#include "jx_core/base/jx_types.h"
#include "jxp/jxp.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace test_objects
{

// The whole file; a missing or empty file fails the test that asked.
inline std::string ReadObjectTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

#ifdef JX_SOUND_BANKS_DIR
// A sound bank ("<name>.msb") as the data build writes it: its sounds are
// synthesised and rendered there, not by each test.
inline std::vector<u8> BuiltBank(const std::string& name)
{
    const std::string bytes = ReadObjectTestFile(std::string(JX_SOUND_BANKS_DIR) + "/" + name + ".msb");
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// The names of the sounds a built bank holds ("<name>" of its "<name>.wav").
inline std::set<std::string> BuiltBankSounds(const std::string& name)
{
    std::vector<JxJxp::SListedEntry> entries;
    std::string error;
    EXPECT_TRUE(JxJxp::ListPackage(std::string(JX_SOUND_BANKS_DIR) + "/" + name + ".msb", false, &entries, &error))
        << error;
    std::set<std::string> sounds;
    for (const JxJxp::SListedEntry& entry : entries)
    {
        const size_t slash = entry.m_Path.rfind('/');
        const std::string file = entry.m_Path.substr(slash == std::string::npos ? 0 : slash + 1);
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".wav") == 0)
            sounds.insert(file.substr(0, file.size() - 4));
    }
    return sounds;
}
#endif

} // namespace test_objects
