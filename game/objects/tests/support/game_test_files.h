// The text of a data or fixture file the objects' tests read from the tree.
#pragma once

#include <gtest/gtest.h>

#include "jx_core/base/jx_types.h"

#include <fstream>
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
#endif

} // namespace test_objects
